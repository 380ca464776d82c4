// Counting allocator: the bench binary defines the malloc family itself, so
// every allocation of the process (ravczip's shared library, zlib, libzip,
// minizip) passes through here on its way to glibc. It tracks live bytes by
// the usable size glibc reports, their peak, and the number of calls.
#include "counting_alloc.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

// One thread only: the bench never starts another, so plain counters do.
HeapCounters counters;

void Gained(void* pointer) {
    counters.live += malloc_usable_size(pointer);
    if (counters.live > counters.peak) counters.peak = counters.live;
}

void Lost(void* pointer) { counters.live -= malloc_usable_size(pointer); }

}  // namespace

HeapCounters HeapCountersRead() { return counters; }

void HeapCountersResetPeak() { counters.peak = counters.live; }

void* HostAllocate(size_t size) { return __libc_malloc(size); }

void HostRelease(void* pointer) { __libc_free(pointer); }

extern "C" {

void* malloc(size_t size) {
    void* pointer = __libc_malloc(size);
    if (pointer != nullptr) {
        ++counters.allocations;
        Gained(pointer);
    }
    return pointer;
}

void* calloc(size_t count, size_t size) {
    void* pointer = __libc_calloc(count, size);
    if (pointer != nullptr) {
        ++counters.allocations;
        Gained(pointer);
    }
    return pointer;
}

void* realloc(void* pointer, size_t size) {
    size_t before = pointer != nullptr ? malloc_usable_size(pointer) : 0;
    void* moved = __libc_realloc(pointer, size);
    if (moved != nullptr || size == 0) {
        ++counters.reallocations;
        counters.live -= before;
        if (moved != nullptr) Gained(moved);
    }
    return moved;
}

void free(void* pointer) {
    if (pointer == nullptr) return;
    ++counters.frees;
    Lost(pointer);
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size) {
    void* pointer = __libc_memalign(alignment, size);
    if (pointer != nullptr) {
        ++counters.allocations;
        Gained(pointer);
    }
    return pointer;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* pointer = memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *out = pointer;
    return 0;
}

void* valloc(size_t size) { return memalign(4096, size); }

void* pvalloc(size_t size) { return memalign(4096, (size + 4095) & ~static_cast<size_t>(4095)); }

}  // extern "C"
