#include "messages.h"

#include "platform.h"

namespace pack {

namespace {
bool g_quiet = false;
}

void SetQuiet(bool quiet) { g_quiet = quiet; }

bool IsQuiet() { return g_quiet; }

void Warn(const std::string& path, const std::string& what) {
    if (!g_quiet) PrintToStandardError("ravczip-pack: warning: " + path + ": " + what + "\n");
}

bool Fail(const std::string& path, const std::string& what) {
    PrintToStandardError("ravczip-pack: error: " + path + ": " + what + "\n");
    return false;
}

bool FailSystemError(const std::string& path, const std::string& action) {
    return Fail(path, action + ": " + SystemErrorText());
}

}  // namespace pack
