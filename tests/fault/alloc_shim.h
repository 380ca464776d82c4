// Allocation interposer for the fault harness: the test binary defines
// malloc, calloc, realloc and free, so every allocation of the process (the
// library's and zlib's alike) passes through here before reaching glibc.
//
// Only calls made while tracking is on count. The harness turns tracking on
// around each library call, so its own bookkeeping (vectors, libzip) is never
// counted and never fails.
#ifndef RAVCZIP_FAULT_ALLOC_SHIM_H
#define RAVCZIP_FAULT_ALLOC_SHIM_H

#include <cstddef>
#include <cstdint>

enum class FailMode {
    Off,         // no failure is injected
    Once,        // only the Nth tracked allocation fails
    FromNthOn,   // the Nth tracked allocation and every later one fail
};

struct AllocStats {
    uint64_t calls;     // tracked malloc/calloc/realloc calls so far
    uint64_t injected;  // of those, how many were made to fail
    size_t liveBlocks;  // blocks allocated while tracking and not yet freed
    uint64_t strayFrees;  // tracked frees of pointers this shim never handed out
};

// Starts a run: counters to zero, failure of the nth call (1-based) in `mode`.
// Live blocks left by an earlier run are forgotten.
void AllocShimReset(FailMode mode, uint64_t nth);

// Stops injecting; counting and live-block tracking go on.
void AllocShimStopInjecting();

void AllocShimSetTracking(bool on);

// While tracking, every allocation or reallocation of more than `bytes`
// fails, as when the address space runs short; 0 lifts the ceiling.
// AllocShimReset does not change it.
void AllocShimSetCeiling(size_t bytes);

AllocStats AllocShimStats();

// Sizes of up to `max` live blocks, for a leak report; returns how many.
size_t AllocShimLiveSizes(size_t* sizes, size_t max);

// Turns tracking on for the lifetime of the object.
class TrackedScope {
public:
    TrackedScope() { AllocShimSetTracking(true); }
    ~TrackedScope() { AllocShimSetTracking(false); }
    TrackedScope(const TrackedScope&) = delete;
    TrackedScope& operator=(const TrackedScope&) = delete;
};

#endif
