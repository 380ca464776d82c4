/*
 * A host built as Microsoft's compiler builds one (clang-cl here), linked by
 * a linker of Microsoft's kind (lld-link) through ravczip.lib, which the
 * installed CMake package gives it. It uses no C runtime, only kernel32, so
 * that no Windows SDK is needed to build it: it writes a one-entry archive to
 * msvc.zip in its working directory and exits with 0, or 1 on a failure.
 */
#include <ravczip.h>

typedef unsigned long DWORD;
__declspec(dllimport) void* __stdcall CreateFileA(const char*, DWORD, DWORD, void*, DWORD, DWORD, void*);
__declspec(dllimport) int __stdcall WriteFile(void*, const void*, DWORD, DWORD*, void*);
__declspec(dllimport) int __stdcall CloseHandle(void*);
__declspec(dllimport) void __stdcall ExitProcess(unsigned);

#define GENERIC_WRITE 0x40000000UL
#define CREATE_ALWAYS 2UL
#define FILE_ATTRIBUTE_NORMAL 0x80UL
#define INVALID_HANDLE ((void*)(intptr_t)-1)

/* Static, not on the stack: a large frame would call the runtime's probe. */
static char archive[4096];

static const char text[] = "linked through ravczip.lib\n";

static void WriteArchive(const char* name, int32_t size) {
    DWORD written = 0;
    void* file = CreateFileA(name, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE) ExitProcess(1);
    if (!WriteFile(file, archive, (DWORD)size, &written, 0) || written != (DWORD)size) ExitProcess(1);
    CloseHandle(file);
}

void HostMain(void) {
    int32_t size = 0;
    ZipArchive* zip = CZIPInitialize(0);
    if (zip == 0) ExitProcess(1);
    if (CZIPDoAction(zip, "msvc.txt", text, (int32_t)(sizeof text - 1)) != CZIP_OK) ExitProcess(1);
    if (CZIPGetSizeBuffer(zip, &size) != CZIP_OK || size <= 0 || size > (int32_t)sizeof archive) ExitProcess(1);
    if (CZIPGetBuffer(zip, archive, size) != CZIP_OK) ExitProcess(1);
    if (CZIPFinalize(zip) != CZIP_OK) ExitProcess(1);
    WriteArchive("msvc.zip", size);
    ExitProcess(0);
}
