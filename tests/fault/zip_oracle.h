// Checks a retrieved archive with libzip, a reader this project did not
// write, opened in-process from memory.
#ifndef RAVCZIP_FAULT_ZIP_ORACLE_H
#define RAVCZIP_FAULT_ZIP_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ravczip.h"

struct ExpectedEntry {
    std::string name;           // raw bytes, no NUL inside
    const uint8_t* data;        // the bytes the host added
    size_t size;
    // The fields that CZIPDoActionEx's options change; the defaults are
    // what CZIPDoAction writes.
    bool stored = false;             // method 0 rather than deflate
    bool utf8 = false;               // general-purpose bit 11 in both headers
    uint32_t unixMode = 0;           // nonzero: made by Unix, the mode in the high half
    bool extendedTimestamp = false;  // the 9-byte 0x5455 field in both headers
    uint32_t extendedSeconds = 0;    // its modification time
    bool checkModified = false;      // whether libzip's reading of the MS-DOS
    time_t modified = 0;             // time and date must equal `modified`
};

// The entry that CZIPDoActionEx(name, data, size, options) must add. With
// `checkModified` and CZIP_ENTRY_MODIFIED, the MS-DOS time is checked too:
// the local time of options->modified (in the process's time zone at the
// time of this call), clamped to 1980-2107, to two seconds.
ExpectedEntry ExpectedEntryFor(const std::string& name, const uint8_t* data, size_t size,
                               const CZIPEntryOptions* options, bool checkModified = false);

// Whether CZIPDoActionEx accepts these options (NULL included) at all.
bool EntryOptionsAreValid(const CZIPEntryOptions* options);

// Whether bytes are UTF-8 as CZIP_ENTRY_UTF8 demands: shortest forms only,
// no surrogates, nothing above U+10FFFF, no sequence cut short.
bool IsValidUtf8(const std::string& bytes);

// Opens the archive with libzip and checks that it lists exactly `entries`,
// in order, each with its method, name encoding flag, creator and external
// attributes, extended timestamp (in the local and in the central header)
// and, where asked, MS-DOS time, and each reading back as its bytes; and
// that the archive's length is exactly what those entries and their
// directory take (no stray bytes between records). With `checkConsistency`
// libzip also compares every local header with its central header; it
// refuses repeated names then, so callers pass false when names repeat.
// libzip refuses a name under bit 11 that holds a control character other
// than tab, CR or LF, although it is valid UTF-8: such an archive must be
// refused as inconsistent, and a copy without bit 11 on those names is
// checked instead. Returns "" when the archive passes, else what was wrong.
std::string CheckArchiveWithLibzip(const uint8_t* archive, size_t length,
                                   const std::vector<ExpectedEntry>& entries,
                                   bool checkConsistency);

// True when some name occurs twice.
bool NamesRepeat(const std::vector<ExpectedEntry>& entries);

#endif
