// What collecting hands to packing: one regular file, where to read it and
// the name its entry gets.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace pack {

struct PackItem {
    std::string path;
    std::string name;
    int64_t size;
    bool followLink;  // a symbolic link given as PATH, opened through the link
};

// A file as the file system knows it, whatever path leads there.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;

    static FileIdentity Of(const struct stat& info) { return FileIdentity{true, info.st_dev, info.st_ino}; }
    bool Matches(const struct stat& info) const {
        return known && info.st_dev == device && info.st_ino == inode;
    }
};

}  // namespace pack
