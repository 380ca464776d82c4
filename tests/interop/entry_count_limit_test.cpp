// From 65535 entries on the archive ends with the ZIP64 end records (76
// bytes more). Here with entries that CZIPDoActionEx stores, most with the
// 9-byte extended timestamp in both headers, some with UTF-8 names and
// modes: stored entries' lengths are known to the byte, so the size query is
// checked against 46 + name + extra per central header and the end records
// in the form they take, a fixed buffer must refuse the entry whose ZIP64
// records would not fit, and libzip, which nobody here wrote, reads every
// archive with each entry's fields.
#include <ravczip.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zip_oracle.h"

namespace {

constexpr uint32_t Zip64From = 65535;
constexpr int64_t Zip64RecordsBytes = 56 + 20;

struct HandleCloser {
    void operator()(ZipArchive* handle) const { CZIPFinalize(handle); }
};
using Handle = std::unique_ptr<ZipArchive, HandleCloser>;

struct Entry {
    std::string name;
    std::string data;
    CZIPEntryOptions options;
};

// Entry i: a unique name (UTF-8 with bit 11 for every third), its own name
// as the data (none for every sixteenth), stored, the extended timestamp on
// all but every fourth, a mode on every other one.
Entry EntryAt(uint32_t i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05u", i);
    Entry e;
    e.name = digits;
    e.options = CZIPEntryOptions{};
    e.options.structSize = sizeof e.options;
    e.options.flags = CZIP_ENTRY_STORED | CZIP_ENTRY_MODIFIED | (i % 4 == 3 ? CZIP_ENTRY_NO_EXTRA : 0);
    if (i % 3 == 0) {
        e.name += "-\xC3\xA9";
        e.options.flags |= CZIP_ENTRY_UTF8;
    }
    e.options.unixMode = i % 2 == 0 ? 0100644 : 0;
    e.options.modified = 1500000000 + i;
    if (i % 16 != 0) e.data = e.name;
    return e;
}

// The entry's bytes in the finished archive: local header, name, extra
// field and data, central header, name and extra field.
int64_t Cost(const Entry& e) {
    int64_t extra = (e.options.flags & CZIP_ENTRY_NO_EXTRA) != 0 ? 0 : 9;
    return 30 + 46 + 2 * (static_cast<int64_t>(e.name.size()) + extra) + static_cast<int64_t>(e.data.size());
}

int64_t EndRecordsBytes(uint32_t count) { return 22 + (count >= Zip64From ? Zip64RecordsBytes : 0); }

int32_t Size(ZipArchive* handle) {
    int32_t size = -1;
    CZIPGetSizeBuffer(handle, &size);
    return size;
}

int32_t Add(ZipArchive* handle, const Entry& e) {
    return CZIPDoActionEx(handle, e.name.c_str(), e.data.empty() ? nullptr : e.data.data(),
                          static_cast<int32_t>(e.data.size()), &e.options);
}

struct Entries {
    std::vector<Entry> all;
    std::vector<ExpectedEntry> expected;

    explicit Entries(uint32_t count) {
        all.reserve(count);
        for (uint32_t i = 0; i < count; ++i) all.push_back(EntryAt(i));
        for (const Entry& e : all) {
            expected.push_back(ExpectedEntryFor(e.name, reinterpret_cast<const uint8_t*>(e.data.data()),
                                                e.data.size(), &e.options));
        }
    }

    // The exact length of the archive of the first `count` entries.
    int64_t Length(uint32_t count) const {
        int64_t length = EndRecordsBytes(count);
        for (uint32_t i = 0; i < count; ++i) length += Cost(all[i]);
        return length;
    }
};

std::vector<uint8_t> Retrieve(ZipArchive* handle) {
    std::vector<uint8_t> bytes(static_cast<size_t>(Size(handle)));
    if (CZIPGetBuffer(handle, bytes.data(), static_cast<int32_t>(bytes.size())) != CZIP_OK) bytes.clear();
    return bytes;
}

// The archive must hold exactly the first `count` entries, each as added.
void ExpectArchiveOf(ZipArchive* handle, const Entries& entries, uint32_t count) {
    std::vector<uint8_t> archive = Retrieve(handle);
    ASSERT_FALSE(archive.empty()) << "the archive of " << count << " entries cannot be retrieved";
    ASSERT_EQ(static_cast<int64_t>(archive.size()), entries.Length(count));
    std::vector<ExpectedEntry> expected(entries.expected.begin(), entries.expected.begin() + count);
    EXPECT_EQ(CheckArchiveWithLibzip(archive.data(), archive.size(), expected, true), "");
}

TEST(EntryCountLimit, SizeQueryIsExactAcrossTheZip64SwitchWithExtraFields) {
    const Entries entries(Zip64From + 1);
    Handle handle(CZIPInitialize(0));
    ASSERT_NE(handle, nullptr);
    for (uint32_t i = 0; i + 2 < Zip64From; ++i) ASSERT_EQ(Add(handle.get(), entries.all[i]), CZIP_OK) << i;
    for (uint32_t count = Zip64From - 1; count <= Zip64From + 1; ++count) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        int32_t before = Size(handle.get());
        ASSERT_EQ(Add(handle.get(), entries.all[count - 1]), CZIP_OK);
        // The entry, and the ZIP64 records once when the count reaches 65535.
        EXPECT_EQ(Size(handle.get()) - before, Cost(entries.all[count - 1]) + (count == Zip64From ? 76 : 0));
        EXPECT_EQ(Size(handle.get()), entries.Length(count));
        ExpectArchiveOf(handle.get(), entries, count);
    }
}

// A fixed buffer holding 65534 entries, then the 65535th: refused where the
// buffer would hold the entry with a 22-byte end record but not with the
// ZIP64 records, or lacks a single byte; accepted where the buffer ends
// exactly with the ZIP64 trailer.
TEST(EntryCountLimit, FixedBufferRefusesTheEntryWhoseZip64RecordsWouldNotFit) {
    const Entries entries(Zip64From);
    const int64_t full = entries.Length(Zip64From);
    struct Case {
        const char* label;
        int64_t bufferSize;
        bool accepted;
    } cases[] = {
        {"room for a 22-byte end record only", full - Zip64RecordsBytes, false},
        {"one byte short", full - 1, false},
        {"exactly the archive", full, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Handle handle(CZIPInitialize(static_cast<int32_t>(c.bufferSize)));
        ASSERT_NE(handle, nullptr);
        for (uint32_t i = 0; i + 1 < Zip64From; ++i) ASSERT_EQ(Add(handle.get(), entries.all[i]), CZIP_OK) << i;
        ASSERT_EQ(Size(handle.get()), entries.Length(Zip64From - 1));
        std::vector<uint8_t> before = Retrieve(handle.get());
        int32_t result = Add(handle.get(), entries.all[Zip64From - 1]);
        if (!c.accepted) {
            EXPECT_EQ(result, CZIP_ERROR_ADD);
            EXPECT_EQ(CZIPGetLastError(handle.get()), CZIP_LAST_WRITE);
            EXPECT_EQ(Retrieve(handle.get()), before) << "the refusal changed the archive";
            continue;
        }
        ASSERT_EQ(result, CZIP_OK);
        EXPECT_EQ(Size(handle.get()), c.bufferSize);
        ExpectArchiveOf(handle.get(), entries, Zip64From);
    }
}

}  // namespace
