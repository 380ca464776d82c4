// Builds archives on eight threads at once, each thread with its own handles,
// all reading one shared block of host data, and checks every archive with
// libzip. Built with ThreadSanitizer, so any state the handles share shows
// up as a data race. Halfway through, every handle moves to another thread
// (after a join, so calls on one handle never overlap), as a host's worker
// pool would move them. Two entries in three come through CZIPDoActionEx,
// stored or at every level, with UTF-8 names, modes and each its own
// modification time: the threads convert times to local time all at once,
// and every entry's MS-DOS time must still be the local time of its own.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ravczip.h"
#include "zip_oracle.h"

namespace {

constexpr int ThreadCount = 8;
constexpr int HandlesPerThread = 4;
constexpr int EntriesPerPhase = 10;

// Read by every thread at once: the library must only read host data.
std::vector<uint8_t> SharedBytes() {
    std::vector<uint8_t> bytes(300 * 1024);
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < bytes.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = (i / 512) % 2 == 0 ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>('a' + i % 26);
    }
    return bytes;
}

const std::vector<uint8_t>& Shared() {
    static const std::vector<uint8_t> bytes = SharedBytes();
    return bytes;
}

// Releases all threads at once, so the handles really are busy together.
class StartLine {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++arrived_ == ThreadCount) {
            ++generation_;
            arrived_ = 0;
            released_.notify_all();
            return;
        }
        int generation = generation_;
        released_.wait(lock, [&] { return generation_ != generation; });
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    int arrived_ = 0;
    int generation_ = 0;
};

struct Job {
    ZipArchive* handle = nullptr;
    int32_t initialSize = 0;
    std::vector<ExpectedEntry> entries;
    std::vector<std::string> problems;
};

// The options of the entry with this seed and index; NULL for a CZIPDoAction.
const CZIPEntryOptions* OptionsFor(size_t seed, int i, CZIPEntryOptions* o) {
    if (i % 3 == 0) return nullptr;
    bool stored = seed % 4 == 0;
    *o = CZIPEntryOptions{};
    o->structSize = sizeof *o;
    o->flags = CZIP_ENTRY_MODIFIED | (stored ? CZIP_ENTRY_STORED : 0) | (seed % 5 == 0 ? CZIP_ENTRY_NO_EXTRA : 0) |
               (i % 2 == 0 ? CZIP_ENTRY_UTF8 : 0);
    o->level = stored ? 0 : static_cast<int32_t>(1 + seed % 9);
    o->unixMode = i % 2 == 0 ? 0100644 : 0100755;
    // An odd second from 1980 to 2100, past the extended timestamp's span
    // for some; no two entries share one.
    o->modified = 315532801 + 2 * (static_cast<int64_t>(seed) * 1234567891 % 1893456000);
    return o;
}

// Entry sizes and offsets differ by owner, handle and index, so no two
// archives are alike.
void AddEntries(Job& job, int owner, int handleIndex, int phase) {
    const std::vector<uint8_t>& shared = Shared();
    for (int i = 0; i < EntriesPerPhase; ++i) {
        size_t seed = static_cast<size_t>(owner * 131 + handleIndex * 17 + phase * 7 + i);
        size_t size = (seed * 7919) % (i == 0 ? 200000 : 20000);
        size_t offset = (seed * 104729) % (shared.size() - size);
        CZIPEntryOptions storage;
        const CZIPEntryOptions* options = OptionsFor(seed, i, &storage);
        std::string name = "t" + std::to_string(owner) + "/h" + std::to_string(handleIndex) + "/p" +
                           std::to_string(phase) + "-" + std::to_string(i);
        if (options != nullptr && (options->flags & CZIP_ENTRY_UTF8) != 0) name += "-\xC3\xA9t\xC3\xA9";
        const uint8_t* data = shared.data() + offset;
        int32_t result = options == nullptr
                             ? CZIPDoAction(job.handle, name.c_str(), data, static_cast<int32_t>(size))
                             : CZIPDoActionEx(job.handle, name.c_str(), data, static_cast<int32_t>(size), options);
        if (result != CZIP_OK) {
            job.problems.push_back(name + ": the addition returned " + std::to_string(result));
            continue;
        }
        job.entries.push_back(ExpectedEntryFor(name, data, size, options, true));
    }
}

void RetrieveAndCheck(Job& job, const char* when) {
    int32_t size = 0;
    CZIPGetSizeBuffer(job.handle, &size);
    std::vector<uint8_t> archive(static_cast<size_t>(size));
    int32_t result = CZIPGetBuffer(job.handle, archive.data(), size);
    if (result != CZIP_OK) {
        job.problems.push_back(std::string(when) + ": CZIPGetBuffer returned " + std::to_string(result));
        return;
    }
    std::string verdict = CheckArchiveWithLibzip(archive.data(), archive.size(), job.entries, true);
    if (!verdict.empty()) job.problems.push_back(std::string(when) + ": " + verdict);
}

// First phase: create the handles, add entries, retrieve.
void FirstPhase(std::vector<Job>* jobs, int owner, StartLine* start) {
    static const int32_t sizes[] = {0, -64, 4 << 20};  // growable, growable from 64, fixed
    start->Wait();
    for (int h = 0; h < HandlesPerThread; ++h) {
        Job& job = (*jobs)[h];
        job.initialSize = sizes[(owner + h) % 3];
        job.handle = CZIPInitialize(job.initialSize);
        if (job.handle == nullptr) {
            job.problems.push_back("CZIPInitialize returned NULL");
            continue;
        }
        AddEntries(job, owner, h, 0);
        RetrieveAndCheck(job, "first retrieval");
    }
}

// Second phase, on another thread: add to the same handles, retrieve, release.
void SecondPhase(std::vector<Job>* jobs, int owner, StartLine* start) {
    start->Wait();
    for (int h = 0; h < HandlesPerThread; ++h) {
        Job& job = (*jobs)[h];
        if (job.handle == nullptr) continue;
        AddEntries(job, owner, h, 1);
        RetrieveAndCheck(job, "retrieval on the second thread");
        if (CZIPGetLastError(job.handle) != CZIP_LAST_OK) job.problems.push_back("last error is not 0");
        CZIPFinalize(job.handle);
        job.handle = nullptr;
    }
}

void RunPhase(void (*phase)(std::vector<Job>*, int, StartLine*), std::vector<std::vector<Job>>& jobs,
              int rotation) {
    StartLine start;
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        // Thread t works on the handles that thread t - rotation created.
        int owner = (t + ThreadCount - rotation) % ThreadCount;
        threads.emplace_back(phase, &jobs[owner], owner, &start);
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

int main() {
    Shared();  // built before any thread starts
    // The C library keeps its time zone under a lock of its own that
    // ThreadSanitizer cannot see, and with TZ unset it reloads the zone on
    // every mktime (libzip calls it for each entry's time stamp). A fixed TZ,
    // loaded before the threads start, keeps that bookkeeping out of the
    // report; one off UTC by a fraction of an hour tells local times from UTC.
    setenv("TZ", "RAV-5:30", 1);
    tzset();
    std::vector<std::vector<Job>> jobs(ThreadCount, std::vector<Job>(HandlesPerThread));
    RunPhase(FirstPhase, jobs, 0);
    RunPhase(SecondPhase, jobs, 3);
    size_t problems = 0;
    size_t archives = 0;
    for (int t = 0; t < ThreadCount; ++t) {
        for (const Job& job : jobs[t]) {
            ++archives;
            for (const std::string& p : job.problems) {
                std::fprintf(stderr, "FAIL thread %d, initialSize %d: %s\n", t, job.initialSize, p.c_str());
                ++problems;
            }
        }
    }
    if (problems != 0) return 1;
    std::printf("%zu archives built on %d threads, each retrieved twice and checked by libzip\n", archives,
                ThreadCount);
    return 0;
}
