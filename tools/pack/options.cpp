/*
 * Turns argv into a ParsedCommandLine in one pass. Read sorts the arguments into operands and
 * options; the option readers fill result_.options and return false to end the pass, once Stop or
 * Refuse has set the command. If the pass reaches the end, CheckOperands splits the operands into
 * OUT and PATHs and checks what depends on the whole line. Parsing prints nothing: the caller
 * switches on the command and then calls PrintHelp, PrintVersion or Usage.
 */
#include "options.h"

#include "messages.h"
#include "platform.h"

#include <algorithm>
#include <cstdio>

#ifndef RAVCZIP_PACK_VERSION
#error "RAVCZIP_PACK_VERSION must be defined by the build (from project())"
#endif

namespace pack {

namespace {

const char* const UsageLine =
    "Usage: ravczip-pack [OPTION]... [--] OUT.zip PATH...  (--help for more)\n";

// Walks the arguments once. Options may stand before, between or after the
// operands, as other packers allow ('ravczip-pack out.zip tree -x "*.o"');
// '--' ends them, and a lone '-' is an operand (the standard-output archive).
class ArgumentReader {
public:
    ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

    ParsedCommandLine Read();

private:
    bool ReadLongOption(const std::string& argument);
    bool ReadShortOptions(const std::string& argument);
    bool TakeValue(const std::string& option, std::string* value);
    // Returning false makes Read hand back result_ at once, so the first bad option is the one
    // reported and a later --help is not seen.
    bool Refuse(const std::string& problem) {
        result_.command = Command::Usage;
        result_.problem = problem;
        return false;
    }
    bool Stop(Command command) {
        result_.command = command;
        return false;
    }
    void CheckOperands();

    int argc_;
    char** argv_;
    // Starts past the program name. TakeValue advances it too, so an option's value is not read
    // again as an operand.
    int next_ = 1;
    std::vector<std::string> operands_;
    ParsedCommandLine result_;
};

ParsedCommandLine ArgumentReader::Read() {
    bool options = true;
    while (next_ < argc_) {
        std::string argument = argv_[next_++];
        bool goOn = true;
        // The empty test must precede argument[0] != '-'. An empty argument becomes an operand,
        // which CheckOperands then refuses with a message of its own.
        if (!options || argument == "-" || argument.empty() || argument[0] != '-') {
            operands_.push_back(argument);
        } else if (argument == "--") {
            options = false;
        } else if (argument.compare(0, 2, "--") == 0) {
            goOn = ReadLongOption(argument);
        } else {
            goOn = ReadShortOptions(argument);
        }
        // Leaving here skips CheckOperands, so --help and --version work without operands.
        if (!goOn) return result_;
    }
    CheckOperands();
    return result_;
}

bool ArgumentReader::ReadLongOption(const std::string& argument) {
    Options& options = result_.options;
    if (argument == "--help") return Stop(Command::Help);
    if (argument == "--version") return Stop(Command::Version);
    if (argument == "--force") {
        options.force = true;
    } else if (argument == "--quiet") {
        options.quiet = true;
    } else if (argument == "--junk-paths") {
        options.junkPaths = true;
    } else if (argument == "--exclude") {
        std::string pattern;
        if (!TakeValue(argument, &pattern)) return false;
        options.excludes.push_back(pattern);
    } else if (argument.compare(0, 10, "--exclude=") == 0) {
        // 10 is the length of '--exclude=': '--exclude=*.o' stores '*.o'.
        options.excludes.push_back(argument.substr(10));
    } else {
        return Refuse("unknown option " + argument);
    }
    return true;
}

// Single-letter options may be bundled ('-fq'); -x takes the rest of the
// bundle as its pattern when there is one ('-x*.o'), else the next argument.
// -r and -9 are what zip users type out of habit: directories are always
// packed whole and the level is always 9, so they are taken and change
// nothing.
bool ArgumentReader::ReadShortOptions(const std::string& argument) {
    Options& options = result_.options;
    for (size_t i = 1; i < argument.size(); ++i) {
        switch (argument[i]) {
            case 'h': return Stop(Command::Help);
            case 'f': options.force = true; break;
            case 'q': options.quiet = true; break;
            case '@': options.pathsFromInput = true; break;
            case '0': options.nulSeparated = true; break;
            case 'j': options.junkPaths = true; break;
            case 'r':
            case '9': break;
            case 'x': {
                // In '-fx*.o' i is 2 here and the pattern is '*.o'. In '-fx' substr starts at the
                // very end, which is allowed and gives an empty string, so the next argument is
                // taken.
                std::string pattern = argument.substr(i + 1);
                if (pattern.empty() && !TakeValue("-x", &pattern)) return false;
                options.excludes.push_back(pattern);
                return true;
            }
            default: return Refuse(std::string("unknown option -") + argument[i]);
        }
    }
    return true;
}

// The next argument is taken whatever it looks like: '-x -f' makes '-f' the pattern and does not
// set force.
bool ArgumentReader::TakeValue(const std::string& option, std::string* value) {
    if (next_ >= argc_) return Refuse(option + " needs a PATTERN");
    *value = argv_[next_++];
    return true;
}

// Runs after the pass because -@ and -0 may stand behind the operands. The command stays Pack, its
// default, unless one of these checks refuses.
void ArgumentReader::CheckOperands() {
    Options& options = result_.options;
    if (operands_.empty()) {
        Refuse("needs an output archive and at least one PATH");
        return;
    }
    options.out = operands_[0];
    options.paths.assign(operands_.begin() + 1, operands_.end());
    bool emptyPath = std::find(options.paths.begin(), options.paths.end(), "") != options.paths.end();
    if (options.out.empty()) {
        Refuse("empty output name");
    } else if (emptyPath) {
        Refuse("empty PATH (an unset variable?)");
    } else if (options.paths.empty() && !options.pathsFromInput) {
        Refuse("needs at least one PATH after the output archive (or -@)");
    } else if (options.nulSeparated && !options.pathsFromInput) {
        Refuse("-0 applies only to the PATHs read with -@");
    } else if (options.out == "-" && IsTerminal(Stream::Output)) {
        Refuse("refusing to write an archive to a terminal");
    }
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    return ArgumentReader(argc, argv).Read();
}

void PrintVersion() { printf("ravczip-pack %s\n", RAVCZIP_PACK_VERSION); }

int Usage(const std::string& problem) {
    // The problem is passed as an argument, not as the format, so a percent sign the user typed
    // prints as it is.
    fprintf(stderr, "ravczip-pack: %s\n%s", problem.c_str(), UsageLine);
    return ExitUsage;
}

}  // namespace pack
