// The platform interface on POSIX systems: paths are the file system's own
// bytes, passed through unchanged.
#include "platform.h"

#include "path_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pack {

namespace {

int Descriptor(intptr_t handle) { return static_cast<int>(handle); }

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISLNK(mode)) return FileKind::Link;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    return FileKind::Other;
}

FileIdentity IdentityOf(const struct stat& info) {
    return FileIdentity{true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// The temporary file's name, kept where a signal handler can reach it.
char g_removeOnInterruption[4096 + 64];
sigset_t g_maskBeforeHold;

const int InterruptingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

void RemoveFileOnSignal(int signal) {
    if (g_removeOnInterruption[0] != '\0') unlink(g_removeOnInterruption);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// A signal ignored when the program started stays ignored: that is how
// nohup keeps a run alive through a hangup, and how a shell keeps the
// terminal's Ctrl+C away from a job it started in the background.
bool IgnoredFromTheStart(int signal) {
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void CatchInterruptions() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    for (int signal : InterruptingSignals) {
        if (!IgnoredFromTheStart(signal)) ::signal(signal, RemoveFileOnSignal);
    }
}

// New files get the permissions the umask allows, as any created file would;
// mkstemp alone gives 0600.
void ApplyUmask(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/'; }

const char PreferredSeparator = '/';

size_t RootLength(const std::string& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool ResolvePath(const std::string& path, std::string* resolved) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    *resolved = real;
    free(real);
    return true;
}

Lookup Examine(const std::string& path, Links links, FileStatus* status) {
    struct stat info;
    int result = links == Links::Followed ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (result != 0) return errno == ENOENT ? Lookup::Missing : Lookup::Failed;
    status->kind = KindOf(info.st_mode);
    status->size = static_cast<int64_t>(info.st_size);
    status->identity = IdentityOf(info);
    return Lookup::Found;
}

// With the effective IDs, as open() would check them: root may write to any
// file on a writable file system.
bool MayWrite(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names->push_back(entry->d_name);
        }
        errno = 0;
    }
    int readError = errno;
    closedir(dir);
    errno = readError;
    return readError == 0;
}

SystemFile::~SystemFile() { Close(); }

// O_NOFOLLOW and O_NONBLOCK guard against the tree changing after the walk:
// a file swapped for a link is refused, one swapped for a FIFO cannot block
// the open; fstat then sees what was opened.
Opened SystemFile::OpenForReading(const std::string& path, Links links) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Followed ? 0 : O_NOFOLLOW);
    int fd = open(path.c_str(), flags);
    if (fd < 0) return Opened::Failed;
    handle_ = fd;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return Opened::NotRegular;
    }
    return Opened::Yes;
}

bool SystemFile::CreateUnique(const std::string& prefix, std::string* path) {
    std::string pattern = prefix + "XXXXXX";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) return false;
    handle_ = fd;
    ApplyUmask(fd);
    *path = pattern;
    return true;
}

namespace {

// As far as this run may give them: root may give a file to anyone, others
// only to a group of their own. What is refused stays this run's, as for
// any file it creates, so the caller need not look at the result.
bool TakeOwnerAndGroup(int fd, const struct stat& info) {
    return fchown(fd, info.st_uid, info.st_gid) == 0 ||
           fchown(fd, static_cast<uid_t>(-1), info.st_gid) == 0;
}

}  // namespace

// The owner and group first, so that the permission bits mean what they
// meant: a private archive that root repacks stays its owner's. Set-user-ID
// and the like belong to no archive. A file that cannot be examined gives
// nothing to take: there is none yet, or OUT is a link that leads nowhere,
// round in a loop or where this run may not look, which only -f replaces.
bool SystemFile::TakePermissionsOf(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return true;
    TakeOwnerAndGroup(Descriptor(handle_), info);
    return fchmod(Descriptor(handle_), info.st_mode & 0777) == 0;
}

bool SystemFile::Read(unsigned char* buffer, size_t capacity, size_t* got) {
    for (;;) {
        ssize_t result = read(Descriptor(handle_), buffer, capacity);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return false;
        *got = static_cast<size_t>(result);
        return true;
    }
}

namespace {

bool WriteToDescriptor(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool SystemFile::WriteAll(const unsigned char* data, size_t length) {
    return WriteToDescriptor(Descriptor(handle_), data, length);
}

bool SystemFile::Identify(FileIdentity* identity) {
    struct stat info;
    if (fstat(Descriptor(handle_), &info) != 0) return false;
    *identity = IdentityOf(info);
    return true;
}

bool SystemFile::SyncAndClose() {
    bool synced = fsync(Descriptor(handle_)) == 0;
    int syncError = errno;
    bool closed = close(Descriptor(handle_)) == 0;
    handle_ = -1;
    if (!synced) errno = syncError;
    return synced && closed;
}

void SystemFile::Close() {
    if (handle_ >= 0) close(Descriptor(handle_));
    handle_ = -1;
}

namespace {
// The rename is durable only once the directory entry is on disk too;
// without the directory's sync a crash could bring the old archive back
// after success was reported. Some file systems cannot sync a directory:
// the archive is in place all the same, so that is not an error.
void SyncDirectoryOf(const std::string& path) {
    std::string directory = DirectoryOf(path);
    int descriptor = open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    (void)fsync(descriptor);
    close(descriptor);
}
}  // namespace

bool MoveIntoPlace(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0) return false;
    SyncDirectoryOf(to);
    return true;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

void RemoveOnInterruption(const std::string& path) {
    CatchInterruptions();
    size_t length = path.size() < sizeof g_removeOnInterruption ? path.size() : 0;
    memcpy(g_removeOnInterruption, path.c_str(), length);
    g_removeOnInterruption[length] = '\0';
}

void HoldInterruptions() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : InterruptingSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &g_maskBeforeHold);
}

void ReleaseInterruptions() { sigprocmask(SIG_SETMASK, &g_maskBeforeHold, nullptr); }

const bool LinesEndWithCarriageReturn = false;

bool ReadAllStandardInput(std::string* text) {
    unsigned char chunk[65536];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        text->append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
    }
}

bool WriteStandardOutput(const unsigned char* data, size_t length) {
    return WriteToDescriptor(STDOUT_FILENO, data, length);
}

FileIdentity StandardOutputIdentity() {
    struct stat info;
    if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return FileIdentity();
    return IdentityOf(info);
}

bool IsTerminal(Stream stream) {
    return isatty(stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

void PrintToStandardError(const std::string& text) { fputs(text.c_str(), stderr); }

std::string SystemErrorText() { return strerror(errno); }

namespace {

// A standard stream the caller closed would hand its number to the first
// file the run opens: the temporary archive would then take in the
// warnings meant for standard error, or be read back as the PATHs of -@.
// /dev/null, opened the wrong way round, holds the number and stays as
// unusable as the closed stream was (reads or writes fail with EBADF).
void HoldClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

// Under a file size limit ('ulimit -f') a write past it raises SIGXFSZ,
// which would end the program on the spot and leave the temporary file
// behind; ignored, the write fails with EFBIG and the run ends as any
// failed write does.
void ReportFileSizeLimitAsWriteError() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace

}  // namespace pack

int main(int argc, char** argv) {
    pack::HoldClosedStandardStreams();
    pack::ReportFileSizeLimitAsWriteError();
    return pack::Main(argc, argv);
}
