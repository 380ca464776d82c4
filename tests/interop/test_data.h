// Deterministic entry contents for the interoperability host and the size
// limit test: the same seed gives the same bytes on every machine, so a
// failure can be reproduced byte for byte.
#ifndef RAVCZIP_TESTS_INTEROP_TEST_DATA_H
#define RAVCZIP_TESTS_INTEROP_TEST_DATA_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace interop {

inline uint64_t SplitMix64(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Bytes that deflate cannot shrink: every block ends up stored.
inline std::string RandomBytes(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    uint64_t state = seed;
    for (size_t i = 0; i < size; i += 8) {
        uint64_t word = SplitMix64(&state);
        for (size_t k = 0; k < 8 && i + k < size; ++k) {
            bytes[i + k] = static_cast<char>(word >> (8 * k));
        }
    }
    return bytes;
}

// Prose-like lines drawn from a small vocabulary: long matches at varying
// distances, so level 9 has real work and every block uses dynamic codes.
inline std::string TextLike(size_t size, uint64_t seed) {
    static const char* const words[] = {
        "archive", "entry",  "deflate", "header", "central", "directory", "offset",
        "the",     "of",     "a",       "and",    "to",      "in",        "memory",
        "buffer",  "stream", "record",  "name",   "size",    "crc",       "host",
        "length",  "zip",    "data",    "block",  "window",  "literal",   "match"};
    const size_t wordCount = sizeof(words) / sizeof(words[0]);
    std::string text;
    text.reserve(size + 16);
    uint64_t state = seed;
    size_t lineLength = 0;
    while (text.size() < size) {
        uint64_t r = SplitMix64(&state);
        text += words[r % wordCount];
        lineLength += 1;
        if ((r >> 20) % 97 == 0) text += ", " + std::to_string((r >> 32) % 100000);
        if (lineLength >= 6 + (r >> 40) % 9) {
            text += ".\n";
            lineLength = 0;
        } else {
            text += ' ';
        }
    }
    text.resize(size);
    return text;
}

// The bytes as lower-case hex digits, for names and contents in JSON and in
// messages.
inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

}  // namespace interop

#endif
