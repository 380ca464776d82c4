/*
 * Reads standard input whole, then cuts it at newlines or NUL bytes and appends the pieces to the
 * caller's list in input order.
 */
#include "input_paths.h"

#include "messages.h"
#include "platform.h"

namespace pack {

namespace {

const char* const InputName = "standard input";

}  // namespace

bool ReadPathsFromInput(bool nulSeparated, std::vector<std::string>* paths) {
    std::string text;
    if (!ReadAllStandardInput(&text)) return FailSystemError(InputName, "cannot read the PATHs");
    const char separator = nulSeparated ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        // The last PATH needs no separator after it.
        if (end == std::string::npos) end = text.size();
        std::string path = text.substr(start, end - start);
        if (!nulSeparated && LinesEndWithCarriageReturn && !path.empty() && path.back() == '\r') {
            path.pop_back();
        }
        // Only newline mode can get here; PATHs from earlier lines are already in the list.
        if (path.find('\0') != std::string::npos) {
            return Fail(InputName, "a line holds a NUL byte (NUL-separated PATHs need --null)");
        }
        // Blank lines add nothing: "a\n\nb\n" gives just "a" and "b".
        if (!path.empty()) paths->push_back(path);
        start = end + 1;
    }
    return true;
}

}  // namespace pack
