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
        default: return "not a regular file, directory or symbolic link, skipped";
    }
}

using IdentityKey = std::pair<uint64_t, uint64_t>;

IdentityKey KeyOf(const FileIdentity& identity) { return {identity.volume, identity.file}; }

// The PATH as the user wrote it, with '/' between its components on every
// system, as -x patterns are written.
std::string WrittenName(const std::string& path) {
    std::string written = path;
    for (char& c : written) {
        if (IsPathSeparator(c)) c = '/';
    }
    return written;
}

std::string JoinWritten(const std::string& parent, const std::string& child) {
    return !parent.empty() && parent.back() == '/' ? parent + child : parent + "/" + child;
}

// Whether each component of `path` is spelled as its directory lists it.
// On a file system that ignores case, 'T' finds the folder listed as 't';
// so does a short 8.3 name on Windows. A directory that cannot be read
// cannot tell, and counts as spelled so.
bool IsSpelledAsListed(const std::string& path) {
    size_t start = RootLength(path);
    std::string folder = path.substr(0, start);
    while (start < path.size()) {
        size_t end = start;
        while (end < path.size() && !IsPathSeparator(path[end])) ++end;
        std::string component = path.substr(start, end - start);
        if (!component.empty() && component != "." && component != "..") {
            std::vector<std::string> names;
            if (!ListDirectory(folder.empty() ? "." : folder, &names)) return true;
            if (std::find(names.begin(), names.end(), component) == names.end()) return false;
        }
        folder = path.substr(0, end);
        start = end + 1;
    }
    return true;
}

bool IsDirectory(const FileStatus& status) { return status.kind == FileKind::Directory; }

// One thing the walk met: where it lies, its name as written (what the
// user typed, then the names below it) and its name as stored (before -j).
struct Node {
    std::string path;
    std::string written;
    std::string name;
    FileStatus status;
    bool followed = false;     // a symbolic link followed to what it leads to
    std::string followError;   // why a link that was to be followed could not be
};

// Whether `a` comes before `b`, two names in one directory, compared as
// stored: a directory's with its '/'. The names differ and hold no '/', so
// where one is the start of the other the byte after it decides.
bool StoredBefore(const Node& a, const Node& b) {
    size_t common = std::min(a.name.size(), b.name.size());
    int order = a.name.compare(0, common, b.name, 0, common);
    if (order != 0) return order < 0;
    if (a.name.size() < b.name.size()) {
        return !IsDirectory(a.status) || '/' < static_cast<unsigned char>(b.name[common]);
    }
    return IsDirectory(b.status) && static_cast<unsigned char>(a.name[common]) < '/';
}

// A directory being walked: its children, examined and in the order they
// are stored, and the next one to visit. The walk keeps these on a stack of
// its own rather than on the program's, so that no depth can overflow it.
struct OpenDirectory {
    std::string path;
    bool keyed;
    IdentityKey key;
    std::vector<Node> children;
    size_t next;
};

// Where a file or folder was first met, and the name it got there (before
// -j): an entry's, or a folder's that has none (-D, -j).
struct Seen {
    std::string path;
    std::string name;
};

class Collector {
public:
    Collector(const CollectRules& rules, const OwnFiles& own, Collection* collection)
        : rules_(rules), own_(own), collection_(collection) {}

    bool AddPath(const std::string& argument);

private:
    void Follow(Node* node) const;
    bool IsSameAsEarlier(const std::string& argument, const Node& node) const;
    bool FindEarlier(const FileIdentity& identity, Seen* earlier) const;
    bool Visit(Node node);
    bool Walk();
    bool EnterDirectory(const Node& node);
    bool ReadChildren(const Node& parent, std::vector<Node>* children) const;
    bool AddFile(const Node& node);
    bool AddLink(const Node& node);
    bool IsOwnFile(const Node& node) const;
    bool Add(const Node& node, PackItem item);
    bool IsExcluded(const Node& node, bool directory) const;
    bool Matches(const std::string& name, bool directory) const;

    const CollectRules& rules_;
    const OwnFiles& own_;
    Collection* collection_;
    std::vector<OpenDirectory> open_;
    std::set<IdentityKey> openKeys_;
    // Everything met so far by its identity: the index of its entry, or for
    // folders without entries (far fewer than files) where they were met.
    std::map<IdentityKey, size_t> entries_;
    std::map<IdentityKey, Seen> folders_;
    std::set<std::string> warnedRemovals_;
};

// A PATH written with a trailing '/' means the directory, also through a
// symbolic link ('link/'), as it does to the shell and to other tools.
// On Windows every reparse point given as PATH is followed: it cannot be
// stored as a link.
bool Collector::AddPath(const std::string& argument) {
    std::string path = StripTrailingSlashes(argument);
    bool trailingSlash = path.size() < argument.size();
    StoredPath stored = StoredPathOf(path);
    // Once per run for each kind of removal, as tar warns: a list of
    // absolute PATHs from find would otherwise give a warning each.
    if (!stored.removed.empty() && !rules_.junkPaths && warnedRemovals_.insert(stored.removed).second) {
        Warn(argument, "leading " + stored.removed + " removed from the stored names");
    }
    Node node;
    node.path = path;
    node.written = WrittenName(path);
    node.name = stored.name;
    if (Examine(path, Links::NotFollowed, &node.status) != Lookup::Found) {
        return FailSystemError(path, "cannot examine");
    }
    if (node.status.kind == FileKind::Link && (trailingSlash || rules_.dereference || !StoresLinks)) {
        Follow(&node);
    }
    if (IsSameAsEarlier(argument, node)) return true;
    return Visit(std::move(node)) && Walk();
}

void Collector::Follow(Node* node) const {
    FileStatus target;
    if (Examine(node->path, Links::Followed, &target) != Lookup::Found) {
        node->followError = SystemErrorText();
        return;
    }
    node->status = target;
    node->followed = true;
}

// A PATH that leads to what an earlier one packed under another name,
// through a spelling its directory does not list (or the earlier one did
// so): one file or folder reached twice through case, on a file system that
// ignores it. Hard links, listed under each of their names, keep them all.
bool Collector::IsSameAsEarlier(const std::string& argument, const Node& node) const {
    Seen earlier;
    if (!node.followError.empty() || !FindEarlier(node.status.identity, &earlier)) return false;
    // Compared as stored: -j gives files their own names only.
    bool junked = rules_.junkPaths && !IsDirectory(node.status);
    if (earlier.name == (junked ? LastNameComponent(node.name) : node.name)) return false;
    if (IsSpelledAsListed(node.path) && IsSpelledAsListed(earlier.path)) return false;
    Warn(argument, "the same " + std::string(IsDirectory(node.status) ? "folder" : "file") + " as " + earlier.path +
                       ", spelled otherwise; stored once, as '" + earlier.name + "'");
    return true;
}

bool Collector::FindEarlier(const FileIdentity& identity, Seen* earlier) const {
    if (!identity.known) return false;
    IdentityKey key = KeyOf(identity);
    auto folder = folders_.find(key);
    if (folder != folders_.end()) {
        *earlier = folder->second;
        return true;
    }
    auto entry = entries_.find(key);
    if (entry == entries_.end()) return false;
    const PackItem& item = collection_->items[entry->second];
    earlier->path = item.path;
    earlier->name = item.kind == EntryKind::Directory ? item.name.substr(0, item.name.size() - 1) : item.name;
    return true;
}

bool Collector::Visit(Node node) {
    if (!node.followError.empty()) {
        if (IsExcluded(node, false)) {
            ++collection_->excludedFiles;
            return true;
        }
        return Fail(node.path, "cannot follow symbolic link: " + node.followError);
    }
    bool directory = IsDirectory(node.status);
    if (IsExcluded(node, directory)) {
        if (directory) {
            ++collection_->excludedDirectories;
        } else if (node.status.kind == FileKind::Regular || node.status.kind == FileKind::Link) {
            ++collection_->excludedFiles;
        }
        return true;
    }
    switch (node.status.kind) {
        case FileKind::Directory: return EnterDirectory(node);
        case FileKind::Regular: return AddFile(node);
        case FileKind::Link:
            if (StoresLinks) return AddLink(node);
            Warn(node.path, "symbolic link or junction not followed, skipped (-L follows it)");
            return true;
        default: Warn(node.path, SkipReason(node.status.kind)); return true;
    }
}

bool Collector::Walk() {
    while (!open_.empty()) {
        OpenDirectory& directory = open_.back();
        if (directory.next == directory.children.size()) {
            if (directory.keyed) openKeys_.erase(directory.key);
            open_.pop_back();
            continue;
        }
        Node child = std::move(directory.children[directory.next++]);
        if (!Visit(std::move(child))) return false;  // may open a directory, moving `directory`
    }
    return true;
}

// A directory that is one of those it lies in (a link followed with -L, a
// bind mount) would be walked for ever.
bool Collector::EnterDirectory(const Node& node) {
    const FileIdentity& identity = node.status.identity;
    IdentityKey key = KeyOf(identity);
    if (identity.known && openKeys_.count(key) != 0) {
        auto ancestor = std::find_if(open_.begin(), open_.end(), [&key](const OpenDirectory& open) {
            return open.keyed && open.key == key;
        });
        return Fail(node.path, "leads round in a loop: it is the folder " + ancestor->path + " again");
    }
    if (rules_.directoryEntries && !node.name.empty()) {
        PackItem item;
        item.kind = EntryKind::Directory;
        item.name = node.name + "/";
        if (item.name.size() > MaxNameLength) return Fail(node.path, "name of 65536 bytes or more");
        if (!Add(node, std::move(item))) return false;
    } else if (identity.known) {
        folders_.emplace(key, Seen{node.path, node.name});
    }
    std::vector<Node> children;
    if (!ReadChildren(node, &children)) return false;
    if (identity.known) openKeys_.insert(key);
    open_.push_back(OpenDirectory{node.path, identity.known, key, std::move(children), 0});
    return true;
}

// In byte order of the names they are stored under, a directory's with its
// '/': so 'a.txt' (0x2E) comes before 'a/' (0x2F) and all below it, and one
// tree always gives one listing, whatever order the system lists it in.
bool Collector::ReadChildren(const Node& parent, std::vector<Node>* children) const {
    std::vector<std::string> names;
    if (!ListDirectory(parent.path, &names)) return FailSystemError(parent.path, "cannot read directory");
    children->reserve(names.size());
    for (const std::string& name : names) {
        Node child;
        child.path = JoinPath(parent.path, name);
        child.written = JoinWritten(parent.written, name);
        child.name = JoinName(parent.name, name);
        if (Examine(child.path, Links::NotFollowed, &child.status) != Lookup::Found) {
            return FailSystemError(child.path, "cannot examine");
        }
        if (child.status.kind == FileKind::Link && rules_.dereference) Follow(&child);
        children->push_back(std::move(child));
    }
    std::sort(children->begin(), children->end(), StoredBefore);
    return true;
}

bool Collector::IsOwnFile(const Node& node) const {
    if (own_.temporary.Matches(node.status.identity)) return true;
    if (!own_.output.Matches(node.status.identity)) return false;
    Warn(node.path, "the output archive itself, skipped");
    return true;
}

bool Collector::AddFile(const Node& node) {
    if (IsOwnFile(node)) return true;
    if (node.status.size > MaxFileSize) return Fail(node.path, "file larger than 2147483647 bytes");
    PackItem item;
    item.size = node.status.size;
    item.followLink = node.followed;
    if (!Add(node, std::move(item))) return false;
    return CheckOpens(collection_->items.back());
}

bool Collector::AddLink(const Node& node) {
    if (IsOwnFile(node)) return true;
    PackItem item;
    item.kind = EntryKind::Link;
    if (!ReadLinkTarget(node.path, &item.target)) return FailSystemError(node.path, "cannot read symbolic link");
    return Add(node, std::move(item));
}

// What every entry takes from its node. A directory arrives with its name
// set; -j names files and links by their own names only.
bool Collector::Add(const Node& node, PackItem item) {
    item.path = node.path;
    if (item.kind != EntryKind::Directory) {
        item.name = rules_.junkPaths ? LastNameComponent(node.name) : node.name;
        if (item.name.empty()) return Fail(node.path, "leaves no name to store the file under");
        if (item.name.size() > MaxNameLength) return Fail(node.path, "name of 65536 bytes or more");
    }
    item.identity = node.status.identity;
    item.mode = node.status.mode;
    item.modified = node.status.modifiedSeconds;
    if (item.identity.known) entries_.emplace(KeyOf(item.identity), collection_->items.size());
    collection_->items.push_back(std::move(item));
    return true;
}

// '*' crosses '/', so '*.o' leaves out object files at any depth, which is
// what a user of other packers expects. Both names count: the one as
// written on the command line ('./src/build', '/home/me/src/build') and the
// one stored ('src/build'). The current folder ('.') has no name to match.
bool Collector::IsExcluded(const Node& node, bool directory) const {
    if (node.name.empty()) return false;
    return Matches(node.name, directory) || (node.written != node.name && Matches(node.written, directory));
}

// A directory matches with its name and with its name and a '/', so that
// 'build/' leaves out directories called build but not files.
bool Collector::Matches(const std::string& name, bool directory) const {
    for (const std::string& pattern : rules_.excludes) {
        if (MatchesPattern(pattern, name) || (directory && MatchesPattern(pattern, name + "/"))) return true;
    }
    return false;
}

// --- One name, one entry -------------------------------------------------

// The two paths in byte order, so that the message does not depend on the
// order in which directories list their entries.
bool FailSharedName(const std::string& name, const PackItem& one, const PackItem& other, bool junked) {
    const PackItem& first = one.path < other.path ? one : other;
    const PackItem& second = one.path < other.path ? other : one;
    std::string hint = junked ? " (-j keeps only the files' own names)" : "";
    return FailMessage("two files would be stored as '" + name + "': " + first.path + " and " + second.path +
                       hint + "; nothing was written");
}

// The same file under the same name (one PATH twice, a folder and a folder
// inside it) is stored once, where it came first; so is one folder's entry
// for two folders of one name, whose contents unpack side by side. Two
// files under one name would leave only one of them to whoever unpacks the
// archive, so they stop the run.
bool DropRepeatedNames(std::vector<PackItem>* items, bool junked) {
    std::map<std::string, size_t> byName;
    std::vector<PackItem> kept;
    kept.reserve(items->size());
    for (PackItem& item : *items) {
        auto found = byName.emplace(item.name, kept.size());
        if (!found.second) {
            const PackItem& first = kept[found.first->second];
            bool folders = first.kind == EntryKind::Directory && item.kind == EntryKind::Directory;
            if (folders || first.identity.Matches(item.identity)) continue;
            return FailSharedName(item.name, first, item, junked);
        }
        kept.push_back(std::move(item));
    }
    items->swap(kept);
    return true;
}

// 'a' as a file (or a link) and 'a/b' below a folder 'a' cannot both be
// unpacked; a link in the place of a folder would even send what follows
// it wherever the link leads.
bool CheckNoFileIsAFolder(const std::vector<PackItem>& items) {
    std::map<std::string, const PackItem*> byName;
    for (const PackItem& item : items) {
        if (item.kind != EntryKind::Directory) byName.emplace(item.name, &item);
    }
    for (const PackItem& item : items) {
        for (size_t slash = item.name.find('/'); slash != std::string::npos;
             slash = item.name.find('/', slash + 1)) {
            auto file = byName.find(item.name.substr(0, slash));
            if (file == byName.end()) continue;
            return FailMessage("'" + file->first + "' would be stored as a file (" + file->second->path +
                               ") and as the folder of '" + item.name + "' (" + item.path +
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
    return DropRepeatedNames(&collection->items, rules.junkPaths) && CheckNoFileIsAFolder(collection->items);
}

}  // namespace pack
