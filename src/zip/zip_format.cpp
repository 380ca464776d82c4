#include "zip_format.h"

#include "little_endian.h"

void LocalHeaderEncode(const LocalHeader& header, uint8_t out[LocalHeaderLen]) {
    PutUint32(out + 0, header.signature);
    PutUint16(out + 4, header.versionNeeded);
    PutUint16(out + 6, header.flags);
    PutUint16(out + 8, header.method);
    PutUint16(out + 10, header.modifiedTime);
    PutUint16(out + 12, header.modifiedDate);
    PutUint32(out + 14, header.crc32);
    PutUint32(out + 18, header.compressedSize);
    PutUint32(out + 22, header.uncompressedSize);
    PutUint16(out + 26, header.nameLength);
    PutUint16(out + 28, header.extraLength);
}

void ExtendedTimestampEncode(int32_t modified, uint8_t out[ExtendedTimestampLen]) {
    PutUint16(out + 0, ExtendedTimestampTag);
    PutUint16(out + 2, ExtendedTimestampLen - 4);  // size of the data behind this
    out[4] = ExtendedTimestampHasModified;
    PutUint32(out + 5, static_cast<uint32_t>(modified));
}

void EndRecordEncode(const EndRecord& record, uint8_t out[EndRecordLen]) {
    PutUint32(out + 0, EndRecordSignature);
    PutUint16(out + 4, record.diskNumber);
    PutUint16(out + 6, record.directoryDisk);
    PutUint16(out + 8, record.diskEntries);
    PutUint16(out + 10, record.totalEntries);
    PutUint32(out + 12, record.directorySize);
    PutUint32(out + 16, record.directoryOffset);
    PutUint16(out + 20, 0);  // comment length
}

void Zip64EndRecordEncode(const Zip64EndRecord& record, uint8_t out[Zip64EndRecordLen]) {
    PutUint32(out + 0, Zip64EndRecordSignature);
    PutUint64(out + 4, Zip64EndRecordLen - 12);  // size of the rest of the record
    PutUint16(out + 12, ZipVersion10);           // version made by
    PutUint16(out + 14, ZipVersion10);           // version needed to extract
    PutUint32(out + 16, 0);                      // number of this disk
    PutUint32(out + 20, 0);                      // disk where the directory starts
    PutUint64(out + 24, record.entries);         // entries on this disk
    PutUint64(out + 32, record.entries);         // total entries
    PutUint64(out + 40, record.directorySize);
    PutUint64(out + 48, record.directoryOffset);
}

void Zip64LocatorEncode(const Zip64Locator& locator, uint8_t out[Zip64LocatorLen]) {
    PutUint32(out + 0, Zip64LocatorSignature);
    PutUint32(out + 4, 0);  // disk holding the ZIP64 end record
    PutUint64(out + 8, locator.endRecordOffset);
    PutUint32(out + 16, 1);  // total number of disks
}
