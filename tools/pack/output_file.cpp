#include "output_file.h"

#include "messages.h"
#include "path_names.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pack {

namespace {

// The temporary file's name, kept where a signal handler can reach it.
char g_temporaryPath[4096 + 64];

const int InterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void RemoveTemporaryOnSignal(int signal) {
    if (g_temporaryPath[0] != '\0') unlink(g_temporaryPath);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Held while the temporary file is created and its name recorded, so that no
// interruption falls between the two and leaves the file behind.
class InterruptionsHeld {
public:
    InterruptionsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : InterruptingSignals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~InterruptionsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

void CatchInterruptions() {
    for (int signal : InterruptingSignals) ::signal(signal, RemoveTemporaryOnSignal);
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

// New files get the permissions the umask allows, as any created file would;
// mkstemp alone gives 0600.
void ApplyUmask(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

}  // namespace

TemporaryFile::~TemporaryFile() { Discard(); }

bool TemporaryFile::CreateNextTo(const std::string& out) {
    std::string pattern = JoinPath(DirectoryOf(out), "." + LastComponent(out) + ".XXXXXX");
    if (pattern.size() >= sizeof g_temporaryPath) return Fail(out, "path too long");
    CatchInterruptions();
    InterruptionsHeld held;
    memcpy(g_temporaryPath, pattern.c_str(), pattern.size() + 1);
    fd_ = mkstemp(g_temporaryPath);
    if (fd_ < 0) {
        int createError = errno;
        g_temporaryPath[0] = '\0';
        errno = createError;
        return FailErrno(out, "cannot create a temporary file next to it");
    }
    path_ = g_temporaryPath;
    ApplyUmask(fd_);
    struct stat info;
    if (fstat(fd_, &info) == 0) identity_ = FileIdentity::Of(info);
    return true;
}

bool TemporaryFile::CommitAs(const std::string& out, const ArchiveBytes& bytes) {
    bool ok = WriteAll(fd_, bytes.data(), bytes.size()) && fsync(fd_) == 0;
    int writeError = errno;
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) {
        errno = writeError;
        return FailErrno(out, "cannot write");
    }
    if (rename(path_.c_str(), out.c_str()) != 0) {
        return FailErrno(out, "cannot rename the temporary file into place");
    }
    InterruptionsHeld held;
    g_temporaryPath[0] = '\0';
    path_.clear();
    return true;
}

void TemporaryFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (path_.empty()) return;
    InterruptionsHeld held;
    unlink(path_.c_str());
    g_temporaryPath[0] = '\0';
    path_.clear();
}

bool WriteToStandardOutput(const ArchiveBytes& bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
        return FailErrno("standard output", "cannot write");
    }
    return true;
}

}  // namespace pack
