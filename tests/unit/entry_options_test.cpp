// CZIPDoActionEx through the exported interface: each option's bytes in both
// headers, the defaults that must equal CZIPDoAction's, and the refusals
// that must leave the archive and the last error as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "entry_options_value.h"
#include "test_support.h"

namespace {

using namespace testsupport;

using testcommon::Options;

// An empty `data` is passed as a null pointer with size 0, so empty entries take the same path as
// a host that has nothing to pass. The name travels as a C string and therefore ends at its first
// NUL. `o` may be null, which the defaults tests use.
int32_t AddEx(ZipArchive* h, const std::string& name, const Bytes& data, const CZIPEntryOptions* o) {
    return CZIPDoActionEx(h, name.c_str(), data.empty() ? nullptr : data.data(),
                          static_cast<int32_t>(data.size()), o);
}

// One entry added with `o` to a new handle, parsed.
Archive OneEntry(const std::string& name, const Bytes& data, const CZIPEntryOptions& o) {
    // The checks here are EXPECT, since gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns an Archive. A failure therefore does not stop the caller,
    // which has to test `a.ok` itself before it indexes `entries[0]`.
    HandlePtr h(CZIPInitialize(0));
    EXPECT_EQ(AddEx(h.get(), name, data, &o), CZIP_OK);
    Archive a = ParseArchive(Retrieve(h.get()), Fields::EntryOptions);
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.entries.size(), 1u);
    return a;
}

// Sets the time zone for the test's lifetime: a POSIX zone needs no zone
// database, and one far from UTC shows a UTC reading where a local one is due.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = getenv("TZ");
        hadOld_ = old != nullptr;
        // Copied into a string before setenv runs, because the pointer from getenv refers to the
        // environment that setenv is about to change.
        if (hadOld_) old_ = old;
        setenv("TZ", zone, 1);
        // The C library converts times with the zone it last loaded; tzset makes it read the new
        // TZ value now.
        tzset();
    }
    // A variable that was absent is removed again rather than set to an empty string, since the
    // two are different settings. The second tzset keeps the changed zone from reaching tests that
    // run later in the same process.
    ~TimeZone() {
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// Hours sit in bits 11 to 15, minutes in bits 5 to 10 and half seconds in the low five bits.
// 01:13:21 packs as 2048 + 416 + 10 = 2474, so 21 seconds and 20 seconds give the same value.
uint16_t DosTime(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }
// The year counts from 1980 in the top seven bits, which limits it to 1980 through 2107.
// 2023-11-15 packs as (43 << 9) + (11 << 5) + 15 = 22383.
uint16_t DosDate(int y, int mo, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d); }

// Header ID 0x5455 and data length 5, both little-endian, then a flag byte saying that a
// modification time follows, then the time itself, low byte first. 1700000001 is 0x6553F101 and
// ends the field as 01 F1 53 65.
Bytes ExtendedTimestamp(uint32_t t) {
    return Bytes{0x55, 0x54, 5, 0, 1, static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8),
                 static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 24)};
}

// ---- defaults --------------------------------------------------------------

// Handles stamp their creation second; two made in the same second write the
// same bytes for the same calls, so the pair is made again until they agree.
template <typename AddFn>
void ExpectSameBytesAsDoAction(AddFn addEx) {
    // The mix covers an entry without data, compressible and incompressible data, and an empty
    // name, so that equal bytes mean more than one lucky case.
    const std::vector<std::pair<std::string, Bytes>> entries = {
        {"empty", {}}, {"text.txt", MakeData(Shape::Text, 5000)},
        {"random.bin", MakeData(Shape::Incompressible, 3000)}, {"", MakeData(Shape::Zeros, 70000)}};
    for (int attempt = 0; attempt < 5; ++attempt) {
        HandlePtr plain(CZIPInitialize(0)), ex(CZIPInitialize(0));
        for (const auto& e : entries) {
            // Both handles get the same entries in the same order. An ASSERT that fails here
            // leaves just this helper, which is why the tests call it as their last statement.
            ASSERT_EQ(Add(plain.get(), e.first, e.second), CZIP_OK);
            ASSERT_EQ(addEx(ex.get(), e.first, e.second), CZIP_OK);
        }
        Bytes a = Retrieve(plain.get()), b = Retrieve(ex.get());
        ASSERT_TRUE(ParseArchive(a).ok);
        // The first local header starts at offset 0 of the archive, with its time field at offset
        // 10 and its date at 12. If either differs, the stamps alone would make the archives
        // unequal, so the pair says nothing about the options.
        if (Le16(a.data() + 10) != Le16(b.data() + 10) || Le16(a.data() + 12) != Le16(b.data() + 12)) {
            continue;  // a second boundary fell between the two handles
        }
        // Compares whole archives, so the local headers, the compressed data, the central
        // directory and the end record must all agree.
        EXPECT_EQ(a, b);
        return;
    }
    FAIL() << "the two handles never shared a creation second";
}

TEST(EntryOptionsDefaults, NullOptionsGiveCZIPDoActionsBytes) {
    ExpectSameBytesAsDoAction([](ZipArchive* h, const std::string& n, const Bytes& d) {
        return AddEx(h, n, d, nullptr);
    });
}

TEST(EntryOptionsDefaults, ZeroFilledOptionsGiveCZIPDoActionsBytes) {
    ExpectSameBytesAsDoAction([](ZipArchive* h, const std::string& n, const Bytes& d) {
        CZIPEntryOptions o = Options();
        return AddEx(h, n, d, &o);
    });
}

TEST(EntryOptionsDefaults, LevelNineIsLevelZero) {
    ExpectSameBytesAsDoAction([](ZipArchive* h, const std::string& n, const Bytes& d) {
        // Level 0 leaves the choice to the library. Equal bytes for an explicit 9 pin that choice:
        // changing the default level would fail here.
        CZIPEntryOptions o = Options(0, 9);
        return AddEx(h, n, d, &o);
    });
}

TEST(EntryOptionsDefaults, StructIsTwentyFourBytesWithoutPadding) {
    // Hosts that declare the struct themselves (ctypes, koffi, C#, JNA) rely
    // on this layout.
    EXPECT_EQ(sizeof(CZIPEntryOptions), 24u);
    // The four fields before `modified` take four bytes apiece and fill offsets 0 to 15.
    // `modified` then starts at 16, a multiple of eight, and its eight bytes end the struct at 24,
    // so no compiler has to insert padding.
    EXPECT_EQ(offsetof(CZIPEntryOptions, flags), 4u);
    EXPECT_EQ(offsetof(CZIPEntryOptions, level), 8u);
    EXPECT_EQ(offsetof(CZIPEntryOptions, unixMode), 12u);
    EXPECT_EQ(offsetof(CZIPEntryOptions, modified), 16u);
}

// ---- method and level ------------------------------------------------------

TEST(EntryOptionsStored, DataAppearsUnchangedBehindTheHeaders) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{2048}, size_t{2049}, size_t{100000}}) {
        Bytes data = MakeData(Shape::Text, size, size);
        Archive a = OneEntry("s", data, Options(CZIP_ENTRY_STORED));
        ASSERT_TRUE(a.ok);
        const Entry& e = a.entries[0];
        EXPECT_EQ(e.method, 0) << size;
        // Method 0 means stored: the raw bytes in the archive are the input itself, both sizes are
        // equal, and the CRC is still that of the data. Size 0 shows that this also holds for an
        // entry with no bytes at all.
        EXPECT_EQ(e.raw, data) << size;
        EXPECT_EQ(e.compressedSize, size);
        EXPECT_EQ(e.uncompressedSize, size);
        EXPECT_EQ(e.crc, Crc(data));
    }
}

TEST(EntryOptionsLevel, EveryLevelInflatesBackAndLowerLevelsAreNoSmaller) {
    Bytes data = MakeData(Shape::Text, 300000, 3);
    uint32_t levelNineSize = 0;
    uint32_t levelOneSize = 0;
    // The compressed sizes are compared just between levels 1 and 9. Neighbouring levels may tie
    // or even swap on a given input, so a check between them would be brittle; for those levels
    // the round trip is what counts.
    for (int32_t level = 1; level <= 9; ++level) {
        Archive a = OneEntry("t", data, Options(0, level));
        ASSERT_TRUE(a.ok);
        const Entry& e = a.entries[0];
        // Starts as false, so the check below passes only if EntryData reports success itself.
        bool ok = false;
        EXPECT_EQ(e.method, 8);
        EXPECT_EQ(EntryData(e, &ok), data) << "level " << level;
        EXPECT_TRUE(ok);
        if (level == 1) levelOneSize = e.compressedSize;
        if (level == 9) levelNineSize = e.compressedSize;
    }
    // Text compresses measurably better at 9 than at 1: the level reached zlib.
    EXPECT_LT(levelNineSize, levelOneSize);
}

// ---- UTF-8 names -----------------------------------------------------------

TEST(EntryOptionsUtf8, FlagIsSetInBothHeadersForValidNames) {
    // Valid names at the edges of the encoding: one to four byte sequences, F4 8F BF BF for
    // U+10FFFF, the last code point, and ED 9F BF for U+D7FF, the last one before the surrogates.
    // The ASCII and empty names show that the flag follows the option and not the bytes in the
    // name.
    const char* names[] = {"plain.txt", "caf\xC3\xA9.txt", "\xE2\x82\xAC", "\xF0\x9F\x93\xA6/\xE4\xB8\xAD",
                           "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", ""};
    for (const char* name : names) {
        Archive a = OneEntry(name, {}, Options(CZIP_ENTRY_UTF8));
        ASSERT_TRUE(a.ok) << a.error;
        // Bit 11 is the ZIP flag for UTF-8 names. The whole flags word is compared, so a further
        // bit set by accident fails too.
        EXPECT_EQ(a.entries[0].flags, 1u << 11) << name;  // the parser checks the local header agrees
        EXPECT_EQ(a.entries[0].name, name);
    }
}

TEST(EntryOptionsUtf8, InvalidNamesAreRefusedAndChangeNothing) {
    struct Case {
        const char* label;
        const char* name;
    };
    // The overlong forms all decode to a character with a shorter encoding: C0 AF, E0 80 AF and F0
    // 80 80 AF would each give 2F, the slash. ED A0 80 and ED BF BF are the ends of the surrogate
    // range, and F4 90 80 80 is U+110000, one past the limit. The truncated names run into the
    // terminating NUL, and in the Latin-1 name E9 announces three bytes but a dot follows.
    const Case cases[] = {
        {"lone continuation", "a\x80"},     {"overlong slash", "\xC0\xAF"},
        {"overlong C1", "\xC1\xBF"},        {"overlong 3-byte", "\xE0\x80\xAF"},
        {"overlong 4-byte", "\xF0\x80\x80\xAF"}, {"surrogate high", "\xED\xA0\x80"},
        {"surrogate low", "\xED\xBF\xBF"},  {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5 lead", "\xF5\x80\x80\x80"},    {"FF byte", "x\xFF"},
        {"truncated 2-byte", "caf\xC3"},    {"truncated 3-byte", "\xE2\x82"},
        {"truncated 4-byte", "\xF0\x9F\x93"}, {"bad continuation", "\xE2\x28\xA1"},
        {"latin-1 name", "caf\xE9.txt"},
    };
    HandlePtr h(CZIPInitialize(0));
    ASSERT_EQ(Add(h.get(), "first", MakeData(Shape::Text, 100)), CZIP_OK);
    Bytes before = Retrieve(h.get());
    for (const Case& c : cases) {
        CZIPEntryOptions o = Options(CZIP_ENTRY_UTF8);
        EXPECT_EQ(AddEx(h.get(), c.name, MakeData(Shape::Text, 50), &o), CZIP_ERROR_ADD) << c.label;
        EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_INVALID) << c.label;
        // The one handle serves all the cases, so a byte left behind by an earlier refusal would
        // show in the later comparisons as well.
        EXPECT_EQ(Retrieve(h.get()), before) << c.label;
        // Without the flag the same bytes are a name like any other.
        o.flags = 0;
        // A second handle takes the accepted addition; adding to `h` would make it differ from
        // `before` in the next round.
        HandlePtr other(CZIPInitialize(0));
        EXPECT_EQ(AddEx(other.get(), c.name, {}, &o), CZIP_OK) << c.label;
    }
}

// ---- modification time -----------------------------------------------------

TEST(EntryOptionsModified, DosFieldsAreLocalTimeAndTheExtraFieldIsUtc) {
    // POSIX zones state what is added to local time to reach UTC, hence the minus sign for a zone
    // in the east. The object must exist before OneEntry runs, because the conversion takes the
    // zone in force at that time.
    TimeZone zone("XYZ-3");  // three hours east of UTC
    // The local time falls on the next day, so both DOS fields tell local time from UTC. The odd
    // second separates the two formats: the DOS field halves 21 to 10 and loses the last second,
    // while the extended timestamp keeps it.
    const int64_t odd = 1700000001;  // 2023-11-14 22:13:21 UTC, 2023-11-15 01:13:21 local
    Archive a = OneEntry("m", MakeData(Shape::Text, 10), Options(CZIP_ENTRY_MODIFIED, 0, 0, odd));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.entries[0].time, DosTime(1, 13, 21));
    EXPECT_EQ(a.entries[0].date, DosDate(2023, 11, 15));
    EXPECT_EQ(a.entries[0].extra, ExtendedTimestamp(static_cast<uint32_t>(odd)));

    // The flag drops the extra field alone; the time still comes from `modified` and not from the
    // handle's stamp.
    Archive bare = OneEntry("m", {}, Options(CZIP_ENTRY_MODIFIED | CZIP_ENTRY_NO_EXTRA, 0, 0, odd));
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ(bare.entries[0].time, DosTime(1, 13, 21));
    EXPECT_TRUE(bare.entries[0].extra.empty());
}

TEST(EntryOptionsModified, TimesOutsideTheFieldsAreClampedAndKeepNoExtendedTimestamp) {
    // With local time equal to UTC, the expected DOS values follow from the seconds without an
    // offset.
    TimeZone zone("UTC0");
    struct Case {
        int64_t modified;
        uint16_t time, date;
        bool extended;
    };
    // Two limits work independently. The extended timestamp is kept from 0 to INT32_MAX, while the
    // DOS fields are clamped to 1980 through 2107. One second past INT32_MAX the DOS time still
    // advances, its halved seconds going from 3 to 4, and the extra field is gone. The INT64 ends
    // must clamp like any other value outside the range.
    const Case cases[] = {
        {0, DosTime(0, 0, 0), DosDate(1980, 1, 1), true},             // 1970: before the DOS fields
        {315532800, DosTime(0, 0, 0), DosDate(1980, 1, 1), true},     // the first DOS second
        {INT32_MAX, DosTime(3, 14, 7), DosDate(2038, 1, 19), true},   // the field's last second
        {int64_t{INT32_MAX} + 1, DosTime(3, 14, 8), DosDate(2038, 1, 19), false},
        {-1, DosTime(0, 0, 0), DosDate(1980, 1, 1), false},
        {4354819199, DosTime(23, 59, 58), DosDate(2107, 12, 31), false},  // 2107's last second
        {4354819200, DosTime(23, 59, 58), DosDate(2107, 12, 31), false},
        {INT64_MIN, DosTime(0, 0, 0), DosDate(1980, 1, 1), false},
        {INT64_MAX, DosTime(23, 59, 58), DosDate(2107, 12, 31), false},
    };
    for (const Case& c : cases) {
        Archive a = OneEntry("t", {}, Options(CZIP_ENTRY_MODIFIED, 0, 0, c.modified));
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.entries[0].time, c.time) << c.modified;
        EXPECT_EQ(a.entries[0].date, c.date) << c.modified;
        EXPECT_EQ(a.entries[0].extra.empty(), !c.extended) << c.modified;
        // Outside the 32-bit range the cast would cut the value, so the bytes are compared just
        // where the field is expected.
        if (c.extended) {
            EXPECT_EQ(a.entries[0].extra, ExtendedTimestamp(static_cast<uint32_t>(c.modified)));
        }
    }
}

TEST(EntryOptionsModified, WithoutTheFlagTheHandlesStampStaysAndNoExtraField) {
    HandlePtr h(CZIPInitialize(0));
    ASSERT_EQ(Add(h.get(), "a", {}), CZIP_OK);
    // The option's time lies in November 2023, so a handle created at any other time would show a
    // different stamp if the value were used. NO_EXTRA without MODIFIED is accepted and has
    // nothing to leave out.
    CZIPEntryOptions o = Options(CZIP_ENTRY_NO_EXTRA, 0, 0, 1700000001);  // modified ignored
    ASSERT_EQ(AddEx(h.get(), "b", {}, &o), CZIP_OK);
    Archive a = ParseArchive(Retrieve(h.get()), Fields::EntryOptions);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.entries[1].time, a.entries[0].time);
    EXPECT_EQ(a.entries[1].date, a.entries[0].date);
    EXPECT_TRUE(a.entries[1].extra.empty());
}

// ---- Unix modes ------------------------------------------------------------

TEST(EntryOptionsUnixMode, ModeGoesIntoTheHighHalfMadeByUnix) {
    struct Case {
        uint32_t mode;
        uint16_t madeBy;
        uint32_t attributes;
    };
    // The mode fills the upper 16 bits of the attributes: 0100644 is 0x81A4 and gives 0x81A40000.
    // The high byte 3 of 0x030A names Unix as the host. The MS-DOS directory bit 0x10 depends on
    // the whole file type, not on one bit of it: 0xFFFF contains the bit 0x4000 that marks 040755,
    // yet expects no 0x10.
    const Case cases[] = {
        {0, 10, 0},                                   // none: made by MS-DOS, as CZIPDoAction
        {0100644, 0x030A, 0100644u << 16},
        {0100755, 0x030A, 0100755u << 16},
        {0100600, 0x030A, 0100600u << 16},
        {040755, 0x030A, (040755u << 16) | 0x10},    // a directory keeps the MS-DOS bit too
        {0120777, 0x030A, 0120777u << 16},
        {0644, 0x030A, 0644u << 16},                  // permissions without a type
        {0xFFFF, 0x030A, 0xFFFFu << 16},
    };
    for (const Case& c : cases) {
        Archive a = OneEntry("u", {}, Options(CZIP_ENTRY_STORED, 0, c.mode));
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.entries[0].versionMadeBy, c.madeBy) << std::oct << c.mode;
        EXPECT_EQ(a.entries[0].versionNeeded, 10);
        EXPECT_EQ(a.entries[0].externalAttributes, c.attributes) << std::oct << c.mode;
    }
}

// ---- refusals --------------------------------------------------------------

TEST(EntryOptionsRefusals, BadOptionsGiveResultThreeAndChangeNothing) {
    struct Case {
        const char* label;
        CZIPEntryOptions options;
    };
    // Starts from options that are accepted and changes the size alone, so a refusal can have no
    // other cause.
    auto sized = [](uint32_t size) {
        CZIPEntryOptions o = Options();
        o.structSize = size;
        return o;
    };
    // The size must match exactly; a larger struct is refused like a smaller one. A known flag
    // beside an unknown one does not help, and a stored entry takes no level but 0, not even 9.
    // 0x10000 is the first mode that does not fit the 16 bits.
    const Case cases[] = {
        {"structSize 0", sized(0)},
        {"structSize 16", sized(16)},
        {"structSize 23", sized(23)},
        {"structSize 32", sized(32)},
        {"unknown flag 0x10", Options(0x10)},
        {"unknown flag 0x80000000", Options(0x80000000u | CZIP_ENTRY_STORED)},
        {"level -1", Options(0, -1)},
        {"level 10", Options(0, 10)},
        {"stored with level 1", Options(CZIP_ENTRY_STORED, 1)},
        {"stored with level 9", Options(CZIP_ENTRY_STORED, 9)},
        {"mode above 16 bits", Options(0, 0, 0x10000)},
    };
    HandlePtr h(CZIPInitialize(0));
    ASSERT_EQ(Add(h.get(), "first", MakeData(Shape::Text, 100)), CZIP_OK);
    // A last error other than 0, to see that the refusals keep it.
    CZIPEntryOptions utf8 = Options(CZIP_ENTRY_UTF8);
    ASSERT_EQ(AddEx(h.get(), "\xFF", {}, &utf8), CZIP_ERROR_ADD);
    // Taken after the failed addition, so the snapshot is the state that the refusals have to
    // preserve.
    Bytes before = Retrieve(h.get());
    for (const Case& c : cases) {
        EXPECT_EQ(AddEx(h.get(), "x", MakeData(Shape::Text, 10), &c.options), CZIP_ERROR_INPUT) << c.label;
        EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_INVALID) << c.label;
        EXPECT_EQ(Retrieve(h.get()), before) << c.label;
    }
}

TEST(EntryOptionsRefusals, ArgumentsAreCheckedAsForCZIPDoAction) {
    CZIPEntryOptions o = Options(CZIP_ENTRY_STORED);
    HandlePtr h(CZIPInitialize(0));
    EXPECT_EQ(CZIPDoActionEx(nullptr, "n", "d", 1, &o), CZIP_ERROR_INPUT);
    EXPECT_EQ(CZIPDoActionEx(h.get(), nullptr, "d", 1, &o), CZIP_ERROR_INPUT);
    EXPECT_EQ(CZIPDoActionEx(h.get(), "n", nullptr, 1, &o), CZIP_ERROR_INPUT);
    EXPECT_EQ(CZIPDoActionEx(h.get(), "n", "d", -1, &o), CZIP_ERROR_INPUT);
    // A null pointer is fine once the size is 0. The same handle has just refused three calls, so
    // this also shows that those did not harm it.
    EXPECT_EQ(CZIPDoActionEx(h.get(), "n", nullptr, 0, &o), CZIP_OK);
    // 65536 is one more than the 16-bit name length field can hold. Unlike the bad arguments
    // above, this gives the result for a failed addition and sets the last error.
    EXPECT_EQ(CZIPDoActionEx(h.get(), std::string(65536, 'n').c_str(), nullptr, 0, &o), CZIP_ERROR_ADD);
    EXPECT_EQ(CZIPGetLastError(h.get()), CZIP_LAST_INVALID);
}

// ---- the archive as a whole ------------------------------------------------

TEST(EntryOptionsArchive, SizeIsExactAfterEveryMixedAdditionAndRetrieval) {
    struct Step {
        std::string name;
        Bytes data;
        CZIPEntryOptions options;
    };
    // The entries differ in method, level, flags, mode and extra field, so their headers differ in
    // length and a size computed from one fixed header length would be wrong. The first one,
    // stored and without an extra field, has its data right behind the name, at offset 30 + 8 =
    // 38.
    const std::vector<Step> steps = {
        {"mimetype", {'a', 'p', 'p'}, Options(CZIP_ENTRY_STORED | CZIP_ENTRY_NO_EXTRA)},
        {"dir/", {}, Options(CZIP_ENTRY_STORED | CZIP_ENTRY_MODIFIED, 0, 040755, 1600000000)},
        {"dir/caf\xC3\xA9.txt", MakeData(Shape::Text, 4000), Options(CZIP_ENTRY_UTF8 | CZIP_ENTRY_MODIFIED, 1, 0100644, 1600000001)},
        {"dir/run.sh", MakeData(Shape::Text, 300), Options(CZIP_ENTRY_MODIFIED, 6, 0100755, 1600000003)},
        {"link", {'r', 'u', 'n'}, Options(CZIP_ENTRY_STORED, 0, 0120777)},
        {"plain", MakeData(Shape::Runs, 9000), Options()},
    };
    HandlePtr h(CZIPInitialize(0));
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        ASSERT_EQ(AddEx(h.get(), s.name, s.data, &s.options), CZIP_OK) << s.name;
        // Retrieving after each addition makes the next entry follow a finished archive, so both
        // the size and the write position must survive a retrieval.
        Bytes archive = Retrieve(h.get());
        ASSERT_EQ(archive.size(), static_cast<size_t>(ReportedSize(h.get())));
        Archive a = ParseArchive(archive, Fields::EntryOptions);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_EQ(a.entries.size(), i + 1);
        // Reads back all entries so far, not just the new one, to catch an addition that damages
        // an earlier entry.
        for (size_t k = 0; k <= i; ++k) {
            bool ok = false;
            EXPECT_EQ(EntryData(a.entries[k], &ok), steps[k].data) << steps[k].name;
            EXPECT_TRUE(ok);
            EXPECT_EQ(a.entries[k].name, steps[k].name);
        }
    }
}

}  // namespace
