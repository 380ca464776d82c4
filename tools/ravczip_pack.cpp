// ravczip-pack: packs files and directory trees into one ZIP archive through
// the library's six exported functions. The archive is built entirely in
// memory and reaches the file system only once it is complete, through a
// temporary file that is renamed into place, so a failure never leaves a
// partial archive behind.
#include "ravczip.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const char* const HelpText =
    "Usage: ravczip-pack [--] OUT.zip PATH...\n"
    "       ravczip-pack --help\n"
    "\n"
    "Packs the regular files below each PATH into the ZIP archive OUT.zip.\n"
    "OUT.zip '-' writes the archive to standard output (never to a terminal).\n"
    "\n"
    "Names:\n"
    "  Each entry is named relative to the parent of the PATH it came from, with\n"
    "  '/' separators: 'ravczip-pack out.zip src/lib' stores src/lib/a.c as\n"
    "  'lib/a.c'. A PATH of '.' or '..' is named after the directory it denotes.\n"
    "  Names are stored byte for byte with no character-set flag; readers may\n"
    "  show bytes above 0x7F in their legacy code page. Entries appear in byte\n"
    "  order of their names, so the same tree always gives the same listing.\n"
    "  A name that occurs twice (two PATHs with the same last component) is\n"
    "  stored twice, with a warning.\n"
    "\n"
    "What is stored:\n"
    "  Regular files, each read whole into memory and deflated at level 9.\n"
    "  Directories are walked recursively but get no entry of their own, so\n"
    "  empty directories are not stored.\n"
    "  Symbolic links met inside a directory are skipped with a warning: they\n"
    "  are never followed, so a link cannot pull files from outside the tree\n"
    "  into the archive or send the walk round in a loop. A symbolic link given\n"
    "  as PATH is followed only when it leads to a regular file, whose content\n"
    "  is then stored under the link's name; a link given as PATH that leads to\n"
    "  a directory is skipped with a warning, and one that leads nowhere is an\n"
    "  error.\n"
    "  FIFOs, sockets and devices are skipped with a warning, as is the output\n"
    "  archive itself when it lies inside a PATH.\n"
    "\n"
    "Errors (the archive is not written, nothing is left at OUT.zip):\n"
    "  a PATH or a file below it that cannot be examined or read, a file larger\n"
    "  than 2147483647 bytes, a name of 65536 bytes or more, an archive that\n"
    "  would pass 2147483647 bytes, or any other refused addition. The message\n"
    "  on standard error names the path. The archive is written to a temporary\n"
    "  file next to OUT.zip and renamed into place only when it is complete.\n"
    "\n"
    "Progress: when standard error is a terminal and the files add up to more\n"
    "than 16 MiB, a line on standard error shows the bytes packed so far.\n"
    "\n"
    "Exit status:\n"
    "  0  the archive was written (warnings may have been printed)\n"
    "  1  an error: nothing was written\n"
    "  2  wrong usage\n";

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr int64_t MaxFileSize = INT32_MAX;
constexpr size_t MaxNameLength = 65535;
constexpr int64_t ProgressThreshold = int64_t{16} << 20;

// A regular file to be packed: where to read it, and the entry's name.
struct PackItem {
    std::string path;
    std::string name;
    int64_t size;
    bool followLink;  // a symbolic link given as PATH, opened through the link
};

// The output file that must not pack itself when it lies inside a PATH.
struct OutputIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

void Warn(const std::string& path, const char* what) {
    fprintf(stderr, "ravczip-pack: warning: %s: %s\n", path.c_str(), what);
}

bool Fail(const std::string& path, const char* what) {
    fprintf(stderr, "ravczip-pack: error: %s: %s\n", path.c_str(), what);
    return false;
}

bool FailErrno(const std::string& path, const char* action) {
    std::string what = std::string(action) + ": " + strerror(errno);
    return Fail(path, what.c_str());
}

// Many tiny entries each set up and tear down a compressor of a few hundred
// KiB; whenever that memory lies at the top of the heap, glibc's default
// threshold hands it back to the system on teardown and the next entry pays
// page faults to get it again. This is our own program, so keeping up to
// 64 MiB of free heap is a fair trade.
void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__) && defined(M_TRIM_THRESHOLD) && defined(M_TOP_PAD)
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
#endif
}

const char* SkipReason(mode_t mode) {
    if (S_ISFIFO(mode)) return "FIFO skipped";
    if (S_ISSOCK(mode)) return "socket skipped";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "device skipped";
    return "not a regular file or directory, skipped";
}

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string LastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

std::string JoinName(const std::string& parent, const std::string& child) {
    return parent.empty() ? child : parent + "/" + child;
}

std::string JoinPath(const std::string& parent, const std::string& child) {
    return parent.back() == '/' ? parent + child : parent + "/" + child;
}

class Collector {
public:
    explicit Collector(OutputIdentity output) : output_(output) {}

    bool AddPath(const std::string& argument);
    std::vector<PackItem>& items() { return items_; }

private:
    bool AddEntry(const std::string& path, const std::string& name, const struct stat& info,
                  bool followLink);
    bool AddFile(const std::string& path, const std::string& name, const struct stat& info,
                 bool followLink);
    bool AddDirectory(const std::string& path, const std::string& name);
    bool AddGivenLink(const std::string& path, const std::string& name);
    bool IsOutput(const struct stat& info) const {
        return output_.known && info.st_dev == output_.device && info.st_ino == output_.inode;
    }

    OutputIdentity output_;
    std::vector<PackItem> items_;
};

bool Collector::AddPath(const std::string& argument) {
    if (argument.empty()) return Fail(argument, "empty path");
    std::string path = StripTrailingSlashes(argument);
    std::string name;
    if (!RootName(path, &name)) return false;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return FailErrno(path, "cannot examine");
    if (S_ISLNK(info.st_mode)) return AddGivenLink(path, name);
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

bool Collector::AddEntry(const std::string& path, const std::string& name,
                         const struct stat& info, bool followLink) {
    if (S_ISREG(info.st_mode)) return AddFile(path, name, info, followLink);
    if (S_ISDIR(info.st_mode)) return AddDirectory(path, name);
    if (S_ISLNK(info.st_mode)) {
        Warn(path, "symbolic link not followed, skipped");
        return true;
    }
    Warn(path, SkipReason(info.st_mode));
    return true;
}

bool Collector::AddFile(const std::string& path, const std::string& name,
                        const struct stat& info, bool followLink) {
    if (IsOutput(info)) {
        Warn(path, "the output archive itself, skipped");
        return true;
    }
    if (info.st_size > MaxFileSize) return Fail(path, "file larger than 2147483647 bytes");
    if (name.size() > MaxNameLength) return Fail(path, "name of 65536 bytes or more");
    items_.push_back(PackItem{path, name, static_cast<int64_t>(info.st_size), followLink});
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
            Warn(items[i].path, ("name '" + items[i].name + "' stored more than once").c_str());
        }
    }
}

// One growing block that holds the file being packed; reused from file to
// file so that only the largest file decides how much is allocated.
class FileBuffer {
public:
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer() { free(data_); }

    bool Reserve(size_t capacity) {
        if (capacity <= capacity_) return true;
        void* grown = realloc(data_, capacity);
        if (grown == nullptr) return false;
        data_ = static_cast<unsigned char*>(grown);
        capacity_ = capacity;
        return true;
    }
    unsigned char* data() { return data_; }
    size_t capacity() const { return capacity_; }

private:
    unsigned char* data_ = nullptr;
    size_t capacity_ = 0;
};

bool OpenRegularFile(const PackItem& item, int* fd) {
    // O_NOFOLLOW and O_NONBLOCK guard against the tree changing after the
    // walk: a file swapped for a link is refused, one swapped for a FIFO
    // cannot block the open; the fstat below then sees what was opened.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (item.followLink ? 0 : O_NOFOLLOW);
    *fd = open(item.path.c_str(), flags);
    if (*fd < 0) return FailErrno(item.path, "cannot open");
    struct stat info;
    if (fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(*fd);
        return Fail(item.path, "no longer a regular file");
    }
    return true;
}

// Reads until end of file rather than trusting the size seen by the walk:
// the file may have changed since, and some file systems report size 0.
bool ReadWhole(int fd, const PackItem& item, FileBuffer* buffer, int32_t* length) {
    size_t done = 0;
    size_t want = static_cast<size_t>(item.size) + 1;  // one more byte detects growth
    for (;;) {
        if (!buffer->Reserve(want)) return Fail(item.path, "not enough memory to read the file");
        ssize_t got = read(fd, buffer->data() + done, buffer->capacity() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FailErrno(item.path, "cannot read");
        if (got == 0) break;
        done += static_cast<size_t>(got);
        if (done > static_cast<size_t>(MaxFileSize)) {
            return Fail(item.path, "file larger than 2147483647 bytes");
        }
        if (done == buffer->capacity()) want = std::min(done * 2, static_cast<size_t>(MaxFileSize) + 1);
    }
    *length = static_cast<int32_t>(done);
    return true;
}

bool ReadFile(const PackItem& item, FileBuffer* buffer, int32_t* length) {
    int fd;
    if (!OpenRegularFile(item, &fd)) return false;
    bool ok = ReadWhole(fd, item, buffer, length);
    close(fd);
    return ok;
}

const char* LastErrorInWords(int32_t lastError) {
    switch (lastError) {
        case CZIP_LAST_NO_MEMORY: return "not enough memory for the entry list";
        case CZIP_LAST_BAD_METHOD: return "unknown compression method";
        case CZIP_LAST_WRITE:
            return "no room in the archive: it would pass 2147483647 bytes, memory ran out, "
                   "or compression failed";
        case CZIP_LAST_INVALID: return "name of 65536 bytes or more, or inconsistent writer state";
        default: return "unknown writer error";
    }
}

bool AddToArchive(ZipArchive* archive, const PackItem& item, const unsigned char* data,
                  int32_t length) {
    int32_t result = CZIPDoAction(archive, item.name.c_str(), data, length);
    if (result == CZIP_OK) return true;
    if (result == CZIP_ERROR_INPUT) return Fail(item.path, "not enough memory to add the file");
    std::string what = std::string("cannot add: ") + LastErrorInWords(CZIPGetLastError(archive));
    return Fail(item.path, what.c_str());
}

double MonotonicSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Bytes packed out of the total, redrawn at most a few times a second; shown
// only to a person watching a terminal and only when the wait is noticeable.
class Progress {
public:
    Progress(int64_t total)
        : total_(total), enabled_(total > ProgressThreshold && isatty(STDERR_FILENO)) {}

    void Advance(int64_t bytes) {
        done_ += bytes;
        if (!enabled_) return;
        double now = MonotonicSeconds();
        if (drawn_ && now - lastDraw_ < 0.2 && done_ < total_) return;
        lastDraw_ = now;
        drawn_ = true;
        int64_t total = std::max(total_, done_);
        fprintf(stderr, "\rravczip-pack: %lld of %lld bytes (%d%%)", static_cast<long long>(done_),
                static_cast<long long>(total), static_cast<int>(done_ * 100 / std::max<int64_t>(total, 1)));
        fflush(stderr);
    }
    void Finish() {
        if (drawn_) fputc('\n', stderr);
        drawn_ = false;
    }

private:
    int64_t total_;
    int64_t done_ = 0;
    bool enabled_;
    bool drawn_ = false;
    double lastDraw_ = 0;
};

int64_t TotalSize(const std::vector<PackItem>& items) {
    int64_t total = 0;
    for (const PackItem& item : items) total += item.size;
    return total;
}

bool PackItems(ZipArchive* archive, const std::vector<PackItem>& items) {
    FileBuffer buffer;
    Progress progress(TotalSize(items));
    for (const PackItem& item : items) {
        int32_t length = 0;
        if (!ReadFile(item, &buffer, &length) || !AddToArchive(archive, item, buffer.data(), length)) {
            progress.Finish();
            return false;
        }
        progress.Advance(length);
    }
    progress.Finish();
    return true;
}

// The finished archive, copied out of the handle into memory of our own.
struct ArchiveBytes {
    unsigned char* data = nullptr;
    int32_t length = 0;
    ~ArchiveBytes() { free(data); }
};

bool RetrieveArchive(ZipArchive* archive, const std::string& out, ArchiveBytes* bytes) {
    CZIPGetSizeBuffer(archive, &bytes->length);
    bytes->data = static_cast<unsigned char*>(malloc(bytes->length > 0 ? bytes->length : 1));
    if (bytes->data == nullptr) return Fail(out, "not enough memory to retrieve the archive");
    int32_t result = CZIPGetBuffer(archive, bytes->data, bytes->length);
    if (result == CZIP_OK) return true;
    if (result == CZIP_ERROR_TRAILER) return Fail(out, "no room for the central directory");
    return Fail(out, "the archive could not be retrieved");
}

bool WriteAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// The temporary file's name, kept where a signal handler can reach it so an
// interrupted run removes it too.
char g_temporaryPath[4096 + 64];

void RemoveTemporaryOnSignal(int signal) {
    if (g_temporaryPath[0] != '\0') unlink(g_temporaryPath);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void CatchInterruptions() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, RemoveTemporaryOnSignal);
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// New files get the permissions the umask allows, as any created file would;
// mkstemp alone gives 0600.
void ApplyUmask(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

bool WriteFileAtomically(const std::string& out, const ArchiveBytes& bytes) {
    std::string pattern = JoinPath(DirectoryOf(out), "." + LastComponent(out) + ".XXXXXX");
    if (pattern.size() >= sizeof g_temporaryPath) return Fail(out, "path too long");
    char buffer[sizeof g_temporaryPath];
    memcpy(buffer, pattern.c_str(), pattern.size() + 1);
    int fd = mkstemp(buffer);
    if (fd < 0) return FailErrno(out, "cannot create a temporary file next to it");
    memcpy(g_temporaryPath, buffer, sizeof buffer);
    ApplyUmask(fd);
    bool ok = WriteAll(fd, bytes.data, static_cast<size_t>(bytes.length)) && fsync(fd) == 0;
    int writeError = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(buffer, out.c_str()) == 0) {
        g_temporaryPath[0] = '\0';
        return true;
    }
    if (!ok) errno = writeError;
    FailErrno(out, ok ? "cannot rename the temporary file into place" : "cannot write");
    unlink(buffer);
    g_temporaryPath[0] = '\0';
    return false;
}

bool WriteToStandardOutput(const ArchiveBytes& bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes.data, static_cast<size_t>(bytes.length))) {
        return FailErrno("standard output", "cannot write");
    }
    return true;
}

OutputIdentity IdentifyOutput(const std::string& out) {
    OutputIdentity identity;
    struct stat info;
    if (out != "-" && stat(out.c_str(), &info) == 0) {
        identity.known = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
    }
    return identity;
}

bool CollectItems(const std::string& out, const std::vector<std::string>& paths,
                  std::vector<PackItem>* items) {
    Collector collector(IdentifyOutput(out));
    for (const std::string& path : paths) {
        if (!collector.AddPath(path)) return false;
    }
    items->swap(collector.items());
    SortByName(items);
    WarnDuplicateNames(*items);
    return true;
}

bool BuildArchive(const std::string& out, const std::vector<PackItem>& items, ArchiveBytes* bytes) {
    ZipArchive* archive = CZIPInitialize(0);  // growable: the total is not known in advance
    if (archive == nullptr) return Fail(out, "not enough memory to create the archive");
    bool ok = PackItems(archive, items) && RetrieveArchive(archive, out, bytes);
    CZIPFinalize(archive);
    return ok;
}

int Pack(const std::string& out, const std::vector<std::string>& paths) {
    std::vector<PackItem> items;
    ArchiveBytes bytes;
    if (!CollectItems(out, paths, &items) || !BuildArchive(out, items, &bytes)) return ExitFailure;
    bool written = out == "-" ? WriteToStandardOutput(bytes) : WriteFileAtomically(out, bytes);
    return written ? EXIT_SUCCESS : ExitFailure;
}

int Usage(const char* problem) {
    fprintf(stderr, "ravczip-pack: %s\nUsage: ravczip-pack [--] OUT.zip PATH...  (--help for more)\n",
            problem);
    return ExitUsage;
}

// Options come first; '--' ends them so that names starting with '-' can
// follow. A lone '-' is the standard-output archive, not an option.
int Run(int argc, char** argv) {
    std::vector<std::string> operands;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "--help" || argument == "-h")) {
            fputs(HelpText, stdout);
            return EXIT_SUCCESS;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return Usage(("unknown option " + argument).c_str());
        } else {
            operands.push_back(argument);
        }
    }
    if (operands.size() < 2) return Usage("needs an output archive and at least one PATH");
    if (operands[0] == "-" && isatty(STDOUT_FILENO)) {
        return Usage("refusing to write an archive to a terminal");
    }
    if (operands[0].empty()) return Usage("empty output name");
    CatchInterruptions();
    return Pack(operands[0], std::vector<std::string>(operands.begin() + 1, operands.end()));
}

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemoryForReuse();
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("ravczip-pack: error: not enough memory\n", stderr);
        return ExitFailure;
    }
}
