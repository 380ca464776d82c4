// The archive writer: lays a ZIP archive out in an output stream, entry after
// entry, and completes it with a central directory and end records that the
// next entry overwrites.
#ifndef RAVCZIP_ZIP_WRITER_H
#define RAVCZIP_ZIP_WRITER_H

#include <cstdint>

#include "../deflate/deflate_scratch.h"
#include "../memstream/mem_stream.h"
#include "central_record.h"
#include "record_array.h"
#include "zip_entry_settings.h"
#include "zip_format.h"
#include "zip_result.h"

// MS-DOS stamp of a writer nobody changes: 1 January 2001, 00:00:00.
constexpr uint16_t ZipDefaultTime = 0;
constexpr uint16_t ZipDefaultDate = 0x2A21;

struct ZipWriter {
    MemStream* out;             // borrowed: the archive handle opens and closes it
    uint32_t nextHeaderOffset;  // end of the last entry, start of the directory
    LocalHeader localTemplate;  // seeds every entry's local header
    int32_t level;
    RecordArray* entries;       // CentralRecord per added entry, in order
    RecordArray* names;         // the entries' names and extra fields, back to back
    uint32_t directorySize;     // bytes of the central directory the entries need
    DeflateScratch scratch;     // lent to the compressors of small entries
};

// Sets up a writer in zero-filled storage. NULL when the entry list or the
// name pool cannot be created; such a writer holds nothing and must not be
// used.
ZipWriter* ZipWriterInit(ZipWriter* writer, MemStream* out);

// Releases what the writer holds (not its output stream).
void ZipWriterRelease(ZipWriter* writer);

// Appends a finished record, with copies of its name and its extra field
// (as many bytes as the record's lengths say; `extra` may be NULL when there
// is none) in the name pool. ZipNoMemory when the list or the pool cannot
// grow; both are then unchanged.
int ZipWriterAppendRecord(ZipWriter* writer, const CentralRecord* record, const char* name,
                          const uint8_t* extra = nullptr);

int ZipWriteString(MemStream* stream, const void* bytes, uint32_t byteCount);

int ZipWriteEndRecords(ZipWriter* writer, uint32_t entryCount, uint32_t directorySize,
                       uint32_t directoryOffset);

// Writes the central directory and the end records at the next-header
// offset, which does not move. ZipOk, ZipWriteFailed or ZipInvalid.
int ZipWriteCentralDirectory(ZipWriter* writer);

// Length of the end records for an archive of entryCount entries.
uint32_t ZipEndRecordsSize(uint32_t entryCount);

// Bytes that ZipWriteCentralDirectory would write now.
uint32_t ZipTrailerSize(const ZipWriter* writer);

// The longest archive the output stream may hold: the capacity of a fixed
// buffer, the growth limit of a growable one.
uint32_t ZipWriterLengthLimit(const ZipWriter* writer);

// Whether an entry ending at entryEnd, whose central header is followed by
// tailLength bytes (its name and extra field), still leaves room within
// ZipWriterLengthLimit for the trailer the archive then needs (this entry's
// record and the end records in the form they will take). Every successful
// addition keeps the archive retrievable.
bool ZipArchiveFits(const ZipWriter* writer, uint32_t entryEnd, uint32_t tailLength);

// The settings every entry gets from the writer's template and level.
ZipEntrySettings ZipWriterDefaultSettings(const ZipWriter* writer);

// Adds one entry from a read-mode stream: ZipOk, ZipNoMemory, ZipBadMethod,
// ZipWriteFailed or ZipInvalid. On failure the entry list and the
// next-header offset are unchanged.
int ZipAddEntry(ZipWriter* writer, MemStream* input, const char* name);

// The same with settings of the caller's. ZipInvalid also for a name that
// the UTF-8 flag would misdescribe, before anything is written.
int ZipAddEntryWith(ZipWriter* writer, MemStream* input, const char* name,
                    const ZipEntrySettings& settings);

// Copies byteCount bytes from input (from its position on, which moves past
// them) to output unchanged, with their CRC-32. ZipShortInput, writing
// nothing, when the input holds fewer.
int ZipStoreData(MemStream* output, MemStream* input, uint32_t byteCount,
                 uint32_t* compressedSize, uint32_t* crc);

#endif
