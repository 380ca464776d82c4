// The shell patterns of -x, matched the same way on every system.
#pragma once

#include <string>

namespace pack {

// Whether `name` matches the shell `pattern` as fnmatch(3) without flags
// matches it in the C locale, byte by byte: '*' matches any run of bytes and
// '?' any one byte, '/' and a leading '.' included; '[...]' matches one byte
// from a set of bytes, ranges ('a-z', by byte value) and classes
// ('[:alpha:]', ASCII only), negated by a leading '!' or '^', with ']'
// taken literally as its first member; '\' takes the next byte literally.
// A '[' without its closing ']' is an ordinary byte. Collating symbols and
// equivalence classes ('[.a.]', '[=a=]') are not recognised.
bool MatchesPattern(const std::string& pattern, const std::string& name);

}  // namespace pack
