// The packer's own pattern matcher, which -x uses on every system, must
// agree with the C library's fnmatch without flags in the C locale: a table
// of the cases a user writes, then many random patterns and names drawn
// from the bytes that mean something in a pattern.
#include "pattern.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct Case {
    const char* pattern;
    const char* name;
    bool matches;
};

const Case Cases[] = {
    {"*.o", "a.o", true},
    {"*.o", "dir/sub/a.o", true},           // '*' crosses '/'
    {"*.o", "a.c", false},
    {"tree/build/*", "tree/build/x/y.o", true},
    {"tree/build/*", "tree/builder/x", false},
    {"*", ".hidden", true},                 // no special leading '.'
    {"?", "/", true},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"tree/[ab].txt", "tree/a.txt", true},
    {"tree/[ab].txt", "tree/c.txt", false},
    {"[!ab]", "c", true},
    {"[^ab]", "a", false},
    {"[]a]", "]", true},                     // ']' first is a member
    {"[!]]", "]", false},
    {"[a-c]", "b", true},
    {"[c-a]", "b", false},                   // a reversed range is empty
    {"[a-]", "-", true},
    {"[[:digit:]]x", "7x", true},
    {"[[:alpha:]]", "7", false},
    {"[[:nosuch:]]", "a", false},
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"a\\", "a\\", false},                   // a trailing escape matches nothing
    {"[ab", "[ab", true},                    // unterminated: an ordinary '['
    {"[ab", "a", false},
    {"*a*b*c", "xaxbxbxc", true},
    {"*a*b*c", "xaxbxbx", false},
    {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9.txt", true},  // bytes above 0x7F compare as bytes
    {"[\xc3]*", "\xc3\xa9", true},
    {"", "", true},
    {"", "a", false},
};

TEST(PatternTest, MatchesTheCasesUsersWrite) {
    for (const Case& c : Cases) {
        EXPECT_EQ(pack::MatchesPattern(c.pattern, c.name), c.matches)
            << "pattern '" << c.pattern << "', name '" << c.name << "'";
    }
}

TEST(PatternTest, TableAgreesWithFnmatch) {
    for (const Case& c : Cases) {
        EXPECT_EQ(fnmatch(c.pattern, c.name, 0) == 0, c.matches)
            << "pattern '" << c.pattern << "', name '" << c.name << "'";
    }
}

// Pieces a pattern is made of: the bytes with a meaning inside and outside
// brackets, ordinary bytes, and whole class names, so that brackets, ranges,
// negations, escapes and classes meet in every arrangement.
const char* const PatternPieces[] = {
    "*", "?", "[", "]", "!", "^", "-", "\\", "a", "b", "z", "/", ".", "\xe9",
    "[:alpha:]", "[:digit:]", "[:punct:]", "[:upper:]", "[:space:]", ":",
};
const char NameBytes[] = {'a', 'b', 'z', '/', '.', '-', ']', '[', '\\', '!', '^', '*', '?', '7',
                          'A', ' ', ':', '\xe9'};

std::string RandomText(std::mt19937* random, size_t maxLength, bool pattern) {
    std::uniform_int_distribution<size_t> length(0, maxLength);
    std::string text;
    for (size_t i = length(*random); i > 0; --i) {
        if (pattern) {
            text += PatternPieces[(*random)() % (sizeof PatternPieces / sizeof PatternPieces[0])];
        } else {
            text += NameBytes[(*random)() % sizeof NameBytes];
        }
    }
    return text;
}

TEST(PatternTest, RandomPatternsAgreeWithFnmatch) {
    std::mt19937 random(20261224);
    int disagreements = 0;
    for (int i = 0; i < 300000 && disagreements < 20; ++i) {
        std::string pattern = RandomText(&random, 8, true);
        // Collating symbols ('[.a.]') are a part of fnmatch we leave out.
        if (pattern.find("[.") != std::string::npos) continue;
        std::string name = RandomText(&random, 6, false);
        bool expected = fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
        if (pack::MatchesPattern(pattern, name) != expected) {
            ++disagreements;
            ADD_FAILURE() << "pattern '" << pattern << "', name '" << name << "': fnmatch says "
                          << expected;
        }
    }
}

}  // namespace
