// Helpers shared by the unit tests: reading back the archives we write,
// raw inflate, test data and RAII wrappers for the internal records.
//
// The archive reader here is deliberately strict and independent of the
// writer's code: it decodes every field from bytes, checks that each local
// header agrees with its central header, and reports the first mismatch as
// text so a failing test says what is wrong.
#ifndef RAVCZIP_TEST_SUPPORT_H
#define RAVCZIP_TEST_SUPPORT_H

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "memstream/mem_stream.h"
#include "ravczip.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// Assembles the value byte by byte, so neither the alignment of p nor the host's byte order
// matters: 50 4B gives 0x4B50.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The upper half is widened before the shift; as a promoted int, a half of 0x8000 or more would
// overflow when shifted by 16.
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(Le16(p)) | (static_cast<uint32_t>(Le16(p + 2)) << 16);
}
inline uint64_t Le64(const uint8_t* p) {
    return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

// ---- owning wrappers -------------------------------------------------------

struct StreamCloser {
    // unique_ptr calls its deleter only for a non-null pointer, so a refused open never reaches
    // MemStreamClose.
    void operator()(MemStream* s) const { MemStreamClose(s); }
};
using StreamPtr = std::unique_ptr<MemStream, StreamCloser>;

inline StreamPtr OpenStream(const void* buffer, int32_t size, const char* mode) {
    return StreamPtr(MemStreamOpen(buffer, size, mode));
}

// A read-mode stream over a vector (which must outlive it).
inline StreamPtr ReadStream(const Bytes& data) {
    // The length must fit in int32_t for the cast to keep it. An empty vector may pass a null
    // pointer, which read mode accepts with size 0.
    return OpenStream(data.data(), static_cast<int32_t>(data.size()), "r");
}

// Copies the half-open range from `from` up to but not including `to`, so the result stays valid
// after the stream grows or closes. Both bounds must lie inside the stream's block, with from <=
// to.
inline Bytes StreamBytes(const MemStream* s, uint32_t from, uint32_t to) {
    return Bytes(s->data + from, s->data + to);
}

struct HandleCloser {
    // Runs when the pointer goes out of scope, so a test that finalizes the handle itself must
    // call release() first, or it would be finalized twice.
    void operator()(ZipArchive* h) const { CZIPFinalize(h); }
};
using HandlePtr = std::unique_ptr<ZipArchive, HandleCloser>;

// ---- test data -------------------------------------------------------------

// xorshift64*: a fixed, seedable generator, so every run sees the same bytes.
struct Rng {
    uint64_t state;
    // The + 1 gives seed 0 the state 1. A state of 0 would stay 0 through every shift and xor, and
    // the generator would return only zeros.
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    // Returns 0 to n - 1; n must not be 0. The slight bias of the modulo does not matter for test
    // data.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

// The kinds of content differ in how well they compress. Text draws from ten fixed words, and Runs
// repeats one byte up to 700 times, well past deflate's longest match of 258.
enum class Shape { Zeros, OneByte, Text, Incompressible, Runs };

inline const char* ShapeName(Shape s) {
    switch (s) {
        case Shape::Zeros: return "Zeros";
        case Shape::OneByte: return "OneByte";
        case Shape::Text: return "Text";
        case Shape::Incompressible: return "Incompressible";
        case Shape::Runs: return "Runs";
    }
    return "?";
}

// The same shape, length and seed give the same bytes on every call, so a test can rebuild its
// input instead of keeping it. The vector starts zero-filled, which is why Zeros has nothing left
// to do.
inline Bytes MakeData(Shape shape, size_t n, uint64_t seed = 1) {
    Bytes v(n);
    Rng rng(seed);
    static const char* const words[] = {"archive ", "entry ", "deflate ", "the ", "of ",
                                        "memory\n", "stream ", "header ", "zip, ", "name. "};
    size_t i = 0;
    switch (shape) {
        case Shape::Zeros:
            break;
        case Shape::OneByte:
            for (auto& b : v) b = 'x';
            break;
        case Shape::Text:
            while (i < n) {
                const char* w = words[rng.Below(10)];
                // The bound on i is checked for every character, so the last word is cut off where
                // the data reaches n bytes.
                for (size_t k = 0; w[k] != '\0' && i < n; ++k) v[i++] = static_cast<uint8_t>(w[k]);
            }
            break;
        case Shape::Incompressible:
            // Takes the top byte of each output, where the generator's final multiplication mixes
            // the bits best.
            for (auto& b : v) b = static_cast<uint8_t>(rng.Next() >> 56);
            break;
        case Shape::Runs:
            while (i < n) {
                uint8_t value = static_cast<uint8_t>(rng.Next() >> 56);
                size_t run = 1 + rng.Below(700);
                for (size_t k = 0; k < run && i < n; ++k) v[i++] = value;
            }
            break;
    }
    return v;
}

// For a null pointer zlib returns the initial value 0, which is also the CRC of no bytes, so empty
// data needs no special result.
inline uint32_t Crc(const Bytes& data) {
    return static_cast<uint32_t>(crc32(0, data.empty() ? nullptr : data.data(),
                                       static_cast<uInt>(data.size())));
}

// Raw inflate (no zlib header). `ok` is false unless the input is exactly one
// complete deflate stream with nothing behind it.
inline Bytes RawInflate(const uint8_t* in, size_t length, bool* ok) {
    *ok = false;
    // Holds whatever was decoded even when the stream turns out to be broken, so callers must look
    // at `ok` before using the result.
    Bytes out;
    z_stream z{};
    // Negative window bits select raw deflate data, here with the full 32 KB window. When this
    // call fails there is no state to release, so returning early is enough.
    if (inflateInit2(&z, -15) != Z_OK) return out;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(length);
    uint8_t chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        // Appends before looking at rc, because the call that returns Z_STREAM_END usually
        // delivers the last bytes too. Only the part of the chunk that was filled is taken.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (rc == Z_BUF_ERROR) break;  // input ran out before the end
    }
    *ok = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

// ---- archive reader ----------------------------------------------------------

struct Entry {
    std::string name;
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t localOffset = 0;
    uint32_t externalAttributes = 0;
    Bytes extra;  // the extra field, the same in both headers
    Bytes raw;    // the data bytes as stored behind the local header, name and extra field
};

// Look at `ok` first. After a failure the other fields keep what was read up to that point, so
// `entries` may hold only the first few.
struct Archive {
    bool ok = false;
    std::string error;
    bool zip64 = false;
    uint64_t entryCount = 0;
    uint32_t directoryOffset = 0;
    uint32_t directorySize = 0;
    uint32_t entriesEnd = 0;  // end of the last entry's data (0 without entries)
    std::vector<Entry> entries;
};

namespace detail {
inline Archive Fail(Archive a, const std::string& why) {
    a.ok = false;
    a.error = why;
    return a;
}
}  // namespace detail

// What the archive's headers may hold besides CZIPDoAction's fixed fields.
enum class Fields {
    Plain,        // what CZIPDoAction writes: no extra field, attributes 0, made by = needed
    EntryOptions  // also what CZIPDoActionEx may write: an extra field (the same in both
                  // headers), external attributes and any version made by
};

// Parses an archive of the form this library writes: no comments, entries
// back to back from offset 0, directory right behind them.
inline Archive ParseArchive(const uint8_t* p, size_t n, Fields fields = Fields::Plain) {
    using detail::Fail;
    Archive a;
    if (n < 22) return Fail(a, "shorter than an end record");
    const uint8_t* end = p + n - 22;
    if (Le32(end) != 0x06054B50) return Fail(a, "no end record signature at length - 22");
    if (Le16(end + 20) != 0) return Fail(a, "archive comment present");
    uint16_t disk = Le16(end + 4), dirDisk = Le16(end + 6);
    uint16_t diskEntries = Le16(end + 8), total = Le16(end + 10);
    uint32_t dirSize = Le32(end + 12), dirOffset = Le32(end + 16);
    size_t directoryEnd = n - 22;
    if (total == 0xFFFF) {
        a.zip64 = true;
        if (disk != 0xFFFF || dirDisk != 0xFFFF || diskEntries != 0xFFFF || dirSize != 0xFFFFFFFF ||
            dirOffset != 0xFFFFFFFF) {
            return Fail(a, "ZIP64-form end record not all ones");
        }
        if (n < 22 + 20 + 56) return Fail(a, "too short for ZIP64 records");
        const uint8_t* loc = end - 20;
        if (Le32(loc) != 0x07064B50) return Fail(a, "no ZIP64 locator");
        if (Le32(loc + 4) != 0 || Le32(loc + 16) != 1) return Fail(a, "locator disk fields");
        uint64_t recordOffset = Le64(loc + 8);
        if (recordOffset != n - 22 - 20 - 56) return Fail(a, "locator does not point at ZIP64 record");
        const uint8_t* r = p + recordOffset;
        if (Le32(r) != 0x06064B50) return Fail(a, "no ZIP64 end record signature");
        if (Le64(r + 4) != 44) return Fail(a, "ZIP64 end record size field");
        if (Le16(r + 12) != 10 || Le16(r + 14) != 10) return Fail(a, "ZIP64 versions");
        if (Le32(r + 16) != 0 || Le32(r + 20) != 0) return Fail(a, "ZIP64 disk fields");
        if (Le64(r + 24) != Le64(r + 32)) return Fail(a, "ZIP64 entry counts differ");
        a.entryCount = Le64(r + 32);
        if (Le64(r + 40) > 0xFFFFFFFFu || Le64(r + 48) > 0xFFFFFFFFu) {
            return Fail(a, "ZIP64 size/offset beyond 32 bits");
        }
        dirSize = static_cast<uint32_t>(Le64(r + 40));
        dirOffset = static_cast<uint32_t>(Le64(r + 48));
        directoryEnd = recordOffset;
    } else {
        if (disk != 0 || dirDisk != 0) return Fail(a, "disk numbers");
        if (diskEntries != total) return Fail(a, "entry counts differ");
        a.entryCount = total;
    }
    a.directoryOffset = dirOffset;
    a.directorySize = dirSize;
    if (static_cast<uint64_t>(dirOffset) + dirSize != directoryEnd) {
        return Fail(a, "directory does not end where the end records start");
    }
    size_t at = dirOffset;
    uint32_t expectedLocal = 0;
    for (uint64_t i = 0; i < a.entryCount; ++i) {
        if (at + 46 > directoryEnd) return Fail(a, "directory overruns at entry " + std::to_string(i));
        const uint8_t* c = p + at;
        if (Le32(c) != 0x02014B50) return Fail(a, "central signature at entry " + std::to_string(i));
        Entry e;
        e.versionMadeBy = Le16(c + 4);
        e.versionNeeded = Le16(c + 6);
        e.flags = Le16(c + 8);
        e.method = Le16(c + 10);
        e.time = Le16(c + 12);
        e.date = Le16(c + 14);
        e.crc = Le32(c + 16);
        e.compressedSize = Le32(c + 20);
        e.uncompressedSize = Le32(c + 24);
        uint16_t nameLength = Le16(c + 28);
        uint16_t extraLength = Le16(c + 30);
        e.externalAttributes = Le32(c + 38);
        if (Le16(c + 32) != 0 || Le16(c + 34) != 0 || Le16(c + 36) != 0) {
            return Fail(a, "central comment/disk/internal attribute fields at entry " + std::to_string(i));
        }
        if (fields == Fields::Plain &&
            (extraLength != 0 || e.externalAttributes != 0 || e.versionMadeBy != e.versionNeeded)) {
            return Fail(a, "central extra/attribute/version made by fields at entry " + std::to_string(i));
        }
        e.localOffset = Le32(c + 42);
        if (at + 46 + nameLength + extraLength > directoryEnd) return Fail(a, "central name overruns");
        e.name.assign(reinterpret_cast<const char*>(c + 46), nameLength);
        e.extra.assign(c + 46 + nameLength, c + 46 + nameLength + extraLength);
        at += 46 + nameLength + extraLength;

        if (e.localOffset != expectedLocal) return Fail(a, "entries not back to back at " + e.name);
        if (static_cast<uint64_t>(e.localOffset) + 30 > dirOffset) return Fail(a, "local header past directory");
        const uint8_t* l = p + e.localOffset;
        if (Le32(l) != 0x04034B50) return Fail(a, "local signature of " + e.name);
        if (Le16(l + 4) != e.versionNeeded || Le16(l + 6) != e.flags || Le16(l + 8) != e.method ||
            Le16(l + 10) != e.time || Le16(l + 12) != e.date || Le32(l + 14) != e.crc ||
            Le32(l + 18) != e.compressedSize || Le32(l + 22) != e.uncompressedSize ||
            Le16(l + 26) != nameLength || Le16(l + 28) != extraLength) {
            return Fail(a, "local header disagrees with central header of " + e.name);
        }
        uint64_t dataStart = static_cast<uint64_t>(e.localOffset) + 30 + nameLength + extraLength;
        uint64_t dataEnd = dataStart + e.compressedSize;
        if (dataEnd > dirOffset) return Fail(a, "data of " + e.name + " runs into the directory");
        if (memcmp(l + 30, e.name.data(), nameLength) != 0) return Fail(a, "local name of " + e.name);
        if (extraLength != 0 && memcmp(l + 30 + nameLength, e.extra.data(), extraLength) != 0) {
            return Fail(a, "local extra field of " + e.name);
        }
        e.raw.assign(p + dataStart, p + dataEnd);
        expectedLocal = static_cast<uint32_t>(dataEnd);
        a.entries.push_back(std::move(e));
    }
    if (at != directoryEnd) return Fail(a, "directory size does not match its headers");
    if (expectedLocal != dirOffset) return Fail(a, "gap between the last entry and the directory");
    a.entriesEnd = expectedLocal;
    a.ok = true;
    return a;
}

inline Archive ParseArchive(const Bytes& b, Fields fields = Fields::Plain) {
    return ParseArchive(b.data(), b.size(), fields);
}

// The uncompressed bytes of an entry; `ok` also requires the CRC and the
// uncompressed size to match.
inline Bytes EntryData(const Entry& e, bool* ok) {
    Bytes data;
    *ok = false;
    // A stored entry is its own data. A method other than 0 or 8 leaves `ok` false and the data
    // empty.
    if (e.method == 0) {
        data = e.raw;
        *ok = true;
    } else if (e.method == 8) {
        data = RawInflate(e.raw.data(), e.raw.size(), ok);
    }
    *ok = *ok && data.size() == e.uncompressedSize && Crc(data) == e.crc;
    return data;
}

// ---- exported interface -----------------------------------------------------

inline int32_t ReportedSize(ZipArchive* h) {
    // Preset to -1 so that a call which leaves n alone cannot be mistaken for an empty archive.
    int32_t n = -1;
    CZIPGetSizeBuffer(h, &n);
    return n;
}

// The archive as CZIPGetBuffer delivers it into exactly the reported length;
// empty when retrieval fails (the result goes to *result if given).
inline Bytes Retrieve(ZipArchive* h, int32_t* result = nullptr) {
    Bytes buffer(static_cast<size_t>(ReportedSize(h)));
    uint8_t dummy = 0;
    // data() of an empty vector may be null, so the dummy byte supplies a real address to go with
    // length 0.
    int32_t rc = CZIPGetBuffer(h, buffer.empty() ? &dummy : buffer.data(),
                               static_cast<int32_t>(buffer.size()));
    if (result != nullptr) *result = rc;
    if (rc != CZIP_OK) buffer.clear();
    return buffer;
}

inline int32_t Add(ZipArchive* h, const std::string& name, const Bytes& data) {
    return CZIPDoAction(h, name.c_str(), data.empty() ? nullptr : data.data(),
                        static_cast<int32_t>(data.size()));
}

}  // namespace testsupport

#endif
