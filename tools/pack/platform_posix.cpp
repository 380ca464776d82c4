// The platform interface on POSIX systems: paths are the file system's own
// bytes, passed through unchanged.
#include "platform.h"

#include "messages.h"
#include "path_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <climits>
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
    if (S_ISCHR(mode)) return FileKind::Device;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    return FileKind::Other;
}

FileIdentity IdentityOf(const struct stat& info) {
    return FileIdentity{true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

void StatusOf(const struct stat& info, FileStatus* status) {
    status->kind = KindOf(info.st_mode);
    status->size = static_cast<int64_t>(info.st_size);
    status->modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    status->modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    status->mode = static_cast<uint32_t>(info.st_mode) & 0xFFFF;
    status->identity = IdentityOf(info);
}

// The temporary file's name, kept where a signal handler can reach it.
char g_removeOnInterruption[4096 + 64];
sigset_t g_maskBeforeHold;

// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP, which no program can catch, and SIGXFSZ, which main() ignores.
// Those that come from outside wait while a file is created or renamed; the
// faults that the program's own instructions raise cannot wait.
const int ExternalSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#elif defined(SIGIO)
    SIGIO,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
const int FaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

constexpr int SignalSlots = 128;
struct sigaction g_actionBefore[SignalSlots];

// The external signals, with the real-time ones (all of which end the
// process by default); what `visit` returns for each is ignored.
template <typename Visit>
void ForEachExternalSignal(Visit visit) {
    for (int signal : ExternalSignals) visit(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) visit(signal);
}

template <typename Visit>
void ForEachEndingSignal(Visit visit) {
    ForEachExternalSignal(visit);
    for (int signal : FaultSignals) visit(signal);
}

sigset_t ExternalSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    ForEachExternalSignal([&set](int signal) { sigaddset(&set, signal); });
    return set;
}

// The file goes, then the signal is handed to what was there before (the
// default action, or a sanitizer's report): raised again for one sent from
// outside, which is delivered once this returns; for a fault of our own
// (a positive si_code) the instruction runs again and faults again.
void RemoveFileOnSignal(int signal, siginfo_t* info, void*) {
    if (g_removeOnInterruption[0] != '\0') unlink(g_removeOnInterruption);
    sigaction(signal, &g_actionBefore[signal], nullptr);
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

// A signal ignored when the program started stays ignored: that is how
// nohup keeps a run alive through a hangup, and how a shell keeps the
// terminal's Ctrl+C away from a job it started in the background.
bool IsIgnored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

void CatchSignal(int signal) {
    if (signal <= 0 || signal >= SignalSlots) return;
    struct sigaction before;
    if (sigaction(signal, nullptr, &before) != 0 || IsIgnored(before)) return;
    g_actionBefore[signal] = before;
    struct sigaction caught;
    memset(&caught, 0, sizeof caught);
    caught.sa_sigaction = RemoveFileOnSignal;
    caught.sa_flags = SA_SIGINFO;
    caught.sa_mask = ExternalSignalSet();
    sigaction(signal, &caught, nullptr);
}

void CatchInterruptions() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    ForEachEndingSignal(CatchSignal);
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

Lookup Examine(const std::string& path, Links links, FileStatus* status) {
    struct stat info;
    int result = links == Links::Followed ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (result != 0) return errno == ENOENT ? Lookup::Missing : Lookup::Failed;
    StatusOf(info, status);
    return Lookup::Found;
}

namespace {

bool RealFolder(const std::string& path, std::string* folder) {
    char* real = realpath(DirectoryOf(path).c_str(), nullptr);
    if (real == nullptr) return false;
    *folder = real;
    free(real);
    return true;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

bool DescriptorNumber(const std::string& text, int* descriptor) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *descriptor = atoi(text.c_str());
    return true;
}

// The folders whose entries are this process's descriptors by number:
// /dev/fd and /proc/self/fd as written, and what the system resolves them
// to, /proc/PID/fd and (for /proc/thread-self/fd) /proc/PID/task/TID/fd.
bool IsDescriptorFolder(const std::string& folder) {
    std::string own = "/proc/" + std::to_string(getpid());
    return folder == "/dev/fd" || folder == "/proc/self/fd" || folder == "/proc/thread-self/fd" ||
           folder == own + "/fd" ||
           (StartsWith(folder, own + "/task/") && folder.size() > 3 && folder.compare(folder.size() - 3, 3, "/fd") == 0);
}

bool NamesDescriptorIn(const std::string& folder, const std::string& name, int* descriptor) {
    if (folder == "/dev") {
        const char* const streams[] = {"stdin", "stdout", "stderr"};
        for (int number = 0; number < 3; ++number) {
            if (name == streams[number]) {
                *descriptor = number;
                return true;
            }
        }
        return false;
    }
    return IsDescriptorFolder(folder) && DescriptorNumber(name, descriptor);
}

bool InSystemFolder(const std::string& folder) {
    return folder == "/dev" || folder == "/proc" || StartsWith(folder, "/dev/") || StartsWith(folder, "/proc/");
}

// '/dev/../tmp' by its text, for a folder that cannot be resolved (one on
// the way may not be searched by this run): '.' and '..' worked out.
std::string LexicalFolder(const std::string& path) {
    std::string folder = DirectoryOf(path);
    if (RootLength(folder) == 0) return "";  // relative: never /dev or /proc
    std::vector<std::string> kept;
    size_t start = 1;
    while (start <= folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        std::string component = folder.substr(start, end - start);
        if (component == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!component.empty() && component != ".") {
            kept.push_back(component);
        }
        start = end + 1;
    }
    std::string normal;
    for (const std::string& component : kept) normal += "/" + component;
    return normal.empty() ? "/" : normal;
}

}  // namespace

// As written first, so that the names work where /dev/fd is missing; then
// with the folder resolved, for a link to /dev or a spelling like /dev/./fd.
bool NamesDescriptor(const std::string& path, int* descriptor) {
    std::string name = LastComponent(path);
    if (NamesDescriptorIn(DirectoryOf(path), name, descriptor)) return true;
    std::string folder;
    return RealFolder(path, &folder) && NamesDescriptorIn(folder, name, descriptor);
}

// On the resolved folder alone: '/dev/../tmp/x.zip' lies in /tmp, and a
// link that leads into /dev counts as /dev.
bool LiesInSystemFolder(const std::string& path) {
    std::string folder;
    if (!RealFolder(path, &folder)) folder = LexicalFolder(path);
    return InSystemFolder(folder);
}

// With the effective IDs, as open() would check them: root may write to any
// file on a writable file system.
bool MayWrite(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

bool MayCreateIn(const std::string& directory) {
    return faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

const bool StoresLinks = true;

bool ReadLinkTarget(const std::string& path, std::string* target) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = readlink(path.c_str(), &buffer[0], buffer.size());
        if (length < 0) return false;
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            target->swap(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);  // perhaps cut short: once more with room to spare
    }
}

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

namespace {

int ConnectToSocket(const std::string& path) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0) return fd;
    int connectError = errno;
    close(fd);
    errno = connectError;
    return -1;
}

// A copy of the descriptor, which must be open for writing.
int CopyOfDescriptor(int descriptor) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

Opened SystemFile::OpenStream(const std::string& path) {
    int descriptor = 0;
    int fd = -1;
    FileStatus status;
    if (NamesDescriptor(path, &descriptor)) {
        fd = CopyOfDescriptor(descriptor);
    } else if (Examine(path, Links::Followed, &status) == Lookup::Found && status.kind == FileKind::Socket) {
        fd = ConnectToSocket(path);
    } else {
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) return Opened::Failed;
    handle_ = fd;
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
    FileStatus status;
    if (!Status(&status)) return false;
    *identity = status.identity;
    return true;
}

bool SystemFile::Status(FileStatus* status) {
    struct stat info;
    if (fstat(Descriptor(handle_), &info) != 0) return false;
    StatusOf(info, status);
    return true;
}

bool SystemFile::IsTerminal() { return isatty(Descriptor(handle_)) != 0; }

// The file systems whose files the kernel makes up as they are read, and
// whose sizes say nothing about what a read gives.
bool SystemFile::SizeIsNominal() {
#if defined(__linux__)
    struct statfs info;
    if (fstatfs(Descriptor(handle_), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x9fa0UL:      // proc
        case 0x62656572UL:  // sysfs
        case 0x64626720UL:  // debugfs
        case 0x74726163UL:  // tracefs
        case 0x73636673UL:  // securityfs
        case 0x62656570UL:  // configfs
        case 0x27e0ebUL:    // cgroup
        case 0x63677270UL:  // cgroup2
            return true;
        default:
            return false;
    }
#else
    return false;
#endif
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
    sigset_t held = ExternalSignalSet();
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

// A descriptor for the number `fd`, open the wrong way round so that it
// stays as unusable as the closed stream was (reads or writes fail with
// EBADF): /dev/null, or where that cannot be opened (a chroot without it,
// a node this run may not open), one end of a pipe, which needs no file.
bool HoldNumber(int fd) {
    int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held < 0) {
        int ends[2];
        if (pipe(ends) != 0) return false;
        held = fd == STDIN_FILENO ? ends[1] : ends[0];
        int other = fd == STDIN_FILENO ? ends[0] : ends[1];
        if (other != fd) close(other);
        if (held == fd) return true;
    }
    if (held == fd) return true;
    bool moved = dup2(held, fd) == fd;
    close(held);
    return moved;
}

// A standard stream the caller closed would hand its number to the first
// file the run opens: the temporary archive would then take in the
// warnings meant for standard error, or be read back as the PATHs of -@.
// Lower numbers first, so that a pipe's ends fall on the closed numbers in
// turn. When no descriptor at all can be had the run cannot go on safely.
bool HoldClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (!HoldNumber(fd)) return false;
    }
    return true;
}

// Under a file size limit ('ulimit -f') a write past it raises SIGXFSZ,
// which would end the program on the spot and leave the temporary file
// behind; ignored, the write fails with EFBIG and the run ends as any
// failed write does.
void ReportFileSizeLimitAsWriteError() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace

}  // namespace pack

int main(int argc, char** argv) {
    if (!pack::HoldClosedStandardStreams()) return pack::ExitFailure;
    pack::ReportFileSizeLimitAsWriteError();
    return pack::Main(argc, argv);
}
