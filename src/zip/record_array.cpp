/*
 * Keeps elements in one block that is reallocated as it fills. Both appends end in
 * RecordArrayAppendMany, which secures room before it copies or counts anything, so a failure
 * leaves the array as it was. Elements are moved as raw bytes and must tolerate that. Growth can
 * move the block, so a pointer to an element holds only until the next append.
 */
#include "record_array.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Grows by a quarter plus 8, so appending stays amortised linear while small
// archives do not over-allocate.
uint32_t NextCapacity(uint32_t capacity, uint32_t needed) {
    // Summed in 64 bits so it cannot wrap. From empty, single appends give capacities 8, 18, 30; a
    // bulk append of 20 to an empty array gets exactly 20.
    uint64_t next = static_cast<uint64_t>(capacity) + capacity / 4 + 8;
    if (next <= needed) next = needed;
    if (next > UINT32_MAX) next = UINT32_MAX;
    return static_cast<uint32_t>(next);
}

bool Grow(RecordArray* array, uint32_t needed) {
    // The division below requires a nonzero elementSize.
    uint32_t capacity = NextCapacity(array->capacity, needed);
    // size_t is 32 bits on some hosts; the product must not wrap there.
    if (capacity > SIZE_MAX / array->elementSize) return false;
    // With no storage yet, realloc acts as malloc. The result is held apart so that the old block
    // is not lost on failure.
    void* storage = realloc(array->storage, static_cast<size_t>(capacity) * array->elementSize);
    if (storage == nullptr) return false;
    array->storage = static_cast<uint8_t*>(storage);
    array->capacity = capacity;
    return true;
}

}  // namespace

RecordArray* RecordArrayCreate(uint32_t elementSize, RecordDestructor destructor) {
    RecordArray* array = static_cast<RecordArray*>(calloc(1, sizeof(RecordArray)));
    if (array == nullptr) return nullptr;
    array->elementSize = elementSize;
    array->destructor = destructor;
    return array;
}

void* RecordArrayAppend(RecordArray* array, const void* element) {
    if (!RecordArrayAppendMany(array, element, 1)) return nullptr;
    return RecordArrayAt(array, array->count - 1);
}

bool RecordArrayAppendMany(RecordArray* array, const void* elements, uint32_t count) {
    if (count == 0) return true;
    // Compared by subtraction, because count + array->count could wrap.
    if (count > UINT32_MAX - array->count) return false;
    uint32_t needed = array->count + count;
    if (needed > array->capacity && !Grow(array, needed)) return false;
    // Computed only after Grow, which may have moved the storage.
    uint8_t* slot = array->storage + static_cast<size_t>(array->count) * array->elementSize;
    memcpy(slot, elements, static_cast<size_t>(count) * array->elementSize);
    array->count = needed;
    return true;
}

void RecordArrayTruncate(RecordArray* array, uint32_t count) {
    if (count < array->count) array->count = count;
}

void* RecordArrayAt(const RecordArray* array, uint32_t index) {
    // No bounds check: the index must be below count.
    return array->storage + static_cast<size_t>(index) * array->elementSize;
}

void RecordArrayDestroy(RecordArray* array) {
    if (array == nullptr) return;
    if (array->storage != nullptr) {
        if (array->destructor != nullptr) {
            for (uint32_t i = 0; i < array->count; ++i) array->destructor(RecordArrayAt(array, i));
        }
        free(array->storage);
    }
    free(array);
}
