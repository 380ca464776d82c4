#include "path_names.h"

#include "platform.h"

namespace pack {

namespace {

// The last separator after the root, or npos.
size_t LastSeparator(const std::string& path) {
    size_t root = RootLength(path);
    for (size_t i = path.size(); i > root; --i) {
        if (IsPathSeparator(path[i - 1])) return i - 1;
    }
    return std::string::npos;
}

}  // namespace

std::string StripTrailingSlashes(std::string path) {
    size_t root = RootLength(path);
    while (path.size() > root && IsPathSeparator(path.back())) path.pop_back();
    return path;
}

std::string LastComponent(const std::string& path) {
    size_t separator = LastSeparator(path);
    return path.substr(separator == std::string::npos ? RootLength(path) : separator + 1);
}

std::string DirectoryOf(const std::string& path) {
    size_t separator = LastSeparator(path);
    if (separator != std::string::npos) return path.substr(0, separator);
    size_t root = RootLength(path);
    return root == 0 ? "." : path.substr(0, root);
}

std::string JoinName(const std::string& parent, const std::string& child) {
    return parent.empty() ? child : parent + "/" + child;
}

std::string JoinPath(const std::string& parent, const std::string& child) {
    bool separated = IsPathSeparator(parent.back()) || parent.size() == RootLength(parent);
    return separated ? parent + child : parent + PreferredSeparator + child;
}

}  // namespace pack
