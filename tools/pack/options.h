// Step 1: the command line, turned into what the run should do.
#pragma once

#include <string>
#include <vector>

namespace pack {

struct Options {
    std::string out;                    // the archive; "-" is standard output
    std::vector<std::string> paths;     // as given on the command line
    std::vector<std::string> excludes;  // shell patterns matched against stored names
    bool force = false;                 // replace an OUT that is not a ZIP archive
    bool quiet = false;
    bool pathsFromInput = false;        // -@: more PATHs on standard input
    bool nulSeparated = false;          // -0: those PATHs end with NUL, not newline
    bool junkPaths = false;             // -j: entries named by the files' own names only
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
