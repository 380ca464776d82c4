/*
 * Exercises the memory stream through its open, write, read and close calls and checks the
 * record's capacity, size, position, flags and data fields directly. Streams come from Open, whose
 * owning pointer closes them at the end of the test; the last test closes one by hand instead.
 * Write-mode streams are opened over a null buffer and bring their own block, while read-mode
 * streams borrow a buffer that must outlive them. Reads and writes share the one position field,
 * so tests set it directly to overwrite or to read back.
 */
#include "memstream/mem_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::StreamPtr;

StreamPtr Open(const void* buffer, int32_t size, const char* mode) {
    return testsupport::OpenStream(buffer, size, mode);
}

// Byte i is seed + 7 * i modulo 256: 1, 8, 15 and so on for seed 1. As 7 is odd, the pattern
// repeats only after 256 bytes, so data landing at a slightly wrong offset fails a comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

struct OpenCase {
    const char* mode;
    int32_t size;
    uint32_t capacity;
    uint32_t flags;
};

class MemStreamOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(MemStreamOpenTest, SetsCapacityAndFlags) {
    const OpenCase& c = GetParam();
    StreamPtr s = Open(nullptr, c.size, c.mode);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->capacity, c.capacity);
    EXPECT_EQ(s->flags, c.flags);
    EXPECT_EQ(s->size, 0u);
    EXPECT_EQ(s->position, 0u);
    EXPECT_NE(s->data, nullptr);
}

// The sign of the size picks the kind of buffer: 0 gives a growable one of 1024 bytes, -100 a
// growable one of 100, and 100 a fixed one of 100. "wxyz" shows that characters after the 'w' are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    WriteModes, MemStreamOpenTest,
    ::testing::Values(OpenCase{"wb", 0, 1024, MemStreamOwnsBuffer | MemStreamGrowable},
                      OpenCase{"w", -100, 100, MemStreamOwnsBuffer | MemStreamGrowable},
                      OpenCase{"w", 100, 100, MemStreamOwnsBuffer},
                      OpenCase{"wxyz", 1, 1, MemStreamOwnsBuffer}));

TEST(MemStream, RefusedOpens) {
    uint8_t buffer[4] = {};
    // A negative size means growable only in write mode; a read-mode stream needs a real length.
    EXPECT_EQ(Open(buffer, -1, "r"), nullptr);
    EXPECT_EQ(Open(buffer, 4, ""), nullptr);
    EXPECT_EQ(Open(buffer, 4, "a"), nullptr);
    EXPECT_EQ(Open(buffer, 4, "+w"), nullptr);
    EXPECT_EQ(Open(buffer, 4, nullptr), nullptr);
}

TEST(MemStream, MostNegativeSizeDoesNotOverflow) {
    // The magnitude of INT32_MIN is computed unsigned and kept within the
    // growth limit; on a host that cannot allocate it the open fails cleanly.
    StreamPtr s = Open(nullptr, INT32_MIN, "w");
    if (s != nullptr) {
        EXPECT_EQ(s->capacity, MemStreamGrowLimit);
        EXPECT_EQ(s->flags, MemStreamOwnsBuffer | MemStreamGrowable);
    }
}

TEST(MemStream, GrowthDoublesOrJumpsToTheNeededEnd) {
    StreamPtr s = Open(nullptr, -100, "w");
    ASSERT_NE(s, nullptr);
    auto data = Bytes(700);
    EXPECT_EQ(MemStreamWrite(s.get(), data.data(), 1, 30), 30u);
    // The end needed is 30 + 150 = 180; doubling 100 to 200 covers it.
    EXPECT_EQ(MemStreamWrite(s.get(), data.data() + 30, 1, 150), 150u);
    EXPECT_EQ(s->capacity, 200u);
    EXPECT_EQ(s->size, 180u);
    EXPECT_EQ(s->position, 180u);
    // Here 180 + 500 = 680 is beyond the doubled 400, so the capacity becomes exactly 680.
    EXPECT_EQ(MemStreamWrite(s.get(), data.data() + 180, 1, 500), 500u);
    EXPECT_EQ(s->capacity, 680u);
    // Comparing from byte 0 also proves that earlier contents survived both growth steps.
    EXPECT_EQ(0, memcmp(s->data, data.data(), 680));
}

TEST(MemStream, FixedCapacityStoresWhatFits) {
    StreamPtr s = Open(nullptr, 100, "w");
    ASSERT_NE(s, nullptr);
    const uint8_t* block = s->data;  // a fixed buffer is never reallocated
    auto data = Bytes(150);
    EXPECT_EQ(MemStreamWrite(s.get(), data.data(), 1, 150), 100u);
    EXPECT_EQ(s->size, 100u);
    EXPECT_EQ(s->position, 100u);
    EXPECT_EQ(s->capacity, 100u);
    EXPECT_EQ(MemStreamWrite(s.get(), data.data(), 1, 1), 0u);
    EXPECT_EQ(MemStreamWrite(s.get(), data.data(), 46, 1), 0u);
    EXPECT_EQ(0, memcmp(s->data, data.data(), 100));
    EXPECT_EQ(s->data, block);
}

TEST(MemStream, ReadModeIgnoresWhatFollowsTheFirstCharacter) {
    auto data = Bytes(6);
    for (const char* mode : {"r", "rb", "r+", "rw"}) {
        StreamPtr s = Open(data.data(), 6, mode);
        ASSERT_NE(s, nullptr) << mode;
        EXPECT_EQ(s->flags, MemStreamReadOnly) << mode;
        EXPECT_EQ(MemStreamWrite(s.get(), data.data(), 1, 1), 0u) << mode;
    }
}

TEST(MemStream, PartialRecordCountsNoWholeItem) {
    StreamPtr s = Open(nullptr, 66, "w");
    ASSERT_NE(s, nullptr);
    auto data = Bytes(46);
    ASSERT_EQ(MemStreamWrite(s.get(), data.data(), 1, 46), 46u);
    // Only 66 - 46 = 20 bytes are left. They are filled, but the result counts whole 46-byte items
    // and is 0, so a result of 0 does not mean that the stream is unchanged.
    EXPECT_EQ(MemStreamWrite(s.get(), data.data(), 46, 1), 0u);
    EXPECT_EQ(s->position, 66u);
    EXPECT_EQ(s->size, 66u);
}

TEST(MemStream, OverwriteInPlaceKeepsSize) {
    StreamPtr s = Open(nullptr, 0, "w");
    ASSERT_NE(s, nullptr);
    auto data = Bytes(10);
    ASSERT_EQ(MemStreamWrite(s.get(), data.data(), 1, 10), 10u);
    // Overwrites bytes 2 to 4; byte 5 must keep its old value.
    s->position = 2;
    const uint8_t patch[3] = {0xAA, 0xBB, 0xCC};
    ASSERT_EQ(MemStreamWrite(s.get(), patch, 1, 3), 3u);
    EXPECT_EQ(s->size, 10u);
    EXPECT_EQ(s->position, 5u);
    EXPECT_EQ(s->data[2], 0xAA);
    EXPECT_EQ(s->data[5], data[5]);
    // Three bytes from 8 end at 11, one past the old size of 10, so the size grows by just that
    // one byte.
    s->position = 8;
    ASSERT_EQ(MemStreamWrite(s.get(), patch, 1, 3), 3u);
    EXPECT_EQ(s->size, 11u);
}

TEST(MemStream, ReadModeReadsAndRefusesWrites) {
    auto data = Bytes(10);
    StreamPtr s = Open(data.data(), 10, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, MemStreamReadOnly);
    EXPECT_EQ(s->capacity, 10u);
    EXPECT_EQ(s->size, 10u);
    uint8_t out[4];
    EXPECT_EQ(MemStreamRead(s.get(), out, 4), 4u);
    EXPECT_EQ(MemStreamRead(s.get(), out, 4), 4u);
    EXPECT_EQ(MemStreamRead(s.get(), out, 4), 2u);
    EXPECT_EQ(0, memcmp(out, data.data() + 8, 2));
    EXPECT_EQ(MemStreamRead(s.get(), out, 4), 0u);
    // Rewinding rules out the end of the buffer as the reason for the refused write.
    s->position = 0;
    EXPECT_EQ(MemStreamWrite(s.get(), out, 1, 1), 0u);
    EXPECT_EQ(data, Bytes(10));
}

TEST(MemStream, EmptyReadModeOverNullBuffer) {
    StreamPtr s = Open(nullptr, 0, "r");
    ASSERT_NE(s, nullptr);
    uint8_t out[1];
    EXPECT_EQ(MemStreamRead(s.get(), out, 1), 0u);
}

TEST(MemStream, WriteModeCanBeReadBack) {
    StreamPtr s = Open(nullptr, 0, "wb");
    ASSERT_NE(s, nullptr);
    const uint8_t three[3] = {1, 2, 3};
    ASSERT_EQ(MemStreamWrite(s.get(), three, 1, 3), 3u);
    // The write left the position at 3, where a read would find nothing.
    s->position = 0;
    uint8_t out[10] = {};
    EXPECT_EQ(MemStreamRead(s.get(), out, 10), 3u);
    EXPECT_EQ(0, memcmp(out, three, 3));
}

TEST(MemStream, ClosingReadModeLeavesTheLentBuffer) {
    auto data = Bytes(8);
    MemStreamClose(MemStreamOpen(data.data(), 8, "r"));
    EXPECT_EQ(data, Bytes(8));  // and ASan sees no free of it
}

}  // namespace
