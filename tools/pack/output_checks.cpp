#include "output_checks.h"

#include "messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pack {

namespace {

const char* const ForceHint = "; not replaced (use -f to replace it anyway)";

// The first four bytes of a ZIP archive: a local file header, or for an
// archive without entries its end of central directory record.
constexpr unsigned char LocalHeaderSignature[4] = {'P', 'K', 3, 4};
constexpr unsigned char EmptyArchiveSignature[4] = {'P', 'K', 5, 6};

ssize_t ReadHead(int fd, unsigned char* head, size_t wanted) {
    size_t done = 0;
    while (done < wanted) {
        ssize_t got = read(fd, head + done, wanted - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool StartsLikeArchive(const unsigned char* head, ssize_t length) {
    return length == 4 && (memcmp(head, LocalHeaderSignature, 4) == 0 ||
                           memcmp(head, EmptyArchiveSignature, 4) == 0);
}

bool FailUnreadable(const std::string& out, int error) {
    return Fail(out, std::string("cannot be read to tell whether it is a ZIP archive (") +
                         strerror(error) + ")" + ForceHint);
}

// An empty file is replaceable too: it holds nothing to lose, and it is
// what 'mktemp' hands a script that then names it as OUT.
bool CheckHoldsArchive(const std::string& out) {
    int fd = open(out.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FailUnreadable(out, errno);
    unsigned char head[4];
    ssize_t length = ReadHead(fd, head, sizeof head);
    int readError = errno;
    close(fd);
    if (length < 0) return FailUnreadable(out, readError);
    if (length == 0 || StartsLikeArchive(head, length)) return true;
    return Fail(out, std::string("exists and is not a ZIP archive") + ForceHint);
}

}  // namespace

FileIdentity IdentifyOutput(const std::string& out) {
    struct stat info;
    return stat(out.c_str(), &info) == 0 ? FileIdentity::Of(info) : FileIdentity();
}

bool CheckOutputMayBeReplaced(const std::string& out, bool force) {
    struct stat entry;
    if (lstat(out.c_str(), &entry) != 0) {
        if (errno == ENOENT) return true;  // a new file; its directory is tried next
        return FailErrno(out, "cannot examine");
    }
    struct stat info;
    if (stat(out.c_str(), &info) != 0) {
        if (force) return true;  // only the link itself is replaced
        std::string what = errno == ENOENT
                               ? std::string("a symbolic link that leads nowhere")
                               : std::string("cannot follow the symbolic link (") + strerror(errno) + ")";
        return Fail(out, what + ForceHint);
    }
    if (S_ISDIR(info.st_mode)) return Fail(out, "is a directory; OUT.zip must name a file");
    if (!S_ISREG(info.st_mode)) {
        return Fail(out, "not a regular file, never replaced ('-' writes to standard output)");
    }
    return force || CheckHoldsArchive(out);
}

bool CheckOutputNotAmongPaths(const std::string& out, const FileIdentity& identity,
                              const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        struct stat info;
        bool same = path == out || (identity.known && stat(path.c_str(), &info) == 0 &&
                                    identity.Matches(info));
        if (same) return Fail(path, "is the output archive and also a PATH; an archive cannot pack itself");
    }
    return true;
}

}  // namespace pack
