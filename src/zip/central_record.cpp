#include "central_record.h"

#include <cstdlib>
#include <cstring>

#include "little_endian.h"
#include "zip_result.h"

namespace {

void EncodeCentralHeader(const LocalHeader& local, uint32_t offset, uint8_t* out) {
    PutUint32(out + 0, CentralHeaderSignature);
    PutUint16(out + 4, local.versionNeeded);  // version made by
    PutUint16(out + 6, local.versionNeeded);
    PutUint16(out + 8, local.flags);
    PutUint16(out + 10, local.method);
    PutUint16(out + 12, local.modifiedTime);
    PutUint16(out + 14, local.modifiedDate);
    PutUint32(out + 16, local.crc32);
    PutUint32(out + 20, local.compressedSize);
    PutUint32(out + 24, local.uncompressedSize);
    PutUint16(out + 28, local.nameLength);
    PutUint16(out + 30, 0);  // extra field length
    PutUint16(out + 32, 0);  // file comment length
    PutUint16(out + 34, 0);  // disk number start
    PutUint16(out + 36, 0);  // internal file attributes
    PutUint32(out + 38, 0);  // external file attributes
    PutUint32(out + 42, offset);
}

}  // namespace

int ZipBuildCentralRecord(const LocalHeader& header, const char* name, uint32_t offset,
                          CentralRecord* record) {
    size_t length = header.nameLength;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) return ZipNoMemory;
    if (length != 0) memcpy(copy, name, length);
    copy[length] = '\0';
    EncodeCentralHeader(header, offset, record->header);
    record->name = copy;
    return ZipOk;
}

uint16_t CentralRecordNameLength(const CentralRecord* record) {
    return GetUint16(record->header + CentralNameLengthOffset);
}

int ZipWriteCentralRecord(MemStream* stream, const CentralRecord* record) {
    if (MemStreamWrite(stream, record->header, CentralHeaderLen, 1) != 1) return 1;
    uint16_t length = CentralRecordNameLength(record);
    if (record->name != nullptr && length != 0 &&
        MemStreamWrite(stream, record->name, 1, length) != length) {
        return 1;
    }
    return ZipOk;
}

void CentralRecordFree(void* element) {
    CentralRecord* record = static_cast<CentralRecord*>(element);
    free(record->name);
    record->name = nullptr;
}
