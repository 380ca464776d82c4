#include "collector.h"

#include "messages.h"
#include "path_names.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pack {

namespace {

constexpr int64_t MaxFileSize = INT32_MAX;
constexpr size_t MaxNameLength = 65535;

const char* SkipReason(mode_t mode) {
    if (S_ISFIFO(mode)) return "FIFO skipped";
    if (S_ISSOCK(mode)) return "socket skipped";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "device skipped";
    return "not a regular file or directory, skipped";
}

// The name under which a PATH is stored: its last component, or for '.',
// '..' and the like the last component of the directory they denote. The
// root directory has no name: its entries are named relative to it.
bool RootName(const std::string& path, std::string* name) {
    std::string last = LastComponent(path);
    if (last != "." && last != ".." && path != "/") {
        *name = last;
        return true;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return FailErrno(path, "cannot resolve");
    std::string real = resolved;
    free(resolved);
    *name = real == "/" ? std::string() : LastComponent(real);
    return true;
}

bool ReadDirectoryNames(const std::string& path, std::vector<std::string>* names) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return FailErrno(path, "cannot open directory");
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names->push_back(entry->d_name);
        }
        errno = 0;
    }
    int readError = errno;
    closedir(dir);
    if (readError != 0) {
        errno = readError;
        return FailErrno(path, "cannot read directory");
    }
    return true;
}

class Collector {
public:
    Collector(const std::vector<std::string>& excludes, const OwnFiles& own, Collection* collection)
        : excludes_(excludes), own_(own), collection_(collection) {}

    bool AddPath(const std::string& argument);

private:
    bool AddEntry(const std::string& path, const std::string& name, const struct stat& info,
                  bool followLink);
    bool AddFile(const std::string& path, const std::string& name, const struct stat& info,
                 bool followLink);
    bool AddDirectory(const std::string& path, const std::string& name);
    bool AddGivenLink(const std::string& path, const std::string& name);
    bool IsExcluded(const std::string& name) const;

    const std::vector<std::string>& excludes_;
    const OwnFiles& own_;
    Collection* collection_;
};

bool Collector::AddPath(const std::string& argument) {
    if (argument.empty()) return Fail(argument, "empty path");
    std::string path = StripTrailingSlashes(argument);
    std::string name;
    if (!RootName(path, &name)) return false;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return FailErrno(path, "cannot examine");
    if (S_ISLNK(info.st_mode) && !IsExcluded(name)) return AddGivenLink(path, name);
    return AddEntry(path, name, info, false);
}

bool Collector::AddGivenLink(const std::string& path, const std::string& name) {
    struct stat target;
    if (stat(path.c_str(), &target) != 0) return FailErrno(path, "cannot follow symbolic link");
    if (S_ISDIR(target.st_mode)) {
        Warn(path, "symbolic link to a directory not followed, skipped");
        return true;
    }
    return AddEntry(path, name, target, true);
}

// Directories are walked even when their name matches a pattern: patterns
// select files, and 'dir/*' is how a whole directory is left out.
bool Collector::AddEntry(const std::string& path, const std::string& name,
                         const struct stat& info, bool followLink) {
    if (S_ISDIR(info.st_mode)) return AddDirectory(path, name);
    if (IsExcluded(name)) {
        ++collection_->excluded;
        return true;
    }
    if (S_ISREG(info.st_mode)) return AddFile(path, name, info, followLink);
    if (S_ISLNK(info.st_mode)) {
        Warn(path, "symbolic link not followed, skipped");
        return true;
    }
    Warn(path, SkipReason(info.st_mode));
    return true;
}

bool Collector::AddFile(const std::string& path, const std::string& name,
                        const struct stat& info, bool followLink) {
    if (own_.temporary.Matches(info)) return true;
    if (own_.output.Matches(info)) {
        Warn(path, "the output archive itself, skipped");
        return true;
    }
    if (info.st_size > MaxFileSize) return Fail(path, "file larger than 2147483647 bytes");
    if (name.size() > MaxNameLength) return Fail(path, "name of 65536 bytes or more");
    collection_->items.push_back(PackItem{path, name, static_cast<int64_t>(info.st_size), followLink});
    return true;
}

bool Collector::AddDirectory(const std::string& path, const std::string& name) {
    std::vector<std::string> children;
    if (!ReadDirectoryNames(path, &children)) return false;
    for (const std::string& child : children) {
        std::string childPath = JoinPath(path, child);
        struct stat info;
        if (lstat(childPath.c_str(), &info) != 0) return FailErrno(childPath, "cannot examine");
        if (!AddEntry(childPath, JoinName(name, child), info, false)) return false;
    }
    return true;
}

// No FNM_PATHNAME: '*' crosses '/', so '*.o' leaves out object files at any
// depth, which is what a user of other packers expects.
bool Collector::IsExcluded(const std::string& name) const {
    for (const std::string& pattern : excludes_) {
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    }
    return false;
}

// Byte order of the whole names, not of the walk: 'a.txt' (0x2E) comes
// before 'a/b' (0x2F) whatever order the directories list them in.
void SortByName(std::vector<PackItem>* items) {
    std::stable_sort(items->begin(), items->end(), [](const PackItem& a, const PackItem& b) {
        return a.name < b.name;
    });
}

void WarnDuplicateNames(const std::vector<PackItem>& items) {
    for (size_t i = 1; i < items.size(); ++i) {
        if (items[i].name == items[i - 1].name) {
            Warn(items[i].path, "name '" + items[i].name + "' stored more than once");
        }
    }
}

}  // namespace

bool CollectItems(const std::vector<std::string>& paths, const std::vector<std::string>& excludes,
                  const OwnFiles& own, Collection* collection) {
    Collector collector(excludes, own, collection);
    for (const std::string& path : paths) {
        if (!collector.AddPath(path)) return false;
    }
    SortByName(&collection->items);
    WarnDuplicateNames(collection->items);
    return true;
}

}  // namespace pack
