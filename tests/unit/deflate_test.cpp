// The deflate entry encoder: the stream's buffering contract, its failures
// and round trips through zlib's raw inflate.
#include <gtest/gtest.h>

#include <string>

#include "deflate/deflate_stream.h"
#include "test_support.h"

namespace {

using namespace testsupport;

// Lets a unique_ptr close the encoder when a failed ASSERT returns early. In the tests below the
// output stream is declared before the encoder, so reverse destruction closes the encoder while
// its output still exists.
struct DeflateStreamCloser {
    void operator()(DeflateStream* s) const { DeflateStreamClose(s); }
};
using DeflatePtr = std::unique_ptr<DeflateStream, DeflateStreamCloser>;

// Starting value for the out parameters. Finding it intact after a failed call shows that nothing
// was stored there, which 0 could not show, since 0 is a real checksum (that of empty input).
constexpr uint32_t Untouched = 0xDEADBEEF;

struct DeflateRun {
    int result = -1;
    uint32_t compressedSize = Untouched;
    uint32_t crc = Untouched;
};

// Runs ZipDeflateData over all of `data` into `out`.
DeflateRun Deflate(MemStream* out, const Bytes& data, int32_t level = 9) {
    StreamPtr input = ReadStream(data);
    DeflateRun run;
    // The null argument is the scratch block, so zlib's memory comes from the heap here. The
    // caller keeps `out` and can look at its contents and position even after a failed run.
    run.result = ZipDeflateData(level, out, input.get(), static_cast<uint32_t>(data.size()),
                                nullptr, &run.compressedSize, &run.crc);
    return run;
}

TEST(ZipDeflateData, EmptyInputIsTheTwoByteFinalBlock) {
    StreamPtr out = OpenStream(nullptr, 0, "w");
    ASSERT_NE(out, nullptr);
    DeflateRun run = Deflate(out.get(), Bytes());
    EXPECT_EQ(run.result, DeflateDataOk);
    EXPECT_EQ(run.compressedSize, 2u);
    EXPECT_EQ(run.crc, 0u);
    // Raw deflate of nothing is 10 bits, written from the low bit up: 1 for the final block, 01
    // for fixed Huffman codes, then the seven zero bits that end the block. Padded to whole bytes,
    // that is 03 00.
    EXPECT_EQ(StreamBytes(out.get(), 0, out->position), (Bytes{0x03, 0x00}));
}

TEST(ZipDeflateData, CompressedSizeIsTheOutputMovementFromAnOffset) {
    StreamPtr out = OpenStream(nullptr, 0, "w");
    ASSERT_NE(out, nullptr);
    Bytes prefix(123, 0x55);
    // Moves the output position to 123 before encoding, so that a size taken from the absolute
    // position would come out 123 too large.
    ASSERT_EQ(MemStreamWrite(out.get(), prefix.data(), 1, 123), 123u);
    Bytes data = MakeData(Shape::Incompressible, 30000);
    DeflateRun run = Deflate(out.get(), data);
    ASSERT_EQ(run.result, DeflateDataOk);
    EXPECT_EQ(run.compressedSize, out->position - 123);
    EXPECT_EQ(StreamBytes(out.get(), 0, 123), prefix);  // nothing before the start is touched
    bool ok = false;
    // The encoded stream begins right behind the prefix, and inflating exactly compressedSize
    // bytes from there checks both its start and its length.
    EXPECT_EQ(RawInflate(out->data + 123, run.compressedSize, &ok), data);
    EXPECT_TRUE(ok);
}

TEST(ZipDeflateData, ShortInputGives6AndLeavesTheOutParameters) {
    // What counts is the bytes left after the starting position: 3000 held from 1000 leaves 2000
    // for the 2500 asked. The last case supplies one full 2048-byte chunk and then lacks a single
    // byte, so the shortage shows only on the second read.
    struct Case {
        uint32_t held;
        uint32_t startAt;
        uint32_t asked;
    } cases[] = {{100, 0, 101}, {100, 0, 5000}, {3000, 1000, 2500}, {0, 0, 1}, {4096, 2048, 2049}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << "/" << c.startAt << "/" << c.asked);
        Bytes data = MakeData(Shape::Text, c.held);
        StreamPtr input = OpenStream(data.data(), static_cast<int32_t>(data.size()), "r");
        // Set directly, so that reading starts in the middle and `asked` counts from here, not
        // from the start of the data.
        input->position = c.startAt;
        StreamPtr out = OpenStream(nullptr, 0, "w");
        uint32_t compressedSize = Untouched, crc = Untouched;
        EXPECT_EQ(ZipDeflateData(9, out.get(), input.get(), c.asked, nullptr, &compressedSize, &crc),
                  DeflateDataShortInput);
        // Both results are stored only on success, even when part of the input had already been
        // compressed before the shortage appeared.
        EXPECT_EQ(compressedSize, Untouched);
        EXPECT_EQ(crc, Untouched);
    }
}

TEST(ZipDeflateData, RefusedLevelGives1AndLeavesTheOutput) {
    // zlib takes levels -1 to 9, so these lie just above, just below and far outside the range.
    for (int32_t level : {10, -2, 100}) {
        StreamPtr out = OpenStream(nullptr, 0, "w");
        ASSERT_NE(out, nullptr);
        DeflateRun run = Deflate(out.get(), MakeData(Shape::Text, 5000), level);
        EXPECT_EQ(run.result, DeflateDataNoEncoder) << level;
        EXPECT_EQ(run.compressedSize, Untouched);
        EXPECT_EQ(run.crc, Untouched);
        // The level is refused before any output: neither the position nor the size of the stream
        // has moved.
        EXPECT_EQ(out->position, 0u);
        EXPECT_EQ(out->size, 0u);
        // Opening the encoder directly refuses the same level with null, which leaves nothing to
        // close.
        EXPECT_EQ(DeflateStreamOpen(out.get(), level), nullptr);
    }
}

TEST(ZipDeflateData, FullFixedOutputGives7) {
    // A positive capacity makes a stream of fixed size, while 0 makes one that grows. In the
    // 5000-byte case the first 4096-byte buffer fits, but a second would need 8192, so a write
    // fails before the finish is reached. With 10000 bytes of input zlib is still collecting its
    // first block when the writes end, so the failure waits for the finish.
    struct Case {
        int32_t capacity;
        size_t size;
        Shape shape;
        int expected;
    } cases[] = {
        {1, 0, Shape::Zeros, DeflateDataFailed},   // the empty block needs 2 bytes
        {2, 0, Shape::Zeros, DeflateDataOk},
        {100, 10000, Shape::Incompressible, DeflateDataFailed},    // fails in the finish
        {5000, 20000, Shape::Incompressible, DeflateDataFailed},   // fails handing over during writes
        {100000, 20000, Shape::Incompressible, DeflateDataOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " size " << c.size);
        StreamPtr out = OpenStream(nullptr, c.capacity, "w");
        ASSERT_NE(out, nullptr);
        DeflateRun run = Deflate(out.get(), MakeData(c.shape, c.size));
        EXPECT_EQ(run.result, c.expected);
        // Part of the output may already be in the stream after a failure, but no size or checksum
        // is reported for it.
        if (c.expected != DeflateDataOk) {
            EXPECT_EQ(run.compressedSize, Untouched);
            EXPECT_EQ(run.crc, Untouched);
        }
    }
}

TEST(ZipDeflateData, ExactFitAndOneByteLess) {
    Bytes data = MakeData(Shape::Incompressible, 9000);
    // A growing stream gives the exact size first. The same data must then fit a fixed stream of
    // that size, so the encoder needs no spare room, and must fail with one byte less.
    StreamPtr growable = OpenStream(nullptr, 0, "w");
    DeflateRun reference = Deflate(growable.get(), data);
    ASSERT_EQ(reference.result, DeflateDataOk);
    int32_t exact = static_cast<int32_t>(reference.compressedSize);
    StreamPtr fits = OpenStream(nullptr, exact, "w");
    EXPECT_EQ(Deflate(fits.get(), data).result, DeflateDataOk);
    EXPECT_EQ(StreamBytes(fits.get(), 0, fits->position),
              StreamBytes(growable.get(), 0, growable->position));
    StreamPtr shortByOne = OpenStream(nullptr, exact - 1, "w");
    EXPECT_EQ(Deflate(shortByOne.get(), data).result, DeflateDataFailed);
}

// A scratch block too small for some of zlib's blocks: those come from the
// heap, the rest from the block, and deflateEnd must hand each back to where
// it came from (the sanitizer build catches a wrong free). The stream is the
// same as without any scratch.
TEST(ZipDeflateData, ScratchTooSmallMixesItsPiecesWithHeapBlocks) {
    // Aligned because zlib's structures are placed in it. Being static, it also keeps the bytes
    // earlier runs left behind, so later ones start in dirty memory.
    alignas(16) static uint8_t block[8 * 1024];
    // From 0, where every piece must come from the heap, to the whole block. Even that is too
    // small for everything: the 1024-byte entry gets memLevel 5, whose hash heads alone are 4096
    // two-byte values, 8192 bytes.
    for (uint32_t capacity : {0u, 512u, 2048u, 7000u, 8192u}) {
        for (size_t size : {0, 100, 700, 1024}) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", entry of " << size);
            Bytes data = MakeData(Shape::Text, size, size);
            StreamPtr plain = OpenStream(nullptr, 0, "w");
            ASSERT_EQ(Deflate(plain.get(), data).result, DeflateDataOk);
            // A new descriptor for each run, with nothing used yet, over the same memory.
            DeflateScratch scratch{block, capacity, 0};
            StreamPtr out = OpenStream(nullptr, 0, "w");
            StreamPtr input = ReadStream(data);
            uint32_t compressedSize = 0, crc = 0;
            ASSERT_EQ(ZipDeflateData(9, out.get(), input.get(), static_cast<uint32_t>(size), &scratch,
                                     &compressedSize, &crc),
                      DeflateDataOk);
            // Pieces that do not fit must go to the heap without being counted past the end of the
            // block.
            EXPECT_LE(scratch.used, capacity);
            EXPECT_EQ(StreamBytes(out.get(), 0, out->position),
                      StreamBytes(plain.get(), 0, plain->position));
        }
    }
}

// ---- DeflateStream ---------------------------------------------------------

TEST(DeflateStream, ZeroLengthWriteChangesNothing) {
    StreamPtr out = OpenStream(nullptr, 0, "w");
    DeflatePtr stream(DeflateStreamOpen(out.get(), 9));
    ASSERT_NE(stream, nullptr);
    // A write returns the number of bytes it took, so 0 is success here. The null buffer is
    // allowed because the length is 0.
    EXPECT_EQ(DeflateStreamWrite(stream.get(), nullptr, 0), 0);
    EXPECT_EQ(stream->crc, 0u);
    Bytes data = MakeData(Shape::Text, 777);
    ASSERT_EQ(DeflateStreamWrite(stream.get(), data.data(), 777), 777);
    uint32_t crc = stream->crc;
    ASSERT_EQ(crc, Crc(data));
    // Snapshot of zlib's own counters, to show that an empty write neither feeds the compressor
    // nor draws output from it.
    uLong totalIn = stream->zstream.total_in;
    uInt availOut = stream->zstream.avail_out;
    EXPECT_EQ(DeflateStreamWrite(stream.get(), nullptr, 0), 0);
    EXPECT_EQ(DeflateStreamWrite(stream.get(), data.data(), 0), 0);
    EXPECT_EQ(stream->crc, crc);  // a NULL buffer through crc32 would reset it
    EXPECT_EQ(stream->zstream.total_in, totalIn);
    EXPECT_EQ(stream->zstream.avail_out, availOut);
    ASSERT_EQ(DeflateStreamFinish(stream.get()), 0);
    bool ok = false;
    // The empty writes must also leave the encoder usable: what follows still has to finish as one
    // complete stream.
    EXPECT_EQ(RawInflate(out->data, out->position, &ok), data);
    EXPECT_TRUE(ok);
}

TEST(DeflateStream, OutputReachesTheStreamInWholeBuffersDuringWrites) {
    StreamPtr out = OpenStream(nullptr, 0, "w");
    DeflatePtr stream(DeflateStreamOpen(out.get(), 9));
    ASSERT_NE(stream, nullptr);
    Bytes data = MakeData(Shape::Incompressible, 64 * 1024);
    uint32_t handedOver = 0;
    for (size_t at = 0; at < data.size(); at += 2048) {
        ASSERT_EQ(DeflateStreamWrite(stream.get(), data.data() + at, 2048), 2048);
        // Output leaves the 4096-byte buffer only when it is full, so between writes the position
        // is a multiple of 4096. Just the finish may send a partly filled buffer.
        EXPECT_EQ(out->position % 4096, 0u) << "after input byte " << at + 2048;
        // What is in the stream plus what waits in the buffer is all zlib made.
        EXPECT_EQ(out->position + (4096 - stream->zstream.avail_out), stream->zstream.total_out);
        handedOver = out->position;
    }
    // Guards the loop's checks, which would also hold if nothing had left the buffer and the
    // position had stayed at 0.
    EXPECT_GE(handedOver, 8192u);  // incompressible input really passed through in pieces
    ASSERT_EQ(DeflateStreamFinish(stream.get()), 0);
    // The finish empties the buffer, so the position now equals zlib's total and need not be a
    // multiple of 4096.
    EXPECT_EQ(out->position, stream->zstream.total_out);
    EXPECT_EQ(stream->crc, Crc(data));
    bool ok = false;
    EXPECT_EQ(RawInflate(out->data, out->position, &ok), data);
    EXPECT_TRUE(ok);
}

// Writes of any length, not only the 2048-byte chunks ZipDeflateData uses:
// one call may need several hand-overs, and the checksum covers every byte.
TEST(DeflateStream, WritesOfVaryingLengthKeepTheBufferingRule) {
    StreamPtr out = OpenStream(nullptr, 0, "w");
    DeflatePtr stream(DeflateStreamOpen(out.get(), 9));
    ASSERT_NE(stream, nullptr);
    Bytes data = MakeData(Shape::Incompressible, 150000, 5);
    Bytes text = MakeData(Shape::Text, 150000, 6);
    // Incompressible bytes first, then text, so the same write lengths meet both a fast and a slow
    // flow of output.
    data.insert(data.end(), text.begin(), text.end());
    // Lengths at and around the buffer size, tiny ones, and ones many times larger. One round
    // takes 185605 bytes. The second is cut short at its seventh write, where 36567 of the 300000
    // bytes remain instead of 100000.
    const uint32_t lengths[] = {1, 4095, 4096, 4097, 65536, 3, 100000, 7777};
    size_t at = 0;
    for (size_t k = 0; at < data.size(); ++k) {
        uint32_t n = lengths[k % (sizeof lengths / sizeof lengths[0])];
        if (n > data.size() - at) n = static_cast<uint32_t>(data.size() - at);
        ASSERT_EQ(DeflateStreamWrite(stream.get(), data.data() + at, n), static_cast<int32_t>(n));
        at += n;
        EXPECT_EQ(out->position % 4096, 0u) << "after input byte " << at;
        EXPECT_EQ(out->position + (4096 - stream->zstream.avail_out), stream->zstream.total_out);
    }
    EXPECT_EQ(stream->crc, Crc(data));
    ASSERT_EQ(DeflateStreamFinish(stream.get()), 0);
    bool ok = false;
    EXPECT_EQ(RawInflate(out->data, out->position, &ok), data);
    EXPECT_TRUE(ok);
}

TEST(DeflateStream, SecondFinishAddsNothingAndCloseKeepsTheOutput) {
    StreamPtr out = OpenStream(nullptr, 0, "w");
    // A plain pointer, because the test closes the encoder itself and then examines the output.
    DeflateStream* stream = DeflateStreamOpen(out.get(), 9);
    ASSERT_NE(stream, nullptr);
    Bytes data = MakeData(Shape::Incompressible, 10000);
    ASSERT_EQ(DeflateStreamWrite(stream, data.data(), 10000), 10000);
    ASSERT_EQ(DeflateStreamFinish(stream), 0);
    Bytes after = StreamBytes(out.get(), 0, out->position);
    uint32_t size = out->size;
    // Bytes added after the final block would spoil the stream, so a repeated finish reports
    // success and writes nothing.
    EXPECT_EQ(DeflateStreamFinish(stream), 0);
    EXPECT_EQ(StreamBytes(out.get(), 0, out->position), after);
    DeflateStreamClose(stream);
    // Closing releases the encoder only. The output stream belongs to the caller and keeps its
    // size and contents.
    EXPECT_EQ(out->size, size);
    EXPECT_EQ(StreamBytes(out.get(), 0, out->position), after);
}

TEST(DeflateStream, FinishIntoAFullStreamFails) {
    StreamPtr out = OpenStream(nullptr, 10, "w");
    DeflatePtr stream(DeflateStreamOpen(out.get(), 9));
    ASSERT_NE(stream, nullptr);
    Bytes data = MakeData(Shape::Incompressible, 1000);
    // About 1000 bytes of output fit in the 4096-byte buffer, so the write succeeds although the
    // stream has room for only 10. The lack of room can first show in the finish.
    ASSERT_EQ(DeflateStreamWrite(stream.get(), data.data(), 1000), 1000);  // still buffered
    EXPECT_EQ(out->position, 0u);
    EXPECT_NE(DeflateStreamFinish(stream.get()), 0);
    // Never reported complete afterwards either.
    EXPECT_NE(DeflateStreamFinish(stream.get()), 0);
}

// ---- round trips -----------------------------------------------------------

struct RoundTripCase {
    Shape shape;
    size_t size;
};

class DeflateRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(DeflateRoundTrip, InflatesBackWithTheRightCrc) {
    const RoundTripCase& c = GetParam();
    // The size doubles as the seed, so a case has the same data on every run.
    Bytes data = MakeData(c.shape, c.size, c.size);
    StreamPtr out = OpenStream(nullptr, 0, "w");
    ASSERT_NE(out, nullptr);
    DeflateRun run = Deflate(out.get(), data);
    ASSERT_EQ(run.result, DeflateDataOk);
    EXPECT_EQ(run.crc, Crc(data));
    // The stream started empty, so the reported size is the whole position.
    EXPECT_EQ(run.compressedSize, out->position);
    bool ok = false;
    Bytes back = RawInflate(out->data, out->position, &ok);
    EXPECT_TRUE(ok) << "not exactly one complete raw deflate stream";
    EXPECT_EQ(back, data);
}

std::vector<RoundTripCase> RoundTripCases() {
    // Sizes on and beside multiples of the 2048-byte input chunk and the 4096-byte output buffer,
    // then two well past zlib's 32 KiB window. With five shapes this gives 80 cases.
    const size_t sizes[] = {0,    1,    2,    2047, 2048, 2049,  4095,  4096,
                            4097, 6143, 6144, 6145, 8192, 12289, 65536, 200001};
    const Shape shapes[] = {Shape::Zeros, Shape::OneByte, Shape::Text, Shape::Incompressible,
                            Shape::Runs};
    std::vector<RoundTripCase> cases;
    for (Shape shape : shapes) {
        for (size_t size : sizes) cases.push_back({shape, size});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ShapesAndSizes, DeflateRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& i) {
                             // gtest needs a distinct name for each case, and the pair of shape
                             // and size occurs only once.
                             return std::string(ShapeName(i.param.shape)) + "_" +
                                    std::to_string(i.param.size);
                         });

TEST(DeflateRoundTripRandom, SeededMixedInputs) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        Rng rng(seed);
        // Up to five pieces of different shapes, so block boundaries and the
        // compressor's choices vary.
        Bytes data;
        uint32_t pieces = 1 + rng.Below(5);
        for (uint32_t p = 0; p < pieces; ++p) {
            // Relies on the five shapes being numbered 0 to 4.
            Shape shape = static_cast<Shape>(rng.Below(5));
            // A piece may be empty, and so may the whole input.
            Bytes piece = MakeData(shape, rng.Below(30000), rng.Next());
            data.insert(data.end(), piece.begin(), piece.end());
        }
        // A negative capacity still gives a stream that grows: it is at most 5000 in magnitude
        // here, while the input can approach 150000 bytes and the run must succeed. Varying it
        // moves the points where the stream has to grow.
        StreamPtr out = OpenStream(nullptr, -static_cast<int32_t>(1 + rng.Below(5000)), "w");
        ASSERT_NE(out, nullptr);
        DeflateRun run = Deflate(out.get(), data);
        ASSERT_EQ(run.result, DeflateDataOk) << "seed " << seed;
        EXPECT_EQ(run.crc, Crc(data)) << "seed " << seed;
        bool ok = false;
        EXPECT_EQ(RawInflate(out->data, out->position, &ok), data) << "seed " << seed;
        EXPECT_TRUE(ok) << "seed " << seed;
    }
}

}  // namespace
