// Step 4a: the refusals about OUT, all made before any input is read, so a
// run that must not replace OUT changes nothing at all.
#pragma once

#include "pack_item.h"

#include <string>
#include <vector>

namespace pack {

// Whether OUT is a stream to be written where it stands, as '-' is: a name
// of a descriptor (/dev/stdout, /dev/fd/3) or what is, or leads to, a FIFO,
// a character device or a socket. Such an OUT is never replaced.
bool IsStreamOutput(const std::string& out);

// The file at OUT, when there is one: what the new archive replaces. For a
// symbolic link that is the link itself, not the file it leads to, which
// stays and is packed like any other.
FileIdentity IdentifyOutput(const std::string& out);

// True when OUT may be (re)placed: it does not exist, is empty, is a ZIP
// archive, or `force` is set and it is at least a regular file or a link;
// a regular file must also be one this run may write to. Nothing that
// exists in /dev or /proc is ever replaced.
bool CheckOutputMayBeReplaced(const std::string& out, bool force);

// False, with a message, when OUT is also one of the PATHs: by name, or as
// the same file reached through another path or a link.
bool CheckOutputNotAmongPaths(const std::string& out, const FileIdentity& identity,
                              const std::vector<std::string>& paths);

}  // namespace pack
