#include "pattern.h"


namespace pack {

namespace {

enum class Outcome { Matched, Mismatched };

struct Step {
    Outcome outcome;
    size_t next;  // where the pattern goes on after a match
};

bool InRange(unsigned char c, unsigned char low, unsigned char high) { return low <= c && c <= high; }

bool IsUpper(unsigned char c) { return InRange(c, 'A', 'Z'); }
bool IsLower(unsigned char c) { return InRange(c, 'a', 'z'); }
bool IsDigit(unsigned char c) { return InRange(c, '0', '9'); }
bool IsAlpha(unsigned char c) { return IsUpper(c) || IsLower(c); }
bool IsGraph(unsigned char c) { return InRange(c, 0x21, 0x7E); }

// The classes of the C locale, which knows only ASCII.
bool InClass(const std::string& name, unsigned char c, bool* known) {
    *known = true;
    if (name == "alpha") return IsAlpha(c);
    if (name == "digit") return IsDigit(c);
    if (name == "alnum") return IsAlpha(c) || IsDigit(c);
    if (name == "upper") return IsUpper(c);
    if (name == "lower") return IsLower(c);
    if (name == "space") return c == ' ' || InRange(c, '\t', '\r');
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "punct") return IsGraph(c) && !IsAlpha(c) && !IsDigit(c);
    if (name == "print") return IsGraph(c) || c == ' ';
    if (name == "graph") return IsGraph(c);
    if (name == "cntrl") return c < 0x20 || c == 0x7F;
    if (name == "xdigit") return IsDigit(c) || InRange(c, 'a', 'f') || InRange(c, 'A', 'F');
    *known = false;
    return false;
}

// One bracket expression, opened at pattern[open], tried against one byte.
// Its members are tried in order; once one takes the byte, the rest is only
// read over to find the closing ']', with no ranges and no check of class
// names, which decides a few malformed brackets the way fnmatch does.
class Bracket {
public:
    Bracket(const std::string& pattern, size_t open) : pattern_(pattern), at_(open + 1) {}

    // Mismatched with next == 0 when the bracket has no closing ']': then
    // the '[' is an ordinary byte. Mismatched with next != 0 also when the
    // pattern ends inside an escape or a range, or an unknown class comes
    // before the byte was taken: such a bracket matches nothing.
    Step Match(unsigned char c);

private:
    bool AtEnd() const { return at_ >= pattern_.size(); }
    char Peek(size_t ahead = 0) const {
        return at_ + ahead < pattern_.size() ? pattern_[at_ + ahead] : '\0';
    }
    size_t ClassNameEnd() const;
    bool TakeByte(unsigned char* byte);
    Step SkipRest(bool negated);

    const std::string& pattern_;
    size_t at_;
};

const Step Unterminated{Outcome::Mismatched, 0};
const Step Never{Outcome::Mismatched, 1};

// At '[:', the position of the ':' of the closing ':]' when the name
// between is all lower-case letters; 0 when this '[' is an ordinary member.
size_t Bracket::ClassNameEnd() const {
    if (Peek() != '[' || Peek(1) != ':') return 0;
    size_t end = at_ + 2;
    while (end < pattern_.size() && IsLower(static_cast<unsigned char>(pattern_[end]))) ++end;
    bool closed = end + 1 < pattern_.size() && pattern_[end] == ':' && pattern_[end + 1] == ']';
    return closed ? end : 0;
}

bool Bracket::TakeByte(unsigned char* byte) {
    if (Peek() == '\\') ++at_;
    if (AtEnd()) return false;
    *byte = static_cast<unsigned char>(pattern_[at_++]);
    return true;
}

Step Bracket::Match(unsigned char c) {
    bool negated = Peek() == '!' || Peek() == '^';
    if (negated) ++at_;
    for (bool first = true;; first = false) {
        if (AtEnd()) return Unterminated;
        if (Peek() == ']' && !first) return Step{negated ? Outcome::Matched : Outcome::Mismatched, at_ + 1};
        bool taken;
        if (size_t nameEnd = ClassNameEnd()) {
            bool known;
            taken = InClass(pattern_.substr(at_ + 2, nameEnd - at_ - 2), c, &known);
            if (!known) return Never;
            at_ = nameEnd + 2;
        } else {
            unsigned char low, high;
            if (!TakeByte(&low)) return Never;
            high = low;
            if (Peek() == '-' && Peek(1) != ']') {
                ++at_;
                if (!TakeByte(&high)) return Never;
            }
            taken = InRange(c, low, high);
        }
        if (taken) return SkipRest(negated);
    }
}

Step Bracket::SkipRest(bool negated) {
    while (!AtEnd()) {
        if (size_t nameEnd = ClassNameEnd()) {
            at_ = nameEnd + 2;
            continue;
        }
        char c = pattern_[at_++];
        if (c == ']') return Step{negated ? Outcome::Mismatched : Outcome::Matched, at_};
        if (c == '\\' && !AtEnd()) ++at_;
    }
    return Unterminated;
}

// The pattern element at pattern[at] (anything but '*') against one byte.
Step MatchOne(const std::string& pattern, size_t at, unsigned char c) {
    auto literal = [&](size_t length, char expected) {
        return Step{static_cast<unsigned char>(expected) == c ? Outcome::Matched : Outcome::Mismatched,
                    at + length};
    };
    switch (pattern[at]) {
        case '?': return Step{Outcome::Matched, at + 1};
        case '\\':
            if (at + 1 == pattern.size()) return Step{Outcome::Mismatched, at + 1};
            return literal(2, pattern[at + 1]);
        case '[': {
            Step step = Bracket(pattern, at).Match(c);
            return step.next == 0 ? literal(1, '[') : step;
        }
        default: return literal(1, pattern[at]);
    }
}

}  // namespace

// Every element but '*' takes exactly one byte, so the last '*' seen is the
// only place to go back to: letting it take one byte more is the sole other
// way a mismatch could have been avoided.
bool MatchesPattern(const std::string& pattern, const std::string& name) {
    size_t p = 0, n = 0;
    size_t starPattern = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starName = n;
            continue;
        }
        if (p < pattern.size()) {
            Step step = MatchOne(pattern, p, static_cast<unsigned char>(name[n]));
            if (step.outcome == Outcome::Matched) {
                p = step.next;
                ++n;
                continue;
            }
        }
        if (starPattern == std::string::npos) return false;
        p = starPattern;
        n = ++starName;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace pack
