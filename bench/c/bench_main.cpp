// The native side of the benchmark: ravczip through its exports, the zlib
// floor, libzip and minizip, all in one binary so that one counting
// allocator sees every heap call.
//
//   ravczip-bench PEER FILE COUNT SIZE REPS [FIXED_SIZE]
//
// PEER "ravczip-MODE" adds every entry with CZIPDoActionEx, and "zlib-MODE"
// does only the work any writer must do for that entry: MODE "stored" is
// crc32 and memcpy of the bytes, MODE 1 to 9 one raw deflate at that level
// (with the compressor ravczip picks for the entry) and crc32.
// Entry i is bytes [i*SIZE, (i+1)*SIZE) of FILE, named "%06d.txt"; the
// whole input is read into memory and hashed before any timing. One JSON
// line goes to stdout. PEER "retrieval" times CZIPGetBuffer of an archive
// built from the input (untimed) against memcpy of the same length.
#include <sys/mman.h>
#include <sys/resource.h>
#include <zip.h>
#include <zlib.h>

#include <minizip/zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "counting_alloc.h"
#include "ravczip.h"
#include "sha256.h"

namespace {

// Describes the input to pack. It only borrows the bytes: data points into the vector that main
// reads, so that vector must outlive it. names must hold count strings, because the ZIP builders
// index it by entry number.
struct Workload {
    const uint8_t* data;
    uint32_t count;
    uint32_t size;
    std::vector<std::string> names;
    // The widening comes before the multiplication because the product can pass 32 bits: entry
    // 5000 at 1000000 bytes each starts at 5000000000, above 2^32.
    const uint8_t* Entry(uint32_t i) const { return data + static_cast<size_t>(i) * size; }
    size_t InputBytes() const { return static_cast<size_t>(count) * size; }
};

// Pre-touched memory for the retrieval measurement, outside the heap
// counters and outside the timing.
struct HostBuffer {
    uint8_t* data = nullptr;
    size_t capacity = 0;
};

struct RepResult {
    double seconds;
    double retrievalSeconds;  // ravczip: the part spent in CZIPGetBuffer
    size_t archiveBytes;
    size_t peakHeap;
    uint64_t allocations;
    long minorFaults;
};

// What the peer's name and arguments ask for.
struct RunSettings {
    size_t fixedSize = 0;      // ravczip-fixed: the fixed buffer's length
    bool withOptions = false;  // ravczip-MODE: CZIPDoActionEx with the mode below
    bool stored = false;       // MODE "stored"
    int level = 9;             // MODE 1 to 9
};

[[noreturn]] void Die(const char* what) {
    fprintf(stderr, "ravczip-bench: %s\n", what);
    exit(2);
}

// Seconds on a monotonic clock, so a change of the wall clock cannot distort an interval. Only the
// difference between two calls means anything.
double Now() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// A running total for the whole process; RunOnce subtracts two readings.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Takes just the leading part of the file: the tail of a longer file is ignored, and a shorter one
// ends the program.
std::vector<uint8_t> ReadInput(const char* path, size_t bytes) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) Die("cannot open the input file");
    std::vector<uint8_t> data(bytes);
    if (fread(data.data(), 1, bytes, file) != bytes) Die("the input file is too short");
    fclose(file);
    return data;
}

// capacity must be above zero, since mmap refuses an empty length. RunRetrieval meets this because
// even an empty archive has its 22-byte end record.
HostBuffer MapHostBuffer(size_t capacity) {
    HostBuffer host;
    host.capacity = capacity;
    void* mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) Die("cannot map the host buffer");
    host.data = static_cast<uint8_t*>(mapped);
    // Writing to the pages now makes the kernel supply them here; otherwise the first timed copy
    // would also pay for the page faults.
    memset(host.data, 0, capacity);
    return host;
}

// FloorEntry relies on this room and does not check how much is left. For 1000 entries of 1000
// bytes it gives 1000000 + 1000 + 256000 + 1048576 = 2305576 bytes.
size_t ArchiveBound(const Workload& work) {
    // Stored size plus zlib's worst-case growth, headers and trailer, and slack.
    return work.InputBytes() + work.InputBytes() / 1000 + static_cast<size_t>(work.count) * 256 +
           (1u << 20);
}

// ---- the floor: zlib exactly as the encoder must drive it, no ZIP records

// The same guard block the encoder keeps above the compressor's memory, so
// that glibc's trimming of the heap top slows neither (see deflate_stream.cpp).
void* PlaceGuard() {
    // Asking for 32 KiB first keeps the block out of small holes lower in the heap; the shrink
    // then leaves 16 bytes at that place. If realloc fails, the large block is still valid and
    // serves as the guard.
    void* block = malloc(32 * 1024);
    void* guard = block == nullptr ? nullptr : realloc(block, 16);
    return guard != nullptr ? guard : block;
}

// Deflates one entry to out and returns the length of its stream. Input and output both pass
// through small stack buffers, so the cost of those copies is part of the figure.
size_t FloorEntry(const uint8_t* input, uint32_t size, uint8_t* out, bool guarded) {
    z_stream z{};
    // Negative window bits select raw deflate, without the zlib header and checksum, which is the
    // form a ZIP entry holds. The CRC is therefore computed separately below.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) Die("deflateInit2");
    // Must follow deflateInit2: the guard has to lie above the memory that call allocates.
    void* guard = guarded ? PlaceGuard() : nullptr;
    uint8_t chunk[2048];
    uint8_t buffer[4096];
    size_t written = 0;
    uLong crc = 0;
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    for (uint32_t done = 0; done < size;) {
        uint32_t n = std::min<uint32_t>(size - done, sizeof chunk);
        memcpy(chunk, input + done, n);
        z.next_in = chunk;
        z.avail_in = n;
        // The chunk must be used up before the next pass overwrites it. deflate may stop early
        // when the output buffer fills, so the loop empties that buffer and calls again.
        while (z.avail_in != 0) {
            if (z.avail_out == 0) {
                memcpy(out + written, buffer, sizeof buffer);
                written += sizeof buffer;
                z.next_out = buffer;
                z.avail_out = sizeof buffer;
            }
            if (deflate(&z, Z_NO_FLUSH) != Z_OK) Die("deflate");
        }
        crc = crc32(crc, chunk, n);
        done += n;
    }
    for (;;) {
        int result = deflate(&z, Z_FINISH);
        size_t waiting = sizeof buffer - z.avail_out;
        memcpy(out + written, buffer, waiting);
        written += waiting;
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK) Die("deflate finish");
    }
    deflateEnd(&z);
    // Released only after deflateEnd, so that the guard is still in place while the compressor's
    // memory is freed. A null guard is fine here.
    free(guard);
    // Keep the checksum alive so the compiler cannot drop it.
    out[written] = static_cast<uint8_t>(crc);
    // The checksum byte lies past the returned length, so the next entry overwrites it; after the
    // last entry it falls into the slack of ArchiveBound.
    return written;
}

// The output goes to memory that the run allocates and releases, as a host
// would. Releasing a large block makes glibc raise its trim threshold, which
// is why the plain loop's later archives no longer trim (docs/benchmarks.md).
size_t BuildFloorWith(const Workload& work, bool guarded) {
    // HostAllocate goes past the counters, so peak_heap shows the compressor's memory and not this
    // buffer.
    uint8_t* out = static_cast<uint8_t*>(HostAllocate(ArchiveBound(work)));
    if (out == nullptr) Die("no memory for the output");
    size_t written = 0;
    for (uint32_t i = 0; i < work.count; ++i) {
        // Streams are packed end to end: each one starts where the previous one stopped.
        written += FloorEntry(work.Entry(i), work.size, out + written, guarded);
    }
    HostRelease(out);
    return written;
}

size_t BuildFloor(const Workload& work, const RunSettings&) { return BuildFloorWith(work, true); }

// The plain loop without the guard: what any writer pays in a fresh process.
size_t BuildFloorPlain(const Workload& work, const RunSettings&) { return BuildFloorWith(work, false); }

// ---- zlib alone: what any writer of the entry must do, and nothing else

// The compressor ravczip sets up for a text entry (src/deflate/
// deflate_parameters.cpp): a window just large enough for the entry, and
// for entries up to 1 KiB a symbol buffer and hash table sized to it. The
// same parameters give the same compressed bytes, which the runner checks.
int CeilLog2(uint64_t value) {
    int k = 0;
    while ((uint64_t{1} << k) < value) ++k;
    return k;
}

int WindowBitsFor(uint32_t size) { return -std::clamp(CeilLog2(uint64_t{size} + 262), 9, 15); }

int MemLevelFor(uint32_t size) { return size > 1024 ? 8 : std::clamp(CeilLog2(uint64_t{size} + 2) - 6, 1, 8); }

size_t BuildZlibAlone(const Workload& work, const RunSettings& settings) {
    const size_t capacity = ArchiveBound(work);
    uint8_t* out = static_cast<uint8_t*>(HostAllocate(capacity));
    if (out == nullptr) Die("no memory for the output");
    size_t written = 0;
    uLong crcs = 0;
    for (uint32_t i = 0; i < work.count; ++i) {
        const uint8_t* entry = work.Entry(i);
        crcs ^= crc32(0, entry, work.size);
        if (settings.stored) {
            memcpy(out + written, entry, work.size);
            written += work.size;
            continue;
        }
        z_stream z{};
        if (deflateInit2(&z, settings.level, Z_DEFLATED, WindowBitsFor(work.size), MemLevelFor(work.size),
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            Die("deflateInit2");
        }
        z.next_in = const_cast<Bytef*>(entry);
        z.avail_in = work.size;
        z.next_out = out + written;
        z.avail_out = static_cast<uInt>(capacity - written);
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) Die("deflate");
        written += z.total_out;
        deflateEnd(&z);
    }
    // Keep the checksums alive so the compiler cannot drop them.
    out[written] = static_cast<uint8_t>(crcs);
    HostRelease(out);
    return written;
}

// ---- ravczip through its exports
void AddEntries(ZipArchive* archive, const Workload& work) {
    // A size above 2^31 - 1 turns negative in the cast, which CZIPDoAction refuses with
    // CZIP_ERROR_INPUT, so the run ends there.
    for (uint32_t i = 0; i < work.count; ++i) {
        if (CZIPDoAction(archive, work.names[i].c_str(), work.Entry(i),
                         static_cast<int32_t>(work.size)) != CZIP_OK) {
            Die("CZIPDoAction");
        }
    }
}

void AddEntriesWith(ZipArchive* archive, const Workload& work, const RunSettings& settings) {
    CZIPEntryOptions options{};
    options.structSize = sizeof options;
    options.flags = settings.stored ? CZIP_ENTRY_STORED : 0;
    options.level = settings.stored ? 0 : settings.level;
    for (uint32_t i = 0; i < work.count; ++i) {
        if (CZIPDoActionEx(archive, work.names[i].c_str(), work.Entry(i), static_cast<int32_t>(work.size),
                           &options) != CZIP_OK) {
            Die("CZIPDoActionEx");
        }
    }
}

// How long the latest ravczip build spent copying the finished archive out.
double lastRetrievalSeconds = 0;

size_t BuildRavczip(const Workload& work, const RunSettings& settings) {
    ZipArchive* archive = CZIPInitialize(static_cast<int32_t>(settings.fixedSize));
    if (archive == nullptr) Die("CZIPInitialize");
    if (settings.withOptions) {
        AddEntriesWith(archive, work, settings);
    } else {
        AddEntries(archive, work);
    }
    int32_t length = 0;
    CZIPGetSizeBuffer(archive, &length);
    double start = Now();
    void* host = HostAllocate(static_cast<size_t>(length));
    if (host == nullptr || CZIPGetBuffer(archive, host, length) != CZIP_OK) Die("CZIPGetBuffer");
    lastRetrievalSeconds = Now() - start;
    CZIPFinalize(archive);
    HostRelease(host);
    return static_cast<size_t>(length);
}

// ---- libzip into a buffer source
size_t BuildLibzip(const Workload& work, const RunSettings&) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (target == nullptr) Die("zip_source_buffer_create");
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) Die("zip_open_from_source");
    for (uint32_t i = 0; i < work.count; ++i) {
        zip_source_t* source = zip_source_buffer(archive, work.Entry(i), work.size, 0);
        zip_int64_t index = source == nullptr ? -1
                                              : zip_file_add(archive, work.names[i].c_str(), source,
                                                             ZIP_FL_ENC_RAW);
        if (index < 0) Die("zip_file_add");
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0) {
            Die("zip_set_file_compression");
        }
    }
    if (zip_close(archive) != 0) Die("zip_close");
    if (zip_source_open(target) != 0) Die("zip_source_open");
    zip_source_seek(target, 0, SEEK_END);
    zip_int64_t length = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    void* host = length < 0 ? nullptr : HostAllocate(static_cast<size_t>(length));
    if (host == nullptr || zip_source_read(target, host, static_cast<zip_uint64_t>(length)) != length) {
        Die("zip_source_read");
    }
    zip_source_close(target);
    zip_source_free(target);
    HostRelease(host);
    return static_cast<size_t>(length);
}

// ---- minizip through I/O callbacks over a growable buffer
struct MemoryFile {
    // Grown with the counted realloc, so the archive itself is part of minizip's heap peak.
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    // Where the next read or write starts. It can lie before size, because minizip seeks back to
    // fill in an entry's header.
    size_t position = 0;
};

// Hands the opaque pointer back as the stream, which is how the other callbacks receive the
// MemoryFile of BuildMinizip. Name and mode play no part.
voidpf MemOpen(voidpf opaque, const void*, int) { return opaque; }

uLong MemRead(voidpf, voidpf stream, void* buffer, uLong size) {
    MemoryFile* file = static_cast<MemoryFile*>(stream);
    // The inner min keeps the unsigned subtraction from wrapping when position is past the end.
    // With size 100, a request for 20 bytes at position 90 gets 10, and at position 120 gets 0.
    size_t n = std::min<size_t>(size, file->size - std::min(file->size, file->position));
    memcpy(buffer, file->data + file->position, n);
    file->position += n;
    return static_cast<uLong>(n);
}

uLong MemWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
    MemoryFile* file = static_cast<MemoryFile*>(stream);
    size_t end = file->position + size;
    if (end > file->capacity) {
        // Doubling keeps the number of reallocations low, and end wins when a single write needs
        // more. Small writes take the capacity from 0 to 1024, then 3072, then 7168.
        size_t capacity = std::max<size_t>(end, file->capacity * 2 + 1024);
        void* grown = realloc(file->data, capacity);
        // A count below the requested size tells minizip that the write failed. The old buffer
        // remains valid and is still owned by the MemoryFile.
        if (grown == nullptr) return 0;
        file->data = static_cast<uint8_t*>(grown);
        file->capacity = capacity;
    }
    memcpy(file->data + file->position, buffer, size);
    file->position = end;
    // Overwriting earlier bytes must not shorten the file, hence the maximum.
    file->size = std::max(file->size, end);
    return size;
}

ZPOS64_T MemTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    MemoryFile* file = static_cast<MemoryFile*>(stream);
    ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                    : origin == ZLIB_FILEFUNC_SEEK_CUR ? file->position
                                                        : file->size;
    file->position = static_cast<size_t>(base + offset);
    return 0;
}

// Nothing to release: BuildMinizip still needs size and data after zipClose and frees the buffer
// itself.
int MemClose(voidpf, voidpf) { return 0; }
int MemError(voidpf, voidpf) { return 0; }

size_t BuildMinizip(const Workload& work, const RunSettings&) {
    MemoryFile file;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = MemOpen;
    functions.zread_file = MemRead;
    functions.zwrite_file = MemWrite;
    functions.ztell64_file = MemTell;
    functions.zseek64_file = MemSeek;
    functions.zclose_file = MemClose;
    functions.zerror_file = MemError;
    functions.opaque = &file;
    zipFile archive = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    if (archive == nullptr) Die("zipOpen2_64");
    zip_fileinfo info{};
    for (uint32_t i = 0; i < work.count; ++i) {
        if (zipOpenNewFileInZip64(archive, work.names[i].c_str(), &info, nullptr, 0, nullptr, 0,
                                  nullptr, Z_DEFLATED, 9, 0) != ZIP_OK ||
            zipWriteInFileInZip(archive, work.Entry(i), work.size) != ZIP_OK ||
            zipCloseFileInZip(archive) != ZIP_OK) {
            Die("minizip entry");
        }
    }
    if (zipClose(archive, nullptr) != ZIP_OK) Die("zipClose");
    // The archive already lies in memory the host owns.
    size_t length = file.size;
    free(file.data);
    return length;
}

using Builder = size_t (*)(const Workload&, const RunSettings&);

RepResult RunOnce(Builder build, const Workload& work, const RunSettings& settings) {
    HeapCounters before = HeapCountersRead();
    HeapCountersResetPeak();
    long faults = MinorFaults();
    lastRetrievalSeconds = 0;
    double start = Now();
    size_t length = build(work, settings);
    double seconds = Now() - start;
    HeapCounters after = HeapCountersRead();
    return {seconds, lastRetrievalSeconds, length, after.peak - before.live, after.allocations + after.reallocations -
                                                           before.allocations - before.reallocations,
            MinorFaults() - faults};
}

void PrintBuild(const char* peer, const Workload& work, const std::string& hash,
                const std::vector<RepResult>& reps) {
    printf("{\"peer\":\"%s\",\"entries\":%u,\"input_bytes\":%zu,\"sha256\":\"%s\",\"seconds\":[", peer,
           work.count, work.InputBytes(), hash.c_str());
    for (size_t i = 0; i < reps.size(); ++i) printf("%s%.6f", i ? "," : "", reps[i].seconds);
    if (std::string(peer).compare(0, 7, "ravczip") == 0) {
        printf("],\"retrieval_seconds\":[");
        for (size_t i = 0; i < reps.size(); ++i) printf("%s%.6f", i ? "," : "", reps[i].retrievalSeconds);
    }
    printf("],\"minor_faults\":[");
    for (size_t i = 0; i < reps.size(); ++i) printf("%s%ld", i ? "," : "", reps[i].minorFaults);
    size_t peak = 0;
    for (const RepResult& rep : reps) peak = std::max(peak, rep.peakHeap);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("],\"archive_bytes\":%zu,\"peak_heap\":%zu,\"allocations_per_entry\":%.3f,"
           "\"max_rss_kb\":%ld}\n",
           reps[0].archiveBytes, peak,
           work.count ? static_cast<double>(reps[0].allocations) / work.count : 0.0, usage.ru_maxrss);
}

// Builds an archive from the input (untimed), then times its retrieval
// against memcpy of the same length between two touched host buffers.
void RunRetrieval(const Workload& work, int reps, const std::string& hash) {
    ZipArchive* archive = CZIPInitialize(0);
    AddEntries(archive, work);
    int32_t length = 0;
    CZIPGetSizeBuffer(archive, &length);
    HostBuffer host = MapHostBuffer(static_cast<size_t>(length));
    HostBuffer source = MapHostBuffer(static_cast<size_t>(length));
    std::vector<double> retrieval, copy;
    for (int rep = 0; rep < reps; ++rep) {
        double start = Now();
        // Retrieval leaves the archive open, so one handle serves all repetitions. Each call also
        // finishes the archive before copying, and that work is in the time compared with memcpy.
        if (CZIPGetBuffer(archive, host.data, length) != CZIP_OK) Die("CZIPGetBuffer");
        retrieval.push_back(Now() - start);
        start = Now();
        // Despite its name, source is the destination: the archive just retrieved into host is
        // copied to it.
        memcpy(source.data, host.data, static_cast<size_t>(length));
        copy.push_back(Now() - start);
    }
    CZIPFinalize(archive);
    printf("{\"peer\":\"retrieval\",\"entries\":%u,\"input_bytes\":%zu,\"sha256\":\"%s\","
           "\"archive_bytes\":%d,\"retrieval_seconds\":[", work.count, work.InputBytes(), hash.c_str(),
           length);
    for (size_t i = 0; i < retrieval.size(); ++i) printf("%s%.6f", i ? "," : "", retrieval[i]);
    printf("],\"memcpy_seconds\":[");
    for (size_t i = 0; i < copy.size(); ++i) printf("%s%.6f", i ? "," : "", copy[i]);
    printf("]}\n");
}

// "stored" or a level from 1 to 9 after the prefix; false for anything else.
bool ParseMode(const std::string& mode, RunSettings* settings) {
    if (mode == "stored") {
        settings->stored = true;
        return true;
    }
    if (mode.size() != 1 || mode[0] < '1' || mode[0] > '9') return false;
    settings->level = mode[0] - '0';
    return true;
}

Builder FindBuilder(const std::string& peer, RunSettings* settings) {
    const std::string ravczip = "ravczip-", zlib = "zlib-";
    if (peer.compare(0, ravczip.size(), ravczip) == 0 && ParseMode(peer.substr(ravczip.size()), settings)) {
        settings->withOptions = true;
        return BuildRavczip;
    }
    if (peer.compare(0, zlib.size(), zlib) == 0 && ParseMode(peer.substr(zlib.size()), settings)) {
        return BuildZlibAlone;
    }
    if (peer == "floor") return BuildFloor;
    if (peer == "floor-plain") return BuildFloorPlain;
    if (peer == "ravczip" || peer == "ravczip-fixed") return BuildRavczip;
    if (peer == "libzip") return BuildLibzip;
    if (peer == "minizip") return BuildMinizip;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: %s PEER FILE COUNT SIZE REPS [FIXED_SIZE]\n", argv[0]);
        return 2;
    }
    std::string peer = argv[1];
    uint32_t count = static_cast<uint32_t>(strtoul(argv[3], nullptr, 10));
    uint32_t size = static_cast<uint32_t>(strtoul(argv[4], nullptr, 10));
    int reps = atoi(argv[5]);
    size_t fixedSize = argc > 6 ? strtoull(argv[6], nullptr, 10) : 0;
    if (reps < 1) Die("REPS must be at least 1");

    std::vector<uint8_t> input = ReadInput(argv[2], static_cast<size_t>(count) * size);
    Workload work{input.data(), count, size, {}};
    work.names.reserve(count);
    char name[32];
    for (uint32_t i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "%06u.txt", i);
        work.names.emplace_back(name);
    }
    std::string hash = bench::Sha256Hex(input.data(), input.size());
    if (peer == "retrieval") {
        RunRetrieval(work, reps, hash);
        return 0;
    }
    RunSettings settings;
    settings.fixedSize = fixedSize;
    Builder build = FindBuilder(peer, &settings);
    if (build == nullptr) Die("unknown peer");
    if (peer == "ravczip-fixed" && fixedSize == 0) Die("ravczip-fixed needs FIXED_SIZE");
    std::vector<RepResult> results;
    for (int rep = 0; rep < reps; ++rep) results.push_back(RunOnce(build, work, settings));
    PrintBuild(peer.c_str(), work, hash, results);
    return 0;
}
