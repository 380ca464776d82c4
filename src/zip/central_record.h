// One entry of the writer's entry list: its central directory header, ready
// to write, and where its name (and its extra field, right behind the name)
// lies in the writer's name pool.
#ifndef RAVCZIP_CENTRAL_RECORD_H
#define RAVCZIP_CENTRAL_RECORD_H

#include <cstdint>

#include "../memstream/mem_stream.h"
#include "zip_format.h"

// The names of all entries sit back to back in one pool rather than in a
// block each: an addition then allocates nothing for its name but the
// pool's occasional growth, and a name costs its bytes, not a heap block.
struct CentralRecord {
    uint8_t header[CentralHeaderLen];  // exactly as it will be written
    uint32_t nameOffset;               // first byte of the name in the pool
};

// What a central header says that the local header does not.
struct CentralAttributes {
    uint16_t versionMadeBy;
    uint32_t externalAttributes;
};

// Fills `record` from an entry's finished local header and the offset of
// that header; the name's place is the caller's to set. The central header
// announces the local header's extra field length: the writer gives both
// headers the same extra field. Without attributes the entry is made by
// MS-DOS at the version needed, with external attributes 0.
void ZipBuildCentralRecord(const LocalHeader& header, uint32_t offset, CentralRecord* record);
void ZipBuildCentralRecord(const LocalHeader& header, const CentralAttributes& attributes,
                           uint32_t offset, CentralRecord* record);

uint16_t CentralRecordNameLength(const CentralRecord* record);
uint16_t CentralRecordExtraLength(const CentralRecord* record);

// The bytes that follow the header: the name, then the extra field.
uint32_t CentralRecordTailLength(const CentralRecord* record);

// Writes the header and the CentralRecordTailLength bytes at `tail` (the
// name and the extra field, back to back). Returns ZipOk, or ZipNoMemory's
// value (1) when a write fell short; callers report a short write in their
// own terms.
int ZipWriteCentralRecord(MemStream* stream, const CentralRecord* record, const char* tail);

#endif
