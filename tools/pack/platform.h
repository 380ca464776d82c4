// Everything the packer asks of the operating system, in one small interface
// with one implementation per system: platform_posix.cpp and
// platform_windows.cpp, of which the build compiles one. The rest of the
// packer sees paths as byte strings (UTF-8 on Windows, where the system's
// names are UTF-16) and files as kinds, sizes and identities.
//
// A call that fails leaves the system's reason behind (errno, or Windows'
// last error); SystemErrorText() puts it in words and must come next.
#pragma once

#include "pack_item.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// Path syntax. On Windows both '\' and '/' separate components and a path
// may start with a drive ('C:') or a share ('\\server\share').
bool IsPathSeparator(char c);
extern const char PreferredSeparator;
// The length of the part of `path` that names a root rather than a
// component: "/" on POSIX; "C:", "C:\", "\" or "\\server\share\" on Windows.
size_t RootLength(const std::string& path);

// Device stands for a character device; on Windows also the console and NUL.
enum class FileKind { Regular, Directory, Link, Fifo, Socket, Device, BlockDevice, Other };

struct FileStatus {
    FileKind kind = FileKind::Other;
    int64_t size = 0;
    int64_t modified = 0;  // the modification time, in the system's finest unit
    int64_t modifiedSeconds = 0;  // the same, in whole seconds since 1970-01-01 00:00:00 UTC
    // The type and permission bits as st_mode holds them (on Windows made up:
    // 040755 for a directory, 0100644 for a file, 0100444 for a read-only one).
    uint32_t mode = 0;
    FileIdentity identity;
};

enum class Lookup { Found, Missing, Failed };
enum class Links { Followed, NotFollowed };

// What lies at `path`. With Links::NotFollowed a final symbolic link is
// reported as FileKind::Link; on Windows every reparse point (symbolic
// link, junction, mount point) counts as one. Missing: nothing is there, or
// a followed link leads nowhere.
Lookup Examine(const std::string& path, Links links, FileStatus* status);

// The names in a directory, without '.' and '..', in no particular order.
bool ListDirectory(const std::string& path, std::vector<std::string>* names);

// Whether a symbolic link can be stored as one: true on POSIX; false on
// Windows, whose reparse points lead to Windows paths that mean nothing to
// the archive's readers.
extern const bool StoresLinks;

// The target of the symbolic link at `path`, byte for byte (POSIX only).
bool ReadLinkTarget(const std::string& path, std::string* target);

// The descriptor that `path` names, as /dev/stdout, /dev/stderr, /dev/fd/N
// and /proc/self/fd/N do (also when a link to /dev stands for the folder):
// writing there must reach that descriptor, never replace its name. Always
// false on Windows, which has no such names.
bool NamesDescriptor(const std::string& path, int* descriptor);

// Whether the folder of `path`, once resolved, lies in /dev or /proc, whose
// entries belong to the system (on Windows never). '/dev/../tmp' is /tmp.
bool LiesInSystemFolder(const std::string& path);

// Whether this run may write to the file at `path` itself: its permission
// bits, read-only attribute or file system, not its directory, which alone
// decides whether it may be renamed over.
bool MayWrite(const std::string& path);

// Whether this run may create and rename files in the folder `directory`
// (on Windows always assumed: the system tells only by trying).
bool MayCreateIn(const std::string& directory);

enum class Opened { Yes, NotRegular, Failed };

// A file this run reads or writes; closed when it goes.
class SystemFile {
public:
    SystemFile() = default;
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;
    ~SystemFile();

    // Opens a regular file for reading; NotRegular when `path` turns out to
    // be anything else (or, with Links::NotFollowed, a link), in case the
    // tree changed since it was examined. Never blocks on a FIFO.
    Opened OpenForReading(const std::string& path, Links links);
    // Opens an output that is a stream, to be written where it stands: the
    // descriptor that NamesDescriptor found (a copy of it, so that closing
    // this leaves the original open), or a FIFO, character device or socket
    // at `path`; a FIFO waits for its reader, as a shell's '>' does. NotRegular
    // when the descriptor is closed or not open for writing.
    Opened OpenStream(const std::string& path);
    // Creates a new file named `prefix` and a few characters that make the
    // name unique, never opening an existing file, readable and writable as
    // newly created files are; *path receives the name.
    bool CreateUnique(const std::string& prefix, std::string* path);
    // Gives the file the owner, group (where this run may) and permission
    // bits of the file at `path`, when there is one, so that an archive that
    // replaces another keeps who may read it (on Windows, where a new file
    // takes its directory's inherited access rules, this does nothing).
    bool TakePermissionsOf(const std::string& path);

    // Up to `capacity` bytes; 0 at the end of the file.
    bool Read(unsigned char* buffer, size_t capacity, size_t* got);
    bool WriteAll(const unsigned char* data, size_t length);
    bool Identify(FileIdentity* identity);
    // What the open file is now, as Examine tells it for a path.
    bool Status(FileStatus* status);
    // Whether the file lies on a file system whose sizes are no promise
    // (Linux's proc, sysfs and the like: 0 or 4096 whatever the file holds).
    bool SizeIsNominal();
    bool IsTerminal();
    // Flushes what was written to the disk and closes the file.
    bool SyncAndClose();
    void Close();

private:
    intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
};

// Renames `from` to `to` in one step, replacing what `to` named.
bool MoveIntoPlace(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);

// Interruptions remove the file named here before the program ends; an
// empty name clears it. On POSIX these are all the signals whose default
// action ends the process, but for the ones ignored when the run started
// (and SIGKILL, which no program sees); on Windows Ctrl+C, Ctrl+Break and
// closing the console. The first call starts watching for them. Called with
// interruptions held (below).
void RemoveOnInterruption(const std::string& path);

// Interruptions wait from Hold to Release (which do not nest), so that none
// falls between creating a file and naming it to RemoveOnInterruption, or
// between renaming it and forgetting it. Faults that the program's own code
// raises (SIGSEGV and the like) cannot wait, and are not held.
void HoldInterruptions();
void ReleaseInterruptions();

class InterruptionsHeld {
public:
    InterruptionsHeld() { HoldInterruptions(); }
    ~InterruptionsHeld() { ReleaseInterruptions(); }
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
};

// Whether text lines may end in "\r\n": on Windows, where no file name
// holds a '\r', -@ drops one that ends a line.
extern const bool LinesEndWithCarriageReturn;

// Standard streams, bytes unchanged (no text-mode translation on Windows).
bool ReadAllStandardInput(std::string* text);
bool WriteStandardOutput(const unsigned char* data, size_t length);

// The file standard output was redirected into, when it is a regular file;
// unknown otherwise (a pipe, a terminal, a device).
FileIdentity StandardOutputIdentity();

enum class Stream { Output, Error };
bool IsTerminal(Stream stream);

// A message line for standard error, shown on a Windows console in the
// console's own characters.
void PrintToStandardError(const std::string& text);

std::string SystemErrorText();

// The packer proper (main.cpp), called by the entry point that the platform
// file defines, with the arguments in the packer's encoding.
int Main(int argc, char** argv);

}  // namespace pack
