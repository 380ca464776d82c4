// ravczip for C++17 hosts: an owning archive type over the C interface of
// ravczip.h. Nothing here throws; every failure comes back as a
// std::error_code in one of three categories:
//   ravczip::ExportResult  the result of an export (2, 3, 7, 9),
//   ravczip::AddError      why the writer refused an addition (1, 2, 7, 9),
//   ravczip::Refusal       what this header refuses before calling the library.
// The first two share the numbers 2, 7 and 9 with different meanings, so they
// live in separate categories and never compare equal; their messages begin
// with the header's name for the code (CZIP_ERROR_*, CZIP_LAST_*).
//
// Data and text. A char array is bytes, never a C string: its length is its
// type's, not strlen's. A const char array, the type of a string literal,
// is text without its terminating NUL ("ab\0c" adds four bytes); one that
// does not end in NUL is not a literal and is refused (Refusal::notALiteral).
// A non-const char array is refused at compile time, since its intended
// length cannot be known: pass (array, sizeof array) for every byte, or
// std::string_view(array) for the text before its first NUL. Arrays of
// unsigned char, signed char, std::uint8_t and std::byte are bytes and go in
// whole; so do std::string, std::vector and std::array of one-byte elements.
//
// Entry options. Every add() takes an EntryOptions last, optionally: stored
// or a deflate level, a UTF-8 name, a modification time, no extra field, a
// Unix mode. Default-constructed options add the entry exactly as add()
// without them does.
#ifndef RAVCZIP_HPP
#define RAVCZIP_HPP

// Below C++17 the rest would fail in dozens of places; one message says why.
// MSVC keeps __cplusplus at 199711L unless /Zc:__cplusplus is given, and
// reports the language version in _MSVC_LANG.
#if (defined(_MSVC_LANG) && _MSVC_LANG < 201703L) || (!defined(_MSVC_LANG) && __cplusplus < 201703L)
#error "ravczip.hpp needs C++17 or later (-std=c++17, /std:c++17); C and older C++ hosts include ravczip.h"
#else

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "ravczip.h"

namespace ravczip {

// The longest name the ZIP headers can hold, in bytes; add() refuses a longer
// one (Refusal::nameTooLong) before the library sees it.
inline constexpr std::size_t maxNameLength = 65535;

// How one entry is written (CZIPEntryOptions in ravczip.h). The defaults
// give exactly the bytes of add() without options. With C++20 a caller can
// name the fields it sets: EntryOptions{.stored = true, .noExtra = true}.
struct EntryOptions {
    // The data unchanged (method 0) instead of deflated; level must stay 0.
    bool stored = false;
    // Deflate level 1 (fastest) to 9 (smallest); 0 means 9.
    int level = 0;
    // The name is UTF-8 and flagged so; a name that is not valid UTF-8 is
    // refused by the library (AddError::invalid).
    bool utf8 = false;
    // The entry's modification time instead of the archive's creation time,
    // taken to the whole second toward the past: the local time in the
    // MS-DOS fields (1980 to 2107) and the UTC second in an extended
    // timestamp (1970 to 2038).
    std::optional<std::chrono::system_clock::time_point> modified;
    // No extra field at all (an EPUB's mimetype entry must have none); the
    // time then lives in the MS-DOS fields alone.
    bool noExtra = false;
    // 0: made by MS-DOS, no attributes. Otherwise an st_mode of at most
    // 0xFFFF: made by Unix, the mode in the external attributes. A directory
    // is a name ending in '/', no data, stored, 040755; a symbolic link is
    // 0120777 with its target as the data, stored.
    std::uint32_t unixMode = 0;
};

// Results of the exports (CZIP_*), as error codes.
enum class ExportResult : int {
    ok = CZIP_OK,
    bufferTooSmall = CZIP_ERROR_BUFFER_TOO_SMALL,
    input = CZIP_ERROR_INPUT,
    trailer = CZIP_ERROR_TRAILER,
    addFailed = CZIP_ERROR_ADD,
    argument = CZIP_ERROR_ARGUMENT,
};

// Values of the last error (CZIP_LAST_*): why an addition was refused.
// add() narrows the library's write (7) down to its cause where the sizes
// tell it: fixedBufferFull, sizeLimit or writeNoMemory; lastError() keeps the
// library's own value.
enum class AddError : int {
    ok = CZIP_LAST_OK,
    noMemory = CZIP_LAST_NO_MEMORY,
    badMethod = CZIP_LAST_BAD_METHOD,
    write = CZIP_LAST_WRITE,
    invalid = CZIP_LAST_INVALID,
    fixedBufferFull = 101,  // write: the entry cannot fit into the fixed buffer
    sizeLimit = 102,        // write: the archive would pass 2^31 - 1 bytes
    writeNoMemory = 103,    // write: the entry would fit; memory ran out
};

// Requests this header refuses before the library sees them.
enum class Refusal : int {
    noArchive = 1,      // no handle: creation failed or the object was moved from
    nameHasNul = 2,     // the C interface would cut the name at its first NUL
    tooLarge = 3,       // a size the C interface's int32_t cannot carry
    noMemory = 4,       // the copy of the name or the result vector could not be allocated
    notALiteral = 5,    // a const char array that does not end in NUL
    nameTooLong = 6,    // the name has more than maxNameLength (65,535) bytes
    badLevel = 7,       // EntryOptions::level outside 0-9, or not 0 for a stored entry
    badUnixMode = 8,    // EntryOptions::unixMode above 0xFFFF
};

namespace detail {

class ExportResultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "ravczip export"; }
    std::string message(int code) const override {
        switch (code) {
            case CZIP_OK: return "CZIP_OK: success";
            case CZIP_ERROR_BUFFER_TOO_SMALL:
                return "CZIP_ERROR_BUFFER_TOO_SMALL: the buffer is smaller than the archive";
            case CZIP_ERROR_INPUT:
                return "CZIP_ERROR_INPUT: bad input: no handle or name, no data for a positive size, "
                       "a negative size, or bad entry options";
            case CZIP_ERROR_TRAILER:
                return "CZIP_ERROR_TRAILER: the central directory did not fit into the archive's buffer";
            case CZIP_ERROR_ADD: return "CZIP_ERROR_ADD: the writer refused the entry (see the last error)";
            case CZIP_ERROR_ARGUMENT:
                return "CZIP_ERROR_ARGUMENT: no handle or buffer, or a negative buffer size";
            default: return "unknown ravczip export result " + std::to_string(code);
        }
    }
};

class AddErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "ravczip add"; }
    std::string message(int code) const override {
        switch (code) {
            case CZIP_LAST_OK: return "CZIP_LAST_OK: the latest addition succeeded";
            case CZIP_LAST_NO_MEMORY: return "CZIP_LAST_NO_MEMORY: the entry list could not take the entry";
            case CZIP_LAST_BAD_METHOD: return "CZIP_LAST_BAD_METHOD: unknown compression method";
            case CZIP_LAST_WRITE:
                return "CZIP_LAST_WRITE: the archive has no room: its fixed buffer is full, its buffer "
                       "cannot grow, it would pass 2^31 - 1 bytes, or compression failed";
            case CZIP_LAST_INVALID:
                return "CZIP_LAST_INVALID: the name has 65536 bytes or more, a name flagged as UTF-8 is "
                       "not valid UTF-8, or the writer's state is inconsistent";
            // The library's CZIP_LAST_WRITE, narrowed to its cause.
            case static_cast<int>(AddError::fixedBufferFull):
                return "CZIP_LAST_WRITE: the archive's fixed buffer has no room for the entry";
            case static_cast<int>(AddError::sizeLimit):
                return "CZIP_LAST_WRITE: the archive would pass 2^31 - 1 bytes";
            case static_cast<int>(AddError::writeNoMemory):
                return "CZIP_LAST_WRITE: out of memory: the compressor or the archive's buffer could not "
                       "be allocated";
            default: return "unknown ravczip last error " + std::to_string(code);
        }
    }
};

class RefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "ravczip refusal"; }
    std::string message(int code) const override {
        switch (static_cast<Refusal>(code)) {
            case Refusal::noArchive: return "no archive: creation failed or it was moved from";
            case Refusal::nameHasNul: return "the name contains a NUL byte";
            case Refusal::tooLarge: return "the size exceeds INT32_MAX bytes";
            case Refusal::noMemory: return "out of memory in the C++ wrapper";
            case Refusal::notALiteral:
                return "a const char array that does not end in NUL is not a string literal: "
                       "pass (array, sizeof array) for its bytes";
            case Refusal::nameTooLong:
                return "the name has more than 65,535 bytes, the most a ZIP header can hold";
            case Refusal::badLevel:
                return "the entry's level is outside 0-9, or not 0 for a stored entry";
            case Refusal::badUnixMode: return "the entry's Unix mode is above 0xFFFF";
        }
        return "unknown ravczip refusal " + std::to_string(code);
    }
};

// Raw byte ranges: contiguous, with one-byte trivially copyable elements.
template <typename Range>
using RangeElement = std::remove_cv_t<
    std::remove_pointer_t<decltype(std::data(std::declval<const Range&>()))>>;

template <typename Range, typename = void>
struct IsByteRange : std::false_type {};

template <typename Range>
struct IsByteRange<Range, std::void_t<decltype(std::data(std::declval<const Range&>())),
                                      decltype(std::size(std::declval<const Range&>()))>>
    : std::bool_constant<sizeof(RangeElement<Range>) == 1 &&
                         std::is_trivially_copyable_v<RangeElement<Range>>> {};

// char arrays have overloads of their own (see the top of this file).
// (Not through RangeElement: this is also asked of types that are no range,
// such as the pointer of add(name, pointer, size, options).)
template <typename Range>
constexpr bool isCharArray =
    std::is_array_v<std::remove_reference_t<Range>> &&
    std::is_same_v<std::remove_cv_t<std::remove_extent_t<std::remove_reference_t<Range>>>, char>;

template <std::size_t>
constexpr bool alwaysFalse = false;

// What one more entry adds to the finished archive, at least and at most:
// its local header and central record, each with the name and the extra
// field; its data, stored as they are or deflated (which shrinks them at
// most about 1032 times at any level and grows them at most by zlib's bound
// for stored blocks); the ZIP64 end records that appear at 65535 entries.
struct AddedBounds {
    std::uint64_t least;
    std::uint64_t most;
};

constexpr AddedBounds addedBounds(std::uint64_t nameLength, std::uint64_t dataLength, std::uint64_t extraLength = 0,
                                  bool stored = false) noexcept {
    const std::uint64_t records = 30 + 46 + 2 * (nameLength + extraLength);
    const std::uint64_t zip64Records = 56 + 20;
    if (stored) return {records + dataLength, records + dataLength + zip64Records};
    return {records + dataLength / 1100,
            records + dataLength + (dataLength >> 12) + (dataLength >> 14) + (dataLength >> 25) + 13 +
                zip64Records};
}

// The cause of a refusal with the library's write error (7), as far as the
// sizes tell: the archive's length limit is its fixed buffer, or 2^31 - 1.
constexpr AddError writeCause(std::uint64_t fixedSize, std::uint64_t archiveSize, std::uint64_t nameLength,
                              std::uint64_t dataLength, std::uint64_t extraLength = 0,
                              bool stored = false) noexcept {
    const AddedBounds added = addedBounds(nameLength, dataLength, extraLength, stored);
    const std::uint64_t limit =
        fixedSize != 0 ? fixedSize : static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (archiveSize + added.most <= limit) return AddError::writeNoMemory;
    if (fixedSize != 0) return AddError::fixedBufferFull;
    if (archiveSize + added.least > limit) return AddError::sizeLimit;
    return AddError::write;
}

// Whole seconds since 1970 toward the past, so that a moment half a second
// before 1970 is -1, not 0. system_clock counts from 1970 on every
// platform (and by definition from C++20 on).
inline std::int64_t secondsSince1970(std::chrono::system_clock::time_point moment) noexcept {
    return static_cast<std::int64_t>(
        std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch()).count());
}

// The 0x5455 extra field's length in each header (its 4-byte header, a
// flag byte and the 4-byte second), when the library writes one.
inline constexpr std::uint64_t extendedTimestampLength = 9;

inline std::uint64_t extraFieldLength(const EntryOptions& options) noexcept {
    if (!options.modified || options.noExtra) return 0;
    const std::int64_t seconds = secondsSince1970(*options.modified);
    return seconds >= 0 && seconds <= std::numeric_limits<std::int32_t>::max() ? extendedTimestampLength : 0;
}

}  // namespace detail

inline const std::error_category& exportResultCategory() noexcept {
    static const detail::ExportResultCategory category;
    return category;
}

inline const std::error_category& addErrorCategory() noexcept {
    static const detail::AddErrorCategory category;
    return category;
}

inline const std::error_category& refusalCategory() noexcept {
    static const detail::RefusalCategory category;
    return category;
}

inline std::error_code make_error_code(ExportResult e) noexcept {
    return {static_cast<int>(e), exportResultCategory()};
}

inline std::error_code make_error_code(AddError e) noexcept {
    return {static_cast<int>(e), addErrorCategory()};
}

inline std::error_code make_error_code(Refusal e) noexcept {
    return {static_cast<int>(e), refusalCategory()};
}

}  // namespace ravczip

namespace std {
template <>
struct is_error_code_enum<ravczip::ExportResult> : true_type {};
template <>
struct is_error_code_enum<ravczip::AddError> : true_type {};
template <>
struct is_error_code_enum<ravczip::Refusal> : true_type {};
}  // namespace std

namespace ravczip {

// One archive handle. Movable, not copyable: the handle has one owner, and
// the destructor releases it. The archive stays open after finish(): more
// entries may be added and the larger archive taken again.
class Archive {
public:
    // initialSize as for CZIPInitialize: 0 grows from 1024 bytes, a negative
    // value grows from its magnitude, a positive one is a fixed buffer.
    // Check valid() afterwards: creation fails only for lack of memory.
    explicit Archive(std::int32_t initialSize = 0) noexcept
        : handle_(CZIPInitialize(initialSize)), fixedSize_(initialSize > 0 ? initialSize : 0) {}

    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    Archive(Archive&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), fixedSize_(std::exchange(other.fixedSize_, 0)) {}

    Archive& operator=(Archive&& other) noexcept {
        if (this != &other) {
            CZIPFinalize(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
            fixedSize_ = std::exchange(other.fixedSize_, 0);
        }
        return *this;
    }

    ~Archive() { CZIPFinalize(handle_); }

    [[nodiscard]] bool valid() const noexcept { return handle_ != nullptr; }
    [[nodiscard]] explicit operator bool() const noexcept { return valid(); }

    // The C handle, still owned by this object.
    [[nodiscard]] ZipArchive* native() const noexcept { return handle_; }

    // Adds one entry of size bytes at data. A refused addition leaves the
    // archive as it was; the code says why (an AddError when the writer
    // refused it, narrowed to its cause where the sizes tell it). Every
    // add() takes EntryOptions last; without them, or with default ones,
    // the entry is deflated at level 9 as CZIPDoAction does.
    [[nodiscard]] std::error_code add(std::string_view name, const void* data, std::size_t size,
                                      const EntryOptions& options = {}) noexcept {
        if (handle_ == nullptr) return Refusal::noArchive;
        if (name.find('\0') != std::string_view::npos) return Refusal::nameHasNul;
        if (name.size() > maxNameLength) return Refusal::nameTooLong;
        if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            return Refusal::tooLarge;
        }
        if (options.level < 0 || options.level > 9 || (options.stored && options.level != 0)) {
            return Refusal::badLevel;
        }
        if (options.unixMode > 0xFFFF) return Refusal::badUnixMode;
        std::string terminated;
        try {
            terminated.assign(name.data(), name.size());
        } catch (const std::bad_alloc&) {
            return Refusal::noMemory;
        }
        const void* bytes = size == 0 ? nullptr : data;
        const int32_t length = static_cast<int32_t>(size);
        const CZIPEntryOptions native = toNative(options);
        const int32_t result = isDefault(native)
                                   ? CZIPDoAction(handle_, terminated.c_str(), bytes, length)
                                   : CZIPDoActionEx(handle_, terminated.c_str(), bytes, length, &native);
        if (result == CZIP_ERROR_ADD) return refusal(name.size(), size, options);
        if (result != CZIP_OK) return static_cast<ExportResult>(result);
        return {};
    }

    // Adds the bytes of a contiguous range (std::vector<std::uint8_t>,
    // std::array<std::byte, N>, std::string, unsigned char[N], ...).
    template <typename Range,
              typename = std::enable_if_t<detail::IsByteRange<Range>::value && !detail::isCharArray<Range>>>
    [[nodiscard]] std::error_code add(std::string_view name, const Range& bytes,
                                      const EntryOptions& options = {}) noexcept {
        return add(name, static_cast<const void*>(std::data(bytes)), static_cast<std::size_t>(std::size(bytes)),
                   options);
    }

    // Adds a string literal's text: every char but the terminating NUL.
    template <std::size_t N>
    [[nodiscard]] std::error_code add(std::string_view name, const char (&literal)[N],
                                      const EntryOptions& options = {}) noexcept {
        if (literal[N - 1] != '\0') return Refusal::notALiteral;
        return add(name, static_cast<const void*>(literal), N - 1, options);
    }

    // A non-const char array: refused, as its intended length is unknown.
    template <std::size_t N>
    std::error_code add(std::string_view, char (&)[N], const EntryOptions& = {}) noexcept {
        static_assert(detail::alwaysFalse<N>,
                      "ravczip: a char array is bytes, not a C string; pass (array, sizeof array) to add "
                      "all its bytes, or std::string_view(array) for the text before its first NUL");
        return Refusal::notALiteral;
    }

    // Adds text (a std::string_view, or a const char* up to its NUL).
    [[nodiscard]] std::error_code add(std::string_view name, std::string_view text,
                                      const EntryOptions& options = {}) noexcept {
        return add(name, static_cast<const void*>(text.data()), text.size(), options);
    }

    // The exact length finish() returns now; 0 without a handle.
    [[nodiscard]] std::size_t size() const noexcept {
        int32_t length = 0;
        CZIPGetSizeBuffer(handle_, &length);
        return static_cast<std::size_t>(length);
    }

    // The finished archive. On failure the vector is empty and ec says why.
    // Not const: it writes the archive's trailer into the handle's buffer, so
    // it must not overlap with any other call on this archive.
    [[nodiscard]] std::vector<std::uint8_t> finish(std::error_code& ec) noexcept {
        ec.clear();
        std::vector<std::uint8_t> bytes;
        if (handle_ == nullptr) {
            ec = Refusal::noArchive;
            return bytes;
        }
        try {
            bytes.resize(size());
        } catch (const std::bad_alloc&) {
            ec = Refusal::noMemory;
            return bytes;
        }
        const int32_t result = CZIPGetBuffer(handle_, bytes.data(), static_cast<int32_t>(bytes.size()));
        if (result != CZIP_OK) {
            ec = static_cast<ExportResult>(result);
            bytes.clear();
        }
        return bytes;
    }

    // The writer's verdict on the latest addition that reached it, as the
    // library has it (write, not narrowed to its cause).
    [[nodiscard]] std::error_code lastError() const noexcept {
        if (handle_ == nullptr) return Refusal::noArchive;
        const int32_t code = CZIPGetLastError(handle_);
        if (code == CZIP_LAST_OK) return {};
        return static_cast<AddError>(code);
    }

private:
    // structSize is set here, so that no host has to.
    static CZIPEntryOptions toNative(const EntryOptions& options) noexcept {
        CZIPEntryOptions native{};
        native.structSize = sizeof native;
        native.flags = (options.stored ? CZIP_ENTRY_STORED : 0u) | (options.utf8 ? CZIP_ENTRY_UTF8 : 0u) |
                       (options.noExtra ? CZIP_ENTRY_NO_EXTRA : 0u);
        if (options.modified) {
            native.flags |= CZIP_ENTRY_MODIFIED;
            native.modified = detail::secondsSince1970(*options.modified);
        }
        native.level = options.level;
        native.unixMode = options.unixMode;
        return native;
    }

    // Options that ask for nothing go through CZIPDoAction, as before they
    // existed (the same bytes either way).
    static bool isDefault(const CZIPEntryOptions& native) noexcept {
        return native.flags == 0 && native.level == 0 && native.unixMode == 0;
    }

    // A refused entry leaves the archive as it was, so size() is its length
    // before the call.
    std::error_code refusal(std::size_t nameLength, std::size_t dataSize, const EntryOptions& options) const noexcept {
        const int32_t code = CZIPGetLastError(handle_);
        if (code != CZIP_LAST_WRITE) return static_cast<AddError>(code);
        return detail::writeCause(static_cast<std::uint64_t>(fixedSize_), size(), nameLength, dataSize,
                                  detail::extraFieldLength(options), options.stored);
    }

    ZipArchive* handle_ = nullptr;
    std::int32_t fixedSize_ = 0;  // the fixed buffer's length; 0 when it grows
};

}  // namespace ravczip

#endif  // C++17
#endif  // RAVCZIP_HPP
