// Heap figures of the whole bench process (see counting_alloc.cpp).
#ifndef RAVCZIP_BENCH_COUNTING_ALLOC_H
#define RAVCZIP_BENCH_COUNTING_ALLOC_H

#include <cstddef>
#include <cstdint>

struct HeapCounters {
    size_t live;             // bytes in blocks not yet freed
    size_t peak;             // highest `live` since the last reset
    uint64_t allocations;    // malloc, calloc and aligned allocations
    uint64_t reallocations;  // realloc calls that succeeded
    uint64_t frees;
};

HeapCounters HeapCountersRead();
void HeapCountersResetPeak();

// Memory that stands for the host's own: taken from glibc directly, so the
// counters show only what the writer under test holds.
void* HostAllocate(size_t size);
void HostRelease(void* pointer);

#endif
