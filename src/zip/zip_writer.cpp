/*
 * Keeps the writer's entry list and writes what follows the last entry: a central header for each
 * entry, then the end records. ZipWriterAppendRecord adds to the entry list, the name pool and
 * directorySize as one step, so ZipTrailerSize can tell the trailer's length without writing it.
 * ZipWriteCentralDirectory walks the same list from nextHeaderOffset and passes the length it
 * measured on to ZipWriteEndRecords, which picks the plain or the ZIP64 form. ZipEndRecordsSize
 * makes the same choice by the same threshold, so the two must change together.
 */
#include "zip_writer.h"

ZipWriter* ZipWriterInit(ZipWriter* writer, MemStream* out) {
    RecordArray* entries = RecordArrayCreate(sizeof(CentralRecord), nullptr);
    // With elements of one byte, the pool's indices and its count are byte offsets.
    RecordArray* names = RecordArrayCreate(1, nullptr);
    // The writer's fields are set only once both arrays exist.
    if (entries == nullptr || names == nullptr) {
        RecordArrayDestroy(entries);
        RecordArrayDestroy(names);
        return nullptr;
    }
    writer->entries = entries;
    writer->names = names;
    writer->out = out;
    writer->nextHeaderOffset = 0;
    writer->level = 0;
    writer->directorySize = 0;
    writer->scratch = DeflateScratch{};
    writer->localTemplate = LocalHeader{};
    writer->localTemplate.signature = LocalHeaderSignature;
    writer->localTemplate.versionNeeded = ZipVersion10;
    writer->localTemplate.method = MethodStore;
    writer->localTemplate.modifiedTime = ZipDefaultTime;
    writer->localTemplate.modifiedDate = ZipDefaultDate;
    return writer;
}

void ZipWriterRelease(ZipWriter* writer) {
    RecordArrayDestroy(writer->entries);
    writer->entries = nullptr;
    RecordArrayDestroy(writer->names);
    writer->names = nullptr;
    DeflateScratchRelease(&writer->scratch);
}

int ZipWriterAppendRecord(ZipWriter* writer, const CentralRecord* record, const char* name,
                          const uint8_t* extra) {
    // The pool's old length is both the new name's offset and the point to cut back to on failure.
    uint32_t poolBefore = writer->names->count;
    if (!RecordArrayAppendMany(writer->names, name, CentralRecordNameLength(record)) ||
        !RecordArrayAppendMany(writer->names, extra, CentralRecordExtraLength(record))) {
        RecordArrayTruncate(writer->names, poolBefore);
        return ZipNoMemory;
    }
    // The record is the caller's and const; only the stored copy gets the pool offset.
    CentralRecord placed = *record;
    placed.nameOffset = poolBefore;
    if (RecordArrayAppend(writer->entries, &placed) == nullptr) {
        RecordArrayTruncate(writer->names, poolBefore);
        return ZipNoMemory;
    }
    // Counted after both appends succeeded. A tail of 14 bytes adds 46 + 14 = 60.
    writer->directorySize += CentralHeaderLen + CentralRecordTailLength(record);
    return ZipOk;
}

int ZipWriteString(MemStream* stream, const void* bytes, uint32_t byteCount) {
    if (byteCount == 0) return ZipOk;
    // With an item size of 1 the result counts bytes, so a partial write shows as a failure.
    return MemStreamWrite(stream, bytes, 1, byteCount) == byteCount ? ZipOk : ZipWriteFailed;
}

namespace {

int WriteRecord(MemStream* stream, const uint8_t* image, uint32_t length) {
    // The image goes out as one item, so success is a count of 1, not the length.
    return MemStreamWrite(stream, image, length, 1) == 1 ? ZipOk : ZipWriteFailed;
}

int WriteZip64EndRecords(MemStream* stream, uint32_t entryCount, uint32_t directorySize,
                         uint32_t directoryOffset) {
    uint8_t image[Zip64EndRecordLen];
    Zip64EndRecordEncode(Zip64EndRecord{entryCount, directorySize, directoryOffset}, image);
    if (WriteRecord(stream, image, Zip64EndRecordLen) != ZipOk) return ZipWriteFailed;
    // The ZIP64 end record starts right behind the directory.
    uint32_t endRecordOffset = directoryOffset + directorySize;
    // The 56-byte buffer is used again; the locator needs 20 of it.
    Zip64LocatorEncode(Zip64Locator{endRecordOffset}, image);
    return WriteRecord(stream, image, Zip64LocatorLen);
}

}  // namespace

int ZipWriteEndRecords(ZipWriter* writer, uint32_t entryCount, uint32_t directorySize,
                       uint32_t directoryOffset) {
    EndRecord end;
    if (entryCount >= Zip64EntryThreshold) {
        int result = WriteZip64EndRecords(writer->out, entryCount, directorySize, directoryOffset);
        if (result != ZipOk) return result;
        // Every numeric field all ones: readers take the values from ZIP64.
        end = EndRecord{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    } else {
        // The cast loses nothing: the count is at most 65,534 here.
        uint16_t count = static_cast<uint16_t>(entryCount);
        end = EndRecord{0, 0, count, count, directorySize, directoryOffset};
    }
    uint8_t image[EndRecordLen];
    EndRecordEncode(end, image);
    return WriteRecord(writer->out, image, EndRecordLen);
}

int ZipWriteCentralDirectory(ZipWriter* writer) {
    MemStream* out = writer->out;
    if (writer->nextHeaderOffset > out->size) return ZipInvalid;
    // Starting at the end of the last entry overwrites the trailer of an earlier call.
    out->position = writer->nextHeaderOffset;
    const RecordArray* entries = writer->entries;
    for (uint32_t i = 0; i < entries->count; ++i) {
        const CentralRecord* record = static_cast<const CentralRecord*>(RecordArrayAt(entries, i));
        // An entry's extra field lies right behind its name in the pool, so one pointer serves for
        // both.
        const char* tail = static_cast<const char*>(RecordArrayAt(writer->names, record->nameOffset));
        if (ZipWriteCentralRecord(out, record, tail) != ZipOk) return ZipWriteFailed;
    }
    uint32_t directorySize = out->position - writer->nextHeaderOffset;
    return ZipWriteEndRecords(writer, entries->count, directorySize, writer->nextHeaderOffset);
}

uint32_t ZipEndRecordsSize(uint32_t entryCount) {
    if (entryCount >= Zip64EntryThreshold) {
        // 56 + 20 + 22 = 98 bytes, from 65,535 entries on.
        return Zip64EndRecordLen + Zip64LocatorLen + EndRecordLen;
    }
    return EndRecordLen;
}

uint32_t ZipTrailerSize(const ZipWriter* writer) {
    return writer->directorySize + ZipEndRecordsSize(writer->entries->count);
}

uint32_t ZipWriterLengthLimit(const ZipWriter* writer) {
    const MemStream* out = writer->out;
    if ((out->flags & MemStreamGrowable) != 0) return MemStreamGrowLimit;
    return out->capacity;
}
