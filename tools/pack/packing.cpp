#include "packing.h"

#include "messages.h"
#include "platform.h"
#include "progress.h"
#include "ravczip.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// Reads until end of file rather than trusting the size: a file that
// reports size 0 (as in /proc) may hold more, and one that grows shows it
// by the byte past its size.
bool ReadWhole(SystemFile* file, const PackItem& item, int64_t size, FileBuffer* buffer, size_t* length) {
    size_t done = 0;
    size_t want = static_cast<size_t>(std::min<int64_t>(size, MaxFileSize)) + 1;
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
    *length = done;
    return true;
}

std::string ChangeInWords(const FileStatus& before, const FileStatus& after, size_t read) {
    std::string words = "changed while being read (" + std::to_string(before.size) + " bytes when opened, " +
                        std::to_string(read) + " read, " + std::to_string(after.size) + " now";
    if (before.modified != after.modified) words += ", modified meanwhile";
    return words + ")";
}

// A file whose size or modification time moved while it was read, or that
// gave more or fewer bytes than its size, would be stored half old, half
// new, or cut short. Only a size of 0 that stays 0 is no promise, and no
// size is one on the file systems the kernel makes up (/proc, /sys, whose
// files report 4096 bytes): such files are stored as far as they read.
bool CheckUnchanged(const PackItem& item, const FileStatus& before, const FileStatus& after, size_t read,
                    bool nominalSize) {
    bool steady = before.size == after.size && before.modified == after.modified;
    bool whole = static_cast<int64_t>(read) == before.size || before.size == 0 || nominalSize;
    if (steady && whole) return true;
    return Fail(item.path, ChangeInWords(before, after, read));
}

// The file as it was read: the one the walk found (not another put in its
// place since), unchanged from the first byte to the last.
bool ReadFile(const PackItem& item, FileBuffer* buffer, int32_t* length) {
    SystemFile file;
    if (!OpenRegularFile(item, &file)) return false;
    FileStatus before, after;
    if (!file.Status(&before)) return FailSystemError(item.path, "cannot examine");
    if (item.identity.known && before.identity.known && !item.identity.Matches(before.identity)) {
        return Fail(item.path, "changed while being read (replaced by another file since the walk)");
    }
    size_t read = 0;
    if (!ReadWhole(&file, item, before.size, buffer, &read)) return false;
    if (!file.Status(&after)) return FailSystemError(item.path, "cannot examine");
    if (!CheckUnchanged(item, before, after, read, file.SizeIsNominal())) return false;
    *length = static_cast<int32_t>(read);
    return true;
}

int64_t TotalSize(const std::vector<PackItem>& items) {
    int64_t total = 0;
    for (const PackItem& item : items) total += item.size;
    return total;
}

// --- The options of each entry --------------------------------------------

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
    if (suffix.size() > name.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [&lower](char a, char b) { return lower(a) == lower(b); });
}

// Directories and links have nothing to compress; -0 stores every file,
// -n those whose names end in one of its suffixes (in any case of ASCII
// letters, so that '.jpg' covers a camera's 'IMG_1.JPG').
bool IsStored(const PackItem& item, const EntryRules& rules) {
    if (item.kind != EntryKind::File || rules.storeAll) return true;
    return std::any_of(rules.storedSuffixes.begin(), rules.storedSuffixes.end(),
                       [&item](const std::string& suffix) { return EndsWithIgnoringCase(item.name, suffix); });
}

// Only a name that needs it: plain ASCII reads the same in every character
// set, and bytes that are not UTF-8 are stored as they are, unflagged.
bool NeedsUtf8Flag(const std::string& name) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && IsUtf8(name);
}

CZIPEntryOptions OptionsFor(const PackItem& item, const EntryRules& rules) {
    CZIPEntryOptions options;
    memset(&options, 0, sizeof options);
    options.structSize = sizeof options;
    options.flags = CZIP_ENTRY_MODIFIED;
    if (IsStored(item, rules)) {
        options.flags |= CZIP_ENTRY_STORED;
    } else {
        options.level = rules.level;
    }
    if (rules.noExtra) options.flags |= CZIP_ENTRY_NO_EXTRA;
    if (NeedsUtf8Flag(item.name)) options.flags |= CZIP_ENTRY_UTF8;
    options.unixMode = item.mode;
    options.modified = rules.clampTimes ? std::min(item.modified, rules.latestTime) : item.modified;
    return options;
}

// --- Why an addition was refused ----------------------------------------
//
// The library's last error says 1 (its entry list ran out of memory), 9 (an
// invalid name or state) or 7, which stands for three causes: the archive
// would pass 2147483647 bytes, its buffer could not grow, or compression
// failed. For 7 the packer measures the entry itself: added alone to a new
// handle, it shows how many bytes it needs; the archive's length before the
// addition then tells whether those bytes fit below the limit. They fit:
// memory ran out. The measure fails too: whether memory for the file's size
// can be had right now tells memory from compression.

constexpr int64_t ArchiveLimit = INT32_MAX;
constexpr int64_t EmptyArchiveLength = 22;
constexpr int64_t HeaderBytes = 30 + 46;  // a local and a central header, without the name
constexpr int64_t Zip64EntriesFrom = 65535;
constexpr int64_t Zip64EndRecordsLength = 56 + 20;

// The most deflate may make of `length` bytes: stored blocks and their
// headers, with room to spare.
int64_t DeflateWorstCase(int64_t length) { return length + (length >> 12) + (length >> 14) + 64; }

// What the next entry of `entries` adds to the end records: the ZIP64
// records once the archive reaches 65535 entries.
int64_t EndRecordsGrowth(int64_t entries) { return entries + 1 == Zip64EntriesFrom ? Zip64EndRecordsLength : 0; }

bool MeasureEntry(const PackItem& item, const CZIPEntryOptions& options, const unsigned char* data, int32_t length,
                  int64_t* added) {
    ZipArchive* probe = CZIPInitialize(0);
    if (probe == nullptr) return false;
    bool measured = CZIPDoActionEx(probe, item.name.c_str(), data, length, &options) == CZIP_OK;
    int32_t size = 0;
    CZIPGetSizeBuffer(probe, &size);
    CZIPFinalize(probe);
    *added = size - EmptyArchiveLength;
    return measured;
}

bool MemoryAvailable(int64_t bytes) {
    void* block = malloc(static_cast<size_t>(std::max<int64_t>(bytes, 1)));
    free(block);
    return block != nullptr;
}

std::string PassesLimit(int64_t archiveLength, int32_t length, const std::string& added) {
    return "the archive would pass 2147483647 bytes: it holds " + std::to_string(archiveLength) +
           " bytes, and this file of " + std::to_string(length) + " bytes would add " + added;
}

std::string NoRoomCause(const PackItem& item, const CZIPEntryOptions& options, const unsigned char* data,
                        int32_t length, int64_t archiveLength, int64_t entries) {
    int64_t growth = EndRecordsGrowth(entries);
    int64_t added = 0;
    if (MeasureEntry(item, options, data, length, &added)) {
        if (archiveLength + added + growth > ArchiveLimit) {
            return PassesLimit(archiveLength, length, std::to_string(added + growth));
        }
        return "memory ran out: the archive could not grow from " + std::to_string(archiveLength) + " to " +
               std::to_string(archiveLength + added + growth) + " bytes";
    }
    int64_t worst = HeaderBytes + 2 * static_cast<int64_t>(item.name.size()) + DeflateWorstCase(length);
    if (!MemoryAvailable(worst)) {
        return "memory ran out: " + std::to_string(worst) + " bytes for compressing the file were not available";
    }
    if (EmptyArchiveLength + worst > ArchiveLimit) {
        return PassesLimit(archiveLength, length, "up to " + std::to_string(worst + growth));
    }
    return "compression failed";
}

// The archive handle goes before the cause is worked out: the measure
// needs about as much memory as the entry, which the refused archive would
// otherwise still hold.
class ArchiveBuilder {
public:
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;
    ~ArchiveBuilder() { CZIPFinalize(archive_); }

    explicit ArchiveBuilder(const EntryRules& rules) : rules_(rules) {}

    bool Start(const std::string& out) {
        archive_ = CZIPInitialize(0);  // growable: the total is not known in advance
        return archive_ != nullptr || Fail(out, "not enough memory to create the archive");
    }

    // A directory's entry holds no data, a link's its target.
    bool Pack(const PackItem& item, int32_t* length) {
        *length = 0;
        switch (item.kind) {
            case EntryKind::File: return ReadFile(item, &buffer_, length) && Add(item, buffer_.data(), *length);
            case EntryKind::Directory: return Add(item, nullptr, 0);
            case EntryKind::Link: break;
        }
        const unsigned char* target = reinterpret_cast<const unsigned char*>(item.target.data());
        return Add(item, target, static_cast<int32_t>(item.target.size()));
    }

    bool Retrieve(const std::string& out, ArchiveBytes* bytes) {
        int32_t length = 0;
        CZIPGetSizeBuffer(archive_, &length);
        if (!bytes->Allocate(length)) return Fail(out, "not enough memory to retrieve the archive");
        int32_t result = CZIPGetBuffer(archive_, bytes->data(), bytes->length());
        if (result == CZIP_OK) return true;
        if (result == CZIP_ERROR_TRAILER) return Fail(out, "no room for the central directory");
        return Fail(out, "the archive could not be retrieved");
    }

private:
    bool Add(const PackItem& item, const unsigned char* data, int32_t length) {
        int32_t archiveLength = 0;
        CZIPGetSizeBuffer(archive_, &archiveLength);
        CZIPEntryOptions options = OptionsFor(item, rules_);
        int32_t result = CZIPDoActionEx(archive_, item.name.c_str(), data, length, &options);
        if (result == CZIP_OK) {
            ++entries_;
            return true;
        }
        if (result == CZIP_ERROR_INPUT) return Fail(item.path, "the library refused the file's arguments");
        return Fail(item.path, "cannot add: " + RefusalCause(item, options, data, length, archiveLength));
    }

    std::string RefusalCause(const PackItem& item, const CZIPEntryOptions& options, const unsigned char* data,
                             int32_t length, int32_t archiveLength) {
        switch (CZIPGetLastError(archive_)) {
            case CZIP_LAST_NO_MEMORY: return "memory ran out: the list of entries could not grow";
            case CZIP_LAST_INVALID: return "the library found the name or its own state invalid";
            case CZIP_LAST_WRITE: break;
            default: return "the library refused it (last error " + std::to_string(CZIPGetLastError(archive_)) + ")";
        }
        CZIPFinalize(archive_);
        archive_ = nullptr;
        return NoRoomCause(item, options, data, length, archiveLength, entries_);
    }

    const EntryRules& rules_;
    ZipArchive* archive_ = nullptr;
    FileBuffer buffer_;
    int64_t entries_ = 0;
};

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

bool BuildArchive(const std::string& out, const std::vector<PackItem>& items, const EntryRules& rules,
                  ArchiveBytes* bytes) {
    ArchiveBuilder builder(rules);
    if (!builder.Start(out)) return false;
    Progress progress(TotalSize(items));
    for (const PackItem& item : items) {
        int32_t length = 0;
        if (!builder.Pack(item, &length)) {
            progress.Finish();
            return false;
        }
        progress.Advance(length);
    }
    progress.Finish();
    return builder.Retrieve(out, bytes);
}

}  // namespace pack
