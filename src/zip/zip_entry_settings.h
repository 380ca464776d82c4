// How one entry is written: what the writer's template and level give every
// entry unless the host asks otherwise.
#ifndef RAVCZIP_ZIP_ENTRY_SETTINGS_H
#define RAVCZIP_ZIP_ENTRY_SETTINGS_H

#include <cstdint>

struct ZipEntrySettings {
    uint16_t method;              // MethodStore or MethodDeflate
    int32_t level;                // deflate level, for MethodDeflate
    uint16_t flags;               // general-purpose flags of both headers
    uint16_t modifiedTime;        // MS-DOS time and date of both headers
    uint16_t modifiedDate;
    uint16_t versionMadeBy;       // host in the high byte, version in the low one
    uint32_t externalAttributes;  // in the host's terms
    bool hasExtendedTimestamp;    // whether both headers carry the extra field
    int32_t extendedTimestamp;    // its time, seconds since 1970 in UTC
};

#endif
