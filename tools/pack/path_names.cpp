#include "path_names.h"

namespace pack {

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string LastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JoinName(const std::string& parent, const std::string& child) {
    return parent.empty() ? child : parent + "/" + child;
}

std::string JoinPath(const std::string& parent, const std::string& child) {
    return parent.back() == '/' ? parent + child : parent + "/" + child;
}

}  // namespace pack
