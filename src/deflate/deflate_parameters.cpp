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

// A symbol buffer with room for every byte of the entry as a literal, so no
// block ends earlier than with the full buffer, and the hash table that
// comes with it.
int MemLevelFor(uint32_t entrySize) {
    if (entrySize > DeflateSmallTableLimit) return DeflateFullParameters.memLevel;
    return Clamp(CeilLog2(uint64_t{entrySize} + 2) - DeflateSymbolBufferLogOffset, 1,
                 DeflateFullParameters.memLevel);
}

}  // namespace

DeflateParameters DeflateParametersFor(uint32_t entrySize) {
    return DeflateParameters{-WindowLogFor(entrySize), MemLevelFor(entrySize)};
}
