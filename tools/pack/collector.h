// Step 2b: collecting the regular files below the PATHs, with their entry
// names, in the order they are stored.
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

struct Collection {
    std::vector<PackItem> items;  // sorted by name
    size_t excluded = 0;          // regular files left out by -x
};

// False, with a message, when a PATH or something below it cannot be packed;
// then nothing should be written.
bool CollectItems(const std::vector<std::string>& paths, const std::vector<std::string>& excludes,
                  const OwnFiles& own, Collection* collection);

}  // namespace pack
