// What collecting hands to packing: one regular file, where to read it and
// the name its entry gets.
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

struct PackItem {
    std::string path;       // where it is read
    std::string name;       // the name its entry gets
    int64_t size;           // as the walk saw it
    bool followLink;        // a symbolic link given as PATH, opened through the link
    FileIdentity identity;  // of the file read, as the walk saw it
};

}  // namespace pack
