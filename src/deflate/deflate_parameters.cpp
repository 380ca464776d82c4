#include "deflate_stream.h"

#include <cmath>

namespace {

// The smallest k with 2^k >= value.
int CeilLog2(uint64_t value) {
    int k = 0;
    while ((uint64_t{1} << k) < value) ++k;
    return k;
}

int Clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

// A window that holds the whole entry and the lookahead behind it: no
// distance is out of reach, and the window never slides.
int WindowLogFor(uint32_t entrySize) {
    return Clamp(CeilLog2(uint64_t{entrySize} + DeflateLookahead), DeflateMinWindowLog,
                 -DeflateFullParameters.windowBits);
}

// Order-0 entropy of the bytes, in bits per byte: near 8 for random or
// already compressed data, 4 to 6 for text.
double BitsPerByte(const uint8_t* bytes, uint32_t length) {
    uint32_t counts[256] = {};
    for (uint32_t i = 0; i < length; ++i) ++counts[bytes[i]];
    double bits = 0;
    for (uint32_t count : counts) {
        if (count == 0) continue;
        double p = static_cast<double>(count) / length;
        bits -= p * std::log2(p);
    }
    return bits;
}

bool LooksIncompressible(const uint8_t* sample, uint32_t sampleLength) {
    return sampleLength == DeflateSampleSize &&
           BitsPerByte(sample, sampleLength) >= DeflateIncompressibleBitsPerByte;
}

// A symbol buffer with room for every byte of the entry as a literal, so no
// block ends earlier than with the full buffer, and the hash table that
// comes with it.
int MemLevelFor(uint32_t entrySize, const uint8_t* sample, uint32_t sampleLength) {
    if (entrySize >= DeflateLargeEntryFrom && LooksIncompressible(sample, sampleLength)) {
        return DeflateLargeMemLevel;
    }
    if (entrySize > DeflateSmallTableLimit) return DeflateFullParameters.memLevel;
    return Clamp(CeilLog2(uint64_t{entrySize} + 2) - DeflateSymbolBufferLogOffset, 1,
                 DeflateFullParameters.memLevel);
}

}  // namespace

DeflateParameters DeflateParametersFor(uint32_t entrySize, const uint8_t* sample,
                                       uint32_t sampleLength) {
    return DeflateParameters{-WindowLogFor(entrySize), MemLevelFor(entrySize, sample, sampleLength)};
}
