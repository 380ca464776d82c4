// Raw deflate (no zlib header or trailer) of one entry into an output stream,
// with the CRC-32 of the uncompressed bytes.
#ifndef RAVCZIP_DEFLATE_STREAM_H
#define RAVCZIP_DEFLATE_STREAM_H

#include <cstdint>

#include <zlib.h>

#include "../memstream/mem_stream.h"
#include "deflate_scratch.h"

constexpr uint32_t DeflateOutBufferSize = 4096;
constexpr uint32_t DeflateInputChunkSize = 2048;
// The compressor's window and table sizes, as deflateInit2 takes them.
struct DeflateParameters {
    int windowBits;  // negative: raw deflate, a window of 2^-windowBits bytes
    int memLevel;
};

// A 32 KiB window and zlib's default tables: what every entry must come out
// as.
constexpr DeflateParameters DeflateFullParameters = {-15, 8};

// The smallest window zlib's raw deflate accepts, 512 bytes.
constexpr int DeflateMinWindowLog = 9;
// zlib looks ahead this far past the current position; a window at least
// this much longer than the entry reaches every earlier byte.
constexpr uint32_t DeflateLookahead = 262;
// Entries up to this size get smaller hash tables. Level 9 stops a match
// search after 1,024 candidates once it holds a good match; an entry with
// no more positions than that has every candidate walked, so the false
// ones a smaller table adds never hide a true one.
constexpr uint32_t DeflateSmallTableLimit = 1024;
// zlib's symbol buffer holds 2^(memLevel + 6) - 1 symbols before it ends a
// block.
constexpr int DeflateSymbolBufferLogOffset = 6;

// Large entries whose first bytes look incompressible get zlib's largest
// tables: a symbol buffer twice as long (half as many blocks to build trees
// for) and a hash table twice as large (shorter chains of false candidates),
// which makes such data faster to compress and its output smaller. Their
// bytes differ from memLevel 8's, as they may between zlib versions. Text
// keeps memLevel 8: the larger tables make it slower and larger. Setting
// the larger tables up costs nothing measurable at this size.
constexpr uint32_t DeflateLargeEntryFrom = 256 * 1024;
constexpr int DeflateLargeMemLevel = 9;
// How many leading bytes are looked at, and the order-0 entropy (bits per
// byte) from which they count as incompressible.
constexpr uint32_t DeflateSampleSize = 4096;
constexpr double DeflateIncompressibleBitsPerByte = 7.5;

// The parameters for an entry of `entrySize` bytes that begins with the
// `sampleLength` bytes at `sample`: as small as they can be while the
// compressed bytes stay exactly those of DeflateFullParameters, except for
// large entries that look incompressible. Smaller tables are cheaper to set
// up and touch fewer fresh pages.
DeflateParameters DeflateParametersFor(uint32_t entrySize, const uint8_t* sample = nullptr,
                                       uint32_t sampleLength = 0);

// The heap guard is carved from a block larger than the small free pieces
// the heap usually holds, so it comes from the top, then shrunk in place.
constexpr uint32_t DeflateHeapGuardReach = 32 * 1024;
constexpr uint32_t DeflateHeapGuardSize = 16;

// One entry's compressor. It lives in storage of its user's (the stack, for
// ZipDeflateData) or on the heap (DeflateStreamOpen).
struct DeflateStream {
    z_stream zstream;
    int32_t lastResult;  // deflateInit2, then the latest deflate, or Z_ERRNO
    MemStream* out;      // borrowed
    uint32_t crc;
    // A small block placed above the compressor's memory and released after
    // it (see DeflateStreamInit). May be NULL: it saves time, nothing else.
    void* heapGuard;
    uint8_t outBuffer[DeflateOutBufferSize];  // bytes waiting to reach `out`
};

// Sets up a compressor in the caller's storage. A compressor with small
// tables takes its memory from `scratch` when one is given (see
// deflate_scratch.h); the scratch must then outlive it and serve no other
// compressor meanwhile. False when memory runs out or zlib refuses the
// level; nothing is then held.
bool DeflateStreamInit(DeflateStream* stream, MemStream* output, int32_t level,
                       DeflateParameters parameters, DeflateScratch* scratch = nullptr);

// Finishes (ignoring the outcome) and releases what the compressor holds;
// the storage stays the caller's.
void DeflateStreamRelease(DeflateStream* stream);

// A compressor on the heap. NULL when memory runs out or zlib refuses the
// level.
DeflateStream* DeflateStreamOpen(MemStream* output, int32_t level,
                                 DeflateParameters parameters = DeflateFullParameters);

// Compresses `length` bytes; returns how many of them were consumed (fewer
// on failure).
int32_t DeflateStreamWrite(DeflateStream* stream, const uint8_t* data, uint32_t length);

// Ends the deflate stream and hands every byte to `out`. 0 once the stream is
// complete, Z_ERRNO after a short write, else zlib's failing result.
int32_t DeflateStreamFinish(DeflateStream* stream);

// Finishes (ignoring the outcome) and releases a compressor from
// DeflateStreamOpen.
void DeflateStreamClose(DeflateStream* stream);

// Results of ZipDeflateData; the values are the archive writer's codes.
enum DeflateDataResult : int {
    DeflateDataOk = 0,
    DeflateDataNoEncoder = 1,
    DeflateDataShortInput = 6,
    DeflateDataFailed = 7,
};

// Deflates uncompressedSize bytes of `input`, from its position, to `output`
// at its position, borrowing `scratch` (which may be NULL) for a small
// entry's compressor. The out-parameters are written only on success.
int ZipDeflateData(int32_t level, MemStream* output, MemStream* input, uint32_t uncompressedSize,
                   DeflateScratch* scratch, uint32_t* compressedSize, uint32_t* crc);

#endif
