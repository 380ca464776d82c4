#include <cstring>

#include <zlib.h>

#include "../deflate/deflate_stream.h"
#include "utf8.h"
#include "zip_writer.h"

namespace {

// Large enough that the per-chunk calls cost nothing measurable, small
// enough to stay in the first-level cache.
constexpr uint32_t StoreChunkSize = 16 * 1024;

int WriteLocalHeader(MemStream* out, const LocalHeader& header) {
    uint8_t image[LocalHeaderLen];
    LocalHeaderEncode(header, image);
    // Written as one item of LocalHeaderLen bytes, so a partly stored header counts as 0 items.
    return MemStreamWrite(out, image, LocalHeaderLen, 1) == 1 ? ZipOk : ZipWriteFailed;
}

int WriteEntryData(ZipWriter* writer, MemStream* input, int32_t level, LocalHeader* header) {
    uint32_t compressedSize = 0;
    uint32_t crc = 0;
    int result;
    switch (header->method) {
        case MethodStore:
            result = ZipStoreData(writer->out, input, header->uncompressedSize, &compressedSize, &crc);
            break;
        case MethodDeflate:
            result = ZipDeflateData(level, writer->out, input, header->uncompressedSize,
                                    &writer->scratch, &compressedSize, &crc);
            break;
        default:
            return ZipBadMethod;
    }
    if (result != ZipOk) return ZipWriteFailed;
    header->crc32 = crc;
    header->compressedSize = compressedSize;
    return ZipOk;
}

// The header the entry starts from: the template with the settings' fields.
LocalHeader EntryHeader(const ZipWriter* writer, const ZipEntrySettings& settings) {
    LocalHeader header = writer->localTemplate;
    header.flags = settings.flags;
    header.method = settings.method;
    header.modifiedTime = settings.modifiedTime;
    header.modifiedDate = settings.modifiedDate;
    header.extraLength = settings.hasExtendedTimestamp ? ExtendedTimestampLen : 0;
    return header;
}

bool NameFitsFlags(const char* name, size_t nameLength, uint16_t flags) {
    return (flags & FlagUtf8Name) == 0 ||
           Utf8IsValid(reinterpret_cast<const uint8_t*>(name), nameLength);
}

}  // namespace

ZipEntrySettings ZipWriterDefaultSettings(const ZipWriter* writer) {
    const LocalHeader& t = writer->localTemplate;
    ZipEntrySettings settings{};
    settings.method = t.method;
    settings.level = writer->level;
    settings.flags = t.flags;
    settings.modifiedTime = t.modifiedTime;
    settings.modifiedDate = t.modifiedDate;
    settings.versionMadeBy = t.versionNeeded;  // made by MS-DOS
    return settings;
}

bool ZipArchiveFits(const ZipWriter* writer, uint32_t entryEnd, uint32_t tailLength) {
    uint64_t trailer = static_cast<uint64_t>(writer->directorySize) + CentralHeaderLen + tailLength +
                       ZipEndRecordsSize(writer->entries->count + 1);
    return entryEnd + trailer <= ZipWriterLengthLimit(writer);
}

int ZipAddEntry(ZipWriter* writer, MemStream* input, const char* name) {
    return ZipAddEntryWith(writer, input, name, ZipWriterDefaultSettings(writer));
}

int ZipAddEntryWith(ZipWriter* writer, MemStream* input, const char* name,
                    const ZipEntrySettings& settings) {
    MemStream* out = writer->out;
    LocalHeader header = EntryHeader(writer, settings);
    header.uncompressedSize = input->size;
    if (header.uncompressedSize == 0xFFFFFFFFu) return ZipInvalid;
    size_t nameLength = strlen(name);
    // The headers hold the length in 16 bits; a longer name would be cut.
    if (nameLength > MaxNameLength) return ZipInvalid;
    if (!NameFitsFlags(name, nameLength, header.flags)) return ZipInvalid;
    header.nameLength = static_cast<uint16_t>(nameLength);
    uint8_t extra[ExtendedTimestampLen];
    if (settings.hasExtendedTimestamp) ExtendedTimestampEncode(settings.extendedTimestamp, extra);

    uint32_t entryOffset = writer->nextHeaderOffset;
    if (entryOffset > out->size) return ZipInvalid;
    out->position = entryOffset;
    if (WriteLocalHeader(out, header) != ZipOk) return ZipWriteFailed;
    if (ZipWriteString(out, name, header.nameLength) != ZipOk) return ZipWriteFailed;
    if (ZipWriteString(out, extra, header.extraLength) != ZipOk) return ZipWriteFailed;

    input->position = 0;
    int result = WriteEntryData(writer, input, settings.level, &header);
    if (result != ZipOk) return result;
    uint32_t entryEnd = out->position;
    if (!ZipArchiveFits(writer, entryEnd, uint32_t{header.nameLength} + header.extraLength)) {
        return ZipWriteFailed;
    }

    if (entryOffset > out->size) return ZipInvalid;
    out->position = entryOffset;
    if (WriteLocalHeader(out, header) != ZipOk) return ZipWriteFailed;

    CentralRecord record;
    CentralAttributes attributes{settings.versionMadeBy, settings.externalAttributes};
    ZipBuildCentralRecord(header, attributes, entryOffset, &record);
    if (ZipWriterAppendRecord(writer, &record, name, extra) != ZipOk) return ZipNoMemory;
    writer->nextHeaderOffset = entryEnd;
    return ZipOk;
}

int ZipStoreData(MemStream* output, MemStream* input, uint32_t byteCount,
                 uint32_t* compressedSize, uint32_t* crc) {
    // The input already lies in memory, so its bytes go to the output and
    // into the CRC straight from there: a stop in a buffer of the call's
    // would copy every byte once more. The chunks keep each one in the cache
    // between its copy and its CRC.
    if (input->position > input->size || input->size - input->position < byteCount) {
        return ZipShortInput;
    }
    const uint8_t* source = input->data + input->position;
    uint32_t running = 0;
    for (uint32_t remaining = byteCount; remaining != 0;) {
        uint32_t chunk = remaining < StoreChunkSize ? remaining : StoreChunkSize;
        if (MemStreamWrite(output, source, 1, chunk) != chunk) return ZipWriteFailed;
        running = static_cast<uint32_t>(crc32(running, source, chunk));
        source += chunk;
        remaining -= chunk;
    }
    input->position += byteCount;
    *compressedSize = byteCount;
    *crc = running;
    return ZipOk;
}
