// The platform interface on Windows. The system names files in UTF-16; the
// packer works in UTF-8 (the arguments arrive wide and are converted once),
// so every name reaches the archive the same whatever the ANSI code page,
// and converts back at each call. Paths of MAX_PATH or more go through the
// '\\?\' form, which lifts that limit.
#include "platform.h"

#include "messages.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace pack {

namespace {

constexpr DWORD ShareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD LargestTransfer = DWORD{1} << 30;
constexpr size_t ShortPathLimit = MAX_PATH - 12;  // what CreateDirectoryW allows without '\\?\'

HANDLE Native(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Keeps the reason of a failed call across the clean-up that follows it.
class LastErrorKept {
public:
    LastErrorKept() : error_(GetLastError()) {}
    ~LastErrorKept() { SetLastError(error_); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
    DWORD error_;
};

bool Widen(const std::string& text, std::wstring* wide) {
    wide->clear();
    if (text.empty()) return true;
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                     static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide->resize(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        &(*wide)[0], length);
    return true;
}

bool Narrow(const wchar_t* wide, size_t wideLength, std::string* text) {
    text->clear();
    if (wideLength == 0) return true;
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, static_cast<int>(wideLength),
                                     nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    text->resize(static_cast<size_t>(length));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, static_cast<int>(wideLength), &(*text)[0],
                        length, nullptr, nullptr);
    return true;
}

bool Narrow(const std::wstring& wide, std::string* text) { return Narrow(wide.data(), wide.size(), text); }

bool FullPath(const std::wstring& path, std::wstring* full) {
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    full->resize(needed);
    DWORD length = GetFullPathNameW(path.c_str(), needed, &(*full)[0], nullptr);
    if (length == 0 || length >= needed) return false;
    full->resize(length);
    return true;
}

// The form of `path` that the file functions take: UTF-16, and for a long
// path the absolute '\\?\' form (which also needs '\' separators, as
// GetFullPathNameW writes them).
bool FileApiPath(const std::string& path, std::wstring* wide) {
    if (!Widen(path, wide)) return false;
    if (wide->size() < ShortPathLimit || wide->compare(0, 4, L"\\\\?\\") == 0) return true;
    std::wstring full;
    if (!FullPath(*wide, &full)) return false;
    bool share = full.compare(0, 2, L"\\\\") == 0;
    *wide = share ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
    return true;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

FileKind KindOf(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
    return FileKind::Regular;
}

// FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
constexpr int64_t FileTimeStepsPerSecond = 10000000;
constexpr int64_t SecondsFrom1601To1970 = 11644473600;

int64_t UnixSeconds(const FILETIME& time) {
    int64_t steps = static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
    return steps / FileTimeStepsPerSecond - SecondsFrom1601To1970;
}

// Windows has no permission bits to give; these are what a Unix reader
// would give a new file, less the write bits for one marked read-only.
uint32_t MadeUpMode(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 040755;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? 0100444 : 0100644;
}

bool StatusOfHandle(HANDLE handle, FileStatus* status) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK: break;
        case FILE_TYPE_CHAR: status->kind = FileKind::Device; return true;
        case FILE_TYPE_PIPE: status->kind = FileKind::Fifo; return true;
        default: status->kind = FileKind::Other; return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    status->kind = KindOf(info.dwFileAttributes);
    status->size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    status->modified = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                            info.ftLastWriteTime.dwLowDateTime);
    status->modifiedSeconds = UnixSeconds(info.ftLastWriteTime);
    status->mode = MadeUpMode(info.dwFileAttributes);
    status->identity = FileIdentity{true, info.dwVolumeSerialNumber,
                                    (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return true;
}

DWORD LinkFlag(Links links) { return links == Links::NotFollowed ? FILE_FLAG_OPEN_REPARSE_POINT : 0; }

// Six characters for a temporary name, different on each call and in each
// process, from a mix of the counter, the clock and the process id.
std::string UniqueSuffix() {
    static uint64_t counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t mixed = (++counter * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(now.QuadPart) ^
                     (uint64_t{GetCurrentProcessId()} << 32);
    mixed ^= mixed >> 31;
    mixed *= 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 29;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += alphabet[mixed % (sizeof alphabet - 1)];
        mixed /= sizeof alphabet - 1;
    }
    return suffix;
}

bool WriteToHandle(HANDLE handle, const unsigned char* data, size_t length) {
    while (length > 0) {
        DWORD chunk = length < LargestTransfer ? static_cast<DWORD>(length) : LargestTransfer;
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

// A pipe whose writer has gone is at its end, as on POSIX.
bool ReadFromHandle(HANDLE handle, unsigned char* buffer, size_t capacity, size_t* got) {
    DWORD chunk = capacity < LargestTransfer ? static_cast<DWORD>(capacity) : LargestTransfer;
    DWORD read = 0;
    if (!ReadFile(handle, buffer, chunk, &read, nullptr)) {
        if (GetLastError() != ERROR_BROKEN_PIPE) return false;
        read = 0;
    }
    *got = read;
    return true;
}

// The temporary file's name, and the lock that the console's interruption
// handler, which runs on a thread of its own, shares with the main thread.
SRWLOCK g_interruptionLock = SRWLOCK_INIT;
wchar_t g_removeOnInterruption[32768];

// Keeps the lock: once the file is gone nothing may rename or record one
// before the default handler, which runs next, ends the process.
BOOL WINAPI RemoveFileOnInterruption(DWORD) {
    AcquireSRWLockExclusive(&g_interruptionLock);
    if (g_removeOnInterruption[0] != L'\0') DeleteFileW(g_removeOnInterruption);
    return FALSE;
}

void CatchInterruptions() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    SetConsoleCtrlHandler(RemoveFileOnInterruption, TRUE);
}

bool IsConsole(HANDLE handle) {
    DWORD mode;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

const char PreferredSeparator = '\\';

namespace {

// The end of the next component from `start` and its separator, or the
// end of the path.
size_t AfterComponent(const std::string& path, size_t start) {
    size_t separator = path.find_first_of("\\/", start);
    return separator == std::string::npos ? path.size() : separator + 1;
}

bool IsLongShare(const std::string& path) {
    if (path.size() < 8 || !IsPathSeparator(path[3]) || !IsPathSeparator(path[7])) return false;
    bool prefix = path[2] == '?' || path[2] == '.';
    std::string unc = path.substr(4, 3);
    for (char& c : unc) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return prefix && unc == "UNC";
}

}  // namespace

// '\\server\share\', and in the long forms '\\?\C:\' (a server '?'
// and a share 'C:' by the same rule) and '\\?\UNC\server\share\'.
size_t RootLength(const std::string& path) {
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        size_t start = IsLongShare(path) ? 8 : 2;
        return AfterComponent(path, AfterComponent(path, start));
    }
    bool drive = path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (drive) return path.size() > 2 && IsPathSeparator(path[2]) ? 3 : 2;
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

// Opened to read the attributes only, which no sharing mode forbids: no
// other program's open files stand in the way, nor our own temporary file.
Lookup Examine(const std::string& path, Links links, FileStatus* status) {
    std::wstring wide;
    if (!FileApiPath(path, &wide)) return Lookup::Failed;
    HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, ShareEverything, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | LinkFlag(links), nullptr);
    if (handle == INVALID_HANDLE_VALUE) return IsMissing(GetLastError()) ? Lookup::Missing : Lookup::Failed;
    bool known = StatusOfHandle(handle, status);
    LastErrorKept kept;
    CloseHandle(handle);
    return known ? Lookup::Found : Lookup::Failed;
}

bool NamesDescriptor(const std::string&, int*) { return false; }

bool LiesInSystemFolder(const std::string&) { return false; }

bool MayCreateIn(const std::string&) { return true; }

const bool StoresLinks = false;

bool ReadLinkTarget(const std::string&, std::string*) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

// The read-only attribute is what Windows users set to protect a file; a
// rename over such a file would fail anyway, only later.
bool MayWrite(const std::string& path) {
    std::wstring wide;
    if (!FileApiPath(path, &wide)) return false;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
    std::wstring pattern;
    if (!FileApiPath(path, &pattern)) return false;
    wchar_t last = pattern.empty() ? L'\\' : pattern.back();
    if (last != L'\\' && last != L'/' && last != L':') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::string narrow;
        ok = Narrow(name, &narrow);
        if (ok) names->push_back(narrow);
    } while (ok && FindNextFileW(search, &entry));
    ok = ok && GetLastError() == ERROR_NO_MORE_FILES;
    LastErrorKept kept;
    FindClose(search);
    return ok;
}

SystemFile::~SystemFile() { Close(); }

Opened SystemFile::OpenForReading(const std::string& path, Links links) {
    std::wstring wide;
    if (!FileApiPath(path, &wide)) return Opened::Failed;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, ShareEverything, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | LinkFlag(links), nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Opened::Failed;
    handle_ = reinterpret_cast<intptr_t>(handle);
    FileStatus status;
    if (!StatusOfHandle(handle, &status) || status.kind != FileKind::Regular) {
        Close();
        return Opened::NotRegular;
    }
    return Opened::Yes;
}

// A device (NUL, a console) or a named pipe, written where it stands.
Opened SystemFile::OpenStream(const std::string& path) {
    std::wstring wide;
    if (!FileApiPath(path, &wide)) return Opened::Failed;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Opened::Failed;
    handle_ = reinterpret_cast<intptr_t>(handle);
    DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        Close();
        return Opened::NotRegular;
    }
    return Opened::Yes;
}

// Shared for deletion, so that an interruption can remove the file while it
// is still open.
bool SystemFile::CreateUnique(const std::string& prefix, std::string* path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix + UniqueSuffix();
        std::wstring wide;
        if (!FileApiPath(candidate, &wide)) return false;
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<intptr_t>(handle);
            *path = candidate;
            return true;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool SystemFile::TakePermissionsOf(const std::string&) { return true; }

bool SystemFile::Read(unsigned char* buffer, size_t capacity, size_t* got) {
    return ReadFromHandle(Native(handle_), buffer, capacity, got);
}

bool SystemFile::WriteAll(const unsigned char* data, size_t length) {
    return WriteToHandle(Native(handle_), data, length);
}

bool SystemFile::Identify(FileIdentity* identity) {
    FileStatus status;
    if (!Status(&status)) return false;
    *identity = status.identity;
    return true;
}

bool SystemFile::Status(FileStatus* status) { return StatusOfHandle(Native(handle_), status); }

bool SystemFile::IsTerminal() { return IsConsole(Native(handle_)); }

bool SystemFile::SizeIsNominal() { return false; }

bool SystemFile::SyncAndClose() {
    bool flushed = FlushFileBuffers(Native(handle_)) != 0;
    DWORD flushError = GetLastError();
    bool closed = CloseHandle(Native(handle_)) != 0;
    handle_ = -1;
    if (!flushed) SetLastError(flushError);
    return flushed && closed;
}

void SystemFile::Close() {
    if (handle_ != -1) CloseHandle(Native(handle_));
    handle_ = -1;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
    std::wstring wideFrom, wideTo;
    return FileApiPath(from, &wideFrom) && FileApiPath(to, &wideTo) &&
           MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool RemoveFile(const std::string& path) {
    std::wstring wide;
    return FileApiPath(path, &wide) && DeleteFileW(wide.c_str());
}

void RemoveOnInterruption(const std::string& path) {
    CatchInterruptions();
    std::wstring wide;
    bool fits = FileApiPath(path, &wide) && wide.size() < sizeof g_removeOnInterruption / sizeof(wchar_t);
    if (!fits) wide.clear();
    wide.copy(g_removeOnInterruption, wide.size());
    g_removeOnInterruption[wide.size()] = L'\0';
}

void HoldInterruptions() { AcquireSRWLockExclusive(&g_interruptionLock); }

void ReleaseInterruptions() { ReleaseSRWLockExclusive(&g_interruptionLock); }

const bool LinesEndWithCarriageReturn = true;

bool ReadAllStandardInput(std::string* text) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return true;  // none: nothing to read
    unsigned char chunk[65536];
    for (;;) {
        size_t got = 0;
        if (!ReadFromHandle(input, chunk, sizeof chunk, &got)) return false;
        if (got == 0) return true;
        text->append(reinterpret_cast<const char*>(chunk), got);
    }
}

bool WriteStandardOutput(const unsigned char* data, size_t length) {
    return WriteToHandle(GetStdHandle(STD_OUTPUT_HANDLE), data, length);
}

FileIdentity StandardOutputIdentity() {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    FileStatus status;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !StatusOfHandle(handle, &status) ||
        status.kind != FileKind::Regular) {
        return FileIdentity();
    }
    return status.identity;
}

bool IsTerminal(Stream stream) {
    return IsConsole(GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE));
}

void PrintToStandardError(const std::string& text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring wide;
    DWORD written;
    if (IsConsole(error) && Widen(text, &wide) &&
        WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
        return;
    }
    fputs(text.c_str(), stderr);
}

// The system's own words, without the closing period and line end, so that
// they read like strerror's in the middle of a message.
std::string SystemErrorText() {
    DWORD code = GetLastError();
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' ' || buffer[length - 1] == L'.')) {
        --length;
    }
    std::string text;
    if (length == 0 || !Narrow(buffer, length, &text)) return "system error " + std::to_string(code);
    return text;
}

}  // namespace pack

// The arguments as the system holds them, in UTF-16, so that no name is
// lost to the ANSI code page; the packer gets them in UTF-8.
extern "C" int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::wstring wide = argv[i];
        if (!pack::Narrow(wide, &arguments[static_cast<size_t>(i)])) {
            fprintf(stderr, "ravczip-pack: argument %d is not valid Unicode\n", i);
            return pack::ExitUsage;
        }
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);
    return pack::Main(argc, pointers.data());
}
