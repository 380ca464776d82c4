// ravczip-pack: packs files and directory trees into one ZIP archive through
// the library's exported functions. The run goes in four steps, one file
// each: the arguments (options), collecting the paths (input_paths,
// collector), packing (packing) and writing the output (output_checks,
// output_file); what differs between systems lies behind platform.h.
// Everything that can refuse the run is checked before any input is read,
// and the archive reaches the file system only once it is complete, so a
// failure never leaves a partial archive or a changed file.
#include "collector.h"
#include "input_paths.h"
#include "messages.h"
#include "options.h"
#include "output_checks.h"
#include "output_file.h"
#include "packing.h"
#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pack {

namespace {

// Many tiny entries each set up and tear down a compressor of a few hundred
// KiB; whenever that memory lies at the top of the heap, glibc's default
// threshold hands it back to the system on teardown and the next entry pays
// page faults to get it again. This is our own program, so keeping up to
// 64 MiB of free heap is a fair trade.
void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__) && defined(M_TRIM_THRESHOLD) && defined(M_TOP_PAD)
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
#endif
}

enum class Destination { StandardOutput, Stream, File };

// Where the archive goes, and the file there that the walk must not pack.
struct Output {
    Destination destination = Destination::File;
    FileIdentity identity;
    StreamOutput stream;
    TemporaryFile temporary;
};

// Refusals, then the temporary file or the opened stream: all before the
// first input is read. An archive on standard output that the shell
// redirected into a file has that file as its output, so that the walk
// skips it as it skips OUT.zip.
bool PrepareOutput(const Options& options, Output* output) {
    if (options.out == "-") {
        output->destination = Destination::StandardOutput;
        output->identity = StandardOutputIdentity();
        return true;
    }
    if (IsStreamOutput(options.out)) {
        output->destination = Destination::Stream;
        if (!output->stream.Open(options.out)) return false;
        output->identity = output->stream.identity();
        return true;
    }
    output->identity = IdentifyOutput(options.out);
    return CheckOutputNotAmongPaths(options.out, output->identity, options.paths) &&
           CheckOutputMayBeReplaced(options.out, options.force) &&
           output->temporary.CreateNextTo(options.out);
}

bool GatherPaths(const Options& options, const Output& output, std::vector<std::string>* paths) {
    *paths = options.paths;
    if (!options.pathsFromInput) return true;
    std::vector<std::string> read;
    if (!ReadPathsFromInput(options.nulSeparated, &read)) return false;
    if (output.destination == Destination::File &&
        !CheckOutputNotAmongPaths(options.out, output.identity, read)) {
        return false;
    }
    paths->insert(paths->end(), read.begin(), read.end());
    return true;
}

std::string Counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string ExcludedInWords(const Collection& collection) {
    std::string directories = Counted(collection.excludedDirectories, "directory with everything in it",
                                      "directories with everything in them");
    if (collection.excludedFiles == 0) return directories;
    return Counted(collection.excludedFiles, "file", "files") + " and " + directories;
}

bool CheckSomethingToPack(const Collection& collection, const CollectRules& rules) {
    if (!collection.items.empty()) return true;
    std::string why = rules.directoryEntries ? "no file, directory or symbolic link found below the PATHs"
                                             : "no file or symbolic link found below the PATHs (-D and -j "
                                               "store no directories)";
    if (collection.excludedDirectories > 0) {
        why = "-x excluded everything found: " + ExcludedInWords(collection);
    } else if (collection.excludedFiles > 0) {
        why = "every file (" + std::to_string(collection.excludedFiles) + ") was excluded by -x";
    }
    return Fail("nothing to pack", why);
}

CollectRules CollectRulesOf(const Options& options) {
    CollectRules rules;
    rules.excludes = options.excludes;
    rules.junkPaths = options.junkPaths;
    rules.directoryEntries = options.directoryEntries && !options.junkPaths;
    rules.dereference = options.dereference;
    return rules;
}

EntryRules EntryRulesOf(const Options& options) {
    EntryRules rules;
    rules.level = options.level;
    rules.storeAll = options.storeAll;
    rules.storedSuffixes = options.storedSuffixes;
    rules.noExtra = options.noExtra;
    rules.clampTimes = options.clampTimes;
    rules.latestTime = options.latestTime;
    return rules;
}

bool WriteArchive(const Options& options, Output* output, const ArchiveBytes& bytes) {
    switch (output->destination) {
        case Destination::StandardOutput: return WriteToStandardOutput(bytes);
        case Destination::Stream: return output->stream.Write(options.out, bytes);
        case Destination::File: break;
    }
    return output->temporary.CommitAs(options.out, bytes);
}

int Pack(const Options& options) {
    Output output;
    if (!PrepareOutput(options, &output)) return ExitFailure;

    std::vector<std::string> paths;
    Collection collection;
    CollectRules rules = CollectRulesOf(options);
    if (!GatherPaths(options, output, &paths) ||
        !CollectItems(paths, rules, OwnFiles{output.identity, output.temporary.identity()}, &collection) ||
        !CheckSomethingToPack(collection, rules)) {
        return ExitFailure;
    }

    ArchiveBytes bytes;
    if (!BuildArchive(options.out, collection.items, EntryRulesOf(options), &bytes)) return ExitFailure;
    return WriteArchive(options, &output, bytes) ? EXIT_SUCCESS : ExitFailure;
}

// --help and --version write through stdio, whose errors (a full disk, a
// closed pipe) show only once the buffer is flushed: a text that did not
// arrive must not end with exit status 0.
int FinishTextOutput() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return EXIT_SUCCESS;
    FailSystemError("standard output", "cannot write");
    return ExitFailure;
}

int Run(int argc, char** argv) {
    ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    switch (parsed.command) {
        case Command::Help: PrintHelp(); return FinishTextOutput();
        case Command::Version: PrintVersion(); return FinishTextOutput();
        case Command::Usage: return Usage(parsed.problem);
        case Command::Pack: break;
    }
    SetQuiet(parsed.options.quiet);
    return Pack(parsed.options);
}

}  // namespace

int Main(int argc, char** argv) {
    KeepFreedMemoryForReuse();
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("ravczip-pack: error: not enough memory\n", stderr);
        return ExitFailure;
    }
}

}  // namespace pack
