// A growable array of fixed-size elements kept by value in one block.
#ifndef RAVCZIP_RECORD_ARRAY_H
#define RAVCZIP_RECORD_ARRAY_H

#include <cstdint>

typedef void (*RecordDestructor)(void* element);

struct RecordArray {
    uint8_t* storage;  // capacity * elementSize bytes; none until the first append
    uint32_t count;
    uint32_t capacity;
    uint32_t elementSize;
    RecordDestructor destructor;  // releases what one element owns, or none
};

RecordArray* RecordArrayCreate(uint32_t elementSize, RecordDestructor destructor);

// Copies elementSize bytes from `element` into a new slot and returns it; the
// array then owns what the element points to. NULL when the storage cannot
// grow: the array is unchanged and the element still belongs to the caller.
void* RecordArrayAppend(RecordArray* array, const void* element);

// Copies `count` elements (none is fine) to the end in one step. False, with
// the array unchanged, when the storage cannot grow.
bool RecordArrayAppendMany(RecordArray* array, const void* elements, uint32_t count);

// Drops the elements from `count` on, without their destructor: for taking
// back elements appended moments ago.
void RecordArrayTruncate(RecordArray* array, uint32_t count);

void* RecordArrayAt(const RecordArray* array, uint32_t index);

void RecordArrayDestroy(RecordArray* array);

#endif
