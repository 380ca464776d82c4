#include "deflate_stream.h"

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

// log2 of a count, by hand: the C library's log2 (and log) carry symbol
// versions from 2019 on, which would shut the library out of older Linux
// systems. Halving brings x into [1, 2), where
// ln x = 2 atanh(z) = 2 (z + z^3/3 + z^5/5 + ...) with z = (x-1)/(x+1) at
// most 1/3, so ten terms are exact to far better than the classification
// needs.
double Log2OfCount(uint32_t count) {
    constexpr double Ln2 = 0.69314718055994530942;
    int exponent = 0;
    double x = count;
    while (x >= 2) {
        x /= 2;
        ++exponent;
    }
    double z = (x - 1) / (x + 1);
    double z2 = z * z;
    double term = z;
    double series = 0;
    for (int k = 1; k < 20; k += 2) {
        series += term / k;
        term *= z2;
    }
    return exponent + 2 * series / Ln2;
}

// Order-0 entropy of the bytes, in bits per byte: near 8 for random or
// already compressed data, 4 to 6 for text. With p = count / length,
// -sum p log2 p = log2 length - sum count log2 count / length.
double BitsPerByte(const uint8_t* bytes, uint32_t length) {
    uint32_t counts[256] = {};
    for (uint32_t i = 0; i < length; ++i) ++counts[bytes[i]];
    double weighted = 0;
    for (uint32_t count : counts) {
        if (count > 1) weighted += count * Log2OfCount(count);
    }
    return Log2OfCount(length) - weighted / length;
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
