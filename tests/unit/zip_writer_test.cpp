// The archive writer's completion: central directory, end records in both
// forms, the trailer prediction and the entry list's growth.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "writer_fixture.h"
#include "zip/zip_writer.h"

namespace {

using namespace testsupport;

TEST(ZipWriter, DefaultsOfANewWriter) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    EXPECT_EQ(w->nextHeaderOffset, 0u);
    EXPECT_EQ(w->level, 0);
    EXPECT_EQ(w->directorySize, 0u);
    EXPECT_EQ(w->localTemplate.signature, 0x04034B50u);
    EXPECT_EQ(w->localTemplate.versionNeeded, 10);
    EXPECT_EQ(w->localTemplate.method, 0);
    EXPECT_EQ(w->localTemplate.modifiedTime, 0);
    // The MS-DOS date packs years since 1980 from bit 9, the month from bit 5 and the day below:
    // 0x2A21 >> 9 is 21, so 2001, and both lower fields are 1.
    EXPECT_EQ(w->localTemplate.modifiedDate, 0x2A21);  // 1 January 2001
    EXPECT_EQ(w.count(), 0u);
}

TEST(ZipWriter, EmptyArchiveIsExactlyTheEndRecord) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    // The prediction must hold before anything is completed; with no entries there is no
    // directory, so it is the bare end record.
    EXPECT_EQ(ZipTrailerSize(w.get()), 22u);
    int rc = -1;
    Bytes archive = w.Complete(&rc);
    ASSERT_EQ(rc, ZipOk);
    // Entry counts, directory size, directory offset and comment length are all 0 here, so only
    // the signature differs from zero.
    Bytes expected(22, 0);
    expected[0] = 0x50;
    expected[1] = 0x4B;
    expected[2] = 0x05;
    expected[3] = 0x06;
    EXPECT_EQ(archive, expected);
    EXPECT_EQ(w->nextHeaderOffset, 0u);
}

// The end record counts entries in 16 bits, and 65535 (0xFFFF) is the marker that sends a reader
// to the ZIP64 record. So 65534 is the last count in the short form. The long form takes 56 bytes
// of ZIP64 record, 20 of locator and 22 of end record, 98 in all.
TEST(ZipWriter, EndRecordsSizeSwitchesFormAt65535) {
    struct Case {
        uint32_t entries;
        uint32_t size;
    } cases[] = {{0, 22}, {1, 22}, {65534, 22}, {65535, 98}, {65536, 98}, {0xFFFFFFFFu, 98}};
    for (const Case& c : cases) EXPECT_EQ(ZipEndRecordsSize(c.entries), c.size) << c.entries;
}

// Fills the entry list by hand: `count` records whose names cycle through a
// few lengths (the empty one included), all pointing at offset `offset`.
void FillEntries(ZipWriter* writer, uint32_t count, uint32_t offset, uint32_t* nameBytes) {
    // The lengths are 0, 1 and 12, so every three records add 13 name bytes; four records also add
    // 13, as the fourth name is empty again.
    static const char* const names[] = {"", "a", "dir/file.txt"};
    *nameBytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        LocalHeader header = writer->localTemplate;
        const char* name = names[i % 3];
        header.nameLength = static_cast<uint16_t>(strlen(name));
        // The index stands in for a checksum, so a reader of the directory can tell the records
        // apart and check their order.
        header.crc32 = i;
        CentralRecord record;
        ZipBuildCentralRecord(header, offset, &record);
        // A failed ASSERT returns from this helper only, not from the test that called it. Callers
        // therefore check HasFatalFailure() before they use nameBytes.
        ASSERT_EQ(ZipWriterAppendRecord(writer, &record, name), ZipOk);
        *nameBytes += header.nameLength;
    }
}

// The expected form is stated for each case instead of being computed from the count, so the test
// does not depend on the rule it checks.
struct ManyCase {
    uint32_t entries;
    bool zip64;
};

class ZipWriterManyEntries : public ::testing::TestWithParam<ManyCase> {};

TEST_P(ZipWriterManyEntries, TrailerFormAndSize) {
    const ManyCase& c = GetParam();
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    // Some filler in front, so offsets in the records are not all zero.
    const uint32_t start = 100;
    Bytes filler(start, 0xEE);
    // The bytes must really be in the stream: a nextHeaderOffset beyond the written data makes the
    // completion return ZipInvalid.
    ASSERT_EQ(MemStreamWrite(w.out(), filler.data(), 1, start), start);
    w->nextHeaderOffset = start;
    uint32_t nameBytes = 0;
    FillEntries(w.get(), c.entries, 7, &nameBytes);
    ASSERT_FALSE(HasFatalFailure());

    // Each record has 46 fixed bytes plus its name. For 65536 entries that is 3014656 + 21845 * 13
    // = 3298641 bytes, well within 32 bits.
    const uint32_t directorySize = 46 * c.entries + nameBytes;
    const uint32_t endRecords = c.zip64 ? 98 : 22;
    EXPECT_EQ(w->directorySize, directorySize);
    EXPECT_EQ(ZipTrailerSize(w.get()), directorySize + endRecords);

    ASSERT_EQ(ZipWriteCentralDirectory(w.get()), ZipOk);
    MemStream* out = w.out();
    EXPECT_EQ(out->position, start + directorySize + endRecords);
    // Completing moves the stream position to the end of the trailer but leaves the offset for the
    // next entry at the start of the directory.
    EXPECT_EQ(w->nextHeaderOffset, start);

    // With an empty comment the end record is the last 22 bytes written, so it can be found by
    // counting back from the position.
    const uint8_t* end = out->data + out->position - 22;
    ASSERT_EQ(Le32(end), 0x06054B50u);
    EXPECT_EQ(Le16(end + 20), 0);  // comment length stays 0 in both forms
    if (!c.zip64) {
        EXPECT_EQ(Le16(end + 4), 0);
        EXPECT_EQ(Le16(end + 6), 0);
        EXPECT_EQ(Le16(end + 8), c.entries);
        EXPECT_EQ(Le16(end + 10), c.entries);
        EXPECT_EQ(Le32(end + 12), directorySize);
        EXPECT_EQ(Le32(end + 16), start);
        // No ZIP64 record in front: the directory's last name ends there.
        EXPECT_NE(Le32(end - 20), 0x07064B50u);
        return;
    }
    // In the ZIP64 form every count, size, offset and disk field is saturated, even where the real
    // value would fit, as the directory size and offset do here.
    const uint8_t expectedEnd[22] = {0x50, 0x4B, 0x05, 0x06, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(0, memcmp(end, expectedEnd, 22));

    const uint32_t recordOffset = start + directorySize;
    uint8_t expected64[56 + 20] = {};
    uint8_t* r = expected64;
    // The size field holds 44 because it leaves out the signature and itself: 56 - 4 - 8. The two
    // 10s are the version made by and the version needed; the disk numbers behind them stay 0.
    const uint8_t head[] = {0x50, 0x4B, 0x06, 0x06, 44, 0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0};
    memcpy(r, head, sizeof head);
    // Writes four little-endian 64-bit fields: entries on this disk, entries in total, directory
    // size and directory offset. The casts to 64 bits are needed because shifting a 32-bit value
    // by 32 or more is undefined.
    for (int k = 0; k < 8; ++k) {
        r[24 + k] = static_cast<uint8_t>(static_cast<uint64_t>(c.entries) >> (8 * k));
        r[32 + k] = r[24 + k];
        r[40 + k] = static_cast<uint8_t>(static_cast<uint64_t>(directorySize) >> (8 * k));
        r[48 + k] = static_cast<uint8_t>(static_cast<uint64_t>(start) >> (8 * k));
    }
    uint8_t* l = expected64 + 56;
    const uint8_t locHead[] = {0x50, 0x4B, 0x06, 0x07, 0, 0, 0, 0};
    memcpy(l, locHead, sizeof locHead);
    // The locator holds the offset of the ZIP64 record, which starts right behind the directory,
    // not the offset of the directory itself.
    for (int k = 0; k < 8; ++k) l[8 + k] = static_cast<uint8_t>(static_cast<uint64_t>(recordOffset) >> (8 * k));
    // The total number of disks, which is 1 for an archive in one piece.
    l[16] = 1;
    EXPECT_EQ(Bytes(out->data + recordOffset, out->data + recordOffset + 76),
              Bytes(expected64, expected64 + 76));
}

INSTANTIATE_TEST_SUITE_P(EntryCounts, ZipWriterManyEntries,
                         ::testing::Values(ManyCase{1, false}, ManyCase{65534, false},
                                           ManyCase{65535, true}, ManyCase{65536, true}),
                         [](const ::testing::TestParamInfo<ManyCase>& i) {
                             // Names each case by its entry count. A test name may hold only
                             // letters, digits and underscores, which plain digits satisfy.
                             return std::to_string(i.param.entries);
                         });

TEST(ZipWriter, DirectoryListsHandFilledRecordsInOrder) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    uint32_t nameBytes = 0;
    FillEntries(w.get(), 4, 0, &nameBytes);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ZipWriteCentralDirectory(w.get()), ZipOk);
    const char* const names[] = {"", "a", "dir/file.txt", ""};
    const uint8_t* c = w.out()->data;
    for (uint32_t i = 0; i < 4; ++i) {
        // Fatal on purpose: if a record is not where the previous lengths put it, the fields and
        // the step to the next record would be read from the wrong bytes.
        ASSERT_EQ(Le32(c), 0x02014B50u);
        EXPECT_EQ(Le32(c + 16), i);  // the crc we planted
        uint16_t n = Le16(c + 28);
        ASSERT_EQ(n, strlen(names[i]));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + 46), n), names[i]);
        // The step counts only the fixed part and the name, so it relies on records without an
        // extra field or a comment.
        c += 46 + n;
    }
}

// A completion starts at nextHeaderOffset and does not move it, so the second one writes over the
// first. Were the directory appended instead, the position would grow and the two results would
// differ.
TEST(ZipWriter, TwoCompletionsWriteTheSameBytes) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    ASSERT_EQ(w.Add("one", MakeData(Shape::Text, 500)), ZipOk);
    ASSERT_EQ(w.Add("", Bytes()), ZipOk);
    Bytes first = w.Complete();
    uint32_t position = w.out()->position;
    Bytes second = w.Complete();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(w.out()->position, position);
    Archive a = ParseArchive(second);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.entries.size(), 2u);
}

TEST(ZipWriter, EmptyNameAddsExactly46TrailerBytes) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    ASSERT_EQ(w.Add("x", Bytes{1, 2}), ZipOk);
    // One record named "x" gives 46 + 1 + 22 = 69 bytes; the unnamed entry must bring that to 115.
    uint32_t before = ZipTrailerSize(w.get());
    uint32_t offset = w->nextHeaderOffset;
    ASSERT_EQ(w.Add("", Bytes{3}), ZipOk);
    EXPECT_EQ(ZipTrailerSize(w.get()), before + 46);
    EXPECT_EQ(Le16(w.out()->data + offset + 26), 0);  // local name length
    const CentralRecord* record = static_cast<const CentralRecord*>(RecordArrayAt(w->entries, 1));
    EXPECT_EQ(CentralRecordNameLength(record), 0);
    // Names lie end to end without terminators: "x" takes one byte, so the empty name starts at 1
    // and the pool's count stays 1.
    EXPECT_EQ(record->nameOffset, 1u);  // right behind "x"
    EXPECT_EQ(w->names->count, 1u);
}

// The sizes probe each place where the directory can run out of room. With 40 bytes of filler, one
// record and its one-byte name, the archive needs 40 + 46 + 1 + 22 = 109 bytes, so 109 succeeds
// and 108 fails.
TEST(ZipWriter, FixedStreamWithoutRoomForTheDirectory) {
    struct Case {
        int32_t capacity;
        uint32_t filler;   // bytes of "entries" in front of the directory
        uint32_t records;  // hand-filled records, names of length 1
        int expected;
    } cases[] = {
        {21, 0, 0, ZipWriteFailed},       // the empty end record needs 22
        {22, 0, 0, ZipOk},
        {40 + 46 + 1 + 21, 40, 1, ZipWriteFailed},  // the end record's last byte missing
        {40 + 46 + 1 + 22, 40, 1, ZipOk},
        {40 + 30, 40, 1, ZipWriteFailed},  // not even the central header fits
        {40 + 46, 40, 1, ZipWriteFailed},  // header fits, name does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " records " << c.records);
        OwnedWriter w(c.capacity);
        ASSERT_TRUE(w.ready());
        Bytes filler(c.filler, 0xAB);
        ASSERT_EQ(MemStreamWrite(w.out(), filler.data(), 1, c.filler), c.filler);
        w->nextHeaderOffset = c.filler;
        for (uint32_t i = 0; i < c.records; ++i) {
            LocalHeader header = w->localTemplate;
            // The length is set by hand and must agree with the name "n" given to the append
            // below.
            header.nameLength = 1;
            CentralRecord record;
            ZipBuildCentralRecord(header, 0, &record);
            ASSERT_EQ(ZipWriterAppendRecord(w.get(), &record, "n"), ZipOk);
        }
        EXPECT_EQ(ZipWriteCentralDirectory(w.get()), c.expected);
        // Offset and entry count must be the same after a failed completion as after a successful
        // one.
        EXPECT_EQ(w->nextHeaderOffset, c.filler);
        EXPECT_EQ(w.count(), c.records);
        // The entries in front are never touched by a completion.
        EXPECT_EQ(StreamBytes(w.out(), 0, c.filler), filler);
    }
}

TEST(ZipWriter, OffsetPastTheWrittenDataIsInvalid) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    w->nextHeaderOffset = 1;  // nothing written yet: size is 0
    EXPECT_EQ(ZipWriteCentralDirectory(w.get()), ZipInvalid);
    // The same check guards adding, and the refused entry must not be left in the list.
    EXPECT_EQ(w.Add("a", Bytes{1}), ZipInvalid);
    EXPECT_EQ(w.count(), 0u);
}

TEST(ZipWriter, NextEntryOverwritesTheDirectoryAndTheNextCompletionListsAll) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    ASSERT_EQ(w.Add("first", MakeData(Shape::Text, 300)), ZipOk);
    // Where the directory will start is also where the second entry's local header must go.
    uint32_t directoryAt = w->nextHeaderOffset;
    ASSERT_FALSE(w.Complete().empty());
    ASSERT_EQ(Le32(w.out()->data + directoryAt), 0x02014B50u);
    ASSERT_EQ(w.Add("second", MakeData(Shape::Runs, 300)), ZipOk);
    // The old directory's first byte now holds the new local header.
    EXPECT_EQ(Le32(w.out()->data + directoryAt), 0x04034B50u);
    Bytes archive = w.Complete();
    Archive a = ParseArchive(archive);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[1].localOffset, directoryAt);
    EXPECT_EQ(a.entries[1].name, "second");
    EXPECT_EQ(a.directoryOffset, w->nextHeaderOffset);
}

// ---- RecordArray -----------------------------------------------------------

struct ArrayDeleter {
    void operator()(RecordArray* a) const { RecordArrayDestroy(a); }
};
using ArrayPtr = std::unique_ptr<RecordArray, ArrayDeleter>;

// The new capacity is the old one plus a quarter, rounded down, plus 8: 0 gives 8, 8 gives 8 + 2 +
// 8 = 18, 18 gives 18 + 4 + 8 = 30. The 201 appends exactly fill the last step, 155 + 38 + 8.
TEST(RecordArray, GrowsByAQuarterPlusEight) {
    ArrayPtr array(RecordArrayCreate(sizeof(uint32_t), nullptr));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->capacity, 0u);
    EXPECT_EQ(array->storage, nullptr);
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 201; ++i) {
        uint32_t* slot = static_cast<uint32_t*>(RecordArrayAppend(array.get(), &i));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(*slot, i);
        if (capacities.empty() || capacities.back() != array->capacity) {
            capacities.push_back(array->capacity);
        }
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 18, 30, 45, 64, 88, 118, 155, 201}));
    EXPECT_EQ(array->count, 201u);
    // Read again after the last growth, to show that earlier elements keep their values and
    // places.
    for (uint32_t i = 0; i < 201; ++i) {
        EXPECT_EQ(*static_cast<uint32_t*>(RecordArrayAt(array.get(), i)), i);
    }
}

// The ninth append is the first that does not fit in 8. Growth counts elements, so the larger
// record type follows the same steps.
TEST(RecordArray, NineAppendsLeaveCapacity18) {
    ArrayPtr array(RecordArrayCreate(sizeof(CentralRecord), nullptr));
    ASSERT_NE(array, nullptr);
    CentralRecord record{};
    for (int i = 0; i < 9; ++i) ASSERT_NE(RecordArrayAppend(array.get(), &record), nullptr);
    EXPECT_EQ(array->capacity, 18u);
    EXPECT_EQ(array->count, 9u);
}

TEST(RecordArray, AppendManyCopiesARunOfElements) {
    ArrayPtr array(RecordArrayCreate(1, nullptr));
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(RecordArrayAppendMany(array.get(), "", 0));  // before any storage exists
    EXPECT_EQ(array->count, 0u);
    EXPECT_TRUE(RecordArrayAppendMany(array.get(), "abc", 3));
    EXPECT_TRUE(RecordArrayAppendMany(array.get(), "defghijklmnop", 13));
    ASSERT_EQ(array->count, 16u);
    EXPECT_EQ(memcmp(RecordArrayAt(array.get(), 0), "abcdefghijklmnop", 16), 0);
    // A run that would pass 2^32 - 1 elements is refused whole.
    uint32_t count = array->count;
    // The count is forged without storage behind it, so the refusal must come before any copying.
    // 0xFFFFFFF0 + 17 would wrap to 1 in 32 bits and look like a small request; 15 more elements
    // would be the limit.
    array->count = 0xFFFFFFF0u;
    EXPECT_FALSE(RecordArrayAppendMany(array.get(), "0123456789abcdefg", 17));
    EXPECT_EQ(array->count, 0xFFFFFFF0u);
    // Restores the true 16, so that the truncations below start from elements that exist.
    array->count = count;
    RecordArrayTruncate(array.get(), 3);
    EXPECT_EQ(array->count, 3u);
    RecordArrayTruncate(array.get(), 10);  // never lengthens
    EXPECT_EQ(array->count, 3u);
}

// The callback receives only the element, so the tally lives outside the test and has to be reset
// before each check.
int destroyed = 0;
void CountDestroyed(void*) { ++destroyed; }

TEST(RecordArray, DestroyCallsTheDestructorOncePerElement) {
    destroyed = 0;
    // Held as a plain pointer because the array must be destroyed within the test, before the
    // tally is read.
    RecordArray* array = RecordArrayCreate(8, CountDestroyed);
    ASSERT_NE(array, nullptr);
    uint64_t v = 0;
    // Twenty appends grow the storage past 8 and 18. A total of exactly 20 therefore also shows
    // that growing does not run the destructor on moved elements.
    for (int i = 0; i < 20; ++i) ASSERT_NE(RecordArrayAppend(array, &v), nullptr);
    RecordArrayDestroy(array);
    EXPECT_EQ(destroyed, 20);
    destroyed = 0;
    RecordArrayDestroy(RecordArrayCreate(8, CountDestroyed));  // never appended to
    EXPECT_EQ(destroyed, 0);
    RecordArrayDestroy(nullptr);
}

}  // namespace
