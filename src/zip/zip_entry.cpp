/*
 * Adds one entry to the archive: local header, name, data, then the same header again once the CRC
 * and compressed size are known. Only after the entry's central record is stored does
 * nextHeaderOffset move past it. An entry that fails earlier therefore leaves bytes in the output
 * but is not listed, and the next addition starts at the same offset and overwrites them.
 */
#include <cstring>

#include <zlib.h>

#include "../deflate/deflate_stream.h"
#include "zip_writer.h"

namespace {

constexpr uint32_t StoreChunkSize = 2048;

int WriteLocalHeader(MemStream* out, const LocalHeader& header) {
    uint8_t image[LocalHeaderLen];
    LocalHeaderEncode(header, image);
    // Written as one item of LocalHeaderLen bytes, so a partly stored header counts as 0 items.
    return MemStreamWrite(out, image, LocalHeaderLen, 1) == 1 ? ZipOk : ZipWriteFailed;
}

int WriteEntryData(ZipWriter* writer, MemStream* input, LocalHeader* header) {
    uint32_t compressedSize = 0;
    uint32_t crc = 0;
    int result;
    switch (header->method) {
        case MethodStore:
            result = ZipStoreData(writer->out, input, header->uncompressedSize, &compressedSize, &crc);
            break;
        case MethodDeflate:
            result = ZipDeflateData(writer->level, writer->out, input, header->uncompressedSize,
                                    &writer->scratch, &compressedSize, &crc);
            break;
        default:
            return ZipBadMethod;
    }
    // Every failure of either method becomes ZipWriteFailed, a short input included; only an
    // unknown method keeps its own code.
    if (result != ZipOk) return ZipWriteFailed;
    header->crc32 = crc;
    header->compressedSize = compressedSize;
    return ZipOk;
}

}  // namespace

bool ZipArchiveFits(const ZipWriter* writer, uint32_t entryEnd, uint32_t nameLength) {
    // What must still follow the entry: the directory so far, this entry's central header and
    // name, and end records for one more entry. The 64-bit sum cannot wrap near the 32-bit limit.
    uint64_t trailer = static_cast<uint64_t>(writer->directorySize) + CentralHeaderLen + nameLength +
                       ZipEndRecordsSize(writer->entries->count + 1);
    return entryEnd + trailer <= ZipWriterLengthLimit(writer);
}

int ZipAddEntry(ZipWriter* writer, MemStream* input, const char* name) {
    MemStream* out = writer->out;
    LocalHeader header = writer->localTemplate;
    header.uncompressedSize = input->size;
    // In ZIP this value marks a size held in a ZIP64 field, so it cannot stand for a real length.
    if (header.uncompressedSize == 0xFFFFFFFFu) return ZipInvalid;
    size_t nameLength = strlen(name);
    // The headers hold the length in 16 bits; a longer name would be cut.
    if (nameLength > MaxNameLength) return ZipInvalid;
    header.nameLength = static_cast<uint16_t>(nameLength);

    uint32_t entryOffset = writer->nextHeaderOffset;
    if (entryOffset > out->size) return ZipInvalid;
    out->position = entryOffset;
    // This first header holds the place; its CRC and compressed size are still the template's.
    if (WriteLocalHeader(out, header) != ZipOk) return ZipWriteFailed;
    if (ZipWriteString(out, name, header.nameLength) != ZipOk) return ZipWriteFailed;

    // The size was taken from the whole input, so reading must start at its beginning.
    input->position = 0;
    int result = WriteEntryData(writer, input, &header);
    if (result != ZipOk) return result;
    // Saved before the rewind below, which leaves the position just after the rewritten header.
    uint32_t entryEnd = out->position;
    if (!ZipArchiveFits(writer, entryEnd, header.nameLength)) return ZipWriteFailed;

    if (entryOffset > out->size) return ZipInvalid;
    out->position = entryOffset;
    // The header has a fixed length, so the name and data behind it stay untouched.
    if (WriteLocalHeader(out, header) != ZipOk) return ZipWriteFailed;

    CentralRecord record;
    ZipBuildCentralRecord(header, entryOffset, &record);
    if (ZipWriterAppendRecord(writer, &record, name) != ZipOk) return ZipNoMemory;
    writer->nextHeaderOffset = entryEnd;
    return ZipOk;
}

int ZipStoreData(MemStream* output, MemStream* input, uint32_t byteCount,
                 uint32_t* compressedSize, uint32_t* crc) {
    // Zero is the CRC-32 of no bytes, so an empty entry skips the loop and reports size 0 and CRC
    // 0. An entry of 5,000 bytes goes through in chunks of 2,048, 2,048 and 904.
    uint32_t running = 0;
    uint8_t chunkBuffer[StoreChunkSize];
    for (uint32_t remaining = byteCount; remaining != 0;) {
        uint32_t chunk = remaining < StoreChunkSize ? remaining : StoreChunkSize;
        if (MemStreamRead(input, chunkBuffer, chunk) != chunk) return ZipShortInput;
        if (MemStreamWrite(output, chunkBuffer, 1, chunk) != chunk) return ZipWriteFailed;
        running = static_cast<uint32_t>(crc32(running, chunkBuffer, chunk));
        remaining -= chunk;
    }
    *compressedSize = byteCount;
    *crc = running;
    return ZipOk;
}
