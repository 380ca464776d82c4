#include "alloc_shim.h"

#include <cstdlib>

// glibc's own entry points: the shim forwards to them, so it needs no dlsym
// (which itself allocates) and works before anything is initialised.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

// Live tracked blocks, in a fixed open-addressing table: the shim must not
// allocate for its own bookkeeping. The library keeps a few dozen blocks at
// most, so 2^16 slots never fill.
// Addresses are stored disguised, so that memcheck does not count the table
// as a reference and still reports the library's leaks as lost.
constexpr size_t TableSlots = size_t{1} << 16;
constexpr uintptr_t Disguise = 0x5A5A5A5A5A5A5A5Aull;
constexpr uintptr_t Empty = 0;
constexpr uintptr_t Tombstone = 1;

struct Slot {
    uintptr_t key;  // the block's address, disguised; Empty or Tombstone
    size_t size;
};

uintptr_t KeyOf(const void* block) { return reinterpret_cast<uintptr_t>(block) ^ Disguise; }

Slot g_table[TableSlots];
size_t g_live;
bool g_tracking;
FailMode g_mode = FailMode::Off;
uint64_t g_failAt;
uint64_t g_calls;
uint64_t g_injected;
uint64_t g_strayFrees;
size_t g_ceiling;

size_t SlotIndex(const void* block) {
    uintptr_t bits = reinterpret_cast<uintptr_t>(block);
    bits ^= bits >> 17;
    bits *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(bits >> 16) & (TableSlots - 1);
}

void Remember(void* block, size_t size) {
    for (size_t i = SlotIndex(block);; i = (i + 1) & (TableSlots - 1)) {
        if (g_table[i].key == Empty || g_table[i].key == Tombstone) {
            g_table[i] = Slot{KeyOf(block), size};
            ++g_live;
            return;
        }
    }
}

// True when the block was tracked; it is then forgotten.
bool Forget(void* block) {
    if (g_live == 0) return false;
    for (size_t i = SlotIndex(block);; i = (i + 1) & (TableSlots - 1)) {
        if (g_table[i].key == Empty) return false;
        if (g_table[i].key == KeyOf(block)) {
            g_table[i].key = Tombstone;
            --g_live;
            return true;
        }
    }
}

// Counts one tracked allocation call of `size` bytes and decides whether it
// fails.
bool NextCallFails(size_t size) {
    if (!g_tracking) return false;
    ++g_calls;
    bool fail = (g_mode == FailMode::Once && g_calls == g_failAt) ||
                (g_mode == FailMode::FromNthOn && g_calls >= g_failAt) ||
                (g_ceiling != 0 && size > g_ceiling);
    if (fail) ++g_injected;
    return fail;
}

}  // namespace

void AllocShimReset(FailMode mode, uint64_t nth) {
    for (Slot& slot : g_table) slot = Slot{Empty, 0};
    g_live = 0;
    g_mode = mode;
    g_failAt = nth;
    g_calls = 0;
    g_injected = 0;
    g_strayFrees = 0;
}

void AllocShimStopInjecting() { g_mode = FailMode::Off; }

void AllocShimSetTracking(bool on) { g_tracking = on; }

void AllocShimSetCeiling(size_t bytes) { g_ceiling = bytes; }

AllocStats AllocShimStats() { return AllocStats{g_calls, g_injected, g_live, g_strayFrees}; }

size_t AllocShimLiveSizes(size_t* sizes, size_t max) {
    size_t n = 0;
    for (const Slot& slot : g_table) {
        if (n == max) break;
        if (slot.key != Empty && slot.key != Tombstone) sizes[n++] = slot.size;
    }
    return n;
}

extern "C" {

void* malloc(size_t size) noexcept {
    if (NextCallFails(size)) return nullptr;
    void* block = __libc_malloc(size);
    if (block != nullptr && g_tracking) Remember(block, size);
    return block;
}

void* calloc(size_t count, size_t size) noexcept {
    // An overflowing product would fail in glibc anyway.
    if (NextCallFails(count != 0 && size > SIZE_MAX / count ? SIZE_MAX : count * size)) return nullptr;
    void* block = __libc_calloc(count, size);
    if (block != nullptr && g_tracking) Remember(block, count * size);
    return block;
}

void* realloc(void* block, size_t size) noexcept {
    if (NextCallFails(size)) return nullptr;  // the old block stays, as glibc leaves it
    void* moved = __libc_realloc(block, size);
    if (moved == nullptr) return nullptr;
    // A block tracked before stays tracked under its new address; an
    // untracked one becomes tracked only when realloc acted as malloc.
    bool wasTracked = block != nullptr && Forget(block);
    if (wasTracked || (block == nullptr && g_tracking)) Remember(moved, size);
    return moved;
}

void free(void* block) noexcept {
    if (block == nullptr) return;
    if (!Forget(block) && g_tracking) ++g_strayFrees;
    __libc_free(block);
}

}  // extern "C"
