// Growth of the output buffer when memory is too short to double it: the
// interposed allocator refuses every request above a ceiling, as an
// address-space limit would, and the stream must still grow to what the
// write needs whenever that fits under the ceiling.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_shim.h"
#include "check.h"
#include "memstream/mem_stream.h"
#include "ravczip.h"
#include "zip_oracle.h"

namespace {

constexpr uint32_t Start = 1u << 20;  // the stream's first capacity
constexpr uint32_t Chunk = 4096;      // one piece of compressed output

using faultcheck::Expect;

std::vector<uint8_t> Incompressible(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (uint8_t& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// A growable stream of Start bytes, filled to the brim with `fill`.
MemStream* FullStream(const std::vector<uint8_t>& fill) {
    MemStream* stream = MemStreamOpen(nullptr, -static_cast<int32_t>(Start), "wb");
    if (stream == nullptr || MemStreamWrite(stream, fill.data(), 1, Start) != Start) return nullptr;
    return stream;
}

struct GrowthCase {
    const char* name;
    size_t ceiling;             // requests above it fail
    bool written;               // whether the write that needs growth succeeds
    uint32_t capacity;          // the capacity afterwards
};

// Runs `call` with tracking on and the ceiling in force, so that only the
// library's own requests count and fail.
template <typename Call>
auto UnderCeiling(size_t ceiling, Call call) {
    AllocShimSetCeiling(ceiling);
    AllocShimSetTracking(true);
    auto result = call();
    AllocShimSetTracking(false);
    AllocShimSetCeiling(0);
    return result;
}

// The write needs Start + Chunk bytes. Doubling asks 2 MiB; an eighth to
// spare asks needed + needed / 8; the exact need is the last resort.
void CheckGrowthUnderCeiling(const GrowthCase& c, const std::vector<uint8_t>& fill) {
    const uint32_t needed = Start + Chunk;
    const std::string name = c.name;
    MemStream* stream = FullStream(fill);
    Expect(stream != nullptr, name + ": no stream");
    if (stream == nullptr) return;
    uint32_t stored = UnderCeiling(c.ceiling, [&] { return MemStreamWrite(stream, fill.data(), 1, Chunk); });
    Expect((stored == Chunk) == c.written, name + ": stored " + std::to_string(stored));
    Expect(stream->capacity == c.capacity, name + ": capacity " + std::to_string(stream->capacity));
    Expect(stream->size == (c.written ? needed : Start), name + ": size");
    Expect(std::memcmp(stream->data, fill.data(), Start) == 0, name + ": content lost");
    // With room to spare, the next chunk fits without reallocating.
    if (c.written && c.capacity >= needed + Chunk) {
        uint8_t* data = stream->data;
        uint64_t calls = AllocShimStats().calls;
        stored = UnderCeiling(c.ceiling, [&] { return MemStreamWrite(stream, fill.data(), 1, Chunk); });
        Expect(stored == Chunk, name + ": next chunk");
        Expect(stream->data == data && AllocShimStats().calls == calls, name + ": the next chunk reallocated");
    }
    MemStreamClose(stream);
}

// Through the exports: an entry whose compressed data passes the buffer's
// first capacity is added and reads back, although doubling fails.
void CheckEntryAddedUnderCeiling() {
    const std::vector<uint8_t> data = Incompressible(Start + Start / 16, 5);
    const size_t ceiling = Start + Start / 4;
    AllocShimReset(FailMode::Off, 0);
    ZipArchive* handle = UnderCeiling(ceiling, [] { return CZIPInitialize(-static_cast<int32_t>(Start)); });
    Expect(handle != nullptr, "no handle");
    if (handle == nullptr) return;
    int32_t added = UnderCeiling(ceiling, [&] {
        return CZIPDoAction(handle, "big.bin", data.data(), static_cast<int32_t>(data.size()));
    });
    Expect(added == CZIP_OK, "addition refused: " + std::to_string(added) + ", last error " +
                                 std::to_string(CZIPGetLastError(handle)));
    Expect(AllocShimStats().injected != 0, "the ceiling never refused a request");
    int32_t size = 0;
    CZIPGetSizeBuffer(handle, &size);
    std::vector<uint8_t> archive(static_cast<size_t>(size));
    Expect(CZIPGetBuffer(handle, archive.data(), size) == CZIP_OK, "retrieval failed");
    UnderCeiling(0, [&] { return CZIPFinalize(handle); });
    Expect(AllocShimStats().liveBlocks == 0, "leaked " + std::to_string(AllocShimStats().liveBlocks) + " blocks");
    std::string problem =
        CheckArchiveWithLibzip(archive.data(), archive.size(), {{"big.bin", data.data(), data.size()}}, true);
    Expect(problem.empty(), "libzip: " + problem);
}

}  // namespace

int main() {
    const uint32_t needed = Start + Chunk;
    const uint32_t spare = needed + needed / MemStreamSpareDivisor;
    const std::vector<uint8_t> fill = Incompressible(Start, 3);
    // The first clock reading loads the time zone, which the C library keeps
    // for the rest of the process: it must not count as the library's leak.
    CZIPFinalize(CZIPInitialize(0));
    const GrowthCase cases[] = {
        {"doubling fits", 0, true, 2 * Start},
        {"room to spare fits", spare, true, spare},
        {"only the exact need fits", spare - 1, true, needed},
        {"nothing fits", needed - 1, false, Start},
    };
    for (const GrowthCase& c : cases) {
        AllocShimReset(FailMode::Off, 0);
        CheckGrowthUnderCeiling(c, fill);
    }
    CheckEntryAddedUnderCeiling();
    if (faultcheck::failures != 0) return 1;
    std::printf("growth retries the needed size when doubling fails\n");
    return 0;
}
