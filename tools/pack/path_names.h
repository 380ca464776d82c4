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
// the parent is the root's empty name.
std::string JoinName(const std::string& parent, const std::string& child);
// Paths use the platform's preferred separator.
std::string JoinPath(const std::string& parent, const std::string& child);

}  // namespace pack
