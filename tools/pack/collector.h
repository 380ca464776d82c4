// Step 2b: collecting what the PATHs hold (regular files, directories and
// symbolic links) with their entry names, in the order they are stored.
// Everything is collected before anything is read, so that two files that
// would share a name stop the run before it has written anything.
#pragma once

#include "pack_item.h"

#include <string>
#include <vector>

namespace pack {

// Files the walk must not pack even when they lie inside a PATH.
struct OwnFiles {
    FileIdentity output;     // the archive being replaced: skipped with a warning
    FileIdentity temporary;  // the archive being written: skipped silently
};

struct CollectRules {
    std::vector<std::string> excludes;  // -x: matched against the names as written and as stored
    bool junkPaths = false;             // -j: each entry named by the file's own name only
    bool directoryEntries = true;       // an entry for every directory (not with -D or -j)
    bool dereference = false;           // -L: symbolic links followed wherever they are met
};

struct Collection {
    std::vector<PackItem> items;     // in the order they are stored, each name once
    size_t excludedFiles = 0;        // files and links left out by -x
    size_t excludedDirectories = 0;  // directories left out by -x, with all below them
};

// False, with a message, when a PATH or something below it cannot be packed,
// or when two different files would be stored under one name (or one name
// as a file and as the folder of another); then nothing should be written.
bool CollectItems(const std::vector<std::string>& paths, const CollectRules& rules, const OwnFiles& own,
                  Collection* collection);

}  // namespace pack
