// Record layouts of the ZIP format as this writer emits them: no data
// descriptors, comments or encryption; one disk; at most one extra field, the
// extended timestamp.
#ifndef RAVCZIP_ZIP_FORMAT_H
#define RAVCZIP_ZIP_FORMAT_H

#include <cstdint>

constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndRecordSignature = 0x06054B50;
constexpr uint32_t Zip64EndRecordSignature = 0x06064B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;

constexpr uint32_t LocalHeaderLen = 30;
constexpr uint32_t CentralHeaderLen = 46;
constexpr uint32_t EndRecordLen = 22;
constexpr uint32_t Zip64EndRecordLen = 56;
constexpr uint32_t Zip64LocatorLen = 20;

constexpr uint16_t ZipVersion10 = 10;
constexpr uint16_t MethodStore = 0;
constexpr uint16_t MethodDeflate = 8;

// General-purpose flag bit 11: the name (and comment) are UTF-8.
constexpr uint16_t FlagUtf8Name = 1u << 11;

// The high byte of "version made by" names the host whose attributes the
// external attributes hold: MS-DOS (0) keeps them in the low byte, Unix (3)
// puts st_mode in the high 16 bits.
constexpr uint16_t HostMsdos = 0;
constexpr uint16_t HostUnix = 3;
constexpr uint32_t MsdosDirectoryAttribute = 0x10;
constexpr uint32_t UnixModeShift = 16;
constexpr uint32_t UnixFileTypeMask = 0170000;
constexpr uint32_t UnixDirectoryType = 0040000;

// The extended-timestamp extra field, with the modification time only: the
// same 9 bytes in the local and the central header.
constexpr uint16_t ExtendedTimestampTag = 0x5455;
constexpr uint8_t ExtendedTimestampHasModified = 1;
constexpr uint32_t ExtendedTimestampLen = 9;

// From this many entries on the 16-bit counts of the end record cannot hold
// the count, and the ZIP64 end records are written.
constexpr uint32_t Zip64EntryThreshold = 0xFFFF;
constexpr uint32_t MaxNameLength = 0xFFFF;

// Offsets inside a central directory header.
constexpr uint32_t CentralNameLengthOffset = 28;
constexpr uint32_t CentralExtraLengthOffset = 30;

// The local file header; the writer keeps one as the template of every entry.
struct LocalHeader {
    uint32_t signature;
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t modifiedTime;
    uint16_t modifiedDate;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};

void LocalHeaderEncode(const LocalHeader& header, uint8_t out[LocalHeaderLen]);

// The field's time is a signed 32-bit count of seconds since 1970 in UTC.
void ExtendedTimestampEncode(int32_t modified, uint8_t out[ExtendedTimestampLen]);

struct EndRecord {
    uint16_t diskNumber;
    uint16_t directoryDisk;
    uint16_t diskEntries;
    uint16_t totalEntries;
    uint32_t directorySize;
    uint32_t directoryOffset;
};

void EndRecordEncode(const EndRecord& record, uint8_t out[EndRecordLen]);

struct Zip64EndRecord {
    uint64_t entries;
    uint64_t directorySize;
    uint64_t directoryOffset;
};

void Zip64EndRecordEncode(const Zip64EndRecord& record, uint8_t out[Zip64EndRecordLen]);

struct Zip64Locator {
    uint64_t endRecordOffset;
};

void Zip64LocatorEncode(const Zip64Locator& locator, uint8_t out[Zip64LocatorLen]);

#endif
