#include "central_record.h"

#include "little_endian.h"
#include "zip_result.h"

namespace {

void EncodeCentralHeader(const LocalHeader& local, const CentralAttributes& attributes,
                         uint32_t offset, uint8_t* out) {
    PutUint32(out + 0, CentralHeaderSignature);
    PutUint16(out + 4, attributes.versionMadeBy);
    PutUint16(out + 6, local.versionNeeded);
    PutUint16(out + 8, local.flags);
    PutUint16(out + 10, local.method);
    PutUint16(out + 12, local.modifiedTime);
    PutUint16(out + 14, local.modifiedDate);
    PutUint32(out + 16, local.crc32);
    PutUint32(out + 20, local.compressedSize);
    PutUint32(out + 24, local.uncompressedSize);
    PutUint16(out + 28, local.nameLength);
    PutUint16(out + 30, local.extraLength);  // the same extra field as the local header
    PutUint16(out + 32, 0);  // file comment length
    PutUint16(out + 34, 0);  // disk number start
    PutUint16(out + 36, 0);  // internal file attributes
    PutUint32(out + 38, attributes.externalAttributes);
    PutUint32(out + 42, offset);
}

}  // namespace

void ZipBuildCentralRecord(const LocalHeader& header, uint32_t offset, CentralRecord* record) {
    ZipBuildCentralRecord(header, CentralAttributes{header.versionNeeded, 0}, offset, record);
}

void ZipBuildCentralRecord(const LocalHeader& header, const CentralAttributes& attributes,
                           uint32_t offset, CentralRecord* record) {
    EncodeCentralHeader(header, attributes, offset, record->header);
    record->nameOffset = 0;
}

uint16_t CentralRecordNameLength(const CentralRecord* record) {
    return GetUint16(record->header + CentralNameLengthOffset);
}

uint16_t CentralRecordExtraLength(const CentralRecord* record) {
    return GetUint16(record->header + CentralExtraLengthOffset);
}

uint32_t CentralRecordTailLength(const CentralRecord* record) {
    return uint32_t{CentralRecordNameLength(record)} + CentralRecordExtraLength(record);
}

int ZipWriteCentralRecord(MemStream* stream, const CentralRecord* record, const char* tail) {
    if (MemStreamWrite(stream, record->header, CentralHeaderLen, 1) != 1) return 1;
    uint32_t length = CentralRecordTailLength(record);
    if (length != 0 && MemStreamWrite(stream, tail, 1, length) != length) return 1;
    return ZipOk;
}
