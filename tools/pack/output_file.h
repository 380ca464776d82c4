// Step 4b: writing the output. A file archive goes to a temporary file next
// to OUT, created before any input is read so that a missing or unwritable
// location fails at once, and renamed into place only when complete.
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

bool WriteToStandardOutput(const ArchiveBytes& bytes);

}  // namespace pack
