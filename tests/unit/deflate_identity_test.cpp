// The encoder sizes its window and tables to each entry. That must never
// change a byte: every entry has to come out exactly as zlib makes it with a
// 32 KiB window and memLevel 8, fed in 2048-byte chunks through a 4096-byte
// output buffer. These tests compare the two streams over every size up to
// past the small-table range, in several kinds of data, including data made
// to collide in the smaller hash tables.
//
// RAVCZIP_IDENTITY_SWEEP=1 widens the sweep to every size up to 16,500 bytes
// and many more random inputs (a few minutes; the identity-sweep test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "deflate/deflate_stream.h"
#include "test_support.h"

namespace {

using namespace testsupport;

// zlib driven as the encoder drives it, with the parameters given: the
// reference stream.
Bytes ReferenceDeflate(const Bytes& data, DeflateParameters parameters) {
    z_stream z{};
    Bytes out;
    if (deflateInit2(&z, 9, Z_DEFLATED, parameters.windowBits, parameters.memLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        ADD_FAILURE() << "deflateInit2 refused";
        return out;
    }
    uint8_t chunk[DeflateInputChunkSize];
    uint8_t buffer[DeflateOutBufferSize];
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    for (size_t done = 0; done < data.size();) {
        size_t n = std::min(data.size() - done, sizeof chunk);
        memcpy(chunk, data.data() + done, n);
        z.next_in = chunk;
        z.avail_in = static_cast<uInt>(n);
        while (z.avail_in != 0) {
            if (z.avail_out == 0) {
                out.insert(out.end(), buffer, buffer + sizeof buffer);
                z.next_out = buffer;
                z.avail_out = sizeof buffer;
            }
            if (deflate(&z, Z_NO_FLUSH) != Z_OK) ADD_FAILURE() << "deflate";
        }
        done += n;
    }
    int rc = Z_OK;
    while (rc == Z_OK) {
        // A buffer left full by the last write goes out first.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = deflate(&z, Z_FINISH);
    }
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    EXPECT_EQ(rc, Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

// One scratch for every entry of the test, as an archive lends its own to
// each entry in turn: each compressor starts in memory the previous ones
// left dirty.
DeflateScratch sharedScratch{};

// What the library's encoder writes for the data.
Bytes EncoderDeflate(const Bytes& data) {
    StreamPtr out = OpenStream(nullptr, 0, "w");
    StreamPtr input = ReadStream(data);
    uint32_t compressedSize = 0, crc = 0;
    int rc = ZipDeflateData(9, out.get(), input.get(), static_cast<uint32_t>(data.size()),
                            &sharedScratch, &compressedSize, &crc);
    EXPECT_EQ(rc, DeflateDataOk);
    EXPECT_EQ(crc, Crc(data));
    return StreamBytes(out.get(), 0, out->position);
}

// zlib's rolling hash for a table of 2^(memLevel + 7) heads; the test only
// uses it to build data whose positions crowd into few heads.
uint32_t SmallHash(const uint8_t* p, int memLevel) {
    int bits = memLevel + 7;
    int shift = (bits + 2) / 3;
    uint32_t mask = (1u << bits) - 1;
    uint32_t h = 0;
    for (int i = 0; i < 3; ++i) h = ((h << shift) ^ p[i]) & mask;
    return h;
}

// Bytes chosen so that most three-byte strings land in the few heads whose
// low eight bits are one value in the entry's smaller table, while the full
// table tells them apart: long chains of false candidates. A quarter of the
// bytes are random, so the chains also hold true matches of every length.
Bytes Colliding(size_t n, uint64_t seed) {
    int memLevel = DeflateParametersFor(static_cast<uint32_t>(n)).memLevel;
    Rng rng(seed);
    uint8_t target = static_cast<uint8_t>(rng.Next());
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(rng.Next() >> 56);
        if (i < 2 || rng.Below(4) == 0) continue;
        // The last byte enters the hash unshifted: it can set the low bits.
        v[i] = 0;
        uint8_t low = static_cast<uint8_t>(SmallHash(&v[i - 2], memLevel));
        v[i] = static_cast<uint8_t>(low ^ target);
    }
    return v;
}

enum class Kind { Zeros, OneByte, Text, Incompressible, Runs, Colliding };

const char* KindName(Kind kind) {
    return kind == Kind::Colliding ? "Colliding" : ShapeName(static_cast<Shape>(kind));
}

Bytes MakeKind(Kind kind, size_t n, uint64_t seed) {
    if (kind == Kind::Colliding) return Colliding(n, seed);
    return MakeData(static_cast<Shape>(kind), n, seed);
}

constexpr Kind AllKinds[] = {Kind::Zeros, Kind::OneByte,  Kind::Text,
                             Kind::Incompressible, Kind::Runs, Kind::Colliding};

bool WideSweep() {
    const char* wide = std::getenv("RAVCZIP_IDENTITY_SWEEP");
    return wide != nullptr && wide[0] == '1';
}

// Compares the two streams for one input; true when they agree.
bool SameStream(const Bytes& data, const std::string& what) {
    Bytes expected = ReferenceDeflate(data, DeflateFullParameters);
    Bytes actual = EncoderDeflate(data);
    if (actual == expected) return true;
    DeflateParameters p = DeflateParametersFor(static_cast<uint32_t>(data.size()));
    ADD_FAILURE() << what << ": " << actual.size() << " bytes with windowBits " << p.windowBits
                  << ", memLevel " << p.memLevel << " against " << expected.size()
                  << " with the full window and tables";
    return false;
}

TEST(DeflateParameters, SizesTheWindowAndTablesToTheEntry) {
    struct Case {
        uint32_t size;
        DeflateParameters expected;
    } cases[] = {
        {0, {-9, 1}},        {100, {-9, 1}},      {126, {-9, 1}},     {127, {-9, 2}},
        {250, {-9, 2}},      {251, {-10, 2}},     {510, {-10, 3}},    {1022, {-11, 4}},
        {1024, {-11, 5}},    {1025, {-11, 8}},    {1786, {-11, 8}},   {1787, {-12, 8}},
        {16122, {-14, 8}},   {16123, {-15, 8}},   {1u << 20, {-15, 8}}, {0xFFFFFFFFu, {-15, 8}},
    };
    for (const Case& c : cases) {
        DeflateParameters p = DeflateParametersFor(c.size);
        EXPECT_EQ(p.windowBits, c.expected.windowBits) << c.size;
        EXPECT_EQ(p.memLevel, c.expected.memLevel) << c.size;
    }
}

// The largest tables go only to large entries whose first 4 KiB look
// incompressible; everything else keeps memLevel 8 and its exact stream.
TEST(DeflateParameters, LargestTablesOnlyForLargeIncompressibleEntries) {
    const Bytes random = MakeData(Shape::Incompressible, DeflateSampleSize);
    const Bytes text = MakeData(Shape::Text, DeflateSampleSize);
    const Bytes runs = MakeData(Shape::Runs, DeflateSampleSize);
    struct Case {
        const char* label;
        uint32_t size;
        const Bytes* sample;
        uint32_t sampleLength;
        int memLevel;
    } cases[] = {
        {"random, large", DeflateLargeEntryFrom, &random, DeflateSampleSize, DeflateLargeMemLevel},
        {"random, just below", DeflateLargeEntryFrom - 1, &random, DeflateSampleSize, 8},
        {"random, short sample", DeflateLargeEntryFrom, &random, DeflateSampleSize - 1, 8},
        {"text, large", 1u << 30, &text, DeflateSampleSize, 8},
        {"runs, large", 1u << 30, &runs, DeflateSampleSize, 8},
        {"no sample", 1u << 30, nullptr, 0, 8},
    };
    for (const Case& c : cases) {
        const uint8_t* sample = c.sample == nullptr ? nullptr : c.sample->data();
        DeflateParameters p = DeflateParametersFor(c.size, sample, c.sampleLength);
        EXPECT_EQ(p.memLevel, c.memLevel) << c.label;
        EXPECT_EQ(p.windowBits, -15) << c.label;
    }
}

// What the encoder writes for large entries: text keeps the full stream,
// incompressible data gets exactly zlib's stream with the largest tables.
TEST(DeflateIdentity, LargeEntriesGetTheirTables) {
    const size_t size = DeflateLargeEntryFrom + 4097;
    Bytes text = MakeData(Shape::Text, size, 3);
    EXPECT_EQ(EncoderDeflate(text), ReferenceDeflate(text, DeflateFullParameters));
    Bytes random = MakeData(Shape::Incompressible, size, 4);
    Bytes encoded = EncoderDeflate(random);
    EXPECT_EQ(encoded, ReferenceDeflate(random, DeflateParameters{-15, DeflateLargeMemLevel}));
    EXPECT_LE(encoded.size(), ReferenceDeflate(random, DeflateFullParameters).size());
}

// Every size through the small-table range and into the third input chunk,
// in every kind of data.
TEST(DeflateIdentity, EverySmallSizeGivesTheFullStream) {
    const size_t last = WideSweep() ? 16500 : 4400;
    for (Kind kind : AllKinds) {
        int failures = 0;
        for (size_t n = 0; n <= last && failures < 5; ++n) {
            if (!SameStream(MakeKind(kind, n, n + 1), std::string(KindName(kind)) + " " + std::to_string(n))) {
                ++failures;
            }
        }
    }
}

// Beyond that, the sizes around every change of window, table and chunk,
// and a sample in between.
TEST(DeflateIdentity, SizesAroundEveryBoundaryGiveTheFullStream) {
    std::vector<size_t> sizes;
    for (size_t log = 12; log <= 15; ++log) {
        for (long d = -3; d <= 3; ++d) sizes.push_back((size_t{1} << log) - DeflateLookahead + d);
    }
    for (size_t chunks = 2; chunks <= 20; ++chunks) {
        for (long d = -1; d <= 1; ++d) sizes.push_back(chunks * DeflateInputChunkSize + d);
    }
    for (size_t n = 4401; n <= 40000; n += 997) sizes.push_back(n);
    for (Kind kind : AllKinds) {
        for (size_t n : sizes) SameStream(MakeKind(kind, n, 7 * n + 3), std::string(KindName(kind)) + " " + std::to_string(n));
    }
}

// Inputs of mixed pieces and random sizes up to 40,000 bytes.
TEST(DeflateIdentity, MixedInputsGiveTheFullStream) {
    const uint64_t inputs = WideSweep() ? 4000 : 400;
    for (uint64_t seed = 1; seed <= inputs; ++seed) {
        Rng rng(seed * 31 + 5);
        size_t size = rng.Below(seed % 3 == 0 ? 40001 : 2049);
        Bytes data;
        while (data.size() < size) {
            Kind kind = AllKinds[rng.Below(6)];
            Bytes piece = MakeKind(kind, std::min<size_t>(size - data.size(), 1 + rng.Below(3000)), rng.Next());
            data.insert(data.end(), piece.begin(), piece.end());
        }
        SameStream(data, "mixed input " + std::to_string(seed) + " of " + std::to_string(size) + " bytes");
    }
}

}  // namespace
