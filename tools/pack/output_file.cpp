#include "output_file.h"

#include "messages.h"
#include "path_names.h"
#include "platform.h"

namespace pack {

namespace {

// Enough of OUT's name to show whose a leftover was, and short enough that
// the temporary name fits the 255 bytes (or, on Windows, UTF-16 units) of a
// file name even when OUT's name uses them all. The cut falls between UTF-8
// characters, never inside one, which Windows could not convert.
std::string NameStem(const std::string& name) {
    constexpr size_t Longest = 200;
    if (name.size() <= Longest) return name;
    size_t end = Longest;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

}  // namespace

TemporaryFile::~TemporaryFile() { Discard(); }

// The name starts with '.' and OUT's own name, so that a leftover (there is
// none unless the program is killed outright) shows whose it was.
bool TemporaryFile::CreateNextTo(const std::string& out) {
    std::string prefix = JoinPath(DirectoryOf(out), "." + NameStem(LastComponent(out)) + ".");
    InterruptionsHeld held;
    if (!file_.CreateUnique(prefix, &path_)) {
        return Fail(out, "cannot create a temporary file next to it: " + SystemErrorText() +
                             " (the archive is written there first; '-' as OUT.zip writes it to "
                             "standard output instead)");
    }
    RemoveOnInterruption(path_);
    if (!file_.TakePermissionsOf(out)) {
        return FailSystemError(out, "cannot give the temporary file next to it the same permissions");
    }
    if (!file_.Identify(&identity_)) identity_ = FileIdentity();
    return true;
}

bool TemporaryFile::CommitAs(const std::string& out, const ArchiveBytes& bytes) {
    bool written = file_.WriteAll(bytes.data(), bytes.size());
    if (!written) {
        FailSystemError(out, "cannot write");
        file_.Close();
        return false;
    }
    if (!file_.SyncAndClose()) return FailSystemError(out, "cannot write");
    InterruptionsHeld held;
    if (!MoveIntoPlace(path_, out)) {
        return FailSystemError(out, "cannot rename the temporary file into place");
    }
    RemoveOnInterruption("");
    path_.clear();
    return true;
}

void TemporaryFile::Discard() {
    file_.Close();
    if (path_.empty()) return;
    InterruptionsHeld held;
    RemoveFile(path_);
    RemoveOnInterruption("");
    path_.clear();
}

bool StreamOutput::Open(const std::string& out) {
    switch (file_.OpenStream(out)) {
        case Opened::Yes: break;
        case Opened::NotRegular: return Fail(out, "no longer a stream, and not replaced");
        case Opened::Failed: return FailSystemError(out, "cannot open for writing");
    }
    if (file_.IsTerminal()) return Fail(out, "is a terminal; an archive is never written to one");
    FileStatus status;
    if (file_.Status(&status) && status.kind == FileKind::Regular) identity_ = status.identity;
    return true;
}

bool StreamOutput::Write(const std::string& out, const ArchiveBytes& bytes) {
    if (!file_.WriteAll(bytes.data(), bytes.size())) return FailSystemError(out, "cannot write");
    file_.Close();
    return true;
}

bool WriteToStandardOutput(const ArchiveBytes& bytes) {
    if (!WriteStandardOutput(bytes.data(), bytes.size())) {
        return FailSystemError("standard output", "cannot write");
    }
    return true;
}

}  // namespace pack
