#include "deflate_stream.h"

#include <cstdlib>
#include <cstring>

namespace {

bool HandOver(DeflateStream* stream, uint32_t count) {
    return MemStreamWrite(stream->out, stream->outBuffer, 1, count) == count;
}

void ResetOutBuffer(DeflateStream* stream) {
    stream->zstream.next_out = stream->outBuffer;
    stream->zstream.avail_out = DeflateOutBufferSize;
}

// zlib takes its four 64 KiB blocks from the top of the heap. Freed there by
// deflateEnd, they would rejoin the top, glibc would hand the top back to the
// system (its trim threshold is 128 KiB until a large block has been freed),
// and the next entry would fault the same pages in again: in a fresh process
// about 19 page faults per entry, ten times the compression of a 100-byte
// entry. A block allocated above them while they are live keeps them a hole
// that the next compressor reuses. A block big enough to fit no small free
// piece comes from the top; shrunk in place, it leaves a guard small enough
// to go to the allocator's per-size cache when freed, not back into the top.
// Failure changes nothing but the speed, so it is not reported.
void* PlaceHeapGuard() {
    void* block = malloc(DeflateHeapGuardReach);
    if (block == nullptr) return nullptr;
    void* guard = realloc(block, DeflateHeapGuardSize);
    return guard != nullptr ? guard : block;
}

}  // namespace

bool DeflateStreamInit(DeflateStream* stream, MemStream* output, int32_t level,
                       DeflateParameters parameters, DeflateScratch* scratch) {
    // Null allocation hooks: zlib uses the process heap, unless a small
    // compressor can borrow the scratch.
    memset(&stream->zstream, 0, sizeof stream->zstream);
    bool smallTables = parameters.memLevel < DeflateFullParameters.memLevel;
    if (smallTables && scratch != nullptr && DeflateScratchReserve(scratch)) {
        DeflateScratchLend(scratch, &stream->zstream);
    }
    stream->out = output;
    stream->crc = 0;
    stream->heapGuard = nullptr;
    stream->lastResult = deflateInit2(&stream->zstream, level, Z_DEFLATED, parameters.windowBits,
                                      parameters.memLevel, Z_DEFAULT_STRATEGY);
    if (stream->lastResult != Z_OK) return false;
    ResetOutBuffer(stream);
    // Smaller tables come from the heap's free pieces, not its top: no guard
    // is needed for them.
    if (!smallTables) stream->heapGuard = PlaceHeapGuard();
    return true;
}

DeflateStream* DeflateStreamOpen(MemStream* output, int32_t level, DeflateParameters parameters) {
    DeflateStream* stream = static_cast<DeflateStream*>(malloc(sizeof(DeflateStream)));
    if (stream == nullptr) return nullptr;
    if (!DeflateStreamInit(stream, output, level, parameters)) {
        free(stream);
        return nullptr;
    }
    return stream;
}

int32_t DeflateStreamWrite(DeflateStream* stream, const uint8_t* data, uint32_t length) {
    // zlib's crc32 of a NULL buffer is 0: an empty write must not reach it.
    if (length == 0) return 0;
    z_stream* z = &stream->zstream;
    z->next_in = const_cast<Bytef*>(data);
    z->avail_in = length;
    while (z->avail_in != 0) {
        if (z->avail_out == 0) {
            // A full buffer goes out only when input is waiting for room.
            if (!HandOver(stream, DeflateOutBufferSize)) {
                stream->lastResult = Z_ERRNO;
                break;
            }
            ResetOutBuffer(stream);
        }
        stream->lastResult = deflate(z, Z_NO_FLUSH);
        if (stream->lastResult != Z_OK) break;
    }
    stream->crc = static_cast<uint32_t>(crc32(stream->crc, data, length));
    return static_cast<int32_t>(length - z->avail_in);
}

int32_t DeflateStreamFinish(DeflateStream* stream) {
    z_stream* z = &stream->zstream;
    z->avail_in = 0;
    bool done = false;
    for (;;) {
        uint32_t waiting = DeflateOutBufferSize - z->avail_out;
        if (waiting != 0) {
            if (!HandOver(stream, waiting)) {
                stream->lastResult = Z_ERRNO;
                return Z_ERRNO;
            }
            ResetOutBuffer(stream);
        }
        if (done) break;
        stream->lastResult = deflate(z, Z_FINISH);
        done = z->avail_out != 0 || stream->lastResult == Z_STREAM_END;
        if (stream->lastResult != Z_OK && stream->lastResult != Z_STREAM_END) break;
    }
    if (stream->lastResult == Z_STREAM_END) return 0;
    // Z_OK here means zlib stopped short of the end: an unfinished stream
    // must not pass as complete.
    return stream->lastResult == Z_OK ? Z_BUF_ERROR : stream->lastResult;
}

void DeflateStreamRelease(DeflateStream* stream) {
    DeflateStreamFinish(stream);
    deflateEnd(&stream->zstream);
    free(stream->heapGuard);  // last: everything below it is free by now
    stream->heapGuard = nullptr;
}

void DeflateStreamClose(DeflateStream* stream) {
    DeflateStreamRelease(stream);
    free(stream);
}
