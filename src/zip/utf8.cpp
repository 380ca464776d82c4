#include "utf8.h"

namespace {

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The bytes a sequence led by `lead` takes, and the range its second byte
// must fall in: narrowing that range is what rules out overlong forms,
// surrogates and code points past U+10FFFF without decoding them.
struct SequenceRule {
    size_t length;  // 0: no sequence starts with this byte
    uint8_t secondLow;
    uint8_t secondHigh;
};

SequenceRule RuleFor(uint8_t lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead < 0xC2) return {0, 0, 0};  // a continuation byte, or overlong C0/C1
    if (lead < 0xE0) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};  // below U+0800 would be overlong
    if (lead == 0xED) return {3, 0x80, 0x9F};  // U+D800 and up are surrogates
    if (lead < 0xF0) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};  // below U+10000 would be overlong
    if (lead < 0xF4) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};  // past U+10FFFF
    return {0, 0, 0};
}

}  // namespace

bool Utf8IsValid(const uint8_t* text, size_t length) {
    size_t i = 0;
    while (i < length) {
        SequenceRule rule = RuleFor(text[i]);
        if (rule.length == 0 || rule.length > length - i) return false;
        if (rule.length > 1) {
            uint8_t second = text[i + 1];
            if (second < rule.secondLow || second > rule.secondHigh) return false;
            for (size_t k = 2; k < rule.length; ++k) {
                if (!IsContinuation(text[i + k])) return false;
            }
        }
        i += rule.length;
    }
    return true;
}
