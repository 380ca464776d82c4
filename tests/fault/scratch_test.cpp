// The compressors of small entries live in the archive's scratch block:
// through the interposed allocator, an entry of up to the small-table limit
// must cost no allocation at all once the block exists, and an archive
// whose block could not be had must come out byte for byte the same.
#include <cstdio>
#include <string>
#include <vector>

#include "alloc_shim.h"
#include "check.h"
#include "deflate/deflate_stream.h"
#include "memstream/mem_stream.h"
#include "ravczip.h"

namespace {

using faultcheck::Expect;

std::vector<uint8_t> TextLike(size_t size, uint32_t seed) {
    static const char alphabet[] = "etaoin shrdlu cmfwyp\n";
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(alphabet[(state >> 16) % (sizeof alphabet - 1)]);
    }
    return bytes;
}

// Allocations that deflating `data` makes, with `scratch` lent.
uint64_t AllocationsFor(const std::vector<uint8_t>& data, DeflateScratch* scratch) {
    MemStream* out = MemStreamOpen(nullptr, 0, "wb");
    MemStream input;
    if (out == nullptr || !MemStreamOpenReader(&input, data.data(), static_cast<int32_t>(data.size()))) {
        Expect(false, "streams");
        return 0;
    }
    uint32_t compressedSize = 0, crc = 0;
    AllocShimReset(FailMode::Off, 0);
    AllocShimSetTracking(true);
    int result = ZipDeflateData(9, out, &input, static_cast<uint32_t>(data.size()), scratch,
                                &compressedSize, &crc);
    AllocShimSetTracking(false);
    uint64_t calls = AllocShimStats().calls;
    Expect(result == DeflateDataOk, "deflate of " + std::to_string(data.size()) + " bytes failed");
    Expect(AllocShimStats().liveBlocks == 0, "a block outlived the compressor");
    MemStreamClose(out);
    return calls;
}

void CheckSmallEntriesAllocateNothing() {
    DeflateScratch scratch{};
    Expect(DeflateScratchReserve(&scratch), "no scratch");
    for (uint32_t size = 0; size <= DeflateSmallTableLimit; ++size) {
        uint64_t calls = AllocationsFor(TextLike(size, size), &scratch);
        Expect(calls == 0, std::to_string(size) + " bytes: " + std::to_string(calls) + " allocations");
    }
    // Beyond the limit the tables are full size and come from the heap.
    Expect(AllocationsFor(TextLike(DeflateSmallTableLimit + 1, 1), &scratch) != 0,
           "a full-size compressor did not reach the heap");
    DeflateScratchRelease(&scratch);
}

std::vector<uint8_t> BuildArchive(FailMode mode, uint64_t nth, uint64_t* injected) {
    std::vector<uint8_t> archive;
    ZipArchive* handle = CZIPInitialize(0);
    if (handle == nullptr) return archive;
    AllocShimReset(mode, nth);
    for (uint32_t i = 0; i < 50; ++i) {
        std::vector<uint8_t> data = TextLike(20 * i, i);
        std::string name = "entry" + std::to_string(i) + ".txt";
        AllocShimSetTracking(true);
        int32_t added = CZIPDoAction(handle, name.c_str(), data.data(), static_cast<int32_t>(data.size()));
        AllocShimSetTracking(false);
        AllocShimStopInjecting();
        Expect(added == CZIP_OK, name + " refused");
    }
    *injected = AllocShimStats().injected;
    int32_t size = 0;
    CZIPGetSizeBuffer(handle, &size);
    archive.resize(static_cast<size_t>(size));
    Expect(CZIPGetBuffer(handle, archive.data(), size) == CZIP_OK, "retrieval");
    CZIPFinalize(handle);
    return archive;
}

// The first allocation of the first addition is the scratch block; refused,
// the compressors fall back to the heap and nothing else changes.
void CheckRefusedScratchChangesNoByte() {
    uint64_t injected = 0;
    std::vector<uint8_t> normal = BuildArchive(FailMode::Off, 0, &injected);
    std::vector<uint8_t> without = BuildArchive(FailMode::Once, 1, &injected);
    Expect(injected == 1, "the scratch block was not refused");
    Expect(!normal.empty() && normal == without, "the archive changed without its scratch block");
}

}  // namespace

int main() {
    // The first clock reading loads the time zone, which the C library keeps
    // for the rest of the process.
    CZIPFinalize(CZIPInitialize(0));
    CheckSmallEntriesAllocateNothing();
    CheckRefusedScratchChangesNoByte();
    if (faultcheck::failures != 0) return 1;
    std::printf("small entries compress in the scratch block\n");
    return 0;
}
