// libFuzzer target: reads its input as a sequence of calls on the exports
// and checks, after every call, what the interface promises: result codes
// from the documented sets, the last-error rules, refusals that leave the
// archive's bytes as they were, a size query equal to what a retrieval
// copies (exact for stored entries), archives that libzip opens with every
// entry reading back as exactly what was added, with the header fields its
// entry options ask for, and host memory past the archive left alone.
//
// Input format: a stream of operations, each an opcode byte followed by the
// bytes that operation consumes (see the Op* functions). Running out of
// bytes reads zeros, so every input is a valid program.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ravczip.h"
#include "zip_oracle.h"

namespace {

constexpr uint8_t Guard = 0x5C;
constexpr size_t GuardBytes = 64;
constexpr uint32_t EmptyArchiveLength = 22;
constexpr size_t MaxNameLength = 65535;
// Bounds that keep every allocation and every execution small.
constexpr int32_t MaxStartSize = 1 << 20;
constexpr size_t MaxDataPerInput = 6u << 20;
constexpr uint32_t MaxGeneratedSize = 1u << 20;

[[noreturn]] void Fail(const char* what, long long detail) {
    std::fprintf(stderr, "invariant broken: %s (%lld)\n", what, detail);
    std::abort();
}

void Check(bool ok, const char* what, long long detail = 0) {
    if (!ok) Fail(what, detail);
}

struct Reader {
    const uint8_t* p;
    size_t left;

    uint8_t Byte() {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    std::vector<uint8_t> Bytes(size_t n) {
        n = n < left ? n : left;
        std::vector<uint8_t> out(p, p + n);
        p += n;
        left -= n;
        return out;
    }
};

// The options of one CZIPDoActionEx call, or of none (a CZIPDoAction).
struct EntryOptions {
    bool ex = false;    // CZIPDoActionEx rather than CZIPDoAction
    bool null = false;  // NULL options
    CZIPEntryOptions options = {};

    const CZIPEntryOptions* Pointer() const { return ex && !null ? &options : nullptr; }
};

// What the harness knows about the live handle.
struct Model {
    ZipArchive* handle = nullptr;
    int32_t initialSize = 0;
    int32_t lastError = CZIP_LAST_OK;
    uint32_t length = 0;  // what the size query must report
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> contents;
    std::vector<EntryOptions> options;
    std::vector<uint8_t> lastRetrieved;  // bytes of the latest retrieval since the last addition
    bool haveRetrieved = false;
    size_t dataAdded = 0;

    bool Fixed() const { return initialSize > 0; }
};

// ---- helpers ---------------------------------------------------------------

uint32_t SizeQuery(ZipArchive* handle) {
    int32_t size = -12345;
    Check(CZIPGetSizeBuffer(handle, &size) == CZIP_OK, "CZIPGetSizeBuffer result");
    Check(size >= static_cast<int32_t>(EmptyArchiveLength), "size below the empty archive", size);
    return static_cast<uint32_t>(size);
}

// zlib's bound for one-shot raw deflate at level 9, plus room for the few
// bytes that feeding the input in chunks may add. One compressor serves every
// call: the bound depends only on its parameters.
uint64_t CompressedBound(uint32_t size) {
    static z_stream* const probe = [] {
        static z_stream z;
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
        return &z;
    }();
    return deflateBound(probe, size) + 64 + size / 1024;
}

std::vector<uint8_t> Generate(Reader& in, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    uint8_t style = in.Byte() % 3;
    uint32_t state = in.U32() | 1;
    for (uint32_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        if (style == 0) bytes[i] = 0;
        if (style == 1) bytes[i] = static_cast<uint8_t>(state >> 24);
        if (style == 2) bytes[i] = static_cast<uint8_t>("ravczip "[i % 8] ^ ((state & 0xF00) == 0 ? state : 0));
    }
    return bytes;
}

// ---- operations ------------------------------------------------------------

void OpFinalize(Model& m) {
    Check(CZIPFinalize(m.handle) == CZIP_OK, "CZIPFinalize result");
    m = Model{};
}

int32_t ChooseStartSize(Reader& in) {
    switch (in.Byte() % 6) {
        case 0: return 1 + in.Byte() % 64;  // tiny fixed: around the 22-byte empty archive
        case 1: return 1 + in.U16();
        case 2: return 1 + static_cast<int32_t>(in.U32() % MaxStartSize);
        case 3: return 0;
        case 4: return -(1 + in.Byte());
        default: return -(1 + static_cast<int32_t>(in.U32() % MaxStartSize));
    }
}

void OpInitialize(Model& m, Reader& in) {
    if (m.handle != nullptr) OpFinalize(m);
    int32_t start = ChooseStartSize(in);
    m.handle = CZIPInitialize(start);
    Check(m.handle != nullptr, "CZIPInitialize returned NULL", start);
    m.initialSize = start;
    Check(CZIPGetLastError(m.handle) == CZIP_LAST_OK, "last error of a new handle");
    m.length = SizeQuery(m.handle);
    Check(m.length == EmptyArchiveLength, "size of an empty archive", m.length);
}

struct Name {
    bool null = false;
    std::string bytes;
};

Name ChooseName(Reader& in) {
    static const char* const shortNames[] = {"a", "b", "dir/a", "dir/"};
    static const size_t longLengths[] = {MaxNameLength - 1, MaxNameLength, MaxNameLength + 1, 70000};
    // UTF-8 of one to four bytes, and what CZIP_ENTRY_UTF8 must refuse:
    // overlong forms, surrogates, beyond U+10FFFF, cut short, Latin-1.
    static const char* const utf8Names[] = {"caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x93\xA6/x",
                                            "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xEF\xBF\xBF"};
    static const char* const notUtf8Names[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                               "caf\xC3", "\xF0\x9F\x93", "caf\xE9", "a\x80", "\xF8\x88\x80\x80\x80"};
    Name name;
    switch (in.Byte() % 8) {
        case 6: name.bytes = utf8Names[in.Byte() % 6]; break;
        case 7: name.bytes = notUtf8Names[in.Byte() % 9]; break;
        case 0: {
            std::vector<uint8_t> raw = in.Bytes(in.Byte() % 40);
            name.bytes.assign(raw.begin(), raw.end());
            name.bytes.resize(std::strlen(name.bytes.c_str()));  // the library reads up to the first NUL
            break;
        }
        case 1: break;  // empty
        case 2: name.null = true; break;
        case 3: {
            uint8_t fill = in.Byte();
            size_t length = longLengths[in.Byte() % 4];
            name.bytes.assign(length, static_cast<char>(fill == 0 ? 'n' : fill));
            break;
        }
        default: name.bytes = shortNames[in.Byte() % 4]; break;  // repeats on purpose
    }
    return name;
}

struct Data {
    std::vector<uint8_t> bytes;
    int32_t size = 0;
    bool null = false;
};

Data ChooseData(Reader& in, size_t budget) {
    Data d;
    switch (in.Byte() % 7) {
        case 0: d.null = true; break;
        case 1: break;  // zero bytes at a real address
        case 2: d.size = in.Byte() % 2 == 0 ? -(1 + in.Byte()) : INT32_MIN; break;
        case 3: d.null = true; d.size = 1 + in.Byte(); break;
        case 4: d.bytes = in.Bytes(in.Byte()); break;
        case 5: {
            // Spread over magnitudes: most entries stay small and fast, a
            // few reach the bound and span many compressor buffers.
            uint32_t span = MaxGeneratedSize >> (in.Byte() % 21);
            uint32_t size = 1 + in.U32() % span;
            if (size > budget) size = static_cast<uint32_t>(budget);
            d.bytes = Generate(in, size);
            break;
        }
        default: {
            std::vector<uint8_t> unit = in.Bytes(1 + in.Byte() % 16);
            size_t size = in.U16();
            if (size > budget) size = budget;
            for (size_t i = 0; i < size && !unit.empty(); ++i) d.bytes.push_back(unit[i % unit.size()]);
            break;
        }
    }
    if (!d.null && d.size == 0) d.size = static_cast<int32_t>(d.bytes.size());
    return d;
}

// Mostly options that CZIPDoActionEx takes, now and then each kind it must
// refuse: another structSize, an unknown flag, a level outside 0-9 or with
// CZIP_ENTRY_STORED, a mode above 16 bits.
EntryOptions ChooseOptions(Reader& in) {
    static const uint32_t badSizes[] = {0, 16, 20, 23, 25, 32, 48, UINT32_MAX};
    static const uint32_t unknownFlags[] = {0x10, 0x20, 0x100, 0x80000000u};
    static const int32_t oddLevels[] = {-1, 10, INT32_MIN, INT32_MAX, 0, 0};
    static const uint32_t modes[] = {0, 0100644, 0100755, 0100600, 040755, 0120777, 0644, 0xFFFF, 0x10000, UINT32_MAX};
    static const int64_t moments[] = {0, 1, -1, INT32_MAX, int64_t{INT32_MAX} + 1, 315532800, 315532799,
                                      4354819199, 4354819200, INT64_MIN, INT64_MAX, 1700000001};
    EntryOptions e;
    e.ex = true;
    uint8_t kind = in.Byte();
    if (kind % 8 == 0) {
        e.null = true;
        return e;
    }
    CZIPEntryOptions& o = e.options;
    o.structSize = kind % 16 == 1 ? badSizes[in.Byte() % 8] : 24;
    uint8_t flags = in.Byte();
    o.flags = flags & 0xF;
    if (flags >= 0xF0) o.flags |= unknownFlags[flags % 4];
    uint8_t level = in.Byte();
    o.level = level % 16 < 10 ? level % 16 : oddLevels[level % 16 - 10];
    // Stored entries mostly come with level 0, so most of them are accepted.
    if ((o.flags & CZIP_ENTRY_STORED) != 0 && (level & 0x30) != 0) o.level = 0;
    uint8_t mode = in.Byte() % 12;
    o.unixMode = mode < 10 ? modes[mode] : mode == 10 ? in.U16() : in.U32();
    uint8_t moment = in.Byte() % 14;
    if (moment < 12) {
        o.modified = moments[moment];
    } else {
        uint64_t bits = in.U32();
        if (moment == 13) bits |= static_cast<uint64_t>(in.U32()) << 32;
        o.modified = static_cast<int64_t>(bits);
    }
    return e;
}

// Bytes that the comparisons around refusals may still retrieve for the
// current input: a full fixed buffer refuses one entry after another, and
// each comparison writes the whole directory.
size_t g_comparisonBudget = 0;
constexpr size_t ComparisonBudgetPerInput = 16u << 20;

// What a retrieval gives now; empty when it fails (the empty archive in a
// fixed buffer below 22 bytes) or the budget is spent.
std::vector<uint8_t> Snapshot(const Model& m) {
    if (m.length > g_comparisonBudget) return {};
    g_comparisonBudget -= m.length;
    std::vector<uint8_t> bytes(m.length);
    if (CZIPGetBuffer(m.handle, bytes.data(), static_cast<int32_t>(bytes.size())) != CZIP_OK) bytes.clear();
    return bytes;
}

int32_t CallAdd(ZipArchive* handle, const char* name, const void* data, int32_t size, const EntryOptions& o) {
    if (!o.ex) return CZIPDoAction(handle, name, data, size);
    return CZIPDoActionEx(handle, name, data, size, o.Pointer());
}

// Calls CZIPDoAction or CZIPDoActionEx and checks its result, the last
// error, the size query and, for a refusal, the archive's bytes against
// what the arguments allow.
void AddAndCheck(Model& m, const Name& name, const Data& data, const EntryOptions& o = EntryOptions{}) {
    const void* pointer = data.null ? nullptr : data.bytes.empty() ? "" : static_cast<const void*>(data.bytes.data());
    const CZIPEntryOptions* options = o.Pointer();
    bool badArguments = m.handle == nullptr || name.null || data.size < 0 || (data.null && data.size > 0) ||
                        (o.ex && !EntryOptionsAreValid(options));
    bool badName = name.bytes.size() > MaxNameLength ||
                   (options != nullptr && (options->flags & CZIP_ENTRY_UTF8) != 0 && !IsValidUtf8(name.bytes));
    // The length the archive may reach with the entry: exact for a stored one.
    uint64_t shortest = 0;
    uint64_t longest = 0;
    if (!badArguments) {
        ExpectedEntry expected = ExpectedEntryFor(name.bytes, nullptr, 0, options);
        uint64_t tail = name.bytes.size() + (expected.extendedTimestamp ? 9 : 0);
        uint64_t overhead = 30 + 46 + 2 * tail + (m.names.size() + 1 == 0xFFFF ? 76 : 0);  // ZIP64 end records
        shortest = m.length + overhead + (expected.stored ? static_cast<uint64_t>(data.size) : 2);
        longest = expected.stored ? shortest
                                  : m.length + overhead + CompressedBound(static_cast<uint32_t>(data.size));
    }
    // A refusal must leave the bytes of the archive as they were: compared
    // wherever one may come.
    bool mayRefuse = badArguments || badName || (m.Fixed() && longest > static_cast<uint32_t>(m.initialSize));
    if (m.handle != nullptr && mayRefuse && !m.haveRetrieved) {
        m.lastRetrieved = Snapshot(m);
        m.haveRetrieved = !m.lastRetrieved.empty();
    }
    int32_t result = CallAdd(m.handle, name.null ? nullptr : name.bytes.c_str(), pointer, data.size, o);
    if (m.handle == nullptr) {
        Check(result == CZIP_ERROR_INPUT, "a NULL handle must give 3", result);
        return;
    }
    int32_t last = CZIPGetLastError(m.handle);
    uint32_t after = SizeQuery(m.handle);
    Check(result == CZIP_OK || mayRefuse, "refused an entry that fits", result);
    if (result != CZIP_OK && m.haveRetrieved) {
        std::vector<uint8_t> now = Snapshot(m);
        Check(now.empty() || now == m.lastRetrieved, "a refused addition changed the archive's bytes", result);
    }
    if (badArguments) {
        Check(result == CZIP_ERROR_INPUT, "bad arguments or options must give 3", result);
        Check(last == m.lastError, "result 3 changed the last error", last);
        Check(after == m.length, "result 3 changed the size", after);
        return;
    }
    if (badName) {
        Check(result == CZIP_ERROR_ADD && last == CZIP_LAST_INVALID, "an over-long or not UTF-8 name must give 8/9",
              result);
    } else if (result == CZIP_OK) {
        Check(last == CZIP_LAST_OK, "success must clear the last error", last);
        Check(after >= shortest && after <= longest, "size growth out of bounds", after);
        Check(!m.Fixed() || after <= static_cast<uint32_t>(m.initialSize), "accepted past a fixed buffer", after);
    } else {
        Check(result == CZIP_ERROR_ADD, "addition result outside {0,3,8}", result);
        // Memory never runs out here, so only a full fixed buffer refuses.
        Check(last == CZIP_LAST_WRITE, "refusal must be last error 7", last);
        Check(m.Fixed(), "a growable buffer refused an entry", m.initialSize);
        Check(longest > static_cast<uint32_t>(m.initialSize), "refused an entry that fits", m.initialSize);
    }
    m.lastError = last;
    if (result != CZIP_OK) {
        Check(after == m.length, "a refused addition changed the size", after);
        return;
    }
    m.length = after;
    m.names.push_back(name.bytes);
    m.contents.push_back(data.bytes);
    m.options.push_back(o);
    m.dataAdded += data.bytes.size();
    m.haveRetrieved = false;
}

void OpAdd(Model& m, Reader& in) {
    Name name = ChooseName(in);
    Data data = ChooseData(in, MaxDataPerInput - m.dataAdded);
    AddAndCheck(m, name, data);
}

void OpAddWithOptions(Model& m, Reader& in) {
    Name name = ChooseName(in);
    Data data = ChooseData(in, MaxDataPerInput - m.dataAdded);
    EntryOptions options = ChooseOptions(in);
    AddAndCheck(m, name, data, options);
}

// Many small entries at once, so the entry list grows several times: plain
// ones, or ones with options in turn (stored with the extra field, a mode,
// deflated at a low level, NULL options).
void OpAddMany(Model& m, Reader& in) {
    unsigned count = 1 + in.Byte();
    uint8_t seed = in.Byte();
    bool withOptions = (seed & 1) != 0;
    for (unsigned i = 0; i < count && m.handle != nullptr; ++i) {
        Name name;
        name.bytes = "e" + std::to_string(i);
        Data data;
        data.bytes.assign(i % 7, static_cast<uint8_t>(seed + i));
        data.size = static_cast<int32_t>(data.bytes.size());
        EntryOptions o;
        if (withOptions) {
            o.ex = true;
            o.null = i % 4 == 3;
            o.options = CZIPEntryOptions{24, i % 4 == 0 ? CZIP_ENTRY_STORED | CZIP_ENTRY_MODIFIED : CZIP_ENTRY_MODIFIED,
                                         i % 4 == 2 ? 1 : 0, i % 2 == 0 ? 0100644u : 0u, 1600000000 + i};
        }
        AddAndCheck(m, name, data, o);
    }
}

void CheckRetrieved(Model& m, const std::vector<uint8_t>& archive) {
    std::vector<ExpectedEntry> entries;
    for (size_t i = 0; i < m.names.size(); ++i) {
        entries.push_back(ExpectedEntryFor(m.names[i], m.contents[i].data(), m.contents[i].size(),
                                           m.options[i].Pointer(), true));
    }
    std::string verdict = CheckArchiveWithLibzip(archive.data(), archive.size(), entries, !NamesRepeat(entries));
    if (!verdict.empty()) {
        std::fprintf(stderr, "libzip: %s\n", verdict.c_str());
        Fail("retrieved archive rejected", static_cast<long long>(archive.size()));
    }
    if (m.haveRetrieved) Check(archive == m.lastRetrieved, "two retrievals differ");
    m.lastRetrieved = archive;
    m.haveRetrieved = true;
}

void OpGetBuffer(Model& m, Reader& in) {
    uint32_t length = m.handle == nullptr ? EmptyArchiveLength : m.length;
    uint8_t kind = in.Byte() % 6;
    int32_t bufferSize = static_cast<int32_t>(length);
    if (kind == 1) bufferSize = -(1 + in.Byte());
    if (kind == 2) bufferSize = static_cast<int32_t>(length - 1 - in.U32() % length);
    if (kind == 4) bufferSize = static_cast<int32_t>(length + 1 + in.Byte());
    if (kind == 5) bufferSize = 0;
    std::vector<uint8_t> memory((bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0) + GuardBytes, Guard);
    void* buffer = kind == 0 ? nullptr : memory.data();
    int32_t result = CZIPGetBuffer(m.handle, buffer, bufferSize);

    int32_t expected = CZIP_OK;
    if (m.handle == nullptr || buffer == nullptr || bufferSize < 0) {
        expected = CZIP_ERROR_ARGUMENT;
    } else if (m.Fixed() && length > static_cast<uint32_t>(m.initialSize)) {
        expected = CZIP_ERROR_TRAILER;  // only an empty archive in a buffer below 22 bytes
    } else if (static_cast<uint32_t>(bufferSize) < length) {
        expected = CZIP_ERROR_BUFFER_TOO_SMALL;
    }
    Check(result == expected, "CZIPGetBuffer result", result * 100 + expected);
    size_t untouchedFrom = result == CZIP_OK ? length : 0;
    for (size_t i = untouchedFrom; i < memory.size(); ++i) {
        Check(memory[i] == Guard, "host memory written outside the archive", static_cast<long long>(i));
    }
    if (m.handle == nullptr) return;
    Check(CZIPGetLastError(m.handle) == m.lastError, "retrieval changed the last error");
    Check(SizeQuery(m.handle) == m.length, "retrieval changed the size");
    if (result == CZIP_OK) CheckRetrieved(m, std::vector<uint8_t>(memory.begin(), memory.begin() + length));
}

void OpSizeQuery(Model& m, Reader& in) {
    if (in.Byte() % 4 == 0) {
        Check(CZIPGetSizeBuffer(m.handle, nullptr) == CZIP_OK, "size query with NULL result");
        return;
    }
    if (m.handle == nullptr) {
        int32_t size = -1;
        Check(CZIPGetSizeBuffer(nullptr, &size) == CZIP_OK && size == 0, "NULL handle must report 0");
        return;
    }
    Check(SizeQuery(m.handle) == m.length, "size query");
}

void OpLastError(Model& m) {
    int32_t last = CZIPGetLastError(m.handle);
    Check(last == (m.handle == nullptr ? CZIP_LAST_INVALID : m.lastError), "CZIPGetLastError", last);
}

// Every export tolerates a NULL handle.
void OpNullHandle() {
    int32_t size = -1;
    uint8_t byte = Guard;
    Check(CZIPDoAction(nullptr, "x", "y", 1) == CZIP_ERROR_INPUT, "DoAction on NULL");
    Check(CZIPDoActionEx(nullptr, "x", "y", 1, nullptr) == CZIP_ERROR_INPUT, "DoActionEx on NULL");
    Check(CZIPGetSizeBuffer(nullptr, &size) == CZIP_OK && size == 0, "size of NULL");
    Check(CZIPGetBuffer(nullptr, &byte, 1) == CZIP_ERROR_ARGUMENT && byte == Guard, "GetBuffer on NULL");
    Check(CZIPGetLastError(nullptr) == CZIP_LAST_INVALID, "last error of NULL");
    Check(CZIPFinalize(nullptr) == CZIP_OK, "Finalize of NULL");
}

}  // namespace

// A fixed zone off UTC by a fraction of an hour: the MS-DOS times must be
// local, and a run is reproduced on any machine. A POSIX zone needs no zone
// database and no file to look at for each conversion.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "RAV-5:30", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    Model m;
    g_comparisonBudget = ComparisonBudgetPerInput;
    while (in.left != 0) {
        switch (in.Byte() % 9) {
            case 0: OpInitialize(m, in); break;
            case 8: OpAddWithOptions(m, in); break;
            case 1: OpAdd(m, in); break;
            case 2: OpAddMany(m, in); break;
            case 3: OpSizeQuery(m, in); break;
            case 4: OpGetBuffer(m, in); break;
            case 5: OpLastError(m); break;
            case 6: if (m.handle != nullptr) OpFinalize(m); break;
            default: OpNullHandle(); break;
        }
    }
    if (m.handle != nullptr) OpFinalize(m);
    return 0;
}
