// One entry of the writer's entry list: its central directory header, ready
// to write, and where its name lies in the writer's name pool.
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

// Fills `record` from an entry's finished local header and the offset of
// that header; the name's place is the caller's to set.
void ZipBuildCentralRecord(const LocalHeader& header, uint32_t offset, CentralRecord* record);

uint16_t CentralRecordNameLength(const CentralRecord* record);

// Writes the header and the record's `name`. Returns ZipOk, or ZipNoMemory's
// value (1) when a write fell short; callers report a short write in their
// own terms.
int ZipWriteCentralRecord(MemStream* stream, const CentralRecord* record, const char* name);

#endif
