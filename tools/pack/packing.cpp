#include "packing.h"

#include "messages.h"
#include "platform.h"
#include "progress.h"
#include "ravczip.h"

#include <algorithm>
#include <cstdlib>

namespace pack {

namespace {

constexpr size_t MaxFileSize = INT32_MAX;

// One growing block that holds the file being packed; reused from file to
// file so that only the largest file decides how much is allocated.
class FileBuffer {
public:
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer() { free(data_); }

    bool Reserve(size_t capacity) {
        if (capacity <= capacity_) return true;
        void* grown = realloc(data_, capacity);
        if (grown == nullptr) return false;
        data_ = static_cast<unsigned char*>(grown);
        capacity_ = capacity;
        return true;
    }
    unsigned char* data() { return data_; }
    size_t capacity() const { return capacity_; }

private:
    unsigned char* data_ = nullptr;
    size_t capacity_ = 0;
};

bool OpenRegularFile(const PackItem& item, SystemFile* file) {
    switch (file->OpenForReading(item.path, item.followLink ? Links::Followed : Links::NotFollowed)) {
        case Opened::Yes: return true;
        case Opened::NotRegular: return Fail(item.path, "no longer a regular file");
        case Opened::Failed: break;
    }
    return FailSystemError(item.path, "cannot open");
}

// Reads until end of file rather than trusting the size seen by the walk:
// the file may have changed since, and some file systems report size 0.
bool ReadWhole(SystemFile* file, const PackItem& item, FileBuffer* buffer, int32_t* length) {
    size_t done = 0;
    size_t want = static_cast<size_t>(item.size) + 1;  // one more byte detects growth
    for (;;) {
        if (!buffer->Reserve(want)) return Fail(item.path, "not enough memory to read the file");
        size_t got = 0;
        if (!file->Read(buffer->data() + done, buffer->capacity() - done, &got)) {
            return FailSystemError(item.path, "cannot read");
        }
        if (got == 0) break;
        done += got;
        if (done > MaxFileSize) return Fail(item.path, "file larger than 2147483647 bytes");
        if (done == buffer->capacity()) want = std::min(done * 2, MaxFileSize + 1);
    }
    *length = static_cast<int32_t>(done);
    return true;
}

bool ReadFile(const PackItem& item, FileBuffer* buffer, int32_t* length) {
    SystemFile file;
    return OpenRegularFile(item, &file) && ReadWhole(&file, item, buffer, length);
}

const char* LastErrorInWords(int32_t lastError) {
    switch (lastError) {
        case CZIP_LAST_NO_MEMORY: return "not enough memory for the entry list";
        case CZIP_LAST_BAD_METHOD: return "unknown compression method";
        case CZIP_LAST_WRITE:
            return "no room in the archive: it would pass 2147483647 bytes, memory ran out, "
                   "or compression failed";
        case CZIP_LAST_INVALID: return "name of 65536 bytes or more, or inconsistent writer state";
        default: return "unknown writer error";
    }
}

bool AddToArchive(ZipArchive* archive, const PackItem& item, const unsigned char* data,
                  int32_t length) {
    int32_t result = CZIPDoAction(archive, item.name.c_str(), data, length);
    if (result == CZIP_OK) return true;
    if (result == CZIP_ERROR_INPUT) return Fail(item.path, "not enough memory to add the file");
    return Fail(item.path, std::string("cannot add: ") + LastErrorInWords(CZIPGetLastError(archive)));
}

int64_t TotalSize(const std::vector<PackItem>& items) {
    int64_t total = 0;
    for (const PackItem& item : items) total += item.size;
    return total;
}

bool PackItems(ZipArchive* archive, const std::vector<PackItem>& items) {
    FileBuffer buffer;
    Progress progress(TotalSize(items));
    for (const PackItem& item : items) {
        int32_t length = 0;
        if (!ReadFile(item, &buffer, &length) || !AddToArchive(archive, item, buffer.data(), length)) {
            progress.Finish();
            return false;
        }
        progress.Advance(length);
    }
    progress.Finish();
    return true;
}

bool RetrieveArchive(ZipArchive* archive, const std::string& out, ArchiveBytes* bytes) {
    int32_t length = 0;
    CZIPGetSizeBuffer(archive, &length);
    if (!bytes->Allocate(length)) return Fail(out, "not enough memory to retrieve the archive");
    int32_t result = CZIPGetBuffer(archive, bytes->data(), bytes->length());
    if (result == CZIP_OK) return true;
    if (result == CZIP_ERROR_TRAILER) return Fail(out, "no room for the central directory");
    return Fail(out, "the archive could not be retrieved");
}

}  // namespace

bool CheckOpens(const PackItem& item) {
    SystemFile file;
    return OpenRegularFile(item, &file);
}

ArchiveBytes::~ArchiveBytes() { free(data_); }

bool ArchiveBytes::Allocate(int32_t length) {
    free(data_);
    data_ = static_cast<unsigned char*>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
    length_ = data_ == nullptr ? 0 : length;
    return data_ != nullptr;
}

bool BuildArchive(const std::string& out, const std::vector<PackItem>& items, ArchiveBytes* bytes) {
    ZipArchive* archive = CZIPInitialize(0);  // growable: the total is not known in advance
    if (archive == nullptr) return Fail(out, "not enough memory to create the archive");
    bool ok = PackItems(archive, items) && RetrieveArchive(archive, out, bytes);
    CZIPFinalize(archive);
    return ok;
}

}  // namespace pack
