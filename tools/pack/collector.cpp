#include "collector.h"

#include "messages.h"
#include "packing.h"
#include "path_names.h"
#include "pattern.h"
#include "platform.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace pack {

namespace {

constexpr int64_t MaxFileSize = INT32_MAX;
constexpr size_t MaxNameLength = 65535;

const char* SkipReason(FileKind kind) {
    switch (kind) {
        case FileKind::Fifo: return "FIFO skipped";
        case FileKind::Socket: return "socket skipped";
        case FileKind::Device:
        case FileKind::BlockDevice: return "device skipped";
        default: return "not a regular file or directory, skipped";
    }
}

// The walk keeps two names for everything it meets: the name as given,
// which -x patterns are matched against, and the name the entry gets, the
// same but with -j.
class Collector {
public:
    Collector(const CollectRules& rules, const OwnFiles& own, Collection* collection)
        : rules_(rules), own_(own), collection_(collection) {}

    bool AddPath(const std::string& argument);

private:
    bool AddEntry(const std::string& path, const std::string& name, const FileStatus& status,
                  bool followLink);
    bool AddFile(const std::string& path, const std::string& name, const FileStatus& status,
                 bool followLink);
    bool AddDirectory(const std::string& path, const std::string& name);
    bool AddGivenLink(const std::string& path, const std::string& name);
    bool IsExcluded(const std::string& name) const;
    bool IsExcludedDirectory(const std::string& name) const;

    const CollectRules& rules_;
    const OwnFiles& own_;
    Collection* collection_;
};

bool Collector::AddPath(const std::string& argument) {
    std::string path = StripTrailingSlashes(argument);
    StoredPath stored = StoredPathOf(path);
    if (!stored.removed.empty() && !rules_.junkPaths) {
        Warn(argument, "leading " + stored.removed + " removed from the stored names");
    }
    FileStatus status;
    if (Examine(path, Links::NotFollowed, &status) != Lookup::Found) {
        return FailSystemError(path, "cannot examine");
    }
    if (status.kind == FileKind::Link && !IsExcluded(stored.name)) return AddGivenLink(path, stored.name);
    return AddEntry(path, stored.name, status, false);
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

bool Collector::AddEntry(const std::string& path, const std::string& name,
                         const FileStatus& status, bool followLink) {
    if (status.kind == FileKind::Directory) {
        if (!IsExcludedDirectory(name)) return AddDirectory(path, name);
        ++collection_->excludedDirectories;
        return true;
    }
    if (IsExcluded(name)) {
        if (status.kind == FileKind::Regular) ++collection_->excludedFiles;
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
    std::string entryName = rules_.junkPaths ? LastNameComponent(name) : name;
    if (entryName.empty()) return Fail(path, "leaves no name to store the file under");
    if (status.size > MaxFileSize) return Fail(path, "file larger than 2147483647 bytes");
    if (entryName.size() > MaxNameLength) return Fail(path, "name of 65536 bytes or more");
    PackItem item{path, entryName, status.size, followLink, status.identity};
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
    for (const std::string& pattern : rules_.excludes) {
        if (MatchesPattern(pattern, name)) return true;
    }
    return false;
}

// A directory matches with its name and with its name and a '/', so that
// 'build/' leaves out directories called build but not files. The current
// folder ('.') has no name to match.
bool Collector::IsExcludedDirectory(const std::string& name) const {
    return !name.empty() && (IsExcluded(name) || IsExcluded(name + "/"));
}

// --- One file, one name -------------------------------------------------

using IdentityKey = std::pair<uint64_t, uint64_t>;

IdentityKey KeyOf(const FileIdentity& identity) { return {identity.volume, identity.file}; }

// A symbolic link given as PATH that leads to a file packed anyway (as a
// file met in a walk, or through a link given earlier) adds nothing but a
// second copy: the file is stored once, under the name it has itself.
// Hard links are different names of the file system's own and keep each of
// their names.
std::vector<PackItem> WithoutLinkedCopies(const std::vector<PackItem>& items) {
    std::map<IdentityKey, const PackItem*> packed;
    for (const PackItem& item : items) {
        if (!item.followLink && item.identity.known) packed.emplace(KeyOf(item.identity), &item);
    }
    std::vector<PackItem> kept;
    for (const PackItem& item : items) {
        if (item.followLink && item.identity.known) {
            auto found = packed.emplace(KeyOf(item.identity), &item);
            const PackItem& first = *found.first->second;
            if (!found.second) {
                if (first.name != item.name) {
                    Warn(item.path, "leads to a file packed as '" + Printable(first.name) +
                                        "' already; stored once");
                }
                continue;
            }
        }
        kept.push_back(item);
    }
    return kept;
}

// Byte order of the whole names, not of the walk: 'a.txt' (0x2E) comes
// before 'a/b' (0x2F) whatever order the directories list them in. Stable,
// so that of one file reached twice the first stays.
void SortByName(std::vector<PackItem>* items) {
    std::stable_sort(items->begin(), items->end(), [](const PackItem& a, const PackItem& b) {
        return a.name < b.name;
    });
}

// The two paths in byte order, so that the message does not depend on the
// order in which directories list their entries.
bool FailSharedName(const std::string& name, const PackItem& one, const PackItem& other, bool junked) {
    const PackItem& first = one.path < other.path ? one : other;
    const PackItem& second = one.path < other.path ? other : one;
    std::string hint = junked ? " (-j keeps only the files' own names)" : "";
    return FailMessage("two files would be stored as '" + Printable(name) + "': " + Printable(first.path) +
                       " and " + Printable(second.path) + hint + "; nothing was written");
}

// The same file under the same name (one PATH twice, a folder and a folder
// inside it) is stored once; two files under one name would leave only one
// of them to whoever unpacks the archive, so they stop the run.
bool DropRepeatedNames(std::vector<PackItem>* items, bool junked) {
    std::vector<PackItem> kept;
    for (PackItem& item : *items) {
        if (!kept.empty() && kept.back().name == item.name) {
            if (kept.back().identity.Matches(item.identity)) continue;
            return FailSharedName(item.name, kept.back(), item, junked);
        }
        kept.push_back(std::move(item));
    }
    items->swap(kept);
    return true;
}

// 'a' as a file and 'a/b' below a folder 'a' cannot both be unpacked.
bool CheckNoFileIsAFolder(const std::vector<PackItem>& items) {
    std::map<std::string, const PackItem*> byName;
    for (const PackItem& item : items) byName.emplace(item.name, &item);
    for (const PackItem& item : items) {
        for (size_t slash = item.name.find('/'); slash != std::string::npos;
             slash = item.name.find('/', slash + 1)) {
            auto file = byName.find(item.name.substr(0, slash));
            if (file == byName.end()) continue;
            return FailMessage("'" + Printable(file->first) + "' would be stored as a file (" +
                               Printable(file->second->path) + ") and as the folder of '" +
                               Printable(item.name) + "' (" + Printable(item.path) +
                               "); nothing was written");
        }
    }
    return true;
}

}  // namespace

bool CollectItems(const std::vector<std::string>& paths, const CollectRules& rules, const OwnFiles& own,
                  Collection* collection) {
    Collector collector(rules, own, collection);
    for (const std::string& path : paths) {
        if (!collector.AddPath(path)) return false;
    }
    collection->items = WithoutLinkedCopies(collection->items);
    SortByName(&collection->items);
    return DropRepeatedNames(&collection->items, rules.junkPaths) && CheckNoFileIsAFolder(collection->items);
}

}  // namespace pack
