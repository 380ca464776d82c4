// What collecting hands to packing: one entry (a regular file, a directory
// or a symbolic link), where to read it, the name it gets and what it keeps
// of the file system's record.
#pragma once

#include <cstdint>
#include <string>

namespace pack {

// A file as the file system knows it, whatever path leads there: device and
// inode on POSIX, volume serial number and file index on Windows.
struct FileIdentity {
    bool known = false;
    uint64_t volume = 0;
    uint64_t file = 0;

    bool Matches(const FileIdentity& other) const {
        return known && other.known && other.volume == volume && other.file == file;
    }
};

enum class EntryKind { File, Directory, Link };

struct PackItem {
    EntryKind kind = EntryKind::File;
    std::string path;       // where it is read
    std::string name;       // the name its entry gets; a directory's ends in '/'
    int64_t size = 0;       // a file's, as the walk saw it
    bool followLink = false;  // a file reached through a symbolic link (-L), opened through it
    FileIdentity identity;  // as the walk saw it
    uint32_t mode = 0;      // type and permission bits, as st_mode holds them
    int64_t modified = 0;   // seconds since 1970-01-01 00:00:00 UTC
    std::string target;     // a symbolic link's target, its entry's data
};

}  // namespace pack
