#include "deflate_stream.h"

namespace {

// How many of the entry's first bytes can be looked at in place, without
// moving the input.
uint32_t SampleLength(const MemStream* input, uint32_t uncompressedSize) {
    uint32_t available = input->size - input->position;
    uint32_t length = uncompressedSize < available ? uncompressedSize : available;
    return length < DeflateSampleSize ? length : DeflateSampleSize;
}

int Fail(DeflateStream* stream, int result) {
    DeflateStreamRelease(stream);
    return result;
}

}  // namespace

int ZipDeflateData(int32_t level, MemStream* output, MemStream* input, uint32_t uncompressedSize,
                   DeflateScratch* scratch, uint32_t* compressedSize, uint32_t* crc) {
    // The compressor and its output buffer live on the stack, and a small
    // entry's tables in the scratch: only larger entries allocate (zlib's
    // tables and the heap guard).
    DeflateStream compressor;
    DeflateStream* stream = &compressor;
    DeflateParameters parameters = DeflateParametersFor(
        uncompressedSize, input->data + input->position, SampleLength(input, uncompressedSize));
    if (!DeflateStreamInit(stream, output, level, parameters, scratch)) {
        return DeflateDataNoEncoder;
    }
    // Each chunk is copied out of the input so that deflate and crc32 both
    // read it from one small, cache-resident buffer.
    uint8_t chunkBuffer[DeflateInputChunkSize];
    uint32_t remaining = uncompressedSize;
    while (remaining != 0) {
        uint32_t chunk = remaining < DeflateInputChunkSize ? remaining : DeflateInputChunkSize;
        if (MemStreamRead(input, chunkBuffer, chunk) != chunk) {
            return Fail(stream, DeflateDataShortInput);
        }
        if (DeflateStreamWrite(stream, chunkBuffer, chunk) != static_cast<int32_t>(chunk)) {
            return Fail(stream, DeflateDataFailed);
        }
        remaining -= chunk;
    }
    if (DeflateStreamFinish(stream) != 0) return Fail(stream, DeflateDataFailed);
    *compressedSize = static_cast<uint32_t>(stream->zstream.total_out);
    *crc = stream->crc;
    DeflateStreamRelease(stream);
    return DeflateDataOk;
}
