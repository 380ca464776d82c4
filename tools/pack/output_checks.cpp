#include "output_checks.h"

#include "messages.h"
#include "path_names.h"
#include "platform.h"

#include <cstring>

namespace pack {

namespace {

// What ends a refusal that -f would overrule: the hint only where -f
// would then succeed, that is where this run may write the file (a link is
// replaced, not written) and create its replacement next to it.
std::string ForceHint(const std::string& out, bool link) {
    bool forceHelps = (link || MayWrite(out)) && MayCreateIn(DirectoryOf(out));
    return forceHelps ? "; not replaced (use -f to replace it anyway)" : "; not replaced";
}

// The first four bytes of a ZIP archive: a local file header, or for an
// archive without entries its end of central directory record.
constexpr unsigned char LocalHeaderSignature[4] = {'P', 'K', 3, 4};
constexpr unsigned char EmptyArchiveSignature[4] = {'P', 'K', 5, 6};

// At most `wanted` bytes from the start of the file; fewer only at its end.
bool ReadHead(SystemFile* file, unsigned char* head, size_t wanted, size_t* length) {
    *length = 0;
    while (*length < wanted) {
        size_t got = 0;
        if (!file->Read(head + *length, wanted - *length, &got)) return false;
        if (got == 0) break;
        *length += got;
    }
    return true;
}

bool StartsLikeArchive(const unsigned char* head, size_t length) {
    return length == 4 && (memcmp(head, LocalHeaderSignature, 4) == 0 ||
                           memcmp(head, EmptyArchiveSignature, 4) == 0);
}

bool FailUnreadable(const std::string& out, bool link) {
    std::string why = SystemErrorText();
    return Fail(out, "cannot be read to tell whether it is a ZIP archive (" + why + ")" + ForceHint(out, link));
}

bool FailNotRegular(const std::string& out) {
    return Fail(out, "not a regular file, never replaced ('-' writes to standard output)");
}

// An empty file is replaceable too: it holds nothing to lose, and it is
// what 'mktemp' hands a script that then names it as OUT.
bool CheckHoldsArchive(const std::string& out, bool link) {
    SystemFile file;
    switch (file.OpenForReading(out, Links::Followed)) {
        case Opened::Yes: break;
        case Opened::NotRegular: return FailNotRegular(out);
        case Opened::Failed: return FailUnreadable(out, link);
    }
    unsigned char head[4];
    size_t length = 0;
    if (!ReadHead(&file, head, sizeof head, &length)) return FailUnreadable(out, link);
    if (length == 0 || StartsLikeArchive(head, length)) return true;
    return Fail(out, "exists and is not a ZIP archive" + ForceHint(out, link));
}

// Its directory may let a rename replace a file that was made read-only,
// but whoever made it so meant it to stay; -f does not overrule that.
bool CheckWritable(const std::string& out) {
    if (MayWrite(out)) return true;
    return Fail(out, "cannot be written by this run (" + SystemErrorText() + "); not replaced, even with -f");
}

}  // namespace

bool IsStreamOutput(const std::string& out) {
    int descriptor = 0;
    if (NamesDescriptor(out, &descriptor)) return true;
    FileStatus status;
    if (Examine(out, Links::Followed, &status) != Lookup::Found) return false;
    return status.kind == FileKind::Fifo || status.kind == FileKind::Device || status.kind == FileKind::Socket;
}

FileIdentity IdentifyOutput(const std::string& out) {
    FileStatus status;
    return Examine(out, Links::NotFollowed, &status) == Lookup::Found ? status.identity : FileIdentity();
}

bool CheckOutputMayBeReplaced(const std::string& out, bool force) {
    FileStatus entry;
    switch (Examine(out, Links::NotFollowed, &entry)) {
        case Lookup::Found: break;
        case Lookup::Missing: return true;  // a new file; its directory is tried next
        case Lookup::Failed: return FailSystemError(out, "cannot examine");
    }
    FileStatus target;
    Lookup found = Examine(out, Links::Followed, &target);
    if (found == Lookup::Found && target.kind == FileKind::BlockDevice) {
        return Fail(out, "is a block device; never written or replaced");
    }
    if (LiesInSystemFolder(out)) {
        return Fail(out, "lies in /dev or /proc, whose entries belong to the system; never replaced, even with -f");
    }
    if (found != Lookup::Found) {
        if (force) return true;  // only the link itself is replaced
        std::string what = found == Lookup::Missing
                               ? std::string("a symbolic link that leads nowhere")
                               : "cannot follow the symbolic link (" + SystemErrorText() + ")";
        return Fail(out, what + ForceHint(out, true));
    }
    if (target.kind == FileKind::Directory) return Fail(out, "is a directory; OUT.zip must name a file");
    if (target.kind != FileKind::Regular) return FailNotRegular(out);
    // A link is replaced, not written. A file that may not be written is
    // refused first: that holds even with -f, so what it holds is moot.
    bool link = entry.kind == FileKind::Link;
    if (!link && !CheckWritable(out)) return false;
    return force || CheckHoldsArchive(out, link);
}

namespace {

bool LeadsTo(const std::string& path, Links links, const FileIdentity& identity) {
    FileStatus status;
    return Examine(path, links, &status) == Lookup::Found && identity.Matches(status.identity);
}

}  // namespace

// A PATH is OUT when it leads to the file at OUT, or when it is OUT's link
// itself under another spelling ('./alias.zip' for 'alias.zip').
bool CheckOutputNotAmongPaths(const std::string& out, const FileIdentity& identity,
                              const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        bool same = path == out || (identity.known && (LeadsTo(path, Links::Followed, identity) ||
                                                       LeadsTo(path, Links::NotFollowed, identity)));
        if (same) return Fail(path, "is the output archive and also a PATH; an archive cannot pack itself");
    }
    return true;
}

}  // namespace pack
