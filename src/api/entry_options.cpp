#include "entry_options.h"

#include "dos_time.h"

namespace {

constexpr uint32_t KnownFlags =
    CZIP_ENTRY_STORED | CZIP_ENTRY_UTF8 | CZIP_ENTRY_MODIFIED | CZIP_ENTRY_NO_EXTRA;
constexpr uint32_t MaxUnixMode = 0xFFFF;  // what the external attributes' high half holds

// The extended timestamp's field is 32 bits. Readers take it as signed or as
// unsigned, so only the span where both readings agree goes into it.
constexpr int64_t ExtendedTimestampFirst = 0;
constexpr int64_t ExtendedTimestampLast = INT32_MAX;

bool OptionsAreValid(const CZIPEntryOptions& options) {
    if (options.structSize != sizeof(CZIPEntryOptions)) return false;
    if ((options.flags & ~KnownFlags) != 0) return false;
    if (options.level < 0 || options.level > 9) return false;
    if ((options.flags & CZIP_ENTRY_STORED) != 0 && options.level != 0) return false;
    return options.unixMode <= MaxUnixMode;
}

void ApplyModified(int64_t modified, bool extraAllowed, ZipEntrySettings* settings) {
    DosTimestamp stamp = DosTimestampFromClock(LocalClockAt(modified));
    settings->modifiedTime = stamp.time;
    settings->modifiedDate = stamp.date;
    if (extraAllowed && modified >= ExtendedTimestampFirst && modified <= ExtendedTimestampLast) {
        settings->hasExtendedTimestamp = true;
        settings->extendedTimestamp = static_cast<int32_t>(modified);
    }
}

void ApplyUnixMode(uint32_t mode, ZipEntrySettings* settings) {
    settings->versionMadeBy = static_cast<uint16_t>((HostUnix << 8) | (settings->versionMadeBy & 0xFF));
    uint32_t attributes = mode << UnixModeShift;
    // Readers that look only at the MS-DOS half still see a directory.
    if ((mode & UnixFileTypeMask) == UnixDirectoryType) attributes |= MsdosDirectoryAttribute;
    settings->externalAttributes = attributes;
}

}  // namespace

bool EntrySettingsFromOptions(const ZipWriter* writer, const CZIPEntryOptions* options,
                              ZipEntrySettings* settings) {
    *settings = ZipWriterDefaultSettings(writer);
    if (options == nullptr) return true;
    if (!OptionsAreValid(*options)) return false;
    uint32_t flags = options->flags;
    if ((flags & CZIP_ENTRY_STORED) != 0) settings->method = MethodStore;
    if (options->level != 0) settings->level = options->level;  // 0: the handle's 9
    if ((flags & CZIP_ENTRY_UTF8) != 0) settings->flags |= FlagUtf8Name;
    if ((flags & CZIP_ENTRY_MODIFIED) != 0) {
        ApplyModified(options->modified, (flags & CZIP_ENTRY_NO_EXTRA) == 0, settings);
    }
    if (options->unixMode != 0) ApplyUnixMode(options->unixMode, settings);
    return true;
}
