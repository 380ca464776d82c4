// The real 2^31 - 1 limit, reached through the exports with a growable
// buffer: about 2 GiB of data that deflate cannot shrink, so the archive is
// as long as its input. The host's lengths are signed 32-bit, so the library
// must refuse the addition that would pass INT32_MAX and keep every archive
// below it retrievable; libzip, which nobody here wrote, then reads it.
//
// The same limit with entries that CZIPDoActionEx stores, each with the
// 9-byte extended timestamp in its local and its central header: stored
// entries' lengths are known to the byte, so every addition is checked to be
// accepted exactly when the archive with it stays within INT32_MAX.
//
// Slow and memory-hungry (two buffers of up to 2 GiB): runs in the release
// build only.
#include <ravczip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "libzip_reader.h"
#include "test_data.h"

namespace {

constexpr size_t BlockSize = 64u << 20;
constexpr int32_t MaxLength = INT32_MAX;

struct HandleCloser {
    void operator()(ZipArchive* handle) const { CZIPFinalize(handle); }
};
using Handle = std::unique_ptr<ZipArchive, HandleCloser>;

struct FreeDeleter {
    void operator()(uint8_t* bytes) const { free(bytes); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

int32_t ArchiveSize(ZipArchive* handle) {
    int32_t size = -1;
    CZIPGetSizeBuffer(handle, &size);
    return size;
}

int32_t Add(ZipArchive* handle, const std::string& name, const std::string& data) {
    return CZIPDoAction(handle, name.c_str(), data.empty() ? nullptr : data.data(),
                        static_cast<int32_t>(data.size()));
}

uint32_t Read16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Read32(const uint8_t* p) { return Read16(p) | (Read16(p + 2) << 16); }

// The end record must describe the directory that lies right before it.
void ExpectConsistentEndRecord(const uint8_t* archive, uint32_t length, uint32_t entries) {
    ASSERT_GE(length, 22u);
    const uint8_t* end = archive + length - 22;
    EXPECT_EQ(Read32(end), 0x06054B50u);
    EXPECT_EQ(Read16(end + 4), 0u);
    EXPECT_EQ(Read16(end + 6), 0u);
    EXPECT_EQ(Read16(end + 8), entries);
    EXPECT_EQ(Read16(end + 10), entries);
    EXPECT_EQ(Read16(end + 20), 0u);
    uint32_t directorySize = Read32(end + 12);
    uint32_t directoryOffset = Read32(end + 16);
    ASSERT_EQ(static_cast<uint64_t>(directoryOffset) + directorySize, length - 22u);
    EXPECT_EQ(Read32(archive + directoryOffset), 0x02014B50u);
}

// Copies the archive out the way a host does and checks it with libzip:
// the entry count, and the named entry's bytes.
void ExpectRetrievable(ZipArchive* handle, uint32_t entries, uint32_t checkedIndex,
                       const std::string& checkedName, const std::string& checkedData) {
    int32_t size = ArchiveSize(handle);
    ASSERT_GT(size, 0);
    Buffer copy(static_cast<uint8_t*>(malloc(static_cast<size_t>(size))));
    ASSERT_NE(copy, nullptr) << "the test needs " << size << " bytes for the copy";
    ASSERT_EQ(CZIPGetBuffer(handle, copy.get(), size), CZIP_OK);
    ExpectConsistentEndRecord(copy.get(), static_cast<uint32_t>(size), entries);

    interop::LibzipArchive archive(copy.get(), static_cast<size_t>(size));
    ASSERT_TRUE(archive.IsOpen()) << archive.OpenErrorText();
    ASSERT_EQ(archive.EntryCount(), entries);
    std::string name;
    std::string data;
    std::string error;
    ASSERT_TRUE(archive.EntryName(checkedIndex, &name));
    EXPECT_EQ(name, checkedName);
    ASSERT_TRUE(archive.EntryData(checkedIndex, &data, &error)) << error;
    EXPECT_TRUE(data == checkedData) << "entry " << checkedIndex << " differs";
}

// The bytes one entry adds to the finished archive: local header, name,
// deflated data, central header and name again. Measured on a scratch
// handle, so the test does not depend on how zlib frames tiny inputs.
int32_t EntryCost(const std::string& data) {
    Handle scratch(CZIPInitialize(0));
    int32_t before = ArchiveSize(scratch.get());
    EXPECT_EQ(Add(scratch.get(), "", data), CZIP_OK);
    return ArchiveSize(scratch.get()) - before;
}

std::string BlockName(int index) { return "block-" + std::to_string(index) + ".bin"; }

CZIPEntryOptions StoredOptions(uint32_t extraFlags) {
    CZIPEntryOptions o = {};
    o.structSize = sizeof o;
    o.flags = CZIP_ENTRY_STORED | extraFlags;
    o.unixMode = 0100644;
    o.modified = 1700000001;
    return o;
}

int32_t AddStored(ZipArchive* handle, const std::string& name, const std::string& data, uint32_t extraFlags) {
    CZIPEntryOptions o = StoredOptions(extraFlags);
    return CZIPDoActionEx(handle, name.c_str(), data.empty() ? nullptr : data.data(),
                          static_cast<int32_t>(data.size()), &o);
}

// A stored entry's bytes in the finished archive: local header, name, extra
// field and data, then central header, name and extra field again.
int64_t StoredCost(size_t nameLength, size_t dataSize, bool extra) {
    return 30 + 46 + 2 * static_cast<int64_t>(nameLength) + (extra ? 18 : 0) + static_cast<int64_t>(dataSize);
}

TEST(ArchiveSizeLimit, RefusesTheAdditionThatWouldPassInt32MaxAndStaysReadable) {
    const std::string block = interop::RandomBytes(BlockSize, 0x2147483647ull);
    Handle handle(CZIPInitialize(0));
    ASSERT_NE(handle, nullptr);

    // Whole blocks until one is refused: 2 GiB hold 31 of them at most.
    int added = 0;
    int32_t before = 0;
    int32_t result = CZIP_OK;
    while (added < 40) {
        before = ArchiveSize(handle.get());
        result = Add(handle.get(), BlockName(added), block);
        if (result != CZIP_OK) break;
        ++added;
        ASSERT_GT(ArchiveSize(handle.get()), before) << "entry " << added;
    }
    ASSERT_EQ(result, CZIP_ERROR_ADD);
    EXPECT_EQ(CZIPGetLastError(handle.get()), CZIP_LAST_WRITE);
    EXPECT_EQ(ArchiveSize(handle.get()), before) << "the refused block changed the archive";
    EXPECT_GT(static_cast<int64_t>(before) + static_cast<int64_t>(BlockSize), int64_t{MaxLength})
        << "a block was refused that would have fitted";
    EXPECT_EQ(added, 31);
    {
        SCOPED_TRACE("after the refused block");
        ExpectRetrievable(handle.get(), static_cast<uint32_t>(added), static_cast<uint32_t>(added - 1),
                          BlockName(added - 1), block);
    }

    // Fill the rest with empty entries whose long names take the room, then
    // one entry that lands the archive on exactly INT32_MAX bytes: the limit
    // itself is a legal length. An odd remainder takes a one-byte entry.
    const std::string oneByte = "x";
    const int32_t emptyCost = EntryCost("");
    const int32_t oneByteCost = EntryCost(oneByte);
    ASSERT_EQ(oneByteCost - emptyCost, 1) << "the fill below assumes this";
    const int32_t longestName = 65535;
    int filled = 0;
    for (int32_t gap = MaxLength - ArchiveSize(handle.get()); gap > emptyCost + 2 * longestName;
         gap = MaxLength - ArchiveSize(handle.get())) {
        // Leave at least 200 bytes, so the final entry always has room.
        size_t nameLength = static_cast<size_t>(std::min(longestName, (gap - 200) / 2));
        // Unique names: libzip's consistency check refuses duplicates.
        std::string name = std::to_string(filled);
        name.resize(nameLength, 'n');
        ASSERT_EQ(Add(handle.get(), name, ""), CZIP_OK)
            << "filler " << filled << ", " << gap << " bytes left";
        ++filled;
    }
    int32_t gap = MaxLength - ArchiveSize(handle.get());
    const std::string lastData = gap % 2 == emptyCost % 2 ? std::string() : oneByte;
    int32_t lastCost = lastData.empty() ? emptyCost : oneByteCost;
    ASSERT_GE(gap, lastCost);
    const std::string lastName(static_cast<size_t>((gap - lastCost) / 2), 'z');
    ASSERT_EQ(Add(handle.get(), lastName, lastData), CZIP_OK) << gap << " bytes left";
    ASSERT_EQ(ArchiveSize(handle.get()), MaxLength);

    // Now even the smallest entry there is would pass the limit.
    EXPECT_EQ(Add(handle.get(), "", ""), CZIP_ERROR_ADD);
    EXPECT_EQ(CZIPGetLastError(handle.get()), CZIP_LAST_WRITE);
    EXPECT_EQ(ArchiveSize(handle.get()), MaxLength);
    {
        SCOPED_TRACE("at exactly INT32_MAX bytes");
        uint32_t entries = static_cast<uint32_t>(added + filled + 1);
        ExpectRetrievable(handle.get(), entries, entries - 1, lastName, lastData);
    }
}

TEST(ArchiveSizeLimit, StoredEntriesWithExtendedTimestampsAreAcceptedExactlyUpToInt32Max) {
    const std::string block = interop::RandomBytes(BlockSize, 0x7FFFFFFFull);
    Handle handle(CZIPInitialize(0));
    ASSERT_NE(handle, nullptr);
    const uint32_t modified = CZIP_ENTRY_MODIFIED;  // with the extended timestamp

    // Stored blocks with the extra field until one is refused; each accepted
    // one grows the archive by exactly its cost.
    int added = 0;
    for (;;) {
        int32_t before = ArchiveSize(handle.get());
        int64_t cost = StoredCost(BlockName(added).size(), block.size(), true);
        int32_t result = AddStored(handle.get(), BlockName(added), block, modified);
        if (before + cost > MaxLength) {
            ASSERT_EQ(result, CZIP_ERROR_ADD) << "block " << added << " passes the limit";
            EXPECT_EQ(CZIPGetLastError(handle.get()), CZIP_LAST_WRITE);
            EXPECT_EQ(ArchiveSize(handle.get()), before) << "the refused block changed the archive";
            break;
        }
        ASSERT_EQ(result, CZIP_OK) << "block " << added << " fits";
        ASSERT_EQ(ArchiveSize(handle.get()), before + cost) << "block " << added;
        ++added;
    }
    ASSERT_EQ(added, 31);

    // Empty stored entries with the extra field, whose long names take the
    // room, down to a gap that one entry can close.
    const size_t longestName = 65535;
    int filled = 0;
    for (int64_t gap = MaxLength - ArchiveSize(handle.get()); gap > StoredCost(longestName, 0, true) + 400;
         gap = MaxLength - ArchiveSize(handle.get())) {
        std::string name = std::to_string(filled);  // unique: libzip's consistency check refuses duplicates
        name.resize(std::min<size_t>(longestName, static_cast<size_t>((gap - 400) / 2)), 'n');
        int32_t before = ArchiveSize(handle.get());
        ASSERT_EQ(AddStored(handle.get(), name, "", modified), CZIP_OK) << "filler " << filled << ", " << gap << " left";
        ASSERT_EQ(ArchiveSize(handle.get()), before + StoredCost(name.size(), 0, true));
        ++filled;
    }

    // The last entry: one byte too long is refused, and so is the same entry
    // whose only excess is its extra fields; without them it lands on
    // exactly INT32_MAX, then with them one 18 bytes shorter does.
    const int64_t gap = MaxLength - ArchiveSize(handle.get());
    const std::string oneByte = "x";
    const std::string lastData = gap % 2 == 0 ? std::string() : oneByte;
    const size_t bareName = static_cast<size_t>((gap - StoredCost(0, lastData.size(), false)) / 2);
    ASSERT_EQ(StoredCost(bareName, lastData.size(), false), gap);
    const int32_t before = ArchiveSize(handle.get());
    struct Refused {
        const char* label;
        size_t nameLength;
        std::string data;
        uint32_t flags;
    } refused[] = {
        {"one byte past the limit", bareName, lastData + "y", CZIP_ENTRY_NO_EXTRA | modified},
        {"past the limit by its extra fields", bareName, lastData, modified},
        // Fits unless the central header's copy of the extra field counts.
        {"past the limit by the central extra field", bareName - 5, lastData + "z", modified},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.label);
        int64_t cost = StoredCost(r.nameLength, r.data.size(), (r.flags & CZIP_ENTRY_NO_EXTRA) == 0);
        ASSERT_GT(cost, gap);
        ASSERT_LE(cost, gap + 18);
        EXPECT_EQ(AddStored(handle.get(), std::string(r.nameLength, 'r'), r.data, r.flags), CZIP_ERROR_ADD);
        EXPECT_EQ(CZIPGetLastError(handle.get()), CZIP_LAST_WRITE);
        EXPECT_EQ(ArchiveSize(handle.get()), before);
    }
    const std::string lastName(bareName - 9, 'z');  // 18 bytes of extra fields take the place of 18 name bytes
    ASSERT_EQ(StoredCost(lastName.size(), lastData.size(), true), gap);
    ASSERT_EQ(AddStored(handle.get(), lastName, lastData, modified), CZIP_OK) << gap << " bytes left";
    ASSERT_EQ(ArchiveSize(handle.get()), MaxLength);

    // Now even the smallest entry there is would pass the limit.
    EXPECT_EQ(AddStored(handle.get(), "", "", CZIP_ENTRY_NO_EXTRA), CZIP_ERROR_ADD);
    EXPECT_EQ(CZIPGetLastError(handle.get()), CZIP_LAST_WRITE);
    EXPECT_EQ(ArchiveSize(handle.get()), MaxLength);
    {
        SCOPED_TRACE("at exactly INT32_MAX bytes");
        uint32_t entries = static_cast<uint32_t>(added + filled + 1);
        ExpectRetrievable(handle.get(), entries, entries - 1, lastName, lastData);
    }
}

}  // namespace
