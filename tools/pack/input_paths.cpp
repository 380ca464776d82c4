#include "input_paths.h"

#include "messages.h"

#include <unistd.h>

#include <cerrno>

namespace pack {

namespace {

const char* const InputName = "standard input";

bool ReadAllInput(std::string* text) {
    char chunk[65536];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FailErrno(InputName, "cannot read the PATHs");
        if (got == 0) return true;
        text->append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace

bool ReadPathsFromInput(bool nulSeparated, std::vector<std::string>* paths) {
    std::string text;
    if (!ReadAllInput(&text)) return false;
    const char separator = nulSeparated ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        std::string path = text.substr(start, end - start);
        if (path.find('\0') != std::string::npos) {
            return Fail(InputName, "a line holds a NUL byte (NUL-separated PATHs need -0)");
        }
        if (!path.empty()) paths->push_back(path);
        start = end + 1;
    }
    return true;
}

}  // namespace pack
