#include "mem_stream.h"

#include <cstdlib>
#include <cstring>

namespace {

// The magnitude of a negative int32, INT32_MIN included, without overflow.
uint32_t Magnitude(int32_t value) {
    return 0u - static_cast<uint32_t>(value);
}

MemStream* OpenForWriting(MemStream* stream, int32_t size) {
    uint32_t capacity = MemStreamDefaultCapacity;
    uint32_t flags = MemStreamOwnsBuffer | MemStreamGrowable;
    if (size > 0) {
        capacity = static_cast<uint32_t>(size);
        flags = MemStreamOwnsBuffer;
    } else if (size < 0) {
        capacity = Magnitude(size);
        if (capacity > MemStreamGrowLimit) capacity = MemStreamGrowLimit;
    }
    stream->data = static_cast<uint8_t*>(malloc(capacity));
    if (stream->data == nullptr) {
        free(stream);
        return nullptr;
    }
    stream->capacity = capacity;
    stream->flags = flags;
    return stream;
}

bool Reallocate(MemStream* stream, uint64_t capacity) {
    if (capacity > SIZE_MAX) return false;
    void* data = realloc(stream->data, static_cast<size_t>(capacity));
    if (data == nullptr) return false;
    stream->data = static_cast<uint8_t*>(data);
    stream->capacity = static_cast<uint32_t>(capacity);
    return true;
}

uint64_t WithinGrowLimit(uint64_t capacity) {
    return capacity < MemStreamGrowLimit ? capacity : MemStreamGrowLimit;
}

// Tries to make room for `needed` bytes. On failure the old buffer stays and
// the write goes on with whatever fits.
// A write that would end past the growth limit cannot succeed, so it does
// not grow the buffer either.
void Grow(MemStream* stream, uint64_t needed) {
    if (needed > MemStreamGrowLimit) return;
    uint64_t doubled = 2 * static_cast<uint64_t>(stream->capacity);
    // Doubling keeps appending amortised linear. When memory is too short for
    // it, the needed size may still fit: first with an eighth to spare, so
    // that the next chunks do not reallocate one by one, then exactly.
    const uint64_t attempts[] = {WithinGrowLimit(doubled > needed ? doubled : needed),
                                 WithinGrowLimit(needed + needed / MemStreamSpareDivisor), needed};
    uint64_t refused = UINT64_MAX;
    for (uint64_t capacity : attempts) {
        if (capacity >= refused) continue;
        if (Reallocate(stream, capacity)) return;
        refused = capacity;
    }
}

}  // namespace

bool MemStreamOpenReader(MemStream* stream, const void* buffer, int32_t size) {
    if (size < 0) return false;
    // The stream never writes through a read-mode buffer.
    stream->data = static_cast<uint8_t*>(const_cast<void*>(buffer));
    stream->capacity = static_cast<uint32_t>(size);
    stream->size = static_cast<uint32_t>(size);
    stream->position = 0;
    stream->flags = MemStreamReadOnly;
    return true;
}

MemStream* MemStreamOpen(const void* buffer, int32_t size, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w')) return nullptr;
    MemStream* stream = static_cast<MemStream*>(calloc(1, sizeof(MemStream)));
    if (stream == nullptr) return nullptr;
    if (mode[0] == 'w') return OpenForWriting(stream, size);
    if (MemStreamOpenReader(stream, buffer, size)) return stream;
    free(stream);
    return nullptr;
}

uint32_t MemStreamWrite(MemStream* stream, const void* source, uint32_t itemSize, uint32_t count) {
    if ((stream->flags & MemStreamReadOnly) != 0 || itemSize == 0) return 0;
    uint64_t total = static_cast<uint64_t>(itemSize) * count;
    uint64_t needed = stream->position + total;
    if (needed > stream->capacity && (stream->flags & MemStreamGrowable) != 0) {
        Grow(stream, needed);
    }
    uint32_t room = stream->capacity - stream->position;
    uint32_t stored = total < room ? static_cast<uint32_t>(total) : room;
    if (stored == 0) return 0;
    memcpy(stream->data + stream->position, source, stored);
    stream->position += stored;
    if (stream->position > stream->size) stream->size = stream->position;
    return stored / itemSize;
}

uint32_t MemStreamRead(MemStream* stream, void* destination, uint32_t byteCount) {
    uint32_t available = stream->size - stream->position;
    uint32_t n = byteCount < available ? byteCount : available;
    if (n == 0) return 0;
    memcpy(destination, stream->data + stream->position, n);
    stream->position += n;
    return n;
}

void MemStreamClose(MemStream* stream) {
    if (stream == nullptr) return;
    if ((stream->flags & MemStreamOwnsBuffer) != 0) free(stream->data);
    free(stream);
}
