// Entry addition at the writer level: stored and deflated entries, failures
// that must leave the archive as it was, and the fit arithmetic that keeps
// every archive retrievable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "deflate/deflate_stream.h"
#include "test_support.h"
#include "writer_fixture.h"
#include "zip/zip_writer.h"

namespace {

using namespace testsupport;

// Affects entries added after the call, since each takes its method from the template. Call it on
// a ready writer: OwnedWriter resets and initializes the record in its constructor.
void UseDeflate(ZipWriter* writer) {
    writer->localTemplate.method = MethodDeflate;
    writer->level = 9;
}

struct EntryCase {
    // Becomes the last part of the test's name, so labels must be unique within the table and use
    // only letters, digits and underscores.
    const char* label;
    uint16_t method;
    size_t size;
    Shape shape;
};

class ZipAddEntryRoundTrip : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ZipAddEntryRoundTrip, HeadersAndDataAgree) {
    const EntryCase& c = GetParam();
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    if (c.method == MethodDeflate) UseDeflate(w.get());
    const std::string name = "dir/entry.bin";
    Bytes data = MakeData(c.shape, c.size, c.size + 3);
    ASSERT_EQ(w.Add(name, data), ZipOk);

    // Works out the compressed size from the writer's own offset, to be compared with the header
    // later. The single entry starts at 0 and its name has 13 bytes, so for one stored byte the
    // offset is 44 and 44 - 30 - 13 = 1.
    uint32_t compressed = w->nextHeaderOffset - 30 - static_cast<uint32_t>(name.size());
    if (c.method == MethodStore) {
        EXPECT_EQ(compressed, c.size);
    }
    if (c.method == MethodDeflate && c.size == 0) {
        // An empty deflate stream is one fixed-code block: 3 header bits and a 7-bit end code, 10
        // bits rounded up to 2 bytes.
        EXPECT_EQ(compressed, 2u);  // 03 00
    }
    EXPECT_EQ(w->directorySize, 46u + name.size());

    Archive a = ParseArchive(w.Complete());
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.entries.size(), 1u);
    const Entry& e = a.entries[0];
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.method, c.method);
    EXPECT_EQ(e.versionNeeded, 10);
    EXPECT_EQ(e.versionMadeBy, 10);
    EXPECT_EQ(e.flags, 0);
    // The writer is still alive after Complete, so the times in the archive can be checked against
    // the template they came from.
    EXPECT_EQ(e.time, w->localTemplate.modifiedTime);
    EXPECT_EQ(e.date, w->localTemplate.modifiedDate);
    EXPECT_EQ(e.uncompressedSize, c.size);
    EXPECT_EQ(e.compressedSize, compressed);
    EXPECT_EQ(e.crc, Crc(data));
    if (c.size == 0) {
        EXPECT_EQ(e.crc, 0u);
    }
    bool ok = false;
    EXPECT_EQ(EntryData(e, &ok), data);
    EXPECT_TRUE(ok);
}

// Both methods run on empty input and on sizes next to each other at 2048 and 2049. The random
// case gives deflate data that it cannot shrink.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ZipAddEntryRoundTrip,
    ::testing::Values(EntryCase{"StoredEmpty", MethodStore, 0, Shape::Text},
                      EntryCase{"Stored1", MethodStore, 1, Shape::Text},
                      EntryCase{"Stored2048", MethodStore, 2048, Shape::Incompressible},
                      EntryCase{"Stored2049", MethodStore, 2049, Shape::Incompressible},
                      EntryCase{"Stored10000", MethodStore, 10000, Shape::Text},
                      EntryCase{"DeflatedEmpty", MethodDeflate, 0, Shape::Text},
                      EntryCase{"Deflated2048", MethodDeflate, 2048, Shape::Text},
                      EntryCase{"Deflated2049", MethodDeflate, 2049, Shape::Text},
                      EntryCase{"Deflated20000Random", MethodDeflate, 20000, Shape::Incompressible}),
    [](const ::testing::TestParamInfo<EntryCase>& i) { return std::string(i.param.label); });

TEST(ZipAddEntry, EmptyStoredEntryMovesTheOffsetByHeaderAndName) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    ASSERT_EQ(w.Add("abc", Bytes()), ZipOk);
    // 30 bytes of header plus 3 of name, with nothing behind them for empty data.
    EXPECT_EQ(w->nextHeaderOffset, 33u);
    // An empty name is accepted and adds the bare 30-byte header, 33 + 30 = 63.
    ASSERT_EQ(w.Add("", Bytes()), ZipOk);
    EXPECT_EQ(w->nextHeaderOffset, 63u);
}

TEST(ZipAddEntry, EmptyAndDuplicateNamesAreAllListed) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    UseDeflate(w.get());
    // Repeated and empty names are neither refused nor merged, and the listing keeps the order in
    // which they were added.
    const char* const names[] = {"", "same", "same", "", "other"};
    for (const char* name : names) ASSERT_EQ(w.Add(name, Bytes{'z'}), ZipOk) << name;
    Archive a = ParseArchive(w.Complete());
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.entries.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(a.entries[i].name, names[i]);
}

TEST(ZipAddEntry, InputPositionBeforeTheCallIsIgnored) {
    for (uint16_t method : {MethodStore, MethodDeflate}) {
        OwnedWriter w;
        ASSERT_TRUE(w.ready());
        if (method == MethodDeflate) UseDeflate(w.get());
        Bytes data = MakeData(Shape::Text, 3000);
        // 3000 is the end of the data and 1234 lies inside it. If the position counted, the
        // entries would hold 0 and 1766 bytes instead of 3000.
        for (uint32_t position : {3000u, 1234u}) {
            StreamPtr input = ReadStream(data);
            input->position = position;
            ASSERT_EQ(ZipAddEntry(w.get(), input.get(), "p"), ZipOk);
        }
        Archive a = ParseArchive(w.Complete());
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.entries.size(), 2u);
        for (const Entry& e : a.entries) {
            bool ok = false;
            EXPECT_EQ(EntryData(e, &ok), data) << "method " << method;
            EXPECT_TRUE(ok);
        }
    }
}

TEST(ZipAddEntry, FixedBufferFillingMidEntryChangesNothing) {
    for (uint16_t method : {MethodStore, MethodDeflate}) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        // A positive size makes the buffer fixed, so the large entry cannot be rescued by growth.
        OwnedWriter w(2000);
        ASSERT_TRUE(w.ready());
        if (method == MethodDeflate) UseDeflate(w.get());
        Bytes small = MakeData(Shape::Incompressible, 100, 1);
        ASSERT_EQ(w.Add("a", small), ZipOk);
        // Taken after the first good entry; the failed addition has to leave offset, directory
        // size and count at these values.
        uint32_t offset = w->nextHeaderOffset;
        uint32_t directorySize = w->directorySize;
        // Incompressible data larger than the buffer: the data write runs out
        // of room half way.
        EXPECT_EQ(w.Add("big", MakeData(Shape::Incompressible, 5000, 2)), ZipWriteFailed);
        EXPECT_EQ(w->nextHeaderOffset, offset);
        EXPECT_EQ(w->directorySize, directorySize);
        EXPECT_EQ(w.count(), 1u);
        // Shows that the writer is still usable after the failure. When stored, the two entries
        // take 131 and 231 bytes, the directory 94 and the end record 22, 478 in all and well
        // within 2000.
        Bytes next = MakeData(Shape::Incompressible, 200, 3);
        ASSERT_EQ(w.Add("c", next), ZipOk);
        // Complete returns the bytes up to the position it reached, not up to the stream's size,
        // so remains of the failed entry further back are not part of the result.
        Archive a = ParseArchive(w.Complete());
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.entries.size(), 2u);
        EXPECT_EQ(a.entries[0].name, "a");
        EXPECT_EQ(a.entries[1].name, "c");
        // The new entry starts where the failed one did and overwrites its beginning.
        EXPECT_EQ(a.entries[1].localOffset, offset);
        bool ok = false;
        EXPECT_EQ(EntryData(a.entries[1], &ok), next);
        EXPECT_TRUE(ok);
    }
}

TEST(ZipAddEntry, EntryThatFitsButLeavesNoRoomForItsTrailerIsRefused) {
    // Stored, so sizes are exact: entry 30 + 1 + 10, trailer 46 + 1 + 22.
    const int32_t exact = 30 + 1 + 10 + 46 + 1 + 22;
    // At 109 bytes the entry's own 41 would fit, but not the 69 of its central header and end
    // record. It has to be refused at this point, because accepting it would make the completion
    // fail later.
    for (int32_t capacity : {exact - 1, exact}) {
        OwnedWriter w(capacity);
        ASSERT_TRUE(w.ready());
        int expected = capacity == exact ? ZipOk : ZipWriteFailed;
        EXPECT_EQ(w.Add("n", Bytes(10, 7)), expected) << capacity;
        EXPECT_EQ(w.count(), expected == ZipOk ? 1u : 0u);
        int rc = -1;
        // The completion must succeed in both cases. After the refusal it yields an archive
        // without entries, which is just the 22-byte end record.
        Bytes archive = w.Complete(&rc);
        ASSERT_EQ(rc, ZipOk);
        EXPECT_EQ(archive.size(), expected == ZipOk ? static_cast<size_t>(exact) : 22u);
    }
}

TEST(ZipAddEntry, UnknownMethodFailsAfterHeaderAndName) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    ASSERT_EQ(w.Add("ok", Bytes{1}), ZipOk);
    uint32_t offset = w->nextHeaderOffset;
    // Neither of the two methods the writer handles, set on the template so that the next addition
    // picks it up.
    w->localTemplate.method = 12;
    EXPECT_EQ(w.Add("name", Bytes{1, 2, 3}), ZipBadMethod);
    EXPECT_EQ(w->nextHeaderOffset, offset);
    EXPECT_EQ(w.count(), 1u);
    // The first pass of the local header and the name are in the stream.
    MemStream* out = w.out();
    // The first entry ends at 30 + 2 + 1 = 33, so the size is 33 + 34 = 67: the data was never
    // copied.
    EXPECT_EQ(out->size, offset + 30 + 4);
    // Points into the stream's block, which may move when the stream grows, so all checks through
    // h come before the completion.
    const uint8_t* h = out->data + offset;
    EXPECT_EQ(Le32(h), 0x04034B50u);
    EXPECT_EQ(Le16(h + 8), 12);
    EXPECT_EQ(Le32(h + 14), 0u);  // CRC still 0 in the first pass
    // The uncompressed size is known from the input before any data is read; the CRC is not.
    EXPECT_EQ(Le32(h + 22), 3u);
    EXPECT_EQ(0, memcmp(h + 30, "name", 4));
    // And they do not disturb the archive: the next completion overwrites them.
    w->localTemplate.method = MethodStore;
    // The directory starts at 33 again, giving 33 + 48 + 22 = 103 bytes in all.
    Archive a = ParseArchive(w.Complete());
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.entries.size(), 1u);
}

TEST(ZipAddEntry, NameLengthLimit) {
    // The header's name length field has 16 bits. 65535 is the most it can hold, and 65536 would
    // be stored as 0.
    struct Case {
        size_t length;
        int expected;
    } cases[] = {{65535, ZipOk}, {65536, ZipInvalid}, {100000, ZipInvalid}};
    for (const Case& c : cases) {
        OwnedWriter w;
        ASSERT_TRUE(w.ready());
        ASSERT_EQ(w.Add("first", Bytes{1}), ZipOk);
        // Size and position are noted before the long name is tried, to show below that a refusal
        // writes nothing at all, not even a header.
        uint32_t size = w.out()->size;
        uint32_t position = w.out()->position;
        std::string name(c.length, 'n');
        EXPECT_EQ(w.Add(name, Bytes{2}), c.expected) << c.length;
        if (c.expected == ZipOk) {
            Archive a = ParseArchive(w.Complete());
            ASSERT_TRUE(a.ok) << a.error;
            ASSERT_EQ(a.entries.size(), 2u);
            EXPECT_EQ(a.entries[1].name, name);
            // An accepted entry has moved size, position and count, so the checks below apply to
            // refusals only.
            continue;
        }
        // Refused before anything was written.
        EXPECT_EQ(w.out()->size, size);
        EXPECT_EQ(w.out()->position, position);
        EXPECT_EQ(w.count(), 1u);
    }
}

// ---- ZipArchiveFits --------------------------------------------------------

// A writer over a stream record that is never written through: only its
// flags and capacity matter to the arithmetic.
struct FitCase {
    const char* label;
    uint32_t flags;
    uint32_t capacity;
    uint32_t entries;        // already in the list
    uint32_t directorySize;  // their central records
    // The offset just behind the new entry's data, where the directory would begin.
    uint32_t entryEnd;
    uint32_t nameLength;
    bool fits;
};

class ZipArchiveFitsTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(ZipArchiveFitsTable, Arithmetic) {
    const FitCase& c = GetParam();
    MemStream fake{};
    fake.flags = c.flags;
    fake.capacity = c.capacity;
    ZipWriter writer{};
    writer.out = &fake;
    RecordArray* entries = RecordArrayCreate(sizeof(CentralRecord), nullptr);
    ASSERT_NE(entries, nullptr);
    entries->count = c.entries;  // no storage: the count is all that is read
    writer.entries = entries;
    writer.directorySize = c.directorySize;
    EXPECT_EQ(ZipArchiveFits(&writer, c.entryEnd, c.nameLength), c.fits);
    // Set back before the array is destroyed, as the records it claimed to hold never existed.
    entries->count = 0;
    RecordArrayDestroy(entries);
}

// The same flag sets that MemStreamOpen gives for growable and fixed write streams.
constexpr uint32_t Grow = MemStreamOwnsBuffer | MemStreamGrowable;
constexpr uint32_t Fixed = MemStreamOwnsBuffer;
// The largest archive length that CZIPGetSizeBuffer can report through its int32_t.
constexpr uint32_t Limit = 0x7FFFFFFFu;

// An entry fits when entryEnd + directorySize + 46 + nameLength + end records is at most the
// limit. FixedWithEntries gives 827 + 100 + 46 + 5 + 22 = 1000 and fits; one byte more does not.
// End records take 22 bytes, or 56 + 20 + 22 = 98 once the count including the new entry reaches
// 65535. Most rows come in pairs, one exactly at the limit and one just over. The last row needs
// 46 + 22 = 68 bytes and has 67.
INSTANTIATE_TEST_SUITE_P(
    Limits, ZipArchiveFitsTable,
    ::testing::Values(
        // Growable: the limit is 2^31 - 1 whatever the capacity.
        FitCase{"GrowExact", Grow, 1024, 0, 0, Limit - 46 - 22, 0, true},
        FitCase{"GrowOneOver", Grow, 1024, 0, 0, Limit - 46 - 22 + 1, 0, false},
        FitCase{"GrowNameCounts", Grow, 1024, 0, 0, Limit - 46 - 22 - 9, 9, true},
        FitCase{"GrowNameOneOver", Grow, 1024, 0, 0, Limit - 46 - 22 - 8, 9, false},
        FitCase{"GrowDirectoryCounts", Grow, 1024, 3, 200, Limit - 200 - 46 - 22, 0, true},
        FitCase{"GrowDirectoryOneOver", Grow, 1024, 3, 200, Limit - 200 - 46 - 21, 0, false},
        FitCase{"GrowLongestName", Grow, 1024, 0, 0, Limit - 46 - 65535 - 22, 65535, true},
        FitCase{"GrowLongestNameOver", Grow, 1024, 0, 0, Limit - 46 - 65535 - 21, 65535, false},
        // No wrap-around in 32 bits: huge values never "fit" by overflowing.
        FitCase{"EntryEndMax", Grow, 1024, 0, 0, 0xFFFFFFFFu, 0, false},
        FitCase{"DirectoryMax", Grow, 1024, 0, 0xFFFFFFFFu, 0, 0, false},
        FitCase{"AllMax", Grow, 1024, 0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 65535, false},
        // The entry being added is counted: the 65535th entry takes the
        // ZIP64 form, 98 bytes of end records instead of 22.
        FitCase{"Entry65534Short", Grow, 0, 65533, 0, Limit - 46 - 22, 0, true},
        FitCase{"Entry65535Zip64", Grow, 0, 65534, 0, Limit - 46 - 22, 0, false},
        FitCase{"Entry65535Zip64Exact", Grow, 0, 65534, 0, Limit - 46 - 98, 0, true},
        FitCase{"Entry65536Zip64Over", Grow, 0, 65535, 0, Limit - 46 - 97, 0, false},
        // Fixed: the capacity is the limit.
        FitCase{"FixedExact", Fixed, 1000, 0, 0, 1000 - 46 - 22, 0, true},
        FitCase{"FixedOneOver", Fixed, 1000, 0, 0, 1000 - 46 - 21, 0, false},
        FitCase{"FixedWithEntries", Fixed, 1000, 2, 100, 1000 - 100 - 46 - 5 - 22, 5, true},
        FitCase{"FixedWithEntriesOver", Fixed, 1000, 2, 100, 1000 - 100 - 46 - 5 - 21, 5, false},
        FitCase{"FixedZip64", Fixed, 100000, 65534, 0, 100000 - 46 - 98, 0, true},
        FitCase{"FixedZip64Over", Fixed, 100000, 65534, 0, 100000 - 46 - 97, 0, false},
        FitCase{"FixedTooSmallForAnything", Fixed, 67, 0, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<FitCase>& i) { return std::string(i.param.label); });

}  // namespace
