// Step 4b: writing the output. A file archive goes to a temporary file next
// to OUT, created before any input is read so that a missing or unwritable
// location fails at once, and renamed into place only when complete. A
// stream (standard output, a FIFO, a device, a descriptor's name) is
// written where it stands.
#pragma once

#include "pack_item.h"
#include "packing.h"
#include "platform.h"

#include <string>

namespace pack {

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Removes the file unless it was renamed into place: a failed run leaves
    // nothing behind. Interrupting signals remove it too.
    ~TemporaryFile();

    bool CreateNextTo(const std::string& out);
    FileIdentity identity() const { return identity_; }
    bool CommitAs(const std::string& out, const ArchiveBytes& bytes);

private:
    void Discard();

    SystemFile file_;
    std::string path_;  // empty once renamed into place or removed
    FileIdentity identity_;
};

// An OUT that IsStreamOutput: opened before any input is read (a FIFO waits
// for its reader there), written once the archive is complete.
class StreamOutput {
public:
    // False, with a message, when it cannot be opened for writing or is a
    // terminal, which an archive would only garble.
    bool Open(const std::string& out);
    // The file behind it when that is a regular file (/dev/stdout redirected
    // into one), so that the walk does not pack it.
    FileIdentity identity() const { return identity_; }
    bool Write(const std::string& out, const ArchiveBytes& bytes);

private:
    SystemFile file_;
    FileIdentity identity_;
};

bool WriteToStandardOutput(const ArchiveBytes& bytes);

}  // namespace pack
