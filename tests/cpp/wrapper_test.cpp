// The C++ wrapper over the shared library, with archives read back by
// libzip in-process.
#include "ravczip.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using ravczip::AddError;
using ravczip::Archive;
using ravczip::ExportResult;
using ravczip::Refusal;

// One archive entry as read back. Both fields are std::string, so data with embedded NULs is
// compared over its full length; the equality operator lets whole vectors go into EXPECT_EQ.
struct Entry {
    std::string name;
    std::string data;
    bool operator==(const Entry& other) const { return name == other.name && data == other.data; }
};

// Every entry of an archive, names as raw bytes, through libzip.
std::vector<Entry> ReadEntries(const std::vector<std::uint8_t>& archive) {
    std::vector<Entry> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: the source only borrows the vector's bytes, which
    // must stay alive until zip_close below.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    EXPECT_NE(source, nullptr);
    if (source == nullptr) return entries;
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory and refuse
    // an archive where they disagree, so opening is itself a test of the layout.
    zip_t* zip = zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
    EXPECT_NE(zip, nullptr) << zip_error_strerror(&error);
    if (zip == nullptr) {
        // A failed open leaves the source with the caller. After a successful one the archive owns
        // it and zip_close releases it, so freeing it there as well would be a double free.
        zip_source_free(source);
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // EXPECT is used throughout this helper because gtest's ASSERT macros return without a
        // value and do not compile in a function that returns a vector.
        EXPECT_EQ(zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat), 0);
        std::string data(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            // Asking for the full size and requiring exactly that count shows that the entry
            // inflates to the length its header states.
            EXPECT_EQ(zip_fread(file, data.data(), stat.size), static_cast<zip_int64_t>(stat.size));
            zip_fclose(file);
        }
        // The raw flag stops libzip from converting the name to UTF-8, which would hide a changed
        // byte. The pointer belongs to the archive, so the name is copied into the entry before
        // zip_close.
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        entries.push_back({name == nullptr ? "" : name, data});
    }
    zip_close(zip);
    return entries;
}

// Finishes an archive that is expected to succeed. A failure is recorded but does not stop the
// test, so the caller still goes on with whatever bytes came back.
std::vector<std::uint8_t> Finish(Archive& archive) {
    std::error_code ec;
    std::vector<std::uint8_t> bytes = archive.finish(ec);
    EXPECT_FALSE(ec) << ec.message();
    return bytes;
}

// Repeatable bytes that deflate can hardly shrink, for tests that must overflow a buffer. The
// fixed start value gives the same sequence in each run.
std::vector<std::uint8_t> Noise(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t state = 7;
    for (auto& b : bytes) {
        // The unsigned product wraps modulo 2^32 by design. The top byte is taken because the low
        // bits of such a generator repeat after short periods. From 7 the first state is
        // 3,429,651,764, which gives the byte 204.
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// Each add returns a std::error_code, which is false when there is no error, so EXPECT_FALSE means
// that the addition succeeded. The ranges differ in type, and two of them hold a zero byte that a
// C-string reading would stop at.
TEST(CppWrapper, AddsFromEveryKindOfByteRange) {
    const std::vector<std::uint8_t> vector{'v', 'e', 'c'};
    const std::array<std::byte, 3> bytes{std::byte{'a'}, std::byte{0}, std::byte{'z'}};
    // The length is explicit because the constructor without it would stop at the NUL and keep
    // only "str".
    const std::string text("str\0ing", 7);
    const std::vector<unsigned char> large(300000, 'L');
    Archive archive;
    ASSERT_TRUE(archive.valid());
    EXPECT_FALSE(archive.add("vector", vector));
    EXPECT_FALSE(archive.add("array", bytes));
    EXPECT_FALSE(archive.add("string", text));
    EXPECT_FALSE(archive.add("literal", "no terminator"));
    EXPECT_FALSE(archive.add("pointer", "raw", 3));
    EXPECT_FALSE(archive.add("empty", std::vector<char>{}));
    EXPECT_FALSE(archive.add("large", large));
    const std::vector<std::uint8_t> zip = Finish(archive);
    // The size the archive reports has to match the finished bytes exactly, trailer included.
    EXPECT_EQ(zip.size(), archive.size());
    const std::vector<Entry> expected{{"vector", "vec"},
                                      {"array", std::string("a\0z", 3)},
                                      {"string", text},
                                      {"literal", "no terminator"},
                                      {"pointer", "raw"},
                                      {"empty", ""},
                                      {"large", std::string(300000, 'L')}};
    // The comparison also covers order: entries have to come back in the order they were added.
    EXPECT_EQ(ReadEntries(zip), expected);
}

// The names cover bytes that are not valid UTF-8, a backslash that must not become a slash, an
// empty name, and 65,535 bytes, the most a 16-bit name length can hold.
TEST(CppWrapper, NamesAreStoredByteForByte) {
    // (Repeated names are left to the Python tests: libzip's consistency
    // check refuses them.)
    const std::vector<std::string> names{"\xff\xfe not UTF-8", "dir\\back", "", std::string(65535, 'n')};
    Archive archive;
    for (const std::string& name : names) EXPECT_FALSE(archive.add(name, std::string_view("x")));
    std::vector<std::string> stored;
    for (const Entry& entry : ReadEntries(Finish(archive))) stored.push_back(entry.name);
    EXPECT_EQ(stored, names);
}

TEST(CppWrapper, RefusesBeforeCallingTheLibrary) {
    Archive archive;
    // Size before the refused calls, compared again at the end to show that none of them added
    // anything.
    const std::size_t empty = archive.size();
    const unsigned char one = 1;
    // A size the C int32_t cannot carry: if it reached the library, the
    // 1-byte buffer would be read far past its end (or the size cut).
    const std::size_t huge = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    // One byte past what the headers hold: the library would set its last
    // error to 9, which the check below would see.
    const std::string tooLong(ravczip::maxNameLength + 1, 'n');
    // The name cases come with small sizes and the size cases with plain names, so each row has a
    // single reason to be refused. The second row shows that a NUL in the name is refused even
    // when there is no data.
    const struct {
        std::string_view name;
        std::size_t size;
        Refusal expected;
    } cases[] = {
        {std::string_view("a\0b", 3), 1, Refusal::nameHasNul},
        {std::string_view("\0", 1), 0, Refusal::nameHasNul},
        {"huge", huge, Refusal::tooLarge},
        {"huger", std::numeric_limits<std::size_t>::max(), Refusal::tooLarge},
        {tooLong, 1, Refusal::nameTooLong},
    };
    for (const auto& c : cases) {
        // The pointer covers one byte whatever size is claimed, so a size that got through would
        // not match the memory behind it.
        const std::error_code ec = archive.add(c.name, &one, c.size);
        EXPECT_EQ(ec, c.expected) << ec.message();
        // Categories are compared by address, as std::error_code itself does. This shows that the
        // error comes from the wrapper's own checks and not from a library code with the same
        // number.
        EXPECT_EQ(&ec.category(), &ravczip::refusalCategory());
    }
    EXPECT_EQ(archive.size(), empty);
    EXPECT_FALSE(archive.lastError());
}

// 4096 bytes of noise cannot fit a fixed buffer of 200. The addition returns the narrowed cause
// while the library's last error keeps the general write error, and the test checks both.
TEST(CppWrapper, FailedAdditionReportsItsCause) {
    const struct {
        std::int32_t initialSize;
        std::string name;
        std::size_t dataSize;
        AddError expected;       // what add() returns
        AddError last;           // what the library's last error says
        ExportResult sameNumber;  // the export result that shares the last error's number
        const char* message;
    } cases[] = {
        {200, "noise", 4096, AddError::fixedBufferFull, AddError::write, ExportResult::trailer, "fixed buffer"},
    };
    const std::vector<std::uint8_t> noise = Noise(4096);
    for (const auto& c : cases) {
        Archive archive(c.initialSize);
        const std::error_code ec = archive.add(c.name, noise.data(), c.dataSize);
        EXPECT_EQ(ec, c.expected) << ec.message();
        // Only a fragment is searched for, so the rest of the message can be reworded without
        // breaking the test.
        EXPECT_NE(ec.message().find(c.message), std::string::npos) << ec.message();
        EXPECT_EQ(&ec.category(), &ravczip::addErrorCategory());
        const std::error_code last = archive.lastError();
        EXPECT_EQ(last, c.last);
        // The two codes share a number but not a category, so they must compare unequal here
        // although their values are equal on the next line.
        EXPECT_NE(last, c.sameNumber);
        EXPECT_EQ(last.value(), static_cast<int>(c.sameNumber));
        // The archive stays usable and a success clears the last error.
        EXPECT_FALSE(archive.add("after", std::string_view("ok")));
        EXPECT_FALSE(archive.lastError());
        // Only the later entry is present, so the failed addition left nothing behind. Even if its
        // 2 bytes are stored unshrunk, the archive takes 37 + 51 + 22 = 110 of the 200 bytes.
        EXPECT_EQ(ReadEntries(Finish(archive)), (std::vector<Entry>{{"after", "ok"}}));
    }
}

// Calls the classifying function directly, because sizes near the 2 GiB limit would be costly to
// reach with real archives. In the second row the two fixed headers alone add 30 + 46 = 76 bytes
// to 150, which passes 200. In the fifth row 100 bytes are left, while 1 MiB shrinks to about
// 1,016 bytes at deflate's best ratio of roughly 1032 to 1. In the last row exactly 1 MiB is left,
// so unshrunk data would leave no room for the headers.
TEST(CppWrapper, WriteRefusalsAreNarrowedByWhatTheSizesShow) {
    constexpr std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
    const struct {
        std::uint64_t fixedSize;  // 0: growable
        std::uint64_t archiveSize;
        std::uint64_t dataSize;
        AddError expected;
    } cases[] = {
        {200, 22, 4096, AddError::fixedBufferFull},
        {200, 150, 0, AddError::fixedBufferFull},        // the records alone do not fit
        {1 << 20, 22, 4096, AddError::writeNoMemory},    // fits even if deflate cannot shrink it
        {0, 22, 1 << 20, AddError::writeNoMemory},
        {0, limit - 100, 1 << 20, AddError::sizeLimit},  // cannot fit even at the best ratio
        {0, limit - (1 << 20), 1 << 20, AddError::write},  // fits only if deflate shrinks it: unknown
    };
    for (const auto& c : cases) {
        // The sizes are streamed into the failure message because the rows have no names to tell
        // them apart.
        EXPECT_EQ(ravczip::detail::writeCause(c.fixedSize, c.archiveSize, 5, c.dataSize), c.expected)
            << c.fixedSize << " " << c.archiveSize << " " << c.dataSize;
    }
}

// How char arrays go in: see the rule at the top of ravczip.hpp.
TEST(CppWrapper, CharArraysAreBytesNeverCStrings) {
    // Six chars in memory: the five that are stored, including the inner NUL, and the terminator
    // that is dropped.
    const char literalWithNul[] = "ab\0cd";  // a const char array ending in NUL: taken as a literal
    // Without a NUL at the end the array cannot be a literal. Dropping its last char would lose
    // data, so the addition is refused and the entry is missing from the expected list.
    const char unterminated[3] = {'x', 'y', 'z'};
    // Added twice to show the caller's choice: with an explicit size all 8 bytes go in, while the
    // string_view stops at the NUL and gives "ab".
    char buffer[8] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g'};
    // Arrays of unsigned char are plain bytes, so all four are stored and the last one is not
    // taken for a terminator.
    unsigned char raw[4] = {1, 2, 3, 4};
    const std::array<char, 3> charArray{'q', '\0', 'r'};
    Archive archive;
    EXPECT_FALSE(archive.add("literal", "lit\0eral"));
    EXPECT_FALSE(archive.add("const array", literalWithNul));
    EXPECT_EQ(archive.add("unterminated", unterminated), Refusal::notALiteral);
    EXPECT_FALSE(archive.add("buffer whole", buffer, sizeof buffer));
    EXPECT_FALSE(archive.add("buffer text", std::string_view(buffer)));
    EXPECT_FALSE(archive.add("unsigned", raw));
    EXPECT_FALSE(archive.add("std::array", charArray));
    const std::vector<Entry> expected{{"literal", std::string("lit\0eral", 8)},
                                      {"const array", std::string("ab\0cd", 5)},
                                      {"buffer whole", std::string(buffer, sizeof buffer)},
                                      {"buffer text", "ab"},
                                      {"unsigned", "\x01\x02\x03\x04"},
                                      {"std::array", std::string("q\0r", 3)}};
    EXPECT_EQ(ReadEntries(Finish(archive)), expected);
}

// The end record takes 22 bytes, so a buffer of 21 is one short even with no entries. The
// constructor reports nothing; the failure shows when the archive is finished.
TEST(CppWrapper, FailedFinishReportsTheExportResult) {
    Archive archive(21);  // too small even for the end record
    std::error_code ec;
    const std::vector<std::uint8_t> bytes = archive.finish(ec);
    EXPECT_EQ(ec, ExportResult::trailer);
    // Guards against reporting the failure in the category of additions, where the same number
    // means a write error.
    EXPECT_NE(ec, AddError::write);
    // A failed finish must not hand out a partial archive.
    EXPECT_TRUE(bytes.empty());
}

// Finishing twice must give identical bytes, and an entry added afterwards must take the place of
// the old trailer without harming the first entry.
TEST(CppWrapper, FinishLeavesTheArchiveOpen) {
    Archive archive;
    EXPECT_FALSE(archive.add("first", std::string_view("1")));
    const std::vector<std::uint8_t> first = Finish(archive);
    EXPECT_EQ(Finish(archive), first);
    EXPECT_FALSE(archive.add("second", std::string_view("2")));
    EXPECT_EQ(ReadEntries(Finish(archive)), (std::vector<Entry>{{"first", "1"}, {"second", "2"}}));
}

TEST(CppWrapper, MovesOwnershipAndRefusesWithoutHandle) {
    // Two copies would release the same handle twice, so copying is ruled out at compile time.
    // Moves that cannot throw let containers such as std::vector move archives when they grow.
    static_assert(!std::is_copy_constructible_v<Archive> && !std::is_copy_assignable_v<Archive>);
    static_assert(std::is_nothrow_move_constructible_v<Archive> && std::is_nothrow_move_assignable_v<Archive>);

    Archive source;
    // ASSERT is used because the final check makes no sense unless this entry went in.
    ASSERT_FALSE(source.add("kept", std::string_view("k")));
    Archive target(std::move(source));
    Archive other;
    ASSERT_FALSE(other.add("dropped", std::string_view("d")));
    // The handle has now passed from source through target to other, and the entry "dropped" goes
    // away with the handle it was in.
    other = std::move(target);  // releases the handle 'other' had; LeakSanitizer watches

    // The wrapper defines the moved-from state: no handle, a size of 0, and a noArchive refusal
    // from the other calls. These reads after the move are therefore intended.
    EXPECT_FALSE(source.valid());
    EXPECT_FALSE(target.valid());
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.add("x", std::string_view("y")), Refusal::noArchive);
    EXPECT_EQ(source.lastError(), Refusal::noArchive);
    std::error_code ec;
    EXPECT_TRUE(source.finish(ec).empty());
    EXPECT_EQ(ec, Refusal::noArchive);

    // The entry added through the first object survives both moves.
    EXPECT_EQ(ReadEntries(Finish(other)), (std::vector<Entry>{{"kept", "k"}}));
}

// Which argument types add() takes as data: one-byte elements only, so a
// range of wider elements never goes in as a byte count it does not mean.
template <typename Data, typename = void>
struct Addable : std::false_type {};
// Chosen only when the add call in void_t is well formed; otherwise the primary template answers
// false. This works only while add rejects types in its signature, since an error inside its body
// would break the build instead. Data is passed as a const reference, so char[6] is tested as
// const char[6].
template <typename Data>
struct Addable<Data, std::void_t<decltype(std::declval<Archive&>().add("n", std::declval<const Data&>()))>>
    : std::true_type {};

static_assert(Addable<std::vector<std::uint8_t>>::value);
static_assert(Addable<std::array<std::byte, 4>>::value);
static_assert(Addable<std::string>::value);
static_assert(Addable<char[6]>::value);  // as a const char array: a literal, without its NUL
static_assert(Addable<unsigned char[6]>::value);
static_assert(Addable<std::byte[6]>::value);
static_assert(!Addable<std::vector<int>>::value);
// Two 16-bit elements take four bytes, so passing size() as the byte count would store only half
// of them.
static_assert(!Addable<std::array<std::uint16_t, 2>>::value);

// The tables list the codes by hand, so a new code has to be added here to be covered.
TEST(CppWrapper, CategoriesExplainEveryCode) {
    const struct {
        const std::error_category& category;
        std::vector<int> codes;
    } tables[] = {
        {ravczip::exportResultCategory(), {0, 2, 3, 7, 8, 9}},
        {ravczip::addErrorCategory(), {0, 1, 2, 7, 9, 101, 102, 103}},
        {ravczip::refusalCategory(), {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& table : tables) {
        // 1000 is in none of the tables, so its message is the fallback text. A listed code that
        // gives the same text has no explanation of its own.
        const std::string unknown = table.category.message(1000);
        for (int code : table.codes) {
            const std::string message = table.category.message(code);
            EXPECT_FALSE(message.empty());
            EXPECT_NE(message, unknown) << table.category.name() << " " << code;
        }
    }
    EXPECT_NE(ravczip::refusalCategory().message(static_cast<int>(Refusal::nameTooLong)).find("65,535 bytes"),
              std::string::npos);
    EXPECT_STRNE(ravczip::exportResultCategory().name(), ravczip::addErrorCategory().name());
    // These numbers occur in both categories. Messages and codes have to differ, or an export
    // failure could be taken for a failed addition; std::error_code equality compares the category
    // as well as the value.
    for (int shared : {2, 7, 9}) {
        EXPECT_NE(ravczip::exportResultCategory().message(shared), ravczip::addErrorCategory().message(shared));
        EXPECT_NE(std::error_code(static_cast<ExportResult>(shared)), std::error_code(static_cast<AddError>(shared)));
    }
}

// Each message starts with ravczip.h's name for the library's code, so that
// a user can look it up; the narrowed write errors carry CZIP_LAST_WRITE.
#define RAVCZIP_NAMED(code) code, #code
// RAVCZIP_NAMED turns one constant into two initializers, its value and its spelling, because #
// takes the argument before it is expanded. The table therefore cannot pair a code with the wrong
// name. The last three rows spell the name out, since the narrowed errors share one library code.
TEST(CppWrapper, MessagesNameTheHeadersCode) {
    const struct {
        const std::error_category& category;
        int code;
        const char* name;
    } cases[] = {
        {ravczip::exportResultCategory(), RAVCZIP_NAMED(CZIP_OK)},
        {ravczip::exportResultCategory(), RAVCZIP_NAMED(CZIP_ERROR_BUFFER_TOO_SMALL)},
        {ravczip::exportResultCategory(), RAVCZIP_NAMED(CZIP_ERROR_INPUT)},
        {ravczip::exportResultCategory(), RAVCZIP_NAMED(CZIP_ERROR_TRAILER)},
        {ravczip::exportResultCategory(), RAVCZIP_NAMED(CZIP_ERROR_ADD)},
        {ravczip::exportResultCategory(), RAVCZIP_NAMED(CZIP_ERROR_ARGUMENT)},
        {ravczip::addErrorCategory(), RAVCZIP_NAMED(CZIP_LAST_OK)},
        {ravczip::addErrorCategory(), RAVCZIP_NAMED(CZIP_LAST_NO_MEMORY)},
        {ravczip::addErrorCategory(), RAVCZIP_NAMED(CZIP_LAST_BAD_METHOD)},
        {ravczip::addErrorCategory(), RAVCZIP_NAMED(CZIP_LAST_WRITE)},
        {ravczip::addErrorCategory(), RAVCZIP_NAMED(CZIP_LAST_INVALID)},
        {ravczip::addErrorCategory(), static_cast<int>(AddError::fixedBufferFull), "CZIP_LAST_WRITE"},
        {ravczip::addErrorCategory(), static_cast<int>(AddError::sizeLimit), "CZIP_LAST_WRITE"},
        {ravczip::addErrorCategory(), static_cast<int>(AddError::writeNoMemory), "CZIP_LAST_WRITE"},
    };
    for (const auto& c : cases) {
        const std::string message = c.category.message(c.code);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The colon ends the name, so a longer name that begins the same way does not
        // pass.
        EXPECT_EQ(message.rfind(std::string(c.name) + ": ", 0), 0u) << c.code << ": " << message;
    }
}
#undef RAVCZIP_NAMED

}  // namespace
