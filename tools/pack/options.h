// Step 1: the command line, turned into what the run should do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct Options {
    std::string out;                    // the archive; "-" is standard output
    std::vector<std::string> paths;     // as given on the command line
    std::vector<std::string> excludes;  // shell patterns matched against the names as given and stored
    bool force = false;                 // replace an OUT that is not a ZIP archive
    bool quiet = false;
    bool pathsFromInput = false;        // -@: more PATHs on standard input
    bool nulSeparated = false;          // --null: those PATHs end with NUL, not newline
    bool junkPaths = false;             // -j: entries named by the files' own names only
    bool directoryEntries = true;       // not -D: an entry for every directory packed
    bool dereference = false;           // -L: symbolic links followed, not stored as links
    bool noExtra = false;               // -X: no extra field in any entry
    bool storeAll = false;              // -0: every file stored uncompressed
    int level = 0;                      // -1 to -9; 0 is the library's default, 9
    std::vector<std::string> storedSuffixes;  // -n: files whose names end so are stored
    bool clampTimes = false;            // SOURCE_DATE_EPOCH is set:
    int64_t latestTime = 0;             // no entry is stamped later than this
};

enum class Command { Pack, Help, Version, Usage };

struct ParsedCommandLine {
    Command command = Command::Pack;
    Options options;
    std::string problem;  // for Command::Usage: what was wrong
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

void PrintHelp();
void PrintVersion();
int Usage(const std::string& problem);

}  // namespace pack
