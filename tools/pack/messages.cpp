#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pack {

namespace {
bool g_quiet = false;
}

void SetQuiet(bool quiet) { g_quiet = quiet; }

bool IsQuiet() { return g_quiet; }

void Warn(const std::string& path, const std::string& what) {
    if (!g_quiet) fprintf(stderr, "ravczip-pack: warning: %s: %s\n", path.c_str(), what.c_str());
}

bool Fail(const std::string& path, const std::string& what) {
    fprintf(stderr, "ravczip-pack: error: %s: %s\n", path.c_str(), what.c_str());
    return false;
}

bool FailErrno(const std::string& path, const std::string& action) {
    return Fail(path, action + ": " + strerror(errno));
}

}  // namespace pack
