// Failure paths that neither the ordinary tests nor the allocation-failure
// harness reach: a fixed buffer that runs out at each step of an addition,
// short writes of the ZIP64 end records, an input size the format cannot
// hold, short stored input, and a compressor used after its end.
#include <gtest/gtest.h>

#include <string>

#include "deflate/deflate_stream.h"
#include "test_support.h"
#include "writer_fixture.h"
#include "zip/zip_writer.h"

namespace {

using testsupport::Bytes;
using testsupport::HandlePtr;
using testsupport::OpenStream;
using testsupport::OwnedWriter;
using testsupport::StreamPtr;

const std::string EntryName = "abcdefghij";

Bytes EntryData() { return Bytes(100, 'x'); }

// Length of the archive holding only the test entry, from a growable handle.
int32_t OneEntryArchiveLength() {
    HandlePtr handle(CZIPInitialize(0));
    Bytes data = EntryData();
    EXPECT_EQ(CZIPDoAction(handle.get(), EntryName.c_str(), data.data(), static_cast<int32_t>(data.size())),
              CZIP_OK);
    int32_t size = 0;
    CZIPGetSizeBuffer(handle.get(), &size);
    return size;
}

Bytes EmptyArchive() {
    Bytes end(22, 0);
    end[0] = 0x50;
    end[1] = 0x4B;
    end[2] = 0x05;
    end[3] = 0x06;
    return end;
}

struct FullCase {
    const char* what;
    int32_t shortBy;  // bytes missing from the capacity the archive needs; 0 fits
    int32_t absolute;  // or a fixed capacity, when not 0
};

class FixedBufferRunsOut : public ::testing::TestWithParam<FullCase> {};

// Whatever step runs out of room, the addition is refused with 8 and last
// error 7, nothing of the entry counts, and the empty archive is still
// retrieved from the same buffer.
TEST_P(FixedBufferRunsOut, RefusesAndKeepsTheArchive) {
    const FullCase& c = GetParam();
    int32_t capacity = c.absolute != 0 ? c.absolute : OneEntryArchiveLength() - c.shortBy;
    HandlePtr handle(CZIPInitialize(capacity));
    ASSERT_NE(handle, nullptr);
    Bytes data = EntryData();
    int32_t result = CZIPDoAction(handle.get(), EntryName.c_str(), data.data(), static_cast<int32_t>(data.size()));
    int32_t size = 0;
    CZIPGetSizeBuffer(handle.get(), &size);
    if (c.absolute == 0 && c.shortBy == 0) {
        EXPECT_EQ(result, CZIP_OK);
        EXPECT_EQ(size, capacity);
        return;
    }
    EXPECT_EQ(result, CZIP_ERROR_ADD);
    EXPECT_EQ(CZIPGetLastError(handle.get()), CZIP_LAST_WRITE);
    EXPECT_EQ(size, 22);
    Bytes out(64, 0xEE);
    ASSERT_EQ(CZIPGetBuffer(handle.get(), out.data(), static_cast<int32_t>(out.size())), CZIP_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 22), EmptyArchive());
    EXPECT_EQ(out[22], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, FixedBufferRunsOut,
    ::testing::Values(FullCase{"LocalHeader", 0, 29},            // 30-byte header does not fit
                      FullCase{"Name", 0, 35},                   // header fits, the 10-byte name not
                      FullCase{"Data", 0, 42},                   // name fits, the deflated data not
                      FullCase{"Trailer", 1, 0},                 // entry fits, its directory not
                      FullCase{"ExactFit", 0, 0}),
    [](const ::testing::TestParamInfo<FullCase>& info) { return std::string(info.param.what); });

struct EndRecordsCase {
    uint32_t capacity;
    uint32_t entryCount;
    int result;
};

class EndRecordsShortWrite : public ::testing::TestWithParam<EndRecordsCase> {};

// The end records stop at the first short write with 7: the ZIP64 end
// record, its locator or the end record; what fitted stays in the stream.
TEST_P(EndRecordsShortWrite, StopsAtTheFirstShortRecord) {
    const EndRecordsCase& c = GetParam();
    OwnedWriter writer(static_cast<int32_t>(c.capacity));
    ASSERT_TRUE(writer.ready());
    EXPECT_EQ(ZipWriteEndRecords(writer.get(), c.entryCount, 0, 0), c.result);
    uint32_t needed = ZipEndRecordsSize(c.entryCount);
    EXPECT_EQ(writer.out()->size, needed < c.capacity ? needed : c.capacity);
}

INSTANTIATE_TEST_SUITE_P(Capacities, EndRecordsShortWrite,
                         ::testing::Values(EndRecordsCase{10, 65535, ZipWriteFailed},  // in the ZIP64 record
                                           EndRecordsCase{60, 65535, ZipWriteFailed},  // in the locator
                                           EndRecordsCase{86, 65535, ZipWriteFailed},  // in the end record
                                           EndRecordsCase{98, 65535, ZipOk},
                                           EndRecordsCase{21, 65534, ZipWriteFailed},
                                           EndRecordsCase{22, 65534, ZipOk}));

// A read stream claiming 2^32 - 1 bytes: the local header could not tell it
// from a ZIP64 marker, so the entry is refused before anything is written.
TEST(EntryFaultPaths, RefusesAnInputOfAllOnesSize) {
    OwnedWriter writer;
    ASSERT_TRUE(writer.ready());
    uint8_t byte = 0;
    StreamPtr input = OpenStream(&byte, 1, "r");
    input->size = 0xFFFFFFFFu;
    input->capacity = 0xFFFFFFFFu;
    EXPECT_EQ(ZipAddEntry(writer.get(), input.get(), "huge"), ZipInvalid);
    EXPECT_EQ(writer.out()->size, 0u);
    EXPECT_EQ(writer.count(), 0u);
    EXPECT_EQ(writer->nextHeaderOffset, 0u);
}

// Stored data that runs short fails with 6 and leaves the results alone.
TEST(EntryFaultPaths, StoredInputShorterThanItsCount) {
    StreamPtr output = OpenStream(nullptr, 0, "w");
    Bytes data(3000, 'q');
    StreamPtr input = testsupport::ReadStream(data);
    uint32_t compressedSize = 77;
    uint32_t crc = 88;
    EXPECT_EQ(ZipStoreData(output.get(), input.get(), 5000, &compressedSize, &crc), ZipShortInput);
    EXPECT_EQ(compressedSize, 77u);
    EXPECT_EQ(crc, 88u);
}

// After its end a compressor takes no more input: the write reports that it
// consumed nothing, and closing it is still safe.
TEST(DeflateFaultPaths, WriteAfterFinishConsumesNothing) {
    StreamPtr output = OpenStream(nullptr, 0, "w");
    DeflateStream* stream = DeflateStreamOpen(output.get(), 9);
    ASSERT_NE(stream, nullptr);
    uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(DeflateStreamWrite(stream, bytes, sizeof bytes), 10);
    EXPECT_EQ(DeflateStreamFinish(stream), 0);
    uint32_t finished = output->position;
    EXPECT_EQ(DeflateStreamWrite(stream, bytes, sizeof bytes), 0);
    EXPECT_NE(stream->lastResult, Z_OK);
    DeflateStreamClose(stream);
    EXPECT_EQ(output->position, finished);
}

}  // namespace
