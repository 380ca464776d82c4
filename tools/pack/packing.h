// Step 3: packing. Each collected file is read whole and handed to the
// library through its exports, with the options its entry takes; the
// finished archive is copied out.
#pragma once

#include "pack_item.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// The finished archive, copied out of the handle into memory of our own.
class ArchiveBytes {
public:
    ArchiveBytes() = default;
    ArchiveBytes(const ArchiveBytes&) = delete;
    ArchiveBytes& operator=(const ArchiveBytes&) = delete;
    ~ArchiveBytes();

    bool Allocate(int32_t length);
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return static_cast<size_t>(length_); }
    int32_t length() const { return length_; }

private:
    unsigned char* data_ = nullptr;
    int32_t length_ = 0;
};

// How the entries are written: what the options of the command line and
// SOURCE_DATE_EPOCH ask of each.
struct EntryRules {
    int level = 0;                            // 1-9, or 0 for the library's 9
    bool storeAll = false;                    // -0
    std::vector<std::string> storedSuffixes;  // -n
    bool noExtra = false;                     // -X
    bool clampTimes = false;                  // no entry stamped later than latestTime
    int64_t latestTime = 0;
};

// Opens the file as packing will, and closes it again: the walk calls this
// for each file it finds, so that one that cannot be opened (no permission
// to read it) stops the run before any file is packed, not after the rest.
// False, with a message naming the file.
bool CheckOpens(const PackItem& item);

// False, with a message naming the file (or `out` for the archive as a
// whole), when a file cannot be read or the library refuses it.
bool BuildArchive(const std::string& out, const std::vector<PackItem>& items, const EntryRules& rules,
                  ArchiveBytes* bytes);

}  // namespace pack
