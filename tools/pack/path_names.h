// Path and entry-name arithmetic on plain byte strings: names are stored
// byte for byte, so nothing here decodes or normalises characters. Paths
// are split at the platform's separators and never above their root.
#pragma once

#include <string>

namespace pack {

std::string StripTrailingSlashes(std::string path);
std::string LastComponent(const std::string& path);
std::string DirectoryOf(const std::string& path);

// Entry names use '/' on every system and have no leading separator when
// the parent is the empty name of the current folder.
std::string JoinName(const std::string& parent, const std::string& child);
// Paths use the platform's preferred separator.
std::string JoinPath(const std::string& parent, const std::string& child);

// The name a PATH is stored under, worked out from its text alone: the PATH
// as written, relative to the current folder, with '/' between components,
// empty and '.' components left out and 'a/../b' resolved to 'b'. What
// would lead out of the current folder is removed, as other archivers do:
// the root ('/'; on Windows also a drive 'C:' or a share '\\server\share')
// and each '..' with nothing left before it to cancel. 'removed' holds that
// part in quotes, as the user would write it ("'/'", "'../../'",
// "'/' and '../'"), empty when the PATH kept everything.
struct StoredPath {
    std::string name;  // empty for the current folder itself ('.', 'a/..')
    std::string removed;
};
StoredPath StoredPathOf(const std::string& path);

// The last component of a stored name: what -j keeps.
std::string LastNameComponent(const std::string& name);

}  // namespace pack
