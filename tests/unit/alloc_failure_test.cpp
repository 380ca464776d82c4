// Failed reallocations of the entry list. The array is made to ask for more
// bytes than any allocator grants (beyond PTRDIFF_MAX, which glibc refuses at
// once), so realloc fails without touching real memory. Sanitizer builds run
// this executable with allocator_may_return_null=1 so the refusal reaches
// the code as NULL instead of aborting the process.
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"
#include "writer_fixture.h"
#include "zip/record_array.h"
#include "zip/zip_writer.h"

namespace {

using namespace testsupport;

// Pretends the array already holds `count` elements of `elementSize` bytes
// (without storage), so its next growth asks for an impossible block.
void PretendHuge(RecordArray* array, uint32_t elementSize) {
    array->elementSize = elementSize;
    array->count = 0xC0000000u;
    array->capacity = 0xC0000000u;
}

TEST(RecordArrayAllocation, FailedGrowthLeavesCountAndCapacity) {
    RecordArray* array = RecordArrayCreate(sizeof(uint32_t), nullptr);
    ASSERT_NE(array, nullptr);
    PretendHuge(array, 0xFFFFFFFFu);
    uint8_t element[4] = {};
    EXPECT_EQ(RecordArrayAppend(array, element), nullptr);
    EXPECT_EQ(array->count, 0xC0000000u);
    EXPECT_EQ(array->capacity, 0xC0000000u);
    EXPECT_EQ(array->storage, nullptr);
    array->count = 0;  // nothing to destroy
    RecordArrayDestroy(array);
}

TEST(RecordArrayAllocation, FailedGrowthKeepsExistingElements) {
    RecordArray* array = RecordArrayCreate(sizeof(uint32_t), nullptr);
    ASSERT_NE(array, nullptr);
    for (uint32_t i = 0; i < 8; ++i) ASSERT_NE(RecordArrayAppend(array, &i), nullptr);
    ASSERT_EQ(array->capacity, 8u);
    uint8_t* storage = array->storage;
    // Around the real block, fake a size so large that realloc must refuse
    // it; the refused realloc has to leave the old block in place.
    uint32_t savedCount = array->count;
    array->capacity = 0xC0000000u;
    array->count = 0xC0000000u;
    array->elementSize = 0xFFFFFFFFu;
    uint32_t v = 99;
    EXPECT_EQ(RecordArrayAppend(array, &v), nullptr);
    EXPECT_EQ(array->storage, storage);  // the old block stays
    array->capacity = 8;
    array->count = savedCount;
    array->elementSize = sizeof(uint32_t);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(*static_cast<uint32_t*>(RecordArrayAt(array, i)), i);
    RecordArrayDestroy(array);
}

TEST(RecordArrayAllocation, WriterAppendReportsNoMemoryAndKeepsDirectorySize) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    RecordArray* entries = w->entries;
    RecordArray saved = *entries;
    PretendHuge(entries, 0xFFFFFFFFu);
    LocalHeader header = w->localTemplate;
    header.nameLength = 4;
    CentralRecord record;
    ZipBuildCentralRecord(header, 0, &record);
    EXPECT_EQ(ZipWriterAppendRecord(w.get(), &record, "name"), ZipNoMemory);
    EXPECT_EQ(w->directorySize, 0u);
    EXPECT_EQ(w->names->count, 0u);  // the name went into the pool and back out
    *entries = saved;
}

// Makes `blocked` (the entry list or the name pool) unable to grow for the
// length of one addition, which must then be refused with the writer left as
// it was: the other array too, since the name goes into the pool first.
void ExpectRefusedAdditionLeavesTheWriter(OwnedWriter& w, RecordArray* blocked) {
    uint32_t offset = w->nextHeaderOffset;
    uint32_t directorySize = w->directorySize;
    uint32_t entryCount = w->entries->count;
    uint32_t poolBytes = w->names->count;
    RecordArray saved = *blocked;
    PretendHuge(blocked, 0xFFFFFFFFu);
    EXPECT_EQ(w.Add("refused", Bytes{4, 5, 6}), ZipNoMemory);
    EXPECT_EQ(blocked->count, 0xC0000000u);
    *blocked = saved;
    EXPECT_EQ(w->entries->count, entryCount);
    EXPECT_EQ(w->names->count, poolBytes);
    EXPECT_EQ(w->nextHeaderOffset, offset);
    EXPECT_EQ(w->directorySize, directorySize);
}

TEST(RecordArrayAllocation, AddEntryLeavesOffsetAndListsWhenEitherCannotGrow) {
    for (bool blockThePool : {false, true}) {
        SCOPED_TRACE(blockThePool ? "name pool" : "entry list");
        OwnedWriter w;
        ASSERT_TRUE(w.ready());
        ASSERT_EQ(w.Add("kept", Bytes{1, 2, 3}), ZipOk);
        ExpectRefusedAdditionLeavesTheWriter(w, blockThePool ? w->names : w->entries);
        Archive a = ParseArchive(w.Complete());
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.entries.size(), 1u);
        EXPECT_EQ(a.entries[0].name, "kept");
    }
}

// An empty name needs no room in the pool: it is accepted even when the
// pool cannot grow.
TEST(RecordArrayAllocation, EmptyNameNeedsNoRoomInTheNamePool) {
    OwnedWriter w;
    ASSERT_TRUE(w.ready());
    ASSERT_EQ(w.Add("kept", Bytes{1, 2, 3}), ZipOk);
    RecordArray saved = *w->names;
    PretendHuge(w->names, 0xFFFFFFFFu);
    EXPECT_EQ(w.Add("", Bytes{7}), ZipOk);
    *w->names = saved;
    Archive a = ParseArchive(w.Complete());
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].name, "kept");
    EXPECT_EQ(a.entries[1].name, "");
}

}  // namespace
