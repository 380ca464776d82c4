#include "collector.h"

#include "messages.h"
#include "packing.h"
#include "path_names.h"
#include "pattern.h"
#include "platform.h"

#include <algorithm>

namespace pack {

namespace {

constexpr int64_t MaxFileSize = INT32_MAX;
constexpr size_t MaxNameLength = 65535;

const char* SkipReason(FileKind kind) {
    switch (kind) {
        case FileKind::Fifo: return "FIFO skipped";
        case FileKind::Socket: return "socket skipped";
        case FileKind::Device: return "device skipped";
        default: return "not a regular file or directory, skipped";
    }
}

// The name under which a PATH is stored: its last component, or for '.',
// '..' and the like the last component of the directory they denote. A root
// directory has no name: its entries are named relative to it.
bool RootName(const std::string& path, std::string* name) {
    std::string last = LastComponent(path);
    if (last != "." && last != ".." && !last.empty()) {
        *name = last;
        return true;
    }
    std::string resolved;
    if (!ResolvePath(path, &resolved)) return FailSystemError(path, "cannot resolve");
    *name = LastComponent(StripTrailingSlashes(resolved));
    return true;
}

class Collector {
public:
    Collector(const std::vector<std::string>& excludes, const OwnFiles& own, Collection* collection)
        : excludes_(excludes), own_(own), collection_(collection) {}

    bool AddPath(const std::string& argument);

private:
    bool AddEntry(const std::string& path, const std::string& name, const FileStatus& status,
                  bool followLink);
    bool AddFile(const std::string& path, const std::string& name, const FileStatus& status,
                 bool followLink);
    bool AddDirectory(const std::string& path, const std::string& name);
    bool AddGivenLink(const std::string& path, const std::string& name);
    bool IsExcluded(const std::string& name) const;

    const std::vector<std::string>& excludes_;
    const OwnFiles& own_;
    Collection* collection_;
};

bool Collector::AddPath(const std::string& argument) {
    std::string path = StripTrailingSlashes(argument);
    std::string name;
    if (!RootName(path, &name)) return false;
    FileStatus status;
    if (Examine(path, Links::NotFollowed, &status) != Lookup::Found) {
        return FailSystemError(path, "cannot examine");
    }
    if (status.kind == FileKind::Link && !IsExcluded(name)) return AddGivenLink(path, name);
    return AddEntry(path, name, status, false);
}

bool Collector::AddGivenLink(const std::string& path, const std::string& name) {
    FileStatus target;
    if (Examine(path, Links::Followed, &target) != Lookup::Found) {
        return FailSystemError(path, "cannot follow symbolic link");
    }
    if (target.kind == FileKind::Directory) {
        Warn(path, "symbolic link to a directory not followed, skipped");
        return true;
    }
    return AddEntry(path, name, target, true);
}

// Directories are walked even when their name matches a pattern: patterns
// select files, and 'dir/*' is how a whole directory is left out.
bool Collector::AddEntry(const std::string& path, const std::string& name,
                         const FileStatus& status, bool followLink) {
    if (status.kind == FileKind::Directory) return AddDirectory(path, name);
    if (IsExcluded(name)) {
        if (status.kind == FileKind::Regular) ++collection_->excluded;
        return true;
    }
    if (status.kind == FileKind::Regular) return AddFile(path, name, status, followLink);
    if (status.kind == FileKind::Link) {
        Warn(path, "symbolic link not followed, skipped");
        return true;
    }
    Warn(path, SkipReason(status.kind));
    return true;
}

bool Collector::AddFile(const std::string& path, const std::string& name,
                        const FileStatus& status, bool followLink) {
    if (own_.temporary.Matches(status.identity)) return true;
    if (own_.output.Matches(status.identity)) {
        Warn(path, "the output archive itself, skipped");
        return true;
    }
    if (status.size > MaxFileSize) return Fail(path, "file larger than 2147483647 bytes");
    if (name.size() > MaxNameLength) return Fail(path, "name of 65536 bytes or more");
    PackItem item{path, name, status.size, followLink};
    if (!CheckOpens(item)) return false;
    collection_->items.push_back(item);
    return true;
}

bool Collector::AddDirectory(const std::string& path, const std::string& name) {
    std::vector<std::string> children;
    if (!ListDirectory(path, &children)) return FailSystemError(path, "cannot read directory");
    for (const std::string& child : children) {
        std::string childPath = JoinPath(path, child);
        FileStatus status;
        if (Examine(childPath, Links::NotFollowed, &status) != Lookup::Found) {
            return FailSystemError(childPath, "cannot examine");
        }
        if (!AddEntry(childPath, JoinName(name, child), status, false)) return false;
    }
    return true;
}

// '*' crosses '/', so '*.o' leaves out object files at any depth, which is
// what a user of other packers expects.
bool Collector::IsExcluded(const std::string& name) const {
    for (const std::string& pattern : excludes_) {
        if (MatchesPattern(pattern, name)) return true;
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
            Warn(items[i].path, "name '" + Printable(items[i].name) + "' stored more than once");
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
