// Raw deflate (no zlib header or trailer) of one entry into an output stream,
// with the CRC-32 of the uncompressed bytes.
#ifndef RAVCZIP_DEFLATE_STREAM_H
#define RAVCZIP_DEFLATE_STREAM_H

#include <cstdint>

#include <zlib.h>

#include "../memstream/mem_stream.h"

constexpr uint32_t DeflateOutBufferSize = 4096;
constexpr uint32_t DeflateInputChunkSize = 2048;
constexpr int DeflateWindowBits = -15;  // negative: raw deflate, 32 KiB window
constexpr int DeflateMemLevel = 8;
// The heap guard is carved from a block larger than the small free pieces
// the heap usually holds, so it comes from the top, then shrunk in place.
constexpr uint32_t DeflateHeapGuardReach = 32 * 1024;
constexpr uint32_t DeflateHeapGuardSize = 16;

struct DeflateStream {
    z_stream zstream;
    int32_t lastResult;  // deflateInit2, then the latest deflate, or Z_ERRNO
    MemStream* out;      // borrowed
    uint8_t* outBuffer;  // DeflateOutBufferSize bytes waiting to reach `out`
    uint32_t crc;
    // A small block placed above the compressor's memory and released after
    // it (see DeflateStreamOpen). May be NULL: it saves time, nothing else.
    void* heapGuard;
};

// NULL when memory runs out or zlib refuses the level.
DeflateStream* DeflateStreamOpen(MemStream* output, int32_t level);

// Compresses `length` bytes; returns how many of them were consumed (fewer
// on failure).
int32_t DeflateStreamWrite(DeflateStream* stream, const uint8_t* data, uint32_t length);

// Ends the deflate stream and hands every byte to `out`. 0 once the stream is
// complete, Z_ERRNO after a short write, else zlib's failing result.
int32_t DeflateStreamFinish(DeflateStream* stream);

// Finishes (ignoring the outcome) and releases the compressor.
void DeflateStreamClose(DeflateStream* stream);

// Results of ZipDeflateData; the values are the archive writer's codes.
enum DeflateDataResult : int {
    DeflateDataOk = 0,
    DeflateDataNoEncoder = 1,
    DeflateDataShortInput = 6,
    DeflateDataFailed = 7,
};

// Deflates uncompressedSize bytes of `input`, from its position, to `output`
// at its position. The out-parameters are written only on success.
int ZipDeflateData(int32_t level, MemStream* output, MemStream* input, uint32_t uncompressedSize,
                   uint32_t* compressedSize, uint32_t* crc);

#endif
