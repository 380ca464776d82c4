// Step 2a: the PATHs that -@ reads from standard input.
#pragma once

#include <string>
#include <vector>

namespace pack {

// Appends each path read from standard input: one per line, or with
// nulSeparated one per NUL-terminated record. Empty records are passed over
// (a final newline, a blank line). False, with a message, when standard input
// cannot be read or a line holds a NUL byte, which no path can contain.
bool ReadPathsFromInput(bool nulSeparated, std::vector<std::string>* paths);

}  // namespace pack
