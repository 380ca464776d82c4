// Allocation-failure harness: runs each scenario once per allocation the
// library makes, failing that allocation (once, and from then on), and checks
// after every call that the host got the documented result, that a failed
// call changed nothing, that nothing leaked, and that the same handle still
// yields a sound archive of exactly the entries that were accepted. The
// scenarios with entry options call CZIPDoActionEx with every kind of
// option, and with options and names it must refuse before allocating
// anything; most of them also compare the archive's bytes around every
// addition.
//
// Usage: ravczip_fault_harness [--quick] [--scenario=NAME]...
//   --quick  inject only into the scenarios without the 5 MiB entry and run
//            the others once without injection (for memcheck)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "alloc_shim.h"
#include "entry_options_value.h"
#include "ravczip.h"
#include "zip_oracle.h"

namespace {

constexpr int32_t NoHandleSize = -1;
constexpr uint8_t Guard = 0xA5;
constexpr size_t GuardBytes = 64;
constexpr uint64_t MaxRunsPerMode = 100000;

// ---- Payloads --------------------------------------------------------------

std::vector<uint8_t> TextLikeBytes(size_t size, uint32_t seed) {
    static const char* const words[] = {"archive ", "entry ", "deflate ", "memory ", "handle ",
                                        "stream ", "central ", "record ", "zip ", "buffer\n"};
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    uint32_t state = seed;
    while (bytes.size() < size) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        if ((state & 7) == 0) {
            bytes.push_back(static_cast<uint8_t>(state >> 8));  // noise keeps it from collapsing
            continue;
        }
        for (const char* w = words[(state >> 4) % 10]; *w != '\0' && bytes.size() < size; ++w) {
            bytes.push_back(static_cast<uint8_t>(*w));
        }
    }
    return bytes;
}

// Random blocks, half of them repeated at once: deflates to about two thirds
// quickly, where text-like bytes keep level 9 searching long match chains.
std::vector<uint8_t> RepeatedBlockBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes;
    bytes.reserve(size + 512);
    uint32_t state = seed;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    while (bytes.size() < size) {
        size_t start = bytes.size();
        size_t length = 16 + next() % 241;
        for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(next() >> 24));
        if ((next() & 1) != 0) bytes.insert(bytes.end(), bytes.begin() + static_cast<long>(start), bytes.end());
    }
    bytes.resize(size);
    return bytes;
}

// How a payload is added, and what the call must give without any
// allocation failure.
enum class Call {
    Plain,         // CZIPDoAction
    Options,       // CZIPDoActionEx with `options`
    NullOptions,   // CZIPDoActionEx with NULL options
    BadOptions,    // CZIPDoActionEx refusing the options: 3, before anything is allocated
    InvalidName,   // CZIPDoActionEx refusing a name flagged UTF-8: 8 with last error 9
};

struct Payload {
    const char* name;
    std::vector<uint8_t> bytes;
    Call call = Call::Plain;
    CZIPEntryOptions options = {};
};

bool Refused(const Payload& payload) { return payload.call == Call::BadOptions || payload.call == Call::InvalidName; }

using testcommon::Options;

Payload WithOptions(const char* name, std::vector<uint8_t> bytes, const CZIPEntryOptions& options,
                    Call call = Call::Options) {
    return Payload{name, std::move(bytes), call, options};
}

CZIPEntryOptions WithStructSize(uint32_t structSize) {
    CZIPEntryOptions o = Options(0);
    o.structSize = structSize;
    return o;
}

// The payloads of the scenarios with entry options start here.
constexpr int FirstOptionsPayload = 5;
constexpr uint32_t Modified = CZIP_ENTRY_MODIFIED;
constexpr uint32_t Stored = CZIP_ENTRY_STORED;

const std::vector<Payload>& Payloads() {
    static const std::vector<Payload> payloads = [] {
        std::vector<Payload> p = {
            {"empty", {}},
            {"small.txt", TextLikeBytes(300, 7)},
            {"dir/100k.bin", TextLikeBytes(100 * 1024, 11)},
            {"5m.bin", RepeatedBlockBytes(5 * 1024 * 1024, 13)},
            {"after-retrieval.txt", TextLikeBytes(5000, 17)},
            // From FirstOptionsPayload on: stored entries with and without
            // the extra field, a directory, a UTF-8 name, modes, times inside
            // and outside the extended timestamp's span.
            WithOptions("mimetype", {'a', 'p', 'p', '/', 'e', 'p', 'u', 'b'},
                        Options(Stored | Modified | CZIP_ENTRY_NO_EXTRA, 0, 0, 1600000001)),
            WithOptions("dir/", {}, Options(Stored | Modified, 0, 040755, 1600000000)),
            WithOptions("dir/caf\xC3\xA9.txt", TextLikeBytes(300, 19),
                        Options(CZIP_ENTRY_UTF8 | Modified, 1, 0100644, 1700000001)),
            WithOptions("stored-100k.bin", RepeatedBlockBytes(100 * 1024, 23), Options(Stored, 0, 0100600)),
            WithOptions("bad-size", {'x'}, WithStructSize(20), Call::BadOptions),
            WithOptions("bad-flag", {'x'}, Options(0x10), Call::BadOptions),
            WithOptions("bad-level", {'x'}, Options(0, 10), Call::BadOptions),
            WithOptions("stored-level", {'x'}, Options(Stored, 3), Call::BadOptions),
            WithOptions("bad-mode", {'x'}, Options(0, 0, 0x10000), Call::BadOptions),
            WithOptions("caf\xE9", {'x'}, Options(CZIP_ENTRY_UTF8), Call::InvalidName),
            WithOptions("null-options.txt", TextLikeBytes(5000, 29), {}, Call::NullOptions),
            WithOptions("zero-options.txt", TextLikeBytes(1000, 31), Options(0)),
            WithOptions("1969.txt", TextLikeBytes(2000, 37), Options(Modified, 0, 0, -1)),
            WithOptions("2040.txt", TextLikeBytes(2000, 41), Options(Modified, 0, 0, 2200000000LL)),
            WithOptions("link", {'d', 'i', 'r', '/'}, Options(Stored, 0, 0120777)),
        };
        // Every level, each over more than the small tables take, so each
        // compressor is allocated on its own.
        static const char* const levelNames[] = {"level-1", "level-2", "level-3", "level-4", "level-5",
                                                 "level-6", "level-7", "level-8", "level-9"};
        for (int32_t level = 1; level <= 9; ++level) {
            p.push_back(WithOptions(levelNames[level - 1], TextLikeBytes(3000 + 100 * level, 43 + level),
                                    Options(Modified, level, 0100644, 1000000000 + level)));
        }
        p.push_back(WithOptions("dir/run.sh", TextLikeBytes(60 * 1024, 53), Options(Modified, 9, 0100755, 2147483647)));
        return p;
    }();
    return payloads;
}

int32_t AddPayload(ZipArchive* handle, const Payload& payload) {
    const uint8_t* data = payload.bytes.empty() ? nullptr : payload.bytes.data();
    int32_t dataSize = static_cast<int32_t>(payload.bytes.size());
    switch (payload.call) {
        case Call::Plain: return CZIPDoAction(handle, payload.name, data, dataSize);
        case Call::NullOptions: return CZIPDoActionEx(handle, payload.name, data, dataSize, nullptr);
        default: return CZIPDoActionEx(handle, payload.name, data, dataSize, &payload.options);
    }
}

ExpectedEntry Expected(const Payload& payload) {
    const uint8_t* data = payload.bytes.empty() ? nullptr : payload.bytes.data();
    bool options = payload.call == Call::Options;
    return ExpectedEntryFor(payload.name, data, payload.bytes.size(), options ? &payload.options : nullptr, true);
}

// ---- Scenarios -------------------------------------------------------------

enum class Step { Create, Add, SizeQuery, Retrieve, RetrieveLarger, Finalize };

struct Action {
    Step step;
    int payload;  // index into Payloads() for Add
};

struct Scenario {
    std::string name;
    int32_t initialSize;  // 0 growable, < 0 growable from its magnitude, > 0 fixed
    bool big;             // holds the 5 MiB entry
    bool entryOptions;    // adds the payloads from FirstOptionsPayload on
    // Compares the archive's bytes around every addition. The retrievals
    // that this takes grow a growable buffer to hold the trailer, which
    // moves some of the buffer's growth out of the additions; the
    // scenarios differ in this so that both kinds are swept.
    bool compareBytes;
};

std::vector<Action> ActionsOf(const Scenario& scenario) {
    std::vector<Action> actions = {{Step::Create, 0}};
    if (scenario.entryOptions) {
        // All but the last before the first retrieval, the last after it.
        int last = static_cast<int>(Payloads().size()) - 1;
        for (int i = FirstOptionsPayload; i < last; ++i) actions.push_back({Step::Add, i});
        actions.insert(actions.end(), {{Step::SizeQuery, 0}, {Step::Retrieve, 0}, {Step::Add, last}});
    } else {
        actions.insert(actions.end(), {{Step::Add, 0}, {Step::Add, 1}, {Step::Add, 2}});
        if (scenario.big) actions.push_back({Step::Add, 3});
        actions.insert(actions.end(), {{Step::SizeQuery, 0}, {Step::Retrieve, 0}, {Step::Add, 4}});
    }
    actions.insert(actions.end(), {{Step::RetrieveLarger, 0}, {Step::Finalize, 0}});
    return actions;
}

const char* StepName(Step step) {
    switch (step) {
        case Step::Create: return "create";
        case Step::Add: return "add";
        case Step::SizeQuery: return "size query";
        case Step::Retrieve: return "retrieval";
        case Step::RetrieveLarger: return "retrieval again";
        case Step::Finalize: return "finalize";
    }
    return "?";
}

// ---- One run ---------------------------------------------------------------

struct Run {
    const Scenario& scenario;
    FailMode mode;
    uint64_t nth;
    ZipArchive* handle = nullptr;
    std::vector<ExpectedEntry> accepted;  // entries whose addition returned 0
    std::vector<std::string> problems;
    bool absorbedFailure = false;  // a call succeeded although an allocation in it failed
    bool released = false;

    Run(const Scenario& s, FailMode m, uint64_t n) : scenario(s), mode(m), nth(n) {}

    void Problem(const std::string& where, const std::string& what) {
        const char* modeName = mode == FailMode::Once ? "once" : mode == FailMode::Off ? "none" : "from-on";
        problems.push_back(scenario.name + " [fail " + modeName + " #" + std::to_string(nth) + "] " +
                           where + ": " + what);
    }
};

uint64_t InjectedSoFar() { return AllocShimStats().injected; }

int32_t TrackedSize(ZipArchive* handle) {
    int32_t size = NoHandleSize;
    TrackedScope scope;
    CZIPGetSizeBuffer(handle, &size);
    return size;
}

int32_t TrackedLastError(ZipArchive* handle) {
    TrackedScope scope;
    return CZIPGetLastError(handle);
}

// Retrieves into memory of bufferSize bytes plus a guard, checks the result
// code against whether an allocation failed, and checks the archive.
void RetrieveAndCheck(Run& run, const std::string& where, int32_t slack, bool injectionAllowed) {
    int32_t before = TrackedSize(run.handle);
    int32_t lastBefore = TrackedLastError(run.handle);
    int32_t bufferSize = before + slack;
    std::vector<uint8_t> memory(static_cast<size_t>(bufferSize) + GuardBytes, Guard);
    uint64_t injectedBefore = InjectedSoFar();
    int32_t result;
    {
        TrackedScope scope;
        result = CZIPGetBuffer(run.handle, memory.data(), bufferSize);
    }
    bool injected = InjectedSoFar() != injectedBefore;
    if (injected && !injectionAllowed) run.Problem(where, "allocation failed outside the injection");
    if (TrackedLastError(run.handle) != lastBefore) run.Problem(where, "retrieval changed the last error");
    if (TrackedSize(run.handle) != before) run.Problem(where, "retrieval changed the size query");
    for (size_t i = static_cast<size_t>(before); i < memory.size(); ++i) {
        if (memory[i] != Guard && result == CZIP_OK) {
            run.Problem(where, "bytes past the archive changed");
            break;
        }
    }
    if (result == CZIP_ERROR_TRAILER && injected) {
        for (uint8_t byte : memory) {
            if (byte != Guard) {
                run.Problem(where, "a failed retrieval wrote into the host's memory");
                break;
            }
        }
        return;
    }
    if (result != CZIP_OK) {
        run.Problem(where, "CZIPGetBuffer returned " + std::to_string(result) +
                               (injected ? " after an allocation failure" : " without one"));
        return;
    }
    if (injected) run.absorbedFailure = true;
    std::string verdict = CheckArchiveWithLibzip(memory.data(), static_cast<size_t>(before), run.accepted,
                                                 !NamesRepeat(run.accepted));
    if (!verdict.empty()) run.Problem(where, "libzip: " + verdict);
}

// The archive as a retrieval now gives it, taken outside the tracking, so
// that it neither counts nor fails; empty when the retrieval fails.
std::vector<uint8_t> Snapshot(ZipArchive* handle) {
    int32_t size = 0;
    CZIPGetSizeBuffer(handle, &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (CZIPGetBuffer(handle, bytes.data(), size) != CZIP_OK) bytes.clear();
    return bytes;
}

uint32_t DirectoryOffset(const std::vector<uint8_t>& archive) {
    const uint8_t* end = archive.data() + archive.size() - 22;
    return static_cast<uint32_t>(end[16] | (end[17] << 8) | (end[18] << 16) | (uint32_t{end[19]} << 24));
}

// Around an addition: a refused one leaves the archive byte for byte as it
// was, an accepted one leaves every earlier entry's bytes where they were.
void CompareSnapshots(Run& run, const std::string& where, const std::vector<uint8_t>& before, bool accepted) {
    std::vector<uint8_t> after = Snapshot(run.handle);
    if (before.empty() || after.empty()) {
        run.Problem(where, "a retrieval outside the injection failed");
    } else if (!accepted && after != before) {
        run.Problem(where, "a refused addition changed the archive's bytes");
    } else if (accepted) {
        uint32_t kept = DirectoryOffset(before);
        if (after.size() < kept || !std::equal(before.begin(), before.begin() + kept, after.begin())) {
            run.Problem(where, "an addition changed the entries before it");
        }
    }
}

void AddAndCheck(Run& run, const std::string& where, const Payload& payload) {
    int32_t sizeBefore = TrackedSize(run.handle);
    int32_t lastBefore = TrackedLastError(run.handle);
    std::vector<uint8_t> before;
    if (run.scenario.compareBytes) before = Snapshot(run.handle);
    uint64_t injectedBefore = InjectedSoFar();
    uint64_t callsBefore = AllocShimStats().calls;
    int32_t result;
    {
        TrackedScope scope;
        result = AddPayload(run.handle, payload);
    }
    bool injected = InjectedSoFar() != injectedBefore;
    int32_t last = TrackedLastError(run.handle);
    int32_t sizeAfter = TrackedSize(run.handle);
    if (run.scenario.compareBytes) CompareSnapshots(run, where, before, result == CZIP_OK);
    if (Refused(payload)) {
        // Refused before the writer allocates anything, whatever fails.
        if (AllocShimStats().calls != callsBefore) run.Problem(where, "a refused call allocated");
        bool badOptions = payload.call == Call::BadOptions;
        int32_t expected = badOptions ? CZIP_ERROR_INPUT : CZIP_ERROR_ADD;
        int32_t expectedLast = badOptions ? lastBefore : CZIP_LAST_INVALID;
        if (result != expected || last != expectedLast) {
            run.Problem(where, "refusal gave " + std::to_string(result) + " with last error " + std::to_string(last));
        }
        if (sizeAfter != sizeBefore) run.Problem(where, "a refusal changed the size query");
        return;
    }
    if (result == CZIP_OK) {
        if (injected) run.absorbedFailure = true;
        if (last != CZIP_LAST_OK) run.Problem(where, "success left last error " + std::to_string(last));
        if (sizeAfter <= sizeBefore) run.Problem(where, "success did not grow the archive");
        run.accepted.push_back(Expected(payload));
        return;
    }
    if (!injected) {
        run.Problem(where, "the addition returned " + std::to_string(result) + " with no allocation failure");
    } else if (result == CZIP_ERROR_ADD) {
        if (last != CZIP_LAST_NO_MEMORY && last != CZIP_LAST_WRITE) {
            run.Problem(where, "result 8 with last error " + std::to_string(last));
        }
    } else {
        run.Problem(where, "the addition returned " + std::to_string(result));
    }
    if (sizeAfter != sizeBefore) run.Problem(where, "a failed addition changed the size query");
}

void CreateAndCheck(Run& run) {
    uint64_t injectedBefore = InjectedSoFar();
    {
        TrackedScope scope;
        run.handle = CZIPInitialize(run.scenario.initialSize);
    }
    bool injected = InjectedSoFar() != injectedBefore;
    if (run.handle == nullptr) {
        if (!injected) run.Problem("create", "NULL without an allocation failure");
        if (AllocShimStats().liveBlocks != 0) run.Problem("create", "a failed create kept memory");
        return;
    }
    if (injected) run.Problem("create", "a handle although an allocation failed");
    if (TrackedLastError(run.handle) != CZIP_LAST_OK) run.Problem("create", "last error is not 0");
}

// With allocation working again, the same handle must give the archive of
// exactly the accepted entries; then finalize must release everything.
void RecoverAndRelease(Run& run) {
    run.released = true;
    AllocShimStopInjecting();
    if (run.handle != nullptr) {
        RetrieveAndCheck(run, "retrieval after recovery", 0, false);
        TrackedScope scope;
        if (CZIPFinalize(run.handle) != CZIP_OK) run.Problem("finalize", "did not return 0");
        run.handle = nullptr;
    }
    AllocStats stats = AllocShimStats();
    if (stats.liveBlocks != 0) {
        size_t sizes[8];
        size_t n = AllocShimLiveSizes(sizes, 8);
        std::string list;
        for (size_t i = 0; i < n; ++i) list += " " + std::to_string(sizes[i]);
        run.Problem("finalize", std::to_string(stats.liveBlocks) + " blocks leaked, sizes" + list);
    }
    if (stats.strayFrees != 0) run.Problem("finalize", "freed memory it never allocated");
}

void Execute(Run& run) {
    AllocShimReset(run.mode, run.nth);
    int index = 0;
    for (const Action& action : ActionsOf(run.scenario)) {
        std::string where = std::to_string(index++) + " " + StepName(action.step);
        if (action.step == Step::Create) {
            CreateAndCheck(run);
            if (run.handle == nullptr) break;
            continue;
        }
        switch (action.step) {
            case Step::Add: AddAndCheck(run, where, Payloads()[action.payload]); break;
            case Step::SizeQuery: {
                uint64_t callsBefore = AllocShimStats().calls;
                TrackedSize(run.handle);
                if (AllocShimStats().calls != callsBefore) run.Problem(where, "the size query allocated");
                break;
            }
            case Step::Retrieve: RetrieveAndCheck(run, where, 0, true); break;
            case Step::RetrieveLarger: RetrieveAndCheck(run, where, 1000, true); break;
            case Step::Finalize: RecoverAndRelease(run); break;
            case Step::Create: break;
        }
    }
    if (!run.released) RecoverAndRelease(run);  // create failed: only the leak checks
}

// ---- Driver ----------------------------------------------------------------

struct Tally {
    uint64_t sites = 0;  // allocation calls of a run without injection
    uint64_t runs = 0;
    uint64_t absorbed = 0;
    size_t problems = 0;
};

void Report(const std::vector<std::string>& problems, size_t* budget) {
    for (const std::string& p : problems) {
        if (*budget == 0) return;
        std::fprintf(stderr, "FAIL %s\n", p.c_str());
        --*budget;
    }
}

// Runs once per allocation site in `mode` until a run sees no injection.
void SweepMode(const Scenario& scenario, FailMode mode, Tally* tally, size_t* budget) {
    for (uint64_t nth = 1; nth <= MaxRunsPerMode; ++nth) {
        Run run(scenario, mode, nth);
        Execute(run);
        ++tally->runs;
        tally->problems += run.problems.size();
        if (run.absorbedFailure) ++tally->absorbed;
        Report(run.problems, budget);
        if (AllocShimStats().injected == 0) return;
    }
    std::fprintf(stderr, "FAIL %s: never ran to the end without injection\n", scenario.name.c_str());
    ++tally->problems;
}

Tally RunScenario(const Scenario& scenario, bool inject, size_t* budget) {
    Tally tally;
    Run clean(scenario, FailMode::Off, 0);
    Execute(clean);
    tally.sites = AllocShimStats().calls;
    tally.runs = 1;
    tally.problems = clean.problems.size();
    Report(clean.problems, budget);
    if (inject) {
        SweepMode(scenario, FailMode::Once, &tally, budget);
        SweepMode(scenario, FailMode::FromNthOn, &tally, budget);
    }
    return tally;
}

// The exact length of the full archive, so that the fixed buffer holds every
// entry and only injected failures can make a call fail.
int32_t FullArchiveLength() {
    ZipArchive* handle = CZIPInitialize(0);
    if (handle == nullptr) return 0;
    for (const Payload& payload : Payloads()) AddPayload(handle, payload);
    int32_t size = 0;
    CZIPGetSizeBuffer(handle, &size);
    CZIPFinalize(handle);
    return size;
}

// Growable from the default size, growable from a tiny start (many more
// reallocations), and fixed with room for the whole archive (the retrieval
// slack included); each with and without the 5 MiB entry, and each with the
// entries that CZIPDoActionEx's options shape.
std::vector<Scenario> AllScenarios() {
    int32_t fixed = FullArchiveLength() + 1000;
    std::vector<Scenario> all;
    for (bool big : {false, true}) {
        const char* suffix = big ? "+5MiB" : "";
        all.push_back({std::string("growable-0") + suffix, 0, big, false, false});
        all.push_back({std::string("growable-100") + suffix, -100, big, false, false});
        all.push_back({std::string("fixed") + suffix, fixed, big, false, false});
    }
    all.push_back({"options-growable-0", 0, false, true, true});
    all.push_back({"options-growable-100", -100, false, true, false});
    all.push_back({"options-fixed", fixed, false, true, true});
    return all;
}

bool Selected(const Scenario& scenario, const std::vector<std::string>& wanted) {
    if (wanted.empty()) return true;
    for (const std::string& w : wanted) {
        if (scenario.name == w) return true;
    }
    return false;
}

// localtime_r loads the time zone on its first call; that one-time
// allocation belongs to the C library, not to any handle.
void LoadTimeZone() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strncmp(argv[i], "--scenario=", 11) == 0) {
            wanted.push_back(argv[i] + 11);
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--scenario=NAME]...\n", argv[0]);
            return 2;
        }
    }
    LoadTimeZone();
    size_t budget = 50;  // failure lines printed at most
    size_t problems = 0;
    std::printf("%-20s %11s %8s %9s\n", "scenario", "alloc sites", "runs", "absorbed");
    for (const Scenario& scenario : AllScenarios()) {
        if (!Selected(scenario, wanted)) continue;
        bool inject = !(quick && scenario.big);
        Tally tally = RunScenario(scenario, inject, &budget);
        problems += tally.problems;
        std::printf("%-20s %11llu %8llu %9llu%s\n", scenario.name.c_str(),
                    static_cast<unsigned long long>(tally.sites), static_cast<unsigned long long>(tally.runs),
                    static_cast<unsigned long long>(tally.absorbed), inject ? "" : "  (no injection)");
        std::fflush(stdout);
    }
    if (problems != 0) {
        std::fprintf(stderr, "%zu problems\n", problems);
        return 1;
    }
    std::printf("every injected allocation failure was handled\n");
    return 0;
}
