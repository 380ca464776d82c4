// One entry of the writer's entry list: its central directory header, ready
// to write, and its name.
#ifndef RAVCZIP_CENTRAL_RECORD_H
#define RAVCZIP_CENTRAL_RECORD_H

#include <cstdint>

#include "../memstream/mem_stream.h"
#include "zip_format.h"

struct CentralRecord {
    uint8_t header[CentralHeaderLen];  // exactly as it will be written
    char* name;                        // heap copy, NUL-terminated, owned
};

// Fills `record` from an entry's finished local header, its name and the
// offset of that header. Returns ZipOk, or ZipNoMemory when the name cannot
// be copied (the record then owns nothing).
int ZipBuildCentralRecord(const LocalHeader& header, const char* name, uint32_t offset,
                          CentralRecord* record);

uint16_t CentralRecordNameLength(const CentralRecord* record);

// Writes the header and the name. Returns ZipOk, or ZipNoMemory's value (1)
// when a write fell short; callers report a short write in their own terms.
int ZipWriteCentralRecord(MemStream* stream, const CentralRecord* record);

// The entry list's element destructor.
void CentralRecordFree(void* element);

#endif
