#include "deflate_stream.h"

#include <cstdlib>

namespace {

bool HandOver(DeflateStream* stream, uint32_t count) {
    return MemStreamWrite(stream->out, stream->outBuffer, 1, count) == count;
}

void ResetOutBuffer(DeflateStream* stream) {
    stream->zstream.next_out = stream->outBuffer;
    stream->zstream.avail_out = DeflateOutBufferSize;
}

}  // namespace

DeflateStream* DeflateStreamOpen(MemStream* output, int32_t level) {
    DeflateStream* stream = static_cast<DeflateStream*>(calloc(1, sizeof(DeflateStream)));
    if (stream == nullptr) return nullptr;
    // calloc left the zlib allocation hooks null: zlib uses the process heap.
    stream->out = output;
    stream->lastResult = deflateInit2(&stream->zstream, level, Z_DEFLATED, DeflateWindowBits,
                                      DeflateMemLevel, Z_DEFAULT_STRATEGY);
    stream->outBuffer = static_cast<uint8_t*>(malloc(DeflateOutBufferSize));
    if (stream->lastResult != Z_OK || stream->outBuffer == nullptr) {
        free(stream->outBuffer);
        if (stream->lastResult == Z_OK) deflateEnd(&stream->zstream);
        free(stream);
        return nullptr;
    }
    ResetOutBuffer(stream);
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

void DeflateStreamClose(DeflateStream* stream) {
    DeflateStreamFinish(stream);
    deflateEnd(&stream->zstream);
    free(stream->outBuffer);
    free(stream);
}
