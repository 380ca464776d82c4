// The exported functions as a host sees them: results, the last error,
// NULL arguments, fixed and growable buffers, retrieval and time stamps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/dos_time.h"
#include "api/zip_archive.h"
#include "ravczip.h"
#include "test_support.h"

namespace {

using namespace testsupport;

// An initial size of 0 or less gives a buffer that grows; a positive one fixes the capacity in
// bytes, end records included.
HandlePtr NewHandle(int32_t initialSize = 0) { return HandlePtr(CZIPInitialize(initialSize)); }

// The end of central directory record alone: its signature and 18 zero bytes for no entries, no
// directory and no comment, 22 bytes in all.
const Bytes EmptyArchive = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0,
                            0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0};

TEST(Exports, NewHandleHoldsTheEmptyArchive) {
    HandlePtr h = NewHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ReportedSize(h.get()), 22);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_OK);
    EXPECT_EQ(Retrieve(h.get()), EmptyArchive);
}

// Every result of CZIPGetBuffer, on the empty archive and on one with entries.
TEST(Exports, GetBufferResults) {
    enum Buffer { NullBuffer, Real };
    // Most cases give the buffer size relative to the reported length, since the length of a
    // compressed entry is not known beforehand. "OneShort" on the empty archive passes 22 - 1 =
    // 21, while "NegativeSize" passes -1 itself.
    struct Case {
        const char* label;
        int32_t initialSize;
        bool withEntry;
        Buffer buffer;
        int32_t sizeDelta;  // bufferSize relative to the reported length
        bool absolute;      // sizeDelta is the bufferSize itself
        int32_t expected;
    } cases[] = {
        {"NullBufferEnoughSize", 0, false, NullBuffer, 100, false, CZIP_ERROR_ARGUMENT},
        {"NullBufferWithEntry", 0, true, NullBuffer, 0, false, CZIP_ERROR_ARGUMENT},
        {"NegativeSize", 0, false, Real, -1, true, CZIP_ERROR_ARGUMENT},
        {"MostNegativeSize", 0, true, Real, INT32_MIN, true, CZIP_ERROR_ARGUMENT},
        {"ZeroSize", 0, false, Real, 0, true, CZIP_ERROR_BUFFER_TOO_SMALL},
        {"ZeroSizeWithEntry", 0, true, Real, 0, true, CZIP_ERROR_BUFFER_TOO_SMALL},
        {"OneShort", 0, false, Real, -1, false, CZIP_ERROR_BUFFER_TOO_SMALL},
        {"OneShortWithEntry", 0, true, Real, -1, false, CZIP_ERROR_BUFFER_TOO_SMALL},
        {"FixedBelowEndRecord", 21, false, Real, 100, false, CZIP_ERROR_TRAILER},
        {"Exact", 0, false, Real, 0, false, CZIP_OK},
        {"ExactWithEntry", 0, true, Real, 0, false, CZIP_OK},
        {"Larger", 0, true, Real, 1000, false, CZIP_OK},
        {"FixedExact22", 22, false, Real, 0, false, CZIP_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HandlePtr h = NewHandle(c.initialSize);
        ASSERT_NE(h, nullptr);
        if (c.withEntry) {
            ASSERT_EQ(Add(h.get(), "entry", MakeData(Shape::Text, 3000)), CZIP_OK);
        }
        int32_t length = ReportedSize(h.get());
        int32_t bufferSize = c.absolute ? c.sizeDelta : length + c.sizeDelta;
        // The memory is larger than the archive and filled with a pattern, so a write past the
        // reported length, or one made before a failure, shows up as a changed byte. The "Larger"
        // case announces exactly this size, length + 1000.
        Bytes memory(static_cast<size_t>(length) + 1000, 0xA5);
        void* buffer = c.buffer == NullBuffer ? nullptr : memory.data();
        EXPECT_EQ(CZIPGetBuffer(h.get(), buffer, bufferSize), c.expected);
        // On failure not one byte may have been copied, so the pattern is checked from the start
        // of the memory.
        size_t copied = c.expected == CZIP_OK ? static_cast<size_t>(length) : 0;
        // Nothing beyond the archive (and nothing at all on failure) changes.
        for (size_t i = copied; i < memory.size(); ++i) {
            ASSERT_EQ(memory[i], 0xA5) << "byte " << i << " changed";
        }
        if (c.expected == CZIP_OK) {
            Archive a = ParseArchive(memory.data(), copied);
            ASSERT_TRUE(a.ok) << a.error;
            EXPECT_EQ(a.entries.size(), c.withEntry ? 1u : 0u);
        }
        EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_OK);  // retrieval never sets it
    }
}

TEST(Exports, RepeatedRetrievalsAreIdentical) {
    HandlePtr h = NewHandle();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Add(h.get(), "a", MakeData(Shape::Text, 5000)), CZIP_OK);
    ASSERT_EQ(Add(h.get(), "b", MakeData(Shape::Runs, 5000)), CZIP_OK);
    Bytes first = Retrieve(h.get());
    // Without this, retrievals that all failed would return equal empty results and pass.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Retrieve(h.get()), first);
    EXPECT_EQ(Retrieve(h.get()), first);
    EXPECT_EQ(ReportedSize(h.get()), static_cast<int32_t>(first.size()));
}

// What the header and docs/c-api.md promise for a fixed buffer too small for any
// archive: the length of the empty archive is reported, retrieval fails
// with 7, additions are refused, and nothing of the host's memory changes.
TEST(Exports, FixedBufferBelowTheEndRecordReports22ButRetrievesNothing) {
    // Covers each capacity from 1 to 21, the whole range in which the 22-byte end record does not
    // fit.
    for (int32_t initialSize = 1; initialSize < 22; ++initialSize) {
        SCOPED_TRACE(testing::Message() << "initialSize " << initialSize);
        HandlePtr h = NewHandle(initialSize);
        ASSERT_NE(h, nullptr);
        // Empty name and empty data make the smallest entry there is; if it is refused, larger
        // ones are too.
        EXPECT_EQ(Add(h.get(), "", Bytes{}), CZIP_ERROR_ADD);
        EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_WRITE);
        EXPECT_EQ(ReportedSize(h.get()), 22);
        // 64 bytes would hold the 22 reported ones, so the failure comes from the handle's own
        // buffer and not from the host's.
        Bytes host(64, 0xA5);
        EXPECT_EQ(CZIPGetBuffer(h.get(), host.data(), static_cast<int32_t>(host.size())), CZIP_ERROR_TRAILER);
        EXPECT_EQ(host, Bytes(64, 0xA5));
    }
}

TEST(Exports, InitialSizes) {
    struct Case {
        int32_t initialSize;
        int32_t emptyResult;  // CZIPGetBuffer on the empty archive
        // True for sizes of 0 and below, where the large entry must be accepted; false where it
        // must fail with a write error.
        bool growable;
    } cases[] = {{21, CZIP_ERROR_TRAILER, false}, {22, CZIP_OK, false}, {1, CZIP_ERROR_TRAILER, false},
                 {0, CZIP_OK, true},               {-1, CZIP_OK, true},  {-100, CZIP_OK, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "initialSize " << c.initialSize);
        HandlePtr h = NewHandle(c.initialSize);
        ASSERT_NE(h, nullptr);
        // Set to a value that is no expected result, so the check below depends on Retrieve
        // storing one.
        int32_t rc = -1;
        Bytes archive = Retrieve(h.get(), &rc);
        EXPECT_EQ(rc, c.emptyResult);
        if (rc == CZIP_OK) {
            EXPECT_EQ(archive, EmptyArchive);
        }
        // Incompressible, so that the buffer really has to take about 300000 bytes; data that
        // shrinks might fit without much growth.
        Bytes big = MakeData(Shape::Incompressible, 300000);
        int32_t added = Add(h.get(), "big", big);
        if (!c.growable) {
            EXPECT_EQ(added, CZIP_ERROR_ADD);
            EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_WRITE);
            continue;
        }
        ASSERT_EQ(added, CZIP_OK);
        ASSERT_EQ(Add(h.get(), "small", Bytes{1, 2, 3}), CZIP_OK);
        archive = Retrieve(h.get(), &rc);
        ASSERT_EQ(rc, CZIP_OK);
        // Deflate cannot shrink this data, and the headers come on top, so the archive must be
        // longer than the input.
        EXPECT_GT(archive.size(), 300000u);
        Archive a = ParseArchive(archive);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.entries.size(), 2u);
        bool ok = false;
        EXPECT_EQ(EntryData(a.entries[0], &ok), big);
        EXPECT_TRUE(ok);
    }
}

TEST(Exports, LastErrorRules) {
    // Too small for 1000 incompressible bytes but enough for the last addition: the entry "small"
    // needs 30 + 5 bytes of local header, 46 + 5 of central record and 22 of end record, 108 in
    // all, plus a few bytes of data.
    HandlePtr h = NewHandle(200);  // fixed: easy to overfill
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_OK);
    // 3 on a fresh handle keeps 0.
    EXPECT_EQ(CZIPDoAction(h.get(), "x", nullptr, -1), CZIP_ERROR_INPUT);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_OK);
    // 8 sets it.
    EXPECT_EQ(Add(h.get(), "big", MakeData(Shape::Incompressible, 1000)), CZIP_ERROR_ADD);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_WRITE);
    // 3 keeps the earlier failure's code.
    EXPECT_EQ(CZIPDoAction(h.get(), "x", nullptr, -1), CZIP_ERROR_INPUT);
    EXPECT_EQ(CZIPDoAction(h.get(), nullptr, "d", 1), CZIP_ERROR_INPUT);
    EXPECT_EQ(CZIPDoAction(h.get(), "x", nullptr, 5), CZIP_ERROR_INPUT);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_WRITE);
    // Retrieval leaves it too.
    Retrieve(h.get());
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_WRITE);
    // 0 resets it.
    EXPECT_EQ(Add(h.get(), "small", Bytes{1}), CZIP_OK);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_OK);
    // The refused entry "big" must have left no trace in the directory.
    Archive a = ParseArchive(Retrieve(h.get()));
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].name, "small");
}

TEST(Exports, NullHandle) {
    EXPECT_EQ(CZIPFinalize(nullptr), CZIP_OK);
    uint8_t buffer[64];
    EXPECT_EQ(CZIPGetBuffer(nullptr, buffer, sizeof buffer), CZIP_ERROR_ARGUMENT);
    // A value other than 0, to see that a null handle makes the call write 0 and not leave the
    // variable alone.
    int32_t n = 12345;
    EXPECT_EQ(CZIPGetSizeBuffer(nullptr, &n), CZIP_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(CZIPGetSizeBuffer(nullptr, nullptr), CZIP_OK);
    EXPECT_EQ(CZIPGetLastError(nullptr), CZIP_LAST_INVALID);
    EXPECT_EQ(CZIPDoAction(nullptr, "a", "b", 1), CZIP_ERROR_INPUT);
    // Null data with size 0 is valid on a real handle, so the refusal here is due to the handle.
    EXPECT_EQ(CZIPDoAction(nullptr, "a", nullptr, 0), CZIP_ERROR_INPUT);
    HandlePtr h = NewHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CZIPGetSizeBuffer(h.get(), nullptr), CZIP_OK);
}

TEST(Exports, RefusedInputsChangeNothing) {
    HandlePtr h = NewHandle();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Add(h.get(), "kept", MakeData(Shape::Text, 100)), CZIP_OK);
    Bytes before = Retrieve(h.get());
    const uint8_t data[4] = {1, 2, 3, 4};
    // Each case has a null name, a null pointer with a positive size, or a negative size. The null
    // name is refused even with no data, and INT32_MAX with a null pointer must be refused before
    // anything is read.
    struct Case {
        const char* name;
        const void* data;
        int32_t size;
    } cases[] = {{nullptr, data, 4}, {nullptr, nullptr, 0}, {"n", nullptr, 1},
                 {"n", nullptr, INT32_MAX}, {"n", data, -1}, {"n", data, INT32_MIN}};
    for (const Case& c : cases) {
        EXPECT_EQ(CZIPDoAction(h.get(), c.name, c.data, c.size), CZIP_ERROR_INPUT);
        // The length is checked after each call, the full contents once at the end.
        EXPECT_EQ(ReportedSize(h.get()), static_cast<int32_t>(before.size()));
    }
    EXPECT_EQ(Retrieve(h.get()), before);
}

TEST(Exports, NullDataWithSizeZeroIsAnEmptyEntry) {
    HandlePtr h = NewHandle();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CZIPDoAction(h.get(), "empty", nullptr, 0), CZIP_OK);
    // With size 0 the pointer is irrelevant: the bytes behind it must not end up in the entry.
    ASSERT_EQ(CZIPDoAction(h.get(), "", "ignored", 0), CZIP_OK);
    Archive a = ParseArchive(Retrieve(h.get()));
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.entries.size(), 2u);
    for (const Entry& e : a.entries) {
        EXPECT_EQ(e.method, 8);
        EXPECT_EQ(e.uncompressedSize, 0u);
        EXPECT_EQ(e.crc, 0u);
        // The shortest deflate stream: a final block with fixed codes that holds just the
        // end-of-block code, ten bits in two bytes. So an empty entry still has method 8 and a
        // compressed size of 2, while its CRC is 0.
        EXPECT_EQ(e.raw, (Bytes{0x03, 0x00}));
    }
    EXPECT_EQ(a.entries[1].name, "");
}

TEST(Exports, ReportedSizeIsWhatTheNextRetrievalCopies) {
    HandlePtr h = NewHandle(-10);
    ASSERT_NE(h, nullptr);
    const size_t sizes[] = {0, 1, 2048, 2049, 70000, 5};
    int32_t previous = ReportedSize(h.get());
    // Runs once more than there are sizes. Pass i examines an archive of i entries and then adds
    // the next one; the last pass examines the full archive and leaves the loop before it would
    // index past the array.
    for (size_t i = 0; i <= sizeof sizes / sizeof sizes[0]; ++i) {
        int32_t n = ReportedSize(h.get());
        if (i > 0) {
            // Strictly greater even after the entry without data, because its headers and central
            // record take space too.
            EXPECT_GT(n, previous);
        }
        previous = n;
        Bytes oneShort(static_cast<size_t>(n) - 1);
        // One byte less than reported must be refused, and below the call succeeds with more;
        // together they show that the reported length is the exact minimum.
        EXPECT_EQ(CZIPGetBuffer(h.get(), oneShort.data(), n - 1), CZIP_ERROR_BUFFER_TOO_SMALL);
        Bytes memory(static_cast<size_t>(n) + 16, 0x5A);
        ASSERT_EQ(CZIPGetBuffer(h.get(), memory.data(), static_cast<int32_t>(memory.size())), CZIP_OK);
        // The 16 bytes behind the archive keep their pattern, although the call was told that it
        // may use them.
        EXPECT_EQ(Bytes(memory.end() - 16, memory.end()), Bytes(16, 0x5A));
        Archive a = ParseArchive(memory.data(), static_cast<size_t>(n));
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.entries.size(), i);
        if (i == sizeof sizes / sizeof sizes[0]) break;
        ASSERT_EQ(Add(h.get(), "e" + std::to_string(i), MakeData(Shape::Text, sizes[i])), CZIP_OK);
    }
}

// Across the switch to the ZIP64 end records at 65535 entries the reported
// length still matches the copy. The handle's template is switched to stored
// entries so that 65536 additions stay cheap; the end records do not depend
// on the method.
TEST(Exports, ReportedSizeFollowsTheZip64Switch) {
    HandlePtr h = NewHandle();
    ASSERT_NE(h, nullptr);
    h->writer.localTemplate.method = MethodStore;
    // Stops at 65533 so that the measured additions are the last one before the switch, the one
    // that causes it at 65535, and one after it, which must not add the 76 bytes again.
    for (uint32_t i = 0; i < 65533; ++i) {
        ASSERT_EQ(CZIPDoAction(h.get(), "", nullptr, 0), CZIP_OK) << i;
    }
    int32_t previous = ReportedSize(h.get());
    for (uint32_t count = 65534; count <= 65536; ++count) {
        ASSERT_EQ(CZIPDoAction(h.get(), "z", "z", 1), CZIP_OK);
        int32_t n = ReportedSize(h.get());
        // 30 + 1 + 1 bytes of entry, 46 + 1 of central record, and the
        // ZIP64 records' 76 once when the count reaches 65535.
        EXPECT_EQ(n - previous, 32 + 47 + (count == 65535 ? 76 : 0)) << count;
        previous = n;
        int32_t rc = -1;
        Bytes archive = Retrieve(h.get(), &rc);
        ASSERT_EQ(rc, CZIP_OK);
        ASSERT_EQ(archive.size(), static_cast<size_t>(n));
        Archive a = ParseArchive(archive);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.entryCount, count);
        // The value 65535 in the 16-bit entry count is reserved to say that the real count is in
        // the ZIP64 record, so the switch comes at 65535 and not at 65536.
        EXPECT_EQ(a.zip64, count >= 65535);
    }
}

TEST(Exports, EntryAddedAfterRetrievalAppearsInTheNextOne) {
    HandlePtr h = NewHandle();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Add(h.get(), "first", MakeData(Shape::Text, 1000)), CZIP_OK);
    Bytes first = Retrieve(h.get());
    ASSERT_FALSE(first.empty());
    Archive a1 = ParseArchive(first);
    ASSERT_TRUE(a1.ok) << a1.error;
    Bytes secondData = MakeData(Shape::Runs, 1000);
    ASSERT_EQ(Add(h.get(), "second", secondData), CZIP_OK);
    Bytes second = Retrieve(h.get());
    Archive a2 = ParseArchive(second);
    ASSERT_TRUE(a2.ok) << a2.error;
    ASSERT_EQ(a2.entries.size(), 2u);
    // The second entry starts where the first archive's central directory began. A retrieval
    // therefore leaves no gap and no stale directory between the entries.
    EXPECT_EQ(a2.entries[1].localOffset, a1.directoryOffset);  // over the old trailer
    // The first entry's bytes did not move.
    EXPECT_EQ(Bytes(second.begin(), second.begin() + a1.directoryOffset),
              Bytes(first.begin(), first.begin() + a1.directoryOffset));
    bool ok = false;
    EXPECT_EQ(EntryData(a2.entries[1], &ok), secondData);
    EXPECT_TRUE(ok);
}

TEST(Exports, HostBuffersAreReusableRightAfterTheCall) {
    HandlePtr h = NewHandle();
    ASSERT_NE(h, nullptr);
    Bytes original = MakeData(Shape::Text, 4000);
    {
        Bytes data = original;
        std::string name = "reused-name";
        ASSERT_EQ(CZIPDoAction(h.get(), name.c_str(), data.data(), static_cast<int32_t>(data.size())),
                  CZIP_OK);
        // Overwriting the host's data and name, and then freeing them, exposes a handle that kept
        // pointers instead of consuming the bytes during the call.
        std::fill(data.begin(), data.end(), 0);
        std::fill(name.begin(), name.end(), '#');
    }  // and freed
    Bytes first = Retrieve(h.get());
    Archive a = ParseArchive(first);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].name, "reused-name");
    bool ok = false;
    EXPECT_EQ(EntryData(a.entries[0], &ok), original);
    EXPECT_TRUE(ok);
}

// The fixed-buffer boundary through the export: an entry whose archive
// fills initialSize exactly is accepted; one byte less refuses it and keeps
// the empty archive retrievable.
TEST(Exports, FixedBufferBoundary) {
    // The two shapes fill the buffer differently: text shrinks, so headers weigh more, while
    // incompressible data takes up nearly all of the space.
    for (Shape shape : {Shape::Text, Shape::Incompressible}) {
        Bytes data = MakeData(shape, 5000);
        HandlePtr probe = NewHandle();
        ASSERT_NE(probe, nullptr);
        ASSERT_EQ(Add(probe.get(), "entry.txt", data), CZIP_OK);
        // A growable handle measures the full archive, end record included. The same data and name
        // give the same length again, so the number can serve as a fixed capacity.
        const int32_t exact = ReportedSize(probe.get());

        HandlePtr fits = NewHandle(exact);
        ASSERT_NE(fits, nullptr);
        EXPECT_EQ(Add(fits.get(), "entry.txt", data), CZIP_OK);
        EXPECT_EQ(ReportedSize(fits.get()), exact);
        int32_t rc = -1;
        Archive a = ParseArchive(Retrieve(fits.get(), &rc));
        ASSERT_EQ(rc, CZIP_OK);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.entries.size(), 1u);
        // A second entry, even an empty one, no longer fits.
        EXPECT_EQ(CZIPDoAction(fits.get(), "", nullptr, 0), CZIP_ERROR_ADD);
        EXPECT_EQ(CZIPGetLastError(fits.get()), CZIP_LAST_WRITE);

        HandlePtr tight = NewHandle(exact - 1);
        ASSERT_NE(tight, nullptr);
        EXPECT_EQ(Add(tight.get(), "entry.txt", data), CZIP_ERROR_ADD);
        EXPECT_EQ(CZIPGetLastError(tight.get()), CZIP_LAST_WRITE);
        // The refused entry is rolled back completely: the handle reports the empty archive and
        // can still deliver it.
        EXPECT_EQ(ReportedSize(tight.get()), 22);
        EXPECT_EQ(Retrieve(tight.get(), &rc), EmptyArchive);
        EXPECT_EQ(rc, CZIP_OK);
    }
}

TEST(Exports, FixedBufferFullMidEntryKeepsEarlierEntries) {
    // Room for 2000 bytes of text, but not for 10000 incompressible bytes, so the second addition
    // fails while the first entry is already in place.
    HandlePtr h = NewHandle(4000);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Add(h.get(), "a", MakeData(Shape::Text, 2000)), CZIP_OK);
    int32_t before = ReportedSize(h.get());
    EXPECT_EQ(Add(h.get(), "b", MakeData(Shape::Incompressible, 10000)), CZIP_ERROR_ADD);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_WRITE);
    EXPECT_EQ(ReportedSize(h.get()), before);
    // The refused entry left bytes in the handle's buffer behind the archive;
    // a retrieval into ample memory must not copy them.
    int32_t length = ReportedSize(h.get());
    // Twice the handle's capacity, so even a copy of its whole buffer would stay within this
    // memory and show as changed bytes.
    Bytes memory(8000, 0xC3);
    ASSERT_EQ(CZIPGetBuffer(h.get(), memory.data(), static_cast<int32_t>(memory.size())), CZIP_OK);
    EXPECT_EQ(Bytes(memory.begin() + length, memory.end()), Bytes(memory.size() - length, 0xC3));
    // The next entry goes where the refused one had been written, which works only if the failure
    // put the write position back.
    ASSERT_EQ(Add(h.get(), "c", MakeData(Shape::Text, 500)), CZIP_OK);
    Archive a = ParseArchive(Retrieve(h.get()));
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].name, "a");
    EXPECT_EQ(a.entries[1].name, "c");
}

TEST(Exports, NameLengthLimit) {
    HandlePtr h = NewHandle();
    ASSERT_NE(h, nullptr);
    // The longest name that the 16-bit length field can express. One byte more is reported as
    // invalid and not as a write error, because no larger buffer would help.
    std::string longest(65535, 'L');
    EXPECT_EQ(Add(h.get(), longest, Bytes{1}), CZIP_OK);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_OK);
    int32_t before = ReportedSize(h.get());
    EXPECT_EQ(Add(h.get(), std::string(65536, 'T'), Bytes{1}), CZIP_ERROR_ADD);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_INVALID);
    EXPECT_EQ(ReportedSize(h.get()), before);
    Archive a = ParseArchive(Retrieve(h.get()));
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].name, longest);
}

TEST(Exports, EveryEntryCarriesTheCreationStamp) {
    // One reading before and one after enclose the creation. The clock may tick in between, so a
    // stamp that matches either of them is accepted.
    ClockReading before{};
    ASSERT_TRUE(ReadLocalClock(&before));
    HandlePtr h = NewHandle();
    ClockReading after{};
    ASSERT_TRUE(ReadLocalClock(&after));
    ASSERT_NE(h, nullptr);
    // Refers to the handle's own header template, from which the expected stamp of the entries
    // below is taken.
    const LocalHeader& stamp = h->writer.localTemplate;
    // The stamp is the local clock at creation (one of the two readings
    // around it), not the writer's default of 2001.
    DosTimestamp b = DosTimestampFromClock(before), a = DosTimestampFromClock(after);
    EXPECT_TRUE((stamp.modifiedTime == b.time && stamp.modifiedDate == b.date) ||
                (stamp.modifiedTime == a.time && stamp.modifiedDate == a.date));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Add(h.get(), "e" + std::to_string(i), MakeData(Shape::Text, 100 * i)), CZIP_OK);
    }
    Archive archive = ParseArchive(Retrieve(h.get()));
    ASSERT_TRUE(archive.ok) << archive.error;
    ASSERT_EQ(archive.entries.size(), 3u);
    for (const Entry& e : archive.entries) {
        // Compared with the handle's stamp and not with the current time: entries added later
        // still carry the moment of creation.
        EXPECT_EQ(e.time, stamp.modifiedTime) << e.name;
        EXPECT_EQ(e.date, stamp.modifiedDate) << e.name;
    }
}

// ---- MS-DOS time stamp -----------------------------------------------------

TEST(DosTimestamp, FromClock) {
    // The ends of the range. Earliest is 0x0021 with time 0; Latest is time 0xBF7D and date
    // 0xFF9F, with 29 half seconds for the last second of 2107.
    constexpr uint16_t Earliest = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
    constexpr DosTimestamp Latest{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    // The clock values are year, month, day, hour, minute, second. In the first case 7 seconds
    // become 3 half seconds and 2021 becomes 41. For a year outside the range the time of day is
    // replaced along with the date: 1601-06-15 12:30:10 gives time 0, not 12:30.
    struct Case {
        ClockReading clock;
        uint16_t time;
        uint16_t date;
    } cases[] = {
        {{2021, 3, 3, 9, 15, 7}, (9 << 11) | (15 << 5) | 3, (41 << 9) | (3 << 5) | 3},
        {{2021, 3, 3, 9, 15, 59}, (9 << 11) | (15 << 5) | 29, (41 << 9) | (3 << 5) | 3},
        // A leap second stamps :59, not a seconds field of 30.
        {{2016, 12, 31, 23, 59, 60}, (23 << 11) | (59 << 5) | 29, (36 << 9) | (12 << 5) | 31},
        {{1980, 1, 1, 0, 0, 0}, 0, Earliest},
        {{2107, 12, 31, 23, 59, 59}, Latest.time, Latest.date},
        {{2001, 1, 1, 0, 0, 0}, 0, 0x2A21},
        // Outside the years the date field holds: the nearest end, never a
        // year modulo 128 (1970 would come out as 2098, 2108 as 1980).
        {{1979, 12, 31, 23, 59, 58}, 0, Earliest},
        {{1970, 1, 1, 0, 0, 0}, 0, Earliest},
        {{1601, 6, 15, 12, 30, 10}, 0, Earliest},
        {{-5, 6, 15, 12, 30, 10}, 0, Earliest},
        {{2108, 1, 1, 0, 0, 1}, Latest.time, Latest.date},
        {{2238, 3, 3, 9, 15, 7}, Latest.time, Latest.date},
        {{30828, 9, 14, 2, 48, 5}, Latest.time, Latest.date},
    };
    // The conversion depends on the reading passed in and not on the system clock, so these cases
    // need no time zone set up.
    for (const Case& c : cases) {
        DosTimestamp s = DosTimestampFromClock(c.clock);
        EXPECT_EQ(s.time, c.time) << c.clock.year << "-" << c.clock.month << "-" << c.clock.day;
        EXPECT_EQ(s.date, c.date) << c.clock.year << "-" << c.clock.month << "-" << c.clock.day;
    }
}

}  // namespace
