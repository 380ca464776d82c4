// A file-like cursor over one contiguous byte buffer.
//
// Write mode owns a heap buffer and (unless opened with a positive size)
// enlarges it on demand; read mode lends the caller's buffer. Callers move
// the cursor by assigning `position`, only to 0 or to an offset not beyond
// `size`.
#ifndef RAVCZIP_MEM_STREAM_H
#define RAVCZIP_MEM_STREAM_H

#include <cstdint>

enum MemStreamFlag : uint32_t {
    MemStreamReadOnly = 1,
    MemStreamOwnsBuffer = 2,
    MemStreamGrowable = 4,
};

// A growable stream never grows beyond this many bytes: every length a host
// sees is a signed 32-bit integer.
constexpr uint32_t MemStreamGrowLimit = 0x7FFFFFFFu;

// A growth that cannot double retries with the needed size plus this
// fraction of it (1/8).
constexpr uint32_t MemStreamSpareDivisor = 8;

// Capacity of a write-mode stream opened with size 0.
constexpr uint32_t MemStreamDefaultCapacity = 1024;

struct MemStream {
    uint8_t* data;
    uint32_t capacity;
    uint32_t size;      // high-water mark of the content
    uint32_t position;  // where the next read or write starts
    uint32_t flags;
};

// Read mode ("r..."): a view over `size` bytes at `buffer`; a negative size
// fails. Write mode ("w..."): `buffer` is ignored; size > 0 gives a fixed
// buffer of that many bytes, 0 a growable one of 1024 bytes, < 0 a growable
// one of -size bytes. Returns NULL on failure, holding nothing.
MemStream* MemStreamOpen(const void* buffer, int32_t size, const char* mode);

// Read mode in storage of the caller's, which owns nothing afterwards and
// needs no close: what MemStreamOpen(buffer, size, "r") gives, without an
// allocation. False for a negative size.
bool MemStreamOpenReader(MemStream* stream, const void* buffer, int32_t size);

// Writes itemSize * count bytes (at most what fits) at `position`; returns
// the number of whole items stored.
uint32_t MemStreamWrite(MemStream* stream, const void* source, uint32_t itemSize, uint32_t count);

// Copies up to byteCount bytes from `position`; returns the number copied.
uint32_t MemStreamRead(MemStream* stream, void* destination, uint32_t byteCount);

void MemStreamClose(MemStream* stream);

#endif
