// Memory that one archive lends, entry after entry, to the small compressors
// of its small entries. zlib takes five blocks for every compressor; from
// the heap that is five allocations and five frees per entry, each a
// noticeable share of compressing a 100-byte entry, and for the largest of
// them (zlib's own state) a walk through glibc's bins rather than its
// per-size cache. Carved from one block that stays warm in the cache, they
// cost a few instructions. Each entry still gets a new compressor.
#ifndef RAVCZIP_DEFLATE_SCRATCH_H
#define RAVCZIP_DEFLATE_SCRATCH_H

#include <cstdint>

#include <zlib.h>

// Enough for the compressor of an entry of up to 1,024 bytes (a 2 KiB
// window and memLevel 5: 24 KiB of tables) with zlib's state, about 6 KiB,
// beside it; what does not fit comes from the heap.
constexpr uint32_t DeflateScratchSize = 32 * 1024;
// Every block starts at a multiple of this, as malloc's would.
constexpr uint32_t DeflateScratchAlignment = 16;

struct DeflateScratch {
    uint8_t* base;      // NULL until first needed, or when it could not be had
    uint32_t capacity;  // bytes at `base`
    uint32_t used;      // bytes handed out to the current compressor
};

// Makes sure the block exists. False when it cannot be allocated; the
// compressor then takes its memory from the heap, which changes only the
// speed.
bool DeflateScratchReserve(DeflateScratch* scratch);

// Points z's allocation hooks at the scratch and starts it over: the
// previous compressor must have ended.
void DeflateScratchLend(DeflateScratch* scratch, z_stream* z);

// Releases the block; the scratch can be reserved again.
void DeflateScratchRelease(DeflateScratch* scratch);

#endif
