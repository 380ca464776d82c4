// Preloaded into ravczip-pack by pack_test.py: changes one file at the
// moment the tool first reads from it, which no outside process can time
// so exactly. RAVCZIP_CHANGE_FILE names the file, RAVCZIP_CHANGE_HOW says
// what happens to it:
//   truncate  cut to half its size, as when another program truncates it
//   grow      4096 bytes appended, as a log being written
//   rewrite   the same size, other bytes and another modification time
//   short     the file stays; this read and every later one report its end
//             after half of it, as a file system that gives less than the
//             size it reports
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

bool g_changed = false;
off_t g_shortEnd = 0;

bool IsTheFile(int fd) {
    const char* path = getenv("RAVCZIP_CHANGE_FILE");
    struct stat wanted, open;
    return path != nullptr && stat(path, &wanted) == 0 && fstat(fd, &open) == 0 && S_ISREG(open.st_mode) &&
           wanted.st_dev == open.st_dev && wanted.st_ino == open.st_ino;
}

void Rewrite(const char* path, off_t size) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) return;
    char zeros[4096] = {};
    for (off_t done = 0; done < size;) {
        size_t chunk = size - done < static_cast<off_t>(sizeof zeros) ? static_cast<size_t>(size - done) : sizeof zeros;
        if (pwrite(fd, zeros, chunk, done) <= 0) break;
        done += static_cast<off_t>(chunk);
    }
    // An hour back: a time that surely differs from what the tool saw.
    struct stat info;
    fstat(fd, &info);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec -= 3600;
    futimens(fd, times);
    close(fd);
}

void Change(int fd) {
    const char* path = getenv("RAVCZIP_CHANGE_FILE");
    const char* how = getenv("RAVCZIP_CHANGE_HOW");
    struct stat info;
    if (how == nullptr || fstat(fd, &info) != 0) return;
    if (strcmp(how, "truncate") == 0) {
        if (truncate(path, info.st_size / 2) != 0) abort();
    } else if (strcmp(how, "grow") == 0) {
        int appended = open(path, O_WRONLY | O_APPEND);
        char more[4096] = {};
        if (appended < 0 || write(appended, more, sizeof more) != static_cast<ssize_t>(sizeof more)) abort();
        close(appended);
    } else if (strcmp(how, "rewrite") == 0) {
        Rewrite(path, info.st_size);
    } else if (strcmp(how, "short") == 0) {
        g_shortEnd = info.st_size / 2;
    }
}

ssize_t Read(ReadFunction real, int fd, void* buffer, size_t count) {
    if (!g_changed && IsTheFile(fd)) {
        g_changed = true;
        Change(fd);
    }
    if (g_shortEnd > 0 && IsTheFile(fd)) {
        off_t position = lseek(fd, 0, SEEK_CUR);
        if (position >= g_shortEnd) return 0;
        if (static_cast<off_t>(count) > g_shortEnd - position) count = static_cast<size_t>(g_shortEnd - position);
    }
    return real(fd, buffer, count);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static ReadFunction real = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    return Read(real, fd, buffer, count);
}
