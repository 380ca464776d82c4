// Path and entry-name arithmetic on plain byte strings: names are stored
// byte for byte, so nothing here decodes or normalises characters.
#pragma once

#include <string>

namespace pack {

std::string StripTrailingSlashes(std::string path);
std::string LastComponent(const std::string& path);
std::string DirectoryOf(const std::string& path);

// Entry names use '/' and have no leading separator when the parent is the
// root's empty name.
std::string JoinName(const std::string& parent, const std::string& child);
std::string JoinPath(const std::string& parent, const std::string& child);

}  // namespace pack
