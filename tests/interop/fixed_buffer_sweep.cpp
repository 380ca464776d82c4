// A fixed buffer of every size from 1 byte to past the whole archive, over a
// mix of entries that CZIPDoActionEx shapes (stored, with and without the
// extended timestamp, a UTF-8 name, a directory, a symbolic link, modes,
// levels, NULL options). At each size every addition is either accepted,
// when the archive with it fits the buffer exactly or with room to spare,
// or refused with the archive byte for byte as it was; every archive
// retrieved along the way is read by libzip in-process, and the last one of
// each size is written out for Python's zipfile (check_sweep_archives.py,
// one process for all of them).
//
//   ravczip_fixed_buffer_sweep DIR   writes DIR/SIZE.zip and DIR/manifest.jsonl
#include <ravczip.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "entry_options_value.h"
#include "test_data.h"
#include "zip_oracle.h"

namespace {

using interop::Hex;

struct Step {
    std::string name;
    std::string data;
    bool nullOptions;
    CZIPEntryOptions options;
};

using testcommon::Options;

constexpr uint32_t Stored = CZIP_ENTRY_STORED;
constexpr uint32_t Modified = CZIP_ENTRY_MODIFIED;

// In the order an EPUB-like package would take them; the sizes differ, so
// that once one entry is refused a later, smaller one may still fit.
std::vector<Step> Steps() {
    return {
        {"mimetype", "application/epub+zip", false, Options(Stored | Modified | CZIP_ENTRY_NO_EXTRA, 0, 0, 1600000001)},
        {"META-INF/", "", false, Options(Stored | Modified, 0, 040755, 1600000002)},
        {"META-INF/caf\xC3\xA9.txt", interop::TextLike(150, 1), false,
         Options(CZIP_ENTRY_UTF8 | Modified, 1, 0100644, 1700000001)},
        {"bin/run.sh", "#!/bin/sh\nexec ravczip-pack \"$@\"\n", false, Options(Modified, 9, 0100755, 2147483647)},
        {"link", "bin/run.sh", false, Options(Stored, 0, 0120777)},
        {"plain.txt", interop::TextLike(40, 2), true, {}},
        {"random.bin", interop::RandomBytes(40, 3), false, Options(Stored, 0, 0100600)},
        {"\xE2\x82\xAC", "x", false, Options(CZIP_ENTRY_UTF8 | Modified, 6, 0, 4102444801)},
    };
}

const CZIPEntryOptions* OptionsOf(const Step& step) { return step.nullOptions ? nullptr : &step.options; }

int32_t Size(ZipArchive* handle) {
    int32_t size = -1;
    CZIPGetSizeBuffer(handle, &size);
    return size;
}

// The archive as a retrieval into exactly its length gives it; empty when
// the retrieval fails.
std::vector<uint8_t> Retrieve(ZipArchive* handle) {
    std::vector<uint8_t> bytes(static_cast<size_t>(Size(handle)));
    if (CZIPGetBuffer(handle, bytes.data(), static_cast<int32_t>(bytes.size())) != CZIP_OK) bytes.clear();
    return bytes;
}

int32_t Add(ZipArchive* handle, const Step& step) {
    return CZIPDoActionEx(handle, step.name.c_str(), step.data.empty() ? nullptr : step.data.data(),
                          static_cast<int32_t>(step.data.size()), OptionsOf(step));
}

ExpectedEntry Expected(const Step& step) {
    return ExpectedEntryFor(step.name, reinterpret_cast<const uint8_t*>(step.data.data()), step.data.size(),
                            OptionsOf(step), true);
}

// What each entry adds to the finished archive, measured on a growable
// handle: the same bytes wherever the entry lands.
std::vector<int32_t> EntryCosts(const std::vector<Step>& steps) {
    std::vector<int32_t> costs;
    ZipArchive* handle = CZIPInitialize(0);
    for (const Step& step : steps) {
        int32_t before = Size(handle);
        if (Add(handle, step) != CZIP_OK) {
            std::fprintf(stderr, "%s: refused by a growable handle\n", step.name.c_str());
            std::exit(1);
        }
        costs.push_back(Size(handle) - before);
    }
    CZIPFinalize(handle);
    return costs;
}

// One line of the manifest: the archive's file and its entries as the
// readers must see them.
std::string ManifestLine(int32_t size, const std::vector<Step>& steps, const std::vector<size_t>& accepted) {
    std::string line = "{\"file\": \"" + std::to_string(size) + ".zip\", \"entries\": [";
    for (size_t k = 0; k < accepted.size(); ++k) {
        const Step& step = steps[accepted[k]];
        const CZIPEntryOptions* o = OptionsOf(step);
        uint32_t flags = o == nullptr ? 0 : o->flags;
        ExpectedEntry e = Expected(step);
        line += std::string(k == 0 ? "" : ", ") + "{\"name\": \"" + Hex(step.name) + "\", \"data\": \"" + Hex(step.data) +
                "\", \"stored\": " + (e.stored ? "true" : "false") + ", \"utf8\": " + (e.utf8 ? "true" : "false") +
                ", \"mode\": " + std::to_string(e.unixMode) + ", \"extended\": " +
                (e.extendedTimestamp ? std::to_string(e.extendedSeconds) : "null") + ", \"modified\": " +
                ((flags & CZIP_ENTRY_MODIFIED) != 0 ? std::to_string(o->modified) : "null") + "}";
    }
    return line + "]}\n";
}

struct Sweep {
    std::vector<Step> steps = Steps();
    std::vector<int32_t> costs = EntryCosts(steps);
    int failures = 0;
    size_t refusals = 0;
    size_t acceptedTotal = 0;

    void Fail(int32_t size, const std::string& what) {
        if (++failures <= 20) std::fprintf(stderr, "FAIL buffer of %d bytes: %s\n", size, what.c_str());
    }

    // Runs one buffer size; returns the manifest line of its last archive
    // and writes that archive, or returns "" when none can be retrieved.
    std::string RunSize(int32_t size, const std::string& dir) {
        ZipArchive* handle = CZIPInitialize(size);
        if (handle == nullptr) {
            Fail(size, "CZIPInitialize returned NULL");
            return "";
        }
        std::vector<size_t> accepted;
        std::vector<ExpectedEntry> expected;
        std::vector<uint8_t> before = Retrieve(handle);
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            std::string where = step.name + ": ";
            int32_t length = Size(handle);
            bool fits = static_cast<int64_t>(length) + costs[i] <= size;
            int32_t result = Add(handle, step);
            int32_t last = CZIPGetLastError(handle);
            if (!fits) {
                ++refusals;
                if (result != CZIP_ERROR_ADD || last != CZIP_LAST_WRITE) {
                    Fail(size, where + "an entry that does not fit gave " + std::to_string(result) + "/" +
                                   std::to_string(last));
                }
                if (Size(handle) != length) Fail(size, where + "the refusal changed the size");
                if (Retrieve(handle) != before) Fail(size, where + "the refusal changed the archive's bytes");
                continue;
            }
            if (result != CZIP_OK || last != CZIP_LAST_OK) {
                Fail(size, where + "an entry that fits gave " + std::to_string(result) + "/" + std::to_string(last));
                continue;
            }
            if (Size(handle) != length + costs[i]) Fail(size, where + "the size grew by another amount");
            accepted.push_back(i);
            expected.push_back(Expected(step));
            // Retrieved after every addition: the next one goes over this
            // archive's trailer.
            before = Retrieve(handle);
            if (before.empty()) {
                Fail(size, where + "the archive cannot be retrieved");
                continue;
            }
            std::string verdict = CheckArchiveWithLibzip(before.data(), before.size(), expected, true);
            if (!verdict.empty()) Fail(size, where + "libzip: " + verdict);
        }
        acceptedTotal += accepted.size();
        CZIPFinalize(handle);
        if (before.empty()) return "";  // below the 22-byte end record
        std::string path = dir + "/" + std::to_string(size) + ".zip";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(before.data(), 1, before.size(), file) != before.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        return ManifestLine(size, steps, accepted);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // The same zone as check_sweep_archives.py: off UTC by a fraction of an
    // hour, so that local MS-DOS times cannot pass for UTC ones.
    setenv("TZ", "RAV-5:30", 1);
    tzset();
    std::string dir = argv[1];
    Sweep sweep;
    int32_t full = 22;
    for (int32_t cost : sweep.costs) full += cost;
    std::string manifest;
    size_t archives = 0;
    for (int32_t size = 1; size <= full + 16; ++size) {
        std::string line = sweep.RunSize(size, dir);
        archives += !line.empty();
        manifest += line;
    }
    FILE* file = std::fopen((dir + "/manifest.jsonl").c_str(), "wb");
    if (file == nullptr || std::fwrite(manifest.data(), 1, manifest.size(), file) != manifest.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write the manifest\n");
        return 1;
    }
    if (sweep.failures != 0) {
        std::fprintf(stderr, "%d problems\n", sweep.failures);
        return 1;
    }
    std::printf("buffers of 1 to %d bytes: %zu additions accepted, %zu refused, %zu archives written\n", full + 16,
                sweep.acceptedTotal, sweep.refusals, archives);
    return 0;
}
