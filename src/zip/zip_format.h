// Record layouts of the ZIP format as this writer emits them: no data
// descriptors, extra fields, comments or encryption; one disk.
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

// From this many entries on the 16-bit counts of the end record cannot hold
// the count, and the ZIP64 end records are written.
constexpr uint32_t Zip64EntryThreshold = 0xFFFF;
constexpr uint32_t MaxNameLength = 0xFFFF;

// Offsets inside a central directory header.
constexpr uint32_t CentralNameLengthOffset = 28;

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
