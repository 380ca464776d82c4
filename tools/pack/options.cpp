#include "options.h"

#include "messages.h"
#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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
    void TakeOptionValue(char option, const std::string& value);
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

// The long options that only switch something on, by name.
bool* LongSwitch(const std::string& name, Options* options) {
    if (name == "--force") return &options->force;
    if (name == "--quiet") return &options->quiet;
    if (name == "--junk-paths") return &options->junkPaths;
    if (name == "--dereference") return &options->dereference;
    if (name == "--no-extra") return &options->noExtra;
    if (name == "--null") return &options->nulSeparated;
    return nullptr;
}

bool ArgumentReader::ReadLongOption(const std::string& argument) {
    Options& options = result_.options;
    if (argument == "--help") return Stop(Command::Help);
    if (argument == "--version") return Stop(Command::Version);
    if (bool* on = LongSwitch(argument, &options)) {
        *on = true;
        return true;
    }
    if (argument == "--no-dir-entries") {
        options.directoryEntries = false;
        return true;
    }
    size_t equals = argument.find('=');
    std::string name = argument.substr(0, equals);
    if (name != "--exclude" && name != "--suffixes") return Refuse("unknown option " + argument);
    std::string value;
    if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
    } else if (!TakeValue(name, &value)) {
        return false;
    }
    TakeOptionValue(name == "--exclude" ? 'x' : 'n', value);
    return true;
}

// Colon-separated, as zip takes them ('.png:.jpg'); a semicolon separates
// too, as zip allows on systems whose paths hold colons.
void AddSuffixes(const std::string& list, std::vector<std::string>* suffixes) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(":;", start);
        if (end == std::string::npos) end = list.size();
        if (end > start) suffixes->push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

void ArgumentReader::TakeOptionValue(char option, const std::string& value) {
    if (option == 'x') {
        result_.options.excludes.push_back(value);
    } else {
        AddSuffixes(value, &result_.options.storedSuffixes);
    }
}

// Single-letter options may be bundled ('-fq'); -x and -n take the rest of
// the bundle as their value when there is one ('-x*.o'), else the next
// argument. -0 to -9 choose the compression as zip's do: the last one
// given counts. -r is what zip users type out of habit: directories are
// always packed whole, so it is taken and changes nothing.
bool ArgumentReader::ReadShortOptions(const std::string& argument) {
    Options& options = result_.options;
    for (size_t i = 1; i < argument.size(); ++i) {
        char letter = argument[i];
        if (letter >= '0' && letter <= '9') {
            options.storeAll = letter == '0';
            options.level = letter - '0';
            continue;
        }
        switch (letter) {
            case 'h': return Stop(Command::Help);
            case 'f': options.force = true; break;
            case 'q': options.quiet = true; break;
            case '@': options.pathsFromInput = true; break;
            case 'j': options.junkPaths = true; break;
            case 'D': options.directoryEntries = false; break;
            case 'L': options.dereference = true; break;
            case 'X': options.noExtra = true; break;
            case 'r': break;
            case 'x':
            case 'n': {
                std::string value = argument.substr(i + 1);
                if (value.empty() && !TakeValue(std::string("-") + letter, &value)) return false;
                TakeOptionValue(letter, value);
                return true;
            }
            default: return Refuse(std::string("unknown option -") + letter);
        }
    }
    return true;
}

bool ArgumentReader::TakeValue(const std::string& option, std::string* value) {
    if (next_ >= argc_) {
        bool suffixes = option == "-n" || option == "--suffixes";
        return Refuse(option + (suffixes ? " needs SUFFIXES" : " needs a PATTERN"));
    }
    *value = argv_[next_++];
    return true;
}

// The reproducible-builds convention: a decimal number of seconds since
// 1970-01-01 00:00:00 UTC, which no entry's time may pass. A value that is
// not one is an error rather than ignored, so that a build that means to be
// reproducible cannot quietly stop being so; an empty one counts as unset.
bool ReadSourceDateEpoch(Options* options, std::string* problem) {
    const char* value = getenv("SOURCE_DATE_EPOCH");
    if (value == nullptr || value[0] == '\0') return true;
    std::string text = value;
    bool digits = text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        *problem = "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, not '" + text + "'";
        return false;
    }
    options->clampTimes = true;
    options->latestTime = std::stoll(text);
    return true;
}

void ArgumentReader::CheckOperands() {
    Options& options = result_.options;
    if (operands_.empty()) {
        Refuse("needs an output archive and at least one PATH");
        return;
    }
    options.out = operands_[0];
    options.paths.assign(operands_.begin() + 1, operands_.end());
    bool emptyPath = std::find(options.paths.begin(), options.paths.end(), "") != options.paths.end();
    std::string problem;
    if (options.out.empty()) {
        Refuse("empty output name");
    } else if (emptyPath) {
        Refuse("empty PATH (an unset variable?)");
    } else if (options.paths.empty() && !options.pathsFromInput) {
        Refuse("needs at least one PATH after the output archive (or -@)");
    } else if (options.nulSeparated && !options.pathsFromInput) {
        Refuse("--null applies only to the PATHs read with -@");
    } else if (options.out == "-" && IsTerminal(Stream::Output)) {
        Refuse("refusing to write an archive to a terminal");
    } else if (!ReadSourceDateEpoch(&options, &problem)) {
        Refuse(problem);
    }
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    return ArgumentReader(argc, argv).Read();
}

void PrintVersion() { printf("ravczip-pack %s\n", RAVCZIP_PACK_VERSION); }

int Usage(const std::string& problem) {
    PrintLine("ravczip-pack: " + problem);
    PrintToStandardError(UsageLine);
    return ExitUsage;
}

}  // namespace pack
