#include "deflate_scratch.h"

#include <cstdlib>

namespace {

bool Owns(const DeflateScratch* scratch, const void* address) {
    const uint8_t* byte = static_cast<const uint8_t*>(address);
    return scratch->base != nullptr && byte >= scratch->base &&
           byte < scratch->base + scratch->capacity;
}

// zlib's allocation hook: the next piece of the block, or the heap once the
// block is used up. zlib frees everything only at deflateEnd, so pieces are
// never reused within one compressor.
voidpf ScratchAlloc(voidpf opaque, uInt items, uInt size) {
    DeflateScratch* scratch = static_cast<DeflateScratch*>(opaque);
    uint64_t bytes = uint64_t{items} * size;
    uint64_t start = (uint64_t{scratch->used} + DeflateScratchAlignment - 1) &
                     ~uint64_t{DeflateScratchAlignment - 1};
    if (start + bytes <= scratch->capacity) {
        scratch->used = static_cast<uint32_t>(start + bytes);
        return scratch->base + start;
    }
    return bytes > SIZE_MAX ? nullptr : malloc(static_cast<size_t>(bytes));
}

void ScratchFree(voidpf opaque, voidpf address) {
    if (!Owns(static_cast<DeflateScratch*>(opaque), address)) free(address);
}

}  // namespace

bool DeflateScratchReserve(DeflateScratch* scratch) {
    if (scratch->base != nullptr) return true;
    scratch->base = static_cast<uint8_t*>(malloc(DeflateScratchSize));
    scratch->capacity = scratch->base != nullptr ? DeflateScratchSize : 0;
    scratch->used = 0;
    return scratch->base != nullptr;
}

void DeflateScratchLend(DeflateScratch* scratch, z_stream* z) {
    scratch->used = 0;
    z->zalloc = ScratchAlloc;
    z->zfree = ScratchFree;
    z->opaque = scratch;
}

void DeflateScratchRelease(DeflateScratch* scratch) {
    free(scratch->base);
    scratch->base = nullptr;
    scratch->capacity = 0;
    scratch->used = 0;
}
