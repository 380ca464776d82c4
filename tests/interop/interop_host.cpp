// Test host for the interoperability matrix. It uses only the seven exports of
// the shared library, the way any host program would.
//
//   interop_host write DIR          builds every archive of the matrix and
//                                    writes, per archive ID, DIR/ID.zip, the
//                                    expected entries DIR/ID.entries (one line
//                                    "SIZE HEXNAME" per entry, in order) and
//                                    DIR/ID.contents (the entries' bytes,
//                                    concatenated in the same order)
//   interop_host libzip DIR ID...   reads DIR/ID.zip with libzip in-process
//                                    and prints "ID<TAB>OUTCOME<TAB>DETAIL"
//
// Every export result met while building is checked here; a surprise ends the
// program with status 1 before any archive reaches a reader.
#include <ravczip.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libzip_reader.h"
#include "test_data.h"

namespace {

using interop::Hex;

struct Entry {
    std::string name;
    std::string data;
};

struct Archive {
    std::vector<uint8_t> bytes;
    std::vector<Entry> entries;
};

const char* currentCase = "";

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "interop_host: %s: %s\n", currentCase, message.c_str());
    std::exit(1);
}

// One handle, checked at every call; remembers what it should hold.
class Host {
public:
    explicit Host(int32_t initialSize) : handle_(CZIPInitialize(initialSize)) {
        if (handle_ == nullptr) Fail("CZIPInitialize returned NULL");
    }
    ~Host() { CZIPFinalize(handle_); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void Add(const std::string& name, const std::string& data) {
        Add(name, data, CZIP_OK, CZIP_LAST_OK);
        archive_.entries.push_back({name, data});
    }

    // An addition that must be refused and must leave the archive as it was.
    void AddRefused(const std::string& name, const std::string& data, int32_t lastError) {
        int32_t before = Size();
        Add(name, data, CZIP_ERROR_ADD, lastError);
        if (Size() != before) Fail("a refused addition changed the archive size");
    }

    int32_t Size() const {
        int32_t size = -1;
        if (CZIPGetSizeBuffer(handle_, &size) != CZIP_OK) Fail("CZIPGetSizeBuffer did not return 0");
        return size;
    }

    // The usual host sequence: ask the length, allocate exactly that, copy.
    Archive Retrieve() const {
        int32_t size = Size();
        if (size < 22) Fail("size below the 22-byte end record: " + std::to_string(size));
        Archive copy = archive_;
        copy.bytes.assign(static_cast<size_t>(size), 0);
        int32_t result = CZIPGetBuffer(handle_, copy.bytes.data(), size);
        if (result != CZIP_OK) Fail("CZIPGetBuffer returned " + std::to_string(result));
        if (Size() != size) Fail("the size changed across a retrieval");
        return copy;
    }

private:
    void Add(const std::string& name, const std::string& data, int32_t result, int32_t lastError) {
        const void* bytes = data.empty() ? nullptr : data.data();
        int32_t got = CZIPDoAction(handle_, name.c_str(), bytes, static_cast<int32_t>(data.size()));
        int32_t gotError = CZIPGetLastError(handle_);
        if (got != result || gotError != lastError) {
            Fail("CZIPDoAction(" + std::to_string(data.size()) + " bytes) gave " + std::to_string(got) +
                 "/lastError " + std::to_string(gotError) + ", expected " + std::to_string(result) + "/" +
                 std::to_string(lastError));
        }
    }

    ZipArchive* handle_;
    Archive archive_;
};

Archive EmptyArchive() {
    Host host(0);
    return host.Retrieve();
}

Archive OneEmptyEntry() {
    Host host(0);
    host.Add("empty.txt", "");
    return host.Retrieve();
}

Archive EmptyName() {
    Host host(0);
    host.Add("", "an entry without a name\n");
    host.Add("named.txt", "the entry behind it\n");
    return host.Retrieve();
}

Archive DuplicateNames() {
    Host host(0);
    host.Add("same.txt", "first of two\n");
    host.Add("other.txt", "in between\n");
    host.Add("same.txt", "second of two, longer than the first\n");
    return host.Retrieve();
}

// Names go in byte for byte: Latin-1, UTF-8 and bytes valid in neither.
Archive HighByteNames() {
    Host host(0);
    host.Add("caf\xE9-latin1.txt", "Latin-1 e acute\n");
    host.Add("caf\xC3\xA9-utf8.txt", "UTF-8 e acute\n");
    host.Add("dir\xA0/\xFF\x80\xFE.bin", "lone bytes above 0x7F\n");
    return host.Retrieve();
}

// The encoder reads its input in 2048-byte chunks: sizes on both sides of
// one and two chunks, for data that deflates and for data that does not.
Archive ChunkBoundaries() {
    Host host(0);
    for (size_t size : {2047u, 2048u, 2049u, 4096u, 4097u}) {
        host.Add("random-" + std::to_string(size), interop::RandomBytes(size, size));
        host.Add("text-" + std::to_string(size), interop::TextLike(size, size));
    }
    return host.Retrieve();
}

Archive Incompressible1MiB() {
    Host host(0);
    host.Add("random-1MiB.bin", interop::RandomBytes(1u << 20, 0x5EED));
    return host.Retrieve();
}

Archive Text16MiB() {
    Host host(-4096);
    host.Add("text-16MiB.txt", interop::TextLike(16u << 20, 0x7E57));
    return host.Retrieve();
}

// Retrieval leaves the archive open: the second entry overwrites the
// trailer that the first retrieval wrote, and both archives must be whole.
Archive AfterRetrieval(bool second) {
    Host host(0);
    host.Add("before.txt", interop::TextLike(3000, 1));
    Archive first = host.Retrieve();
    if (!second) return first;
    host.Add("after.bin", interop::RandomBytes(3000, 2));
    return host.Retrieve();
}

// In a fixed buffer a refused entry writes stray bytes behind the last
// entry; the next entry must go exactly where the refused one started.
Archive FixedBufferRefusal() {
    Host host(4096);
    host.Add("first.txt", "fits\n");
    host.AddRefused("too-big.bin", interop::RandomBytes(64u << 10, 3), CZIP_LAST_WRITE);
    host.Add("second.txt", "fits after the refusal\n");
    return host.Retrieve();
}

// Tiny entries named by their index, each holding its own name, so a
// reader that mixes up entries cannot pass the comparison.
Archive ManyEntries(uint32_t count) {
    Host host(-(8 << 20));
    char name[16];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%05" PRIu32, i);
        host.Add(name, i % 16 == 0 ? std::string() : std::string(name));
    }
    return host.Retrieve();
}

Archive Entries65534() { return ManyEntries(65534); }
Archive Entries65535() { return ManyEntries(65535); }
Archive AfterRetrievalFirst() { return AfterRetrieval(false); }
Archive AfterRetrievalSecond() { return AfterRetrieval(true); }

struct Case {
    const char* id;
    Archive (*build)();
};

// The archive IDs are the rows of the matrix in interop_matrix.py.
const Case cases[] = {
    {"empty-archive", EmptyArchive},
    {"empty-entry", OneEmptyEntry},
    {"empty-name", EmptyName},
    {"duplicate-names", DuplicateNames},
    {"high-byte-names", HighByteNames},
    {"chunk-boundaries", ChunkBoundaries},
    {"incompressible-1mib", Incompressible1MiB},
    {"text-16mib", Text16MiB},
    {"after-retrieval-first", AfterRetrievalFirst},
    {"after-retrieval-second", AfterRetrievalSecond},
    {"fixed-buffer-refusal", FixedBufferRefusal},
    {"entries-65534", Entries65534},
    {"entries-65535", Entries65535},
};

void WriteFile(const std::string& path, const void* bytes, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Fail("cannot create " + path);
    bool ok = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    if (std::fclose(file) != 0 || !ok) Fail("cannot write " + path);
}

void WriteArchive(const std::string& dir, const char* id, const Archive& archive) {
    std::string base = dir + "/" + id;
    WriteFile(base + ".zip", archive.bytes.data(), archive.bytes.size());
    std::string listing;
    std::string contents;
    for (const Entry& entry : archive.entries) {
        listing += std::to_string(entry.data.size()) + " " + Hex(entry.name) + "\n";
        contents += entry.data;
    }
    WriteFile(base + ".entries", listing.data(), listing.size());
    WriteFile(base + ".contents", contents.data(), contents.size());
}

int WriteAll(const std::string& dir) {
    for (const Case& c : cases) {
        currentCase = c.id;
        Archive archive = c.build();
        WriteArchive(dir, c.id, archive);
        std::printf("%s: %zu entries, %zu bytes\n", c.id, archive.entries.size(), archive.bytes.size());
    }
    return 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int FromHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    Fail(std::string("bad hex digit in listing: ") + c);
}

// Rebuilds the expected entries from the files that `write` left.
std::vector<Entry> ReadExpected(const std::string& base) {
    std::string listing = ReadFile(base + ".entries");
    std::string contents = ReadFile(base + ".contents");
    std::vector<Entry> entries;
    size_t offset = 0;
    for (size_t start = 0; start < listing.size();) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) Fail("unterminated line in " + base + ".entries");
        std::string line = listing.substr(start, end - start);
        size_t space = line.find(' ');
        if (space == std::string::npos) Fail("bad line in " + base + ".entries");
        size_t size = std::stoul(line.substr(0, space));
        Entry entry;
        for (size_t i = space + 1; i + 1 < line.size(); i += 2) {
            entry.name += static_cast<char>(FromHexDigit(line[i]) * 16 + FromHexDigit(line[i + 1]));
        }
        if (offset + size > contents.size()) Fail(base + ".contents is shorter than the listing says");
        entry.data = contents.substr(offset, size);
        offset += size;
        entries.push_back(entry);
        start = end + 1;
    }
    return entries;
}

// "ok" when every entry matches in order; "refused" with libzip's code when
// it will not open the archive; "mismatch" when it reads something else.
std::string CheckWithLibzip(const std::string& base, std::string* detail) {
    std::string bytes = ReadFile(base + ".zip");
    std::vector<Entry> expected = ReadExpected(base);
    interop::LibzipArchive archive(bytes.data(), bytes.size());
    if (!archive.IsOpen()) {
        *detail = archive.OpenErrorText();
        return std::string("refused:") + interop::LibzipErrorName(archive.OpenError());
    }
    if (archive.EntryCount() != expected.size()) {
        *detail = std::to_string(archive.EntryCount()) + " entries, expected " +
                  std::to_string(expected.size());
        return "mismatch";
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string name;
        std::string data;
        std::string error;
        if (!archive.EntryName(i, &name) || name != expected[i].name) {
            *detail = "entry " + std::to_string(i) + ": name " + Hex(name) + ", expected " +
                      Hex(expected[i].name);
            return "mismatch";
        }
        if (!archive.EntryData(i, &data, &error)) {
            *detail = "entry " + std::to_string(i) + ": " + error;
            return "mismatch";
        }
        if (data != expected[i].data) {
            *detail = "entry " + std::to_string(i) + ": contents differ";
            return "mismatch";
        }
    }
    *detail = std::to_string(expected.size()) + " entries identical";
    return "ok";
}

int CheckAllWithLibzip(const std::string& dir, int count, char** ids) {
    for (int i = 0; i < count; ++i) {
        currentCase = ids[i];
        std::string detail;
        std::string outcome = CheckWithLibzip(dir + "/" + ids[i], &detail);
        std::printf("%s\t%s\t%s\n", ids[i], outcome.c_str(), detail.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return WriteAll(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "libzip") == 0) return CheckAllWithLibzip(argv[2], argc - 3, argv + 3);
    std::fprintf(stderr, "usage: interop_host write DIR | interop_host libzip DIR ID...\n");
    return 2;
}
