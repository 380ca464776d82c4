/*
 * Takes paths apart and puts them together as text, without asking the file system. The functions
 * that split a path measure its root with RootLength first and search or trim only beyond it, so
 * the root stays whole. StoredPathOf combines the helpers: Components splits what follows the
 * root, '.' and '..' are resolved on a stack, and Joined and RemovedInWords turn the outcome into
 * its two strings.
 */
#include "path_names.h"

#include "platform.h"

#include <vector>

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

std::vector<std::string> Components(const std::string& path, size_t start) {
    std::vector<std::string> components;
    std::string current;
    for (size_t i = start; i <= path.size(); ++i) {
        // The extra pass at i == path.size() flushes the last component; empty ones are dropped,
        // so 'a//b/' gives 'a' and 'b'.
        if (i == path.size() || IsPathSeparator(path[i])) {
            if (!current.empty()) components.push_back(current);
            current.clear();
        } else {
            current += path[i];
        }
    }
    return components;
}

std::string Joined(const std::vector<std::string>& components) {
    std::string name;
    for (const std::string& component : components) name = JoinName(name, component);
    return name;
}

std::string RemovedInWords(const std::string& root, size_t climbs) {
    std::string climbed;
    for (size_t i = 0; i < climbs; ++i) climbed += "../";
    if (climbed.empty()) return root.empty() ? "" : "'" + root + "'";
    return root.empty() ? "'" + climbed + "'" : "'" + root + "' and '" + climbed + "'";
}

}  // namespace

std::string StripTrailingSlashes(std::string path) {
    size_t root = RootLength(path);
    while (path.size() > root && IsPathSeparator(path.back())) path.pop_back();
    return path;
}

// Empty when the path ends in a separator beyond its root: 'a/' gives ''.
std::string LastComponent(const std::string& path) {
    size_t separator = LastSeparator(path);
    return path.substr(separator == std::string::npos ? RootLength(path) : separator + 1);
}

std::string DirectoryOf(const std::string& path) {
    size_t separator = LastSeparator(path);
    if (separator != std::string::npos) return path.substr(0, separator);
    size_t root = RootLength(path);
    // With no separator beyond the root, 'a' lies in '.' and '/a' in '/'.
    return root == 0 ? "." : path.substr(0, root);
}

std::string JoinName(const std::string& parent, const std::string& child) {
    return parent.empty() ? child : parent + "/" + child;
}

std::string JoinPath(const std::string& parent, const std::string& child) {
    // The parent must not be empty, as back() needs a last byte. A parent that is all root gets no
    // separator: on Windows 'C:' and 'a' give 'C:a', since 'C:\a' could name a different file.
    bool separated = IsPathSeparator(parent.back()) || parent.size() == RootLength(parent);
    return separated ? parent + child : parent + PreferredSeparator + child;
}

// By the text alone, not through the file system: 'link/..' is the current
// folder even where 'link' leads elsewhere, so that the name never depends
// on where links point (the files are still read through the PATH).
StoredPath StoredPathOf(const std::string& path) {
    size_t root = RootLength(path);
    std::vector<std::string> kept;
    size_t climbs = 0;
    for (const std::string& component : Components(path, root)) {
        if (component == ".") continue;
        if (component != "..") {
            kept.push_back(component);
        } else if (kept.empty()) {
            // Counted rather than pushed, so a later '..' cannot cancel it: '/../a/../../b' counts
            // two climbs and keeps 'b'.
            ++climbs;
        } else {
            kept.pop_back();
        }
    }
    return StoredPath{Joined(kept), RemovedInWords(path.substr(0, root), climbs)};
}

std::string LastNameComponent(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace pack
