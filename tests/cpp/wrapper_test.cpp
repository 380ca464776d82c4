// The C++ wrapper over the shared library, with archives read back by
// libzip in-process and, for the entry options, their header fields read
// from the bytes.
#include "ravczip.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using ravczip::AddError;
using ravczip::Archive;
using ravczip::EntryOptions;
using ravczip::ExportResult;
using ravczip::Refusal;
using std::chrono::system_clock;

// One entry as the tests compare it. Data are held in a std::string with their length, so content
// with NUL bytes inside compares in full.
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
    // The 0 tells libzip not to free the buffer: it borrows the archive's bytes, which must
    // outlive the reader.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    EXPECT_NE(source, nullptr);
    if (source == nullptr) return entries;
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory, so reading
    // back also checks that the two agree.
    zip_t* zip = zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
    EXPECT_NE(zip, nullptr) << zip_error_strerror(&error);
    if (zip == nullptr) {
        // A successful open takes the source over and zip_close releases it; only after a failed
        // open is it still ours to free.
        zip_source_free(source);
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        EXPECT_EQ(zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat), 0);
        // The size is the uncompressed one, so a single read can fetch the whole content; for an
        // empty entry both the size and the expected result of the read are 0.
        std::string data(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            EXPECT_EQ(zip_fread(file, data.data(), stat.size), static_cast<zip_int64_t>(stat.size));
            zip_fclose(file);
        }
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        // A missing name becomes an empty string, as constructing a std::string from NULL is
        // undefined.
        entries.push_back({name == nullptr ? "" : name, data});
    }
    zip_close(zip);
    return entries;
}

// Finishes an archive that is expected to succeed. The check is not fatal, so the caller goes on
// with whatever bytes came back.
std::vector<std::uint8_t> Finish(Archive& archive) {
    std::error_code ec;
    std::vector<std::uint8_t> bytes = archive.finish(ec);
    EXPECT_FALSE(ec) << ec.message();
    return bytes;
}

// Bytes that deflate cannot shrink in a useful way, the same on every run because the seed is
// fixed.
std::vector<std::uint8_t> Noise(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t state = 7;
    for (auto& b : bytes) {
        // A linear congruential step; the unsigned product wraps modulo 2^32. The top byte is
        // taken because the low bits of such a generator repeat after short periods. From state 7
        // the next state is 3429651764, which gives 204 as the first byte.
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// The level stays at its default, since a stored entry with a level of 1 or 9 is refused.
EntryOptions StoredOptions() {
    EntryOptions options;
    options.stored = true;
    return options;
}

// add() returns an error code that converts to false on success, so EXPECT_FALSE means that the
// entry went in.
TEST(CppWrapper, AddsFromEveryKindOfByteRange) {
    const std::vector<std::uint8_t> vector{'v', 'e', 'c'};
    const std::array<std::byte, 3> bytes{std::byte{'a'}, std::byte{0}, std::byte{'z'}};
    // The explicit length keeps the NUL inside: 3 + 1 + 3 bytes. Built from the pointer alone, the
    // string would end after "str".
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
    // After finish() the size the archive reports must be the length of the bytes it handed out.
    EXPECT_EQ(zip.size(), archive.size());
    const std::vector<Entry> expected{{"vector", "vec"},
                                      {"array", std::string("a\0z", 3)},
                                      {"string", text},
                                      {"literal", "no terminator"},
                                      {"pointer", "raw"},
                                      {"empty", ""},
                                      {"large", std::string(300000, 'L')}};
    EXPECT_EQ(ReadEntries(zip), expected);
}

// Four names at the edges of what is accepted: bytes that are not UTF-8, a backslash that must not
// turn into a slash, no name at all, and 65,535 bytes, the most a 16-bit length field can hold.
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
    // The size of an archive without entries, to show at the end that no refused call added
    // anything.
    const std::size_t empty = archive.size();
    const unsigned char one = 1;
    // A size the C int32_t cannot carry: if it reached the library, the
    // 1-byte buffer would be read far past its end (or the size cut).
    const std::size_t huge = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    // One byte past what the headers hold: the library would set its last
    // error to 9, which the check below would see.
    const std::string tooLong(ravczip::maxNameLength + 1, 'n');
    // The huge size is 2^31, one more than int32_t holds. The huger one is the largest size_t,
    // where a check that first adds something to the size would wrap round and let it pass.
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
        const std::error_code ec = archive.add(c.name, &one, c.size);
        EXPECT_EQ(ec, c.expected) << ec.message();
        // Categories are compared by address, because error categories are equal only when they
        // are the same object. The value alone would not tell a refusal from a library error with
        // the same number.
        EXPECT_EQ(&ec.category(), &ravczip::refusalCategory());
    }
    EXPECT_EQ(archive.size(), empty);
    EXPECT_FALSE(archive.lastError());
}

// Both rows put 4096 bytes of noise into a fixed buffer of 200, once deflated and once stored, so
// neither way can fit.
TEST(CppWrapper, FailedAdditionReportsItsCause) {
    const struct {
        std::int32_t initialSize;
        std::string name;
        std::size_t dataSize;
        AddError expected;       // what add() returns
        AddError last;           // what the library's last error says
        ExportResult sameNumber;  // the export result that shares the last error's number
        const char* message;
        EntryOptions options;
    } cases[] = {
        {200, "noise", 4096, AddError::fixedBufferFull, AddError::write, ExportResult::trailer, "fixed buffer", {}},
        {200, "noise", 4096, AddError::fixedBufferFull, AddError::write, ExportResult::trailer, "fixed buffer",
         StoredOptions()},
    };
    const std::vector<std::uint8_t> noise = Noise(4096);
    for (const auto& c : cases) {
        Archive archive(c.initialSize);
        const std::error_code ec = archive.add(c.name, noise.data(), c.dataSize, c.options);
        EXPECT_EQ(ec, c.expected) << ec.message();
        EXPECT_NE(ec.message().find(c.message), std::string::npos) << ec.message();
        EXPECT_EQ(&ec.category(), &ravczip::addErrorCategory());
        // add() narrows the library's write error down to a full fixed buffer; lastError() gives
        // the library's own code, which is the plain write error.
        const std::error_code last = archive.lastError();
        EXPECT_EQ(last, c.last);
        // The two codes share their number but not their category, and error codes are equal only
        // when both match.
        EXPECT_NE(last, c.sameNumber);
        EXPECT_EQ(last.value(), static_cast<int>(c.sameNumber));
        // The archive stays usable and a success clears the last error.
        EXPECT_FALSE(archive.add("after", std::string_view("ok")));
        EXPECT_FALSE(archive.lastError());
        // Only the later entry is found, so the failed one left neither data nor a central record
        // behind.
        EXPECT_EQ(ReadEntries(Finish(archive)), (std::vector<Entry>{{"after", "ok"}}));
    }
}

TEST(CppWrapper, WriteRefusalsAreNarrowedByWhatTheSizesShow) {
    // The largest value of the int32_t in which the C functions carry sizes.
    constexpr std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
    // The second row fails without any data: 150 + 76 header bytes + 2 * 5 for the name is already
    // 236, over 200. In the fifth only 100 bytes are left, while 1 MiB at deflate's best ratio of
    // about 1032 to 1 still needs some 1016. In the eighth 200 bytes are left beside the stored
    // data, and 76 + 10 + 76 = 162 are needed, so the limit is not the cause and lack of memory
    // remains.
    const struct {
        std::uint64_t fixedSize;  // 0: growable
        std::uint64_t archiveSize;
        std::uint64_t dataSize;
        AddError expected;
        // Rows that leave out the last two fields describe a deflated entry without an extra
        // field.
        std::uint64_t extraLength = 0;
        bool stored = false;
    } cases[] = {
        {200, 22, 4096, AddError::fixedBufferFull},
        {200, 150, 0, AddError::fixedBufferFull},        // the records alone do not fit
        {1 << 20, 22, 4096, AddError::writeNoMemory},    // fits even if deflate cannot shrink it
        {0, 22, 1 << 20, AddError::writeNoMemory},
        {0, limit - 100, 1 << 20, AddError::sizeLimit},  // cannot fit even at the best ratio
        {0, limit - (1 << 20), 1 << 20, AddError::write},  // fits only if deflate shrinks it: unknown
        // Stored data keep their size, so the same entry cannot fit at all.
        {0, limit - (1 << 20), 1 << 20, AddError::sizeLimit, 0, true},
        {0, limit - (1 << 20) - 200, 1 << 20, AddError::writeNoMemory, 0, true},
        // 22 + 76 + 2 * 5 + 76 ZIP64 bytes fit into 200; twice 9 bytes of
        // extended timestamp more do not.
        {200, 22, 0, AddError::writeNoMemory, 0, true},
        {200, 22, 0, AddError::fixedBufferFull, 9, true},
    };
    for (const auto& c : cases) {
        // The 5 is the length of the name, which counts twice because both headers carry it.
        EXPECT_EQ(ravczip::detail::writeCause(c.fixedSize, c.archiveSize, 5, c.dataSize, c.extraLength, c.stored),
                  c.expected)
            << c.fixedSize << " " << c.archiveSize << " " << c.dataSize << " " << c.extraLength << " " << c.stored;
    }
}

// How char arrays go in: see the rule at the top of ravczip.hpp.
TEST(CppWrapper, CharArraysAreBytesNeverCStrings) {
    const char literalWithNul[] = "ab\0cd";  // a const char array ending in NUL: taken as a literal
    // No NUL at the end, so this cannot be a literal. It is refused at run time, because its type
    // is the same as that of a literal of two characters.
    const char unterminated[3] = {'x', 'y', 'z'};
    // The NUL in the middle tells the two ways of passing this buffer apart: with a size all 8
    // bytes go in, as a string_view only "ab".
    char buffer[8] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g'};
    unsigned char raw[4] = {1, 2, 3, 4};
    const std::array<char, 3> charArray{'q', '\0', 'r'};
    Archive archive;
    // Only the final NUL is dropped: 3 + 1 + 4 = 8 bytes go in, the inner NUL among them.
    EXPECT_FALSE(archive.add("literal", "lit\0eral"));
    EXPECT_FALSE(archive.add("const array", literalWithNul));
    EXPECT_EQ(archive.add("unterminated", unterminated), Refusal::notALiteral);
    EXPECT_FALSE(archive.add("buffer whole", buffer, sizeof buffer));
    EXPECT_FALSE(archive.add("buffer text", std::string_view(buffer)));
    EXPECT_FALSE(archive.add("unsigned", raw));
    EXPECT_FALSE(archive.add("std::array", charArray));
    // There is no entry for the unterminated array. The unsigned array keeps all 4 of its
    // elements, as no terminator is taken off there.
    const std::vector<Entry> expected{{"literal", std::string("lit\0eral", 8)},
                                      {"const array", std::string("ab\0cd", 5)},
                                      {"buffer whole", std::string(buffer, sizeof buffer)},
                                      {"buffer text", "ab"},
                                      {"unsigned", "\x01\x02\x03\x04"},
                                      {"std::array", std::string("q\0r", 3)}};
    EXPECT_EQ(ReadEntries(Finish(archive)), expected);
}

TEST(CppWrapper, FailedFinishReportsTheExportResult) {
    // The end record takes 22 bytes, so 21 is the largest buffer that cannot hold even an empty
    // archive.
    Archive archive(21);  // too small even for the end record
    std::error_code ec;
    const std::vector<std::uint8_t> bytes = archive.finish(ec);
    EXPECT_EQ(ec, ExportResult::trailer);
    // AddError::write has the same number; only the category tells a failed export from a failed
    // addition.
    EXPECT_NE(ec, AddError::write);
    EXPECT_TRUE(bytes.empty());
}

// The directory is written behind the last entry and the next entry overwrites it. Finishing twice
// must therefore give the same bytes, and an entry added later must stand beside the first one.
TEST(CppWrapper, FinishLeavesTheArchiveOpen) {
    Archive archive;
    EXPECT_FALSE(archive.add("first", std::string_view("1")));
    const std::vector<std::uint8_t> first = Finish(archive);
    EXPECT_EQ(Finish(archive), first);
    EXPECT_FALSE(archive.add("second", std::string_view("2")));
    EXPECT_EQ(ReadEntries(Finish(archive)), (std::vector<Entry>{{"first", "1"}, {"second", "2"}}));
}

TEST(CppWrapper, MovesOwnershipAndRefusesWithoutHandle) {
    // A copy would give one handle two owners and release it twice.
    static_assert(!std::is_copy_constructible_v<Archive> && !std::is_copy_assignable_v<Archive>);
    // Standard containers move their elements when they grow only if the move cannot throw, or if
    // there is no copy to fall back on.
    static_assert(std::is_nothrow_move_constructible_v<Archive> && std::is_nothrow_move_assignable_v<Archive>);

    Archive source;
    ASSERT_FALSE(source.add("kept", std::string_view("k")));
    Archive target(std::move(source));
    Archive other;
    ASSERT_FALSE(other.add("dropped", std::string_view("d")));
    other = std::move(target);  // releases the handle 'other' had; LeakSanitizer watches

    // Looking at the moved-from objects is intended here: the wrapper defines them as archives
    // without a handle.
    EXPECT_FALSE(source.valid());
    EXPECT_FALSE(target.valid());
    // An open archive has at least its end record of 22 bytes, so 0 stands out as no archive at
    // all.
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.add("x", std::string_view("y")), Refusal::noArchive);
    EXPECT_EQ(source.lastError(), Refusal::noArchive);
    std::error_code ec;
    EXPECT_TRUE(source.finish(ec).empty());
    EXPECT_EQ(ec, Refusal::noArchive);

    // The entry has travelled through two moves, and the one that was in the target before is
    // gone.
    EXPECT_EQ(ReadEntries(Finish(other)), (std::vector<Entry>{{"kept", "k"}}));
}

// Which argument types add() takes as data: one-byte elements only, so a
// range of wider elements never goes in as a byte count it does not mean.
template <typename Data, typename = void>
struct Addable : std::false_type {};
// Chosen when the call to add() compiles for a const Data; otherwise substitution fails quietly
// and the primary template answers false. The call is only type-checked and never run, so a true
// says nothing about refusals at run time, such as that of a char array without its NUL.
template <typename Data>
struct Addable<Data, std::void_t<decltype(std::declval<Archive&>().add("n", std::declval<const Data&>()))>>
    : std::true_type {};

static_assert(Addable<std::vector<std::uint8_t>>::value);
static_assert(Addable<std::array<std::byte, 4>>::value);
static_assert(Addable<std::string>::value);
static_assert(Addable<char[6]>::value);  // as a const char array: a literal, without its NUL
static_assert(Addable<unsigned char[6]>::value);
static_assert(Addable<std::byte[6]>::value);
// Elements of more than one byte: taking the range's size as a byte count would store only part of
// it, for instance a quarter of a vector of 4-byte ints.
static_assert(!Addable<std::vector<int>>::value);
static_assert(!Addable<std::array<std::uint16_t, 2>>::value);

TEST(CppWrapper, CategoriesExplainEveryCode) {
    const struct {
        const std::error_category& category;
        std::vector<int> codes;
    } tables[] = {
        {ravczip::exportResultCategory(), {0, 2, 3, 7, 8, 9}},
        {ravczip::addErrorCategory(), {0, 1, 2, 7, 9, 101, 102, 103}},
        {ravczip::refusalCategory(), {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& table : tables) {
        // The text for a number that no table lists. A code without a message of its own would
        // give this fallback and be found by the comparison below.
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
    // Numbers that both categories use with different meanings: the texts must differ, and so must
    // the error codes built from them, although their values are equal.
    for (int shared : {2, 7, 9}) {
        EXPECT_NE(ravczip::exportResultCategory().message(shared), ravczip::addErrorCategory().message(shared));
        EXPECT_NE(std::error_code(static_cast<ExportResult>(shared)), std::error_code(static_cast<AddError>(shared)));
    }
}

// Each message starts with ravczip.h's name for the library's code, so that
// a user can look it up; the narrowed write errors carry CZIP_LAST_WRITE.
#define RAVCZIP_NAMED(code) code, #code
// RAVCZIP_NAMED gives the code's value and, through the # operator, its name as spelled in the
// header, so value and name in a row cannot drift apart. The narrowed errors have numbers of the
// wrapper's own and need the name written out.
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
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test that does not search the rest of the text.
        EXPECT_EQ(message.rfind(std::string(c.name) + ": ", 0), 0u) << c.code << ": " << message;
    }
}
#undef RAVCZIP_NAMED

// ---- entry options ---------------------------------------------------------

std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    // at() throws when the index is past the end, so a damaged offset fails the test instead of
    // reading beyond the vector.
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The upper half is widened before the shift, as a 16-bit value would be promoted to int and
    // could overflow it. The bytes 50 4B 03 04 give 0x04034B50.
    return static_cast<std::uint32_t>(Le16(b, at)) | static_cast<std::uint32_t>(Le16(b, at + 2)) << 16;
}

std::string Slice(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t length) {
    // Iterators past the end would be undefined, so a bad length is reported as a failure and
    // yields an empty string.
    if (at + length > b.size()) {
        ADD_FAILURE() << "a field runs past the archive's end";
        return {};
    }
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// One entry's fields as its central record has them; the local header must
// agree on every field it repeats.
struct Fields {
    // The order of the members matters: ReadFields fills them by position.
    std::uint16_t madeBy, flags, method, time, date;
    std::uint32_t external;
    std::string name, extra, data;  // data: as stored, compressed or not
};

// Every entry's fields, read from the bytes (archives without ZIP64 records
// or comments).
std::vector<Fields> ReadFields(const std::vector<std::uint8_t>& zip) {
    std::vector<Fields> entries;
    if (zip.size() < 22) {
        ADD_FAILURE() << "no end record";
        return entries;
    }
    // Without an archive comment the end record is exactly the last 22 bytes, so no search for its
    // signature is needed.
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(Le32(zip, end), 0x06054b50u);
    // Offset 16 of the end record holds the start of the directory, and offset 10 the total number
    // of entries that bounds the loop.
    std::size_t c = Le32(zip, end + 16);
    for (std::uint16_t i = 0; i < Le16(zip, end + 10); ++i) {
        EXPECT_EQ(Le32(zip, c), 0x02014b50u);
        // The braces are evaluated from left to right in the order of the members. The extra field
        // starts behind the name, whose length is at offset 28; data stays empty until the local
        // header has been found.
        Fields f{Le16(zip, c + 4), Le16(zip, c + 8), Le16(zip, c + 10), Le16(zip, c + 12), Le16(zip, c + 14),
                 Le32(zip, c + 38), Slice(zip, c + 46, Le16(zip, c + 28)),
                 Slice(zip, c + 46 + Le16(zip, c + 28), Le16(zip, c + 30)), {}};
        // Offset 42 of the central header points to the entry's local header.
        const std::size_t l = Le32(zip, c + 42);
        EXPECT_EQ(Le32(zip, l), 0x04034b50u);
        EXPECT_EQ(Le16(zip, l + 6), f.flags) << f.name;
        EXPECT_EQ(Le16(zip, l + 8), f.method) << f.name;
        EXPECT_EQ(Le16(zip, l + 10), f.time) << f.name;
        EXPECT_EQ(Le16(zip, l + 12), f.date) << f.name;
        const std::uint16_t nameLength = Le16(zip, l + 26), extraLength = Le16(zip, l + 28);
        EXPECT_EQ(Slice(zip, l + 30, nameLength), f.name);
        EXPECT_EQ(Slice(zip, l + 30 + nameLength, extraLength), f.extra) << f.name;
        // The data start behind the local header's own name and extra field, so the local lengths
        // place them. Their length is the compressed size from the central record.
        f.data = Slice(zip, l + 30 + nameLength + extraLength, Le32(zip, c + 20));
        entries.push_back(f);
        // The next central header follows the fixed 46 bytes, the name, the extra field and the
        // comment. With a name of 5 bytes, an extra field of 9 and no comment that is 60 bytes on.
        c += 46 + Le16(zip, c + 28) + Le16(zip, c + 30) + Le16(zip, c + 32);
    }
    return entries;
}

// The extended timestamp (0x5455) with the modification time alone.
std::string ExtendedTimestamp(std::uint32_t seconds) {
    // The tag with its low byte first, the length 5, the flag for the modification time, and the
    // time with its low byte first. 1700000001 is 0x6553F101 and ends the field as 01 F1 53 65.
    const char field[] = {0x55, 0x54, 5, 0, 1, static_cast<char>(seconds), static_cast<char>(seconds >> 8),
                          static_cast<char>(seconds >> 16), static_cast<char>(seconds >> 24)};
    return std::string(field, sizeof field);
}

// TZ for the test's lifetime; a POSIX zone needs no zone database.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        // Copied, because the setenv below may invalidate the string that getenv returned.
        if (old != nullptr) old_ = old;
        setenv("TZ", zone, 1);
        // The C library reads TZ again only here, so each change of the variable is followed by
        // this call.
        tzset();
    }
    ~TimeZone() {
        // An unset TZ and an empty one are different states, and each is restored as it was; the
        // optional keeps them apart.
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// Builds a moment from seconds and nanoseconds, of which either may be negative: At(0, -1) and
// At(-1, 999999999) are the same moment. The cast is needed because the clock's own tick may be
// coarser than a nanosecond.
system_clock::time_point At(std::int64_t seconds, std::int64_t nanoseconds = 0) {
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

// Hours from bit 11, minutes from bit 5 and half the seconds below them: 01:13:20 is 2048 + 416 +
// 10 = 2474.
std::uint16_t DosTime(int h, int m, int s) { return static_cast<std::uint16_t>(h << 11 | m << 5 | s / 2); }
// Years since 1980 from bit 9, the month from bit 5 and the day below: 15 November 2023 is 22016 +
// 352 + 15 = 22383.
std::uint16_t DosDate(int y, int mo, int d) { return static_cast<std::uint16_t>((y - 1980) << 9 | mo << 5 | d); }

// Archives made in different seconds differ in their default time stamps:
// each pair is made again until both archives were created in one second.
template <typename Build>
void ExpectSameBytes(Build build, const char* label) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        Archive plain, withOptions;
        build(plain, withOptions);
        const std::vector<std::uint8_t> a = Finish(plain), b = Finish(withOptions);
        // The first local header starts at offset 0 and has its time and date in the four bytes
        // from 10 on. Only a difference there leads to another attempt; any other difference fails
        // the test at once.
        if (Le32(a, 10) != Le32(b, 10)) continue;  // time and date of the first entry
        EXPECT_EQ(a, b) << label;
        return;
    }
    // Five attempts without equal stamps mean that nothing was compared, which must not count as a
    // pass.
    ADD_FAILURE() << label << ": the archives never shared a creation second";
}

TEST(CppEntryOptions, OptionsThatAskForNothingGiveTheBytesOfAddWithout) {
    // Default options go through CZIPDoAction; level 9 and noExtra alone
    // through CZIPDoActionEx: all of them must give add()'s bytes.
    EntryOptions levelNine, noExtra;
    levelNine.level = 9;
    noExtra.noExtra = true;
    const struct {
        const char* label;
        EntryOptions options;
    } cases[] = {{"default", {}}, {"level 9", levelNine}, {"noExtra alone", noExtra}};
    // Noise hardly shrinks and the repeated letter shrinks well, so the comparison covers both
    // kinds of data.
    const std::vector<std::uint8_t> noise = Noise(5000);
    const std::string text(3000, 't');
    for (const auto& c : cases) {
        ExpectSameBytes(
            [&](Archive& plain, Archive& withOptions) {
                EXPECT_FALSE(plain.add("noise", noise));
                EXPECT_FALSE(plain.add("text.txt", text));
                EXPECT_FALSE(plain.add("literal", "lit"));
                // This takes the overload with a pointer and a size, unlike the literal above.
                EXPECT_FALSE(plain.add("empty", "", 0));
                EXPECT_FALSE(withOptions.add("noise", noise, c.options));
                EXPECT_FALSE(withOptions.add("text.txt", text, c.options));
                EXPECT_FALSE(withOptions.add("literal", "lit", c.options));
                EXPECT_FALSE(withOptions.add("empty", "", 0, c.options));
            },
            c.label);
    }
}

TEST(CppEntryOptions, EachOptionReachesBothHeaders) {
    TimeZone zone("XYZ-3");  // three hours east of UTC: a UTC reading shows
    // The high byte names the host, 0 for MS-DOS and 3 for Unix; the low byte is version 1.0,
    // written as 10.
    constexpr std::uint16_t msdos = 10, unix = 3 << 8 | 10;
    const std::string script = "#!/bin/sh\necho ravczip\n";
    // Words in a seeded order: text on which level 1 finds fewer matches.
    std::string prose;
    const char* words[] = {"entry ", "header ", "deflate ", "archive ", "name ", "time ", "mode ", "data\n"};
    for (std::uint8_t b : Noise(6000)) prose += words[b % 8];
    // Builds options within an expression, so that each row of the table shows just the fields it
    // changes.
    auto with = [](auto set) {
        EntryOptions options;
        set(options);
        return options;
    };
    // Method 8 is deflate and 0 is stored; 0x0800 is the UTF-8 flag. A Unix mode goes into the
    // upper half of the external attributes, so 0100755 gives 0x81ED0000. The directory also gets
    // the MS-DOS directory bit: 040755 gives 0x41ED0010.
    const struct {
        const char* name;
        std::string data;
        EntryOptions options;
        std::uint16_t method, flags, madeBy;
        std::uint32_t external;
        std::string extra;
    } cases[] = {
        {"mimetype", "application/epub+zip", with([](EntryOptions& o) { o.stored = true; }), 0, 0, msdos, 0, ""},
        {"fast.txt", prose, with([](EntryOptions& o) { o.level = 1; }), 8, 0, msdos, 0, ""},
        {"caf\xC3\xA9.txt", script, with([](EntryOptions& o) { o.utf8 = true; }), 8, 0x0800, msdos, 0, ""},
        {"dated", script, with([](EntryOptions& o) { o.modified = At(1700000001); }), 8, 0, msdos, 0,
         ExtendedTimestamp(1700000001)},
        {"dated bare", script,
         with([](EntryOptions& o) {
             o.modified = At(1700000001);
             // Takes away only the extra field; the given time must still reach the MS-DOS fields,
             // which the loop below checks for this entry too.
             o.noExtra = true;
         }),
         8, 0, msdos, 0, ""},
        {"run.sh", script, with([](EntryOptions& o) { o.unixMode = 0100755; }), 8, 0, unix, 0100755u << 16, ""},
        {"secret", script, with([](EntryOptions& o) { o.unixMode = 0100600; }), 8, 0, unix, 0100600u << 16, ""},
        {"dir/", "",
         with([](EntryOptions& o) {
             o.stored = true;
             o.unixMode = 040755;
         }),
         0, 0, unix, 040755u << 16 | 0x10, ""},
        {"link", "run.sh",
         with([](EntryOptions& o) {
             o.stored = true;
             o.unixMode = 0120777;
         }),
         0, 0, unix, 0120777u << 16, ""},
    };
    Archive archive;
    for (const auto& c : cases) ASSERT_FALSE(archive.add(c.name, c.data, c.options)) << c.name;
    // The same prose at the default level, for comparison with the entry made at level 1.
    Archive levelNine;
    ASSERT_FALSE(levelNine.add("fast.txt", prose));
    const std::vector<std::uint8_t> zip = Finish(archive);
    const std::vector<Fields> fields = ReadFields(zip);
    // Fatal on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(fields.size(), std::size(cases));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& c = cases[i];
        const Fields& f = fields[i];
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.method, c.method) << c.name;
        EXPECT_EQ(f.flags, c.flags) << c.name;
        EXPECT_EQ(f.madeBy, c.madeBy) << c.name;
        EXPECT_EQ(f.external, c.external) << c.name;
        EXPECT_EQ(f.extra, c.extra) << c.name;
        if (c.method == 0) {
            EXPECT_EQ(f.data, c.data) << c.name;  // stored: the bytes unchanged
        }
        // Entries without a time of their own are stamped with the archive's creation time, which
        // the test cannot know.
        if (c.options.modified) {
            // 2023-11-14 22:13:21 UTC is 01:13:21 on the 15th there; the
            // MS-DOS fields hold even seconds.
            EXPECT_EQ(f.time, DosTime(1, 13, 20)) << c.name;
            EXPECT_EQ(f.date, DosDate(2023, 11, 15)) << c.name;
        }
    }
    // Level 1 reached zlib: it compresses the script less than level 9.
    EXPECT_GT(fields[1].data.size(), ReadFields(Finish(levelNine)).at(0).data.size());

    // libzip reads every entry back, and the Unix ones as Unix modes.
    std::vector<Entry> expected;
    for (const auto& c : cases) expected.push_back({c.name, c.data});
    EXPECT_EQ(ReadEntries(zip), expected);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    // The reader borrows the bytes of zip and, once open, owns the source.
    zip_t* reader = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
    ASSERT_NE(reader, nullptr) << zip_error_strerror(&error);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Starting from 0 is no proof for the MS-DOS rows, whose expected host is 0 as well; the
        // Unix rows show that libzip fills the values in.
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        ASSERT_EQ(zip_file_get_external_attributes(reader, i, 0, &system, &attributes), 0);
        EXPECT_EQ(system, cases[i].madeBy == unix ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS) << cases[i].name;
        EXPECT_EQ(attributes, cases[i].external) << cases[i].name;
    }
    zip_close(reader);
}

TEST(CppEntryOptions, TimePointsAreTakenToTheSecondTowardThePast) {
    // The extended timestamp shows the second the library received: it
    // holds 0 to 2^31 - 1, so a moment just before 1970 (-1) has none.
    constexpr std::int64_t last = std::numeric_limits<std::int32_t>::max();
    // Both moments just before 1970 lie within second -1. Cutting the fraction off toward zero
    // would make them second 0 and give them a timestamp. At the upper end, a fraction must not
    // push the last second past 2^31 - 1.
    const struct {
        system_clock::time_point moment;
        std::optional<std::uint32_t> seconds;
    } cases[] = {
        {At(0, -1), std::nullopt},
        {At(-1, 999999999), std::nullopt},
        {At(0), 0u},
        {At(0, 999999999), 0u},
        {At(1700000001, 500000000), 1700000001u},
        {At(last, 999999999), static_cast<std::uint32_t>(last)},
        {At(last + 1), std::nullopt},
    };
    for (const auto& c : cases) {
        EntryOptions options;
        options.modified = c.moment;
        Archive archive;
        ASSERT_FALSE(archive.add("t", "x", options));
        const std::vector<Fields> fields = ReadFields(Finish(archive));
        ASSERT_EQ(fields.size(), 1u);
        // The raw tick count, to tell in a failure message which moment was meant.
        const auto since = c.moment.time_since_epoch().count();
        EXPECT_EQ(fields[0].extra, c.seconds ? ExtendedTimestamp(*c.seconds) : "") << since;
    }
}

TEST(CppEntryOptions, OutOfRangeOptionsAreRefusedBeforeTheLibrary) {
    // Level 0 without stored asks for the default level, so the rows about modes are refused for
    // their mode alone.
    auto with = [](bool stored, int level, std::uint32_t mode) {
        EntryOptions options;
        options.stored = stored;
        options.level = level;
        options.unixMode = mode;
        return options;
    };
    // Stored entries have no level, so 1 and 9, both valid for deflate, are refused there. A mode
    // has 16 bits, which makes 0x10000 the first value out of range.
    const struct {
        const char* label;
        EntryOptions options;
        Refusal expected;
    } cases[] = {
        {"level -1", with(false, -1, 0), Refusal::badLevel},
        {"level 10", with(false, 10, 0), Refusal::badLevel},
        {"stored at level 1", with(true, 1, 0), Refusal::badLevel},
        {"stored at level 9", with(true, 9, 0), Refusal::badLevel},
        {"mode 0x10000", with(false, 0, 0x10000), Refusal::badUnixMode},
        {"mode 0xFFFFFFFF", with(true, 0, 0xFFFFFFFF), Refusal::badUnixMode},
    };
    Archive archive;
    ASSERT_FALSE(archive.add("first", "1"));
    EntryOptions utf8;
    utf8.utf8 = true;
    // A lone FF byte cannot occur in UTF-8, so the library itself refuses the name and records an
    // error. That error must outlast the refusals below, which would not be so if one of them
    // reached the library and changed it.
    ASSERT_EQ(archive.add("\xFF", "", 0, utf8), AddError::invalid);  // a last error to keep
    const std::vector<std::uint8_t> before = Finish(archive);
    for (const auto& c : cases) {
        const std::error_code ec = archive.add("x", "data", c.options);
        EXPECT_EQ(ec, c.expected) << c.label << ": " << ec.message();
        EXPECT_EQ(&ec.category(), &ravczip::refusalCategory());
        EXPECT_EQ(archive.lastError(), AddError::invalid) << c.label;
        // Finishing adds no entry and keeps the last error, so it can be repeated in each round
        // without spoiling the check above.
        EXPECT_EQ(Finish(archive), before) << c.label;
    }
    // The edges of the ranges pass.
    EXPECT_FALSE(archive.add("level 1", "data", with(false, 1, 0)));
    // The largest mode that 16 bits hold, on a stored entry whose level stays 0.
    EXPECT_FALSE(archive.add("mode 0xFFFF", "data", with(true, 0, 0xFFFF)));
}

TEST(CppEntryOptions, NameThatIsNotUtf8IsTheWritersRefusal) {
    EntryOptions utf8;
    utf8.utf8 = true;
    Archive archive;
    ASSERT_FALSE(archive.add("first", "1"));
    const std::vector<std::uint8_t> before = Finish(archive);
    // Four ways to break UTF-8: a lead byte without its continuation bytes, an overlong form of
    // the slash, an encoded surrogate (U+D800), and a four-byte sequence cut off after three.
    for (const char* name : {"caf\xE9.txt", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x93"}) {
        const std::error_code ec = archive.add(name, "data", utf8);
        // The code is from the category of additions and not a Refusal: the wrapper passes the
        // name on, and the library does the check.
        EXPECT_EQ(ec, AddError::invalid) << ec.message();
        EXPECT_NE(ec.message().find("UTF-8"), std::string::npos) << ec.message();
        // The refused name left no bytes behind: the archive is still the one with the first entry
        // alone.
        EXPECT_EQ(Finish(archive), before);
    }
    // Without the flag the same bytes are a name like any other.
    EXPECT_FALSE(archive.add("caf\xE9.txt", "data"));
}

}  // namespace
