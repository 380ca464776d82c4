/*
 * A Windows host of ravczip.dll as a program in another language would be:
 * it loads the DLL by name at run time, finds the seven exports by their
 * undecorated names and calls them through __cdecl function pointers. It
 * writes the archive it built to the file named by its argument, for an
 * outside reader to check.
 */
#include <windows.h>

#include <ravczip.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef void* (__cdecl* InitializeFn)(int32_t);
typedef int32_t (__cdecl* FinalizeFn)(void*);
typedef int32_t (__cdecl* DoActionFn)(void*, const char*, const void*, int32_t);
typedef int32_t (__cdecl* GetSizeBufferFn)(void*, int32_t*);
typedef int32_t (__cdecl* GetBufferFn)(void*, void*, int32_t);
typedef int32_t (__cdecl* GetLastErrorFn)(void*);
typedef int32_t (__cdecl* DoActionExFn)(void*, const char*, const void*, int32_t, const CZIPEntryOptions*);

static struct {
    InitializeFn initialize;
    FinalizeFn finalize;
    DoActionFn doAction;
    GetSizeBufferFn getSizeBuffer;
    GetBufferFn getBuffer;
    GetLastErrorFn getLastError;
    DoActionExFn doActionEx;
} zip;

static int failures;

static void Expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static FARPROC Export(HMODULE dll, const char* name) {
    FARPROC address = GetProcAddress(dll, name);
    if (address == NULL) {
        fprintf(stderr, "FAILED: ravczip.dll does not export %s\n", name);
        ++failures;
    }
    return address;
}

/* Pointers between FARPROC and function types go through memcpy: a direct
   cast between unrelated function pointer types draws -Wcast-function-type. */
#define LOAD(field, name)                                         \
    do {                                                          \
        FARPROC address = Export(dll, name);                      \
        memcpy(&zip.field, &address, sizeof address);             \
    } while (0)

static int LoadExports(void) {
    HMODULE dll = LoadLibraryA("ravczip.dll");
    if (dll == NULL) {
        fprintf(stderr, "FAILED: LoadLibrary(ravczip.dll), error %lu\n", (unsigned long)GetLastError());
        return 0;
    }
    LOAD(initialize, "CZIPInitialize");
    LOAD(finalize, "CZIPFinalize");
    LOAD(doAction, "CZIPDoAction");
    LOAD(getSizeBuffer, "CZIPGetSizeBuffer");
    LOAD(getBuffer, "CZIPGetBuffer");
    LOAD(getLastError, "CZIPGetLastError");
    LOAD(doActionEx, "CZIPDoActionEx");
    return failures == 0;
}

#if defined(__i386__)
/*
 * On 32-bit Windows a function that removed its own arguments (stdcall)
 * would still seem to work when called as cdecl, while it shifts the
 * caller's stack. This pushes four argument words, calls, and measures how
 * far the stack pointer moved: under cdecl the callee leaves all 16 bytes to
 * the caller, so the drift is 0. Extra argument words are ignored by cdecl.
 */
static uint32_t CallMeasured(const void* function, const uint32_t args[4], int32_t* drift) {
    uint32_t result;
    int32_t moved;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl 12(%[args])\n\t"
        "pushl 8(%[args])\n\t"
        "pushl 4(%[args])\n\t"
        "pushl (%[args])\n\t"
        "call *%[function]\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=c"(moved)
        : [function] "b"(function), [args] "D"(args)
        : "edx", "esi", "memory", "cc");
    *drift = moved + 16;
    return result;
}

static uint32_t Word(const void* pointer) { return (uint32_t)(uintptr_t)pointer; }

static void ExpectCdecl(const char* name, const void* function, uint32_t a, uint32_t b, uint32_t c,
                        uint32_t d, uint32_t* result) {
    const uint32_t args[4] = {a, b, c, d};
    int32_t drift = 0;
    *result = CallMeasured(function, args, &drift);
    if (drift != 0) {
        fprintf(stderr, "FAILED: %s moved the caller's stack by %ld bytes (not cdecl)\n", name, (long)drift);
        ++failures;
    }
}

static void CheckCallerCleansStack(void) {
    static const char name[] = "stack.txt";
    static char buffer[512];
    int32_t size = 0;
    uint32_t handle, ignored;
    const void* f[6];
    memcpy(&f[0], &zip.initialize, sizeof(void*));
    memcpy(&f[1], &zip.doAction, sizeof(void*));
    memcpy(&f[2], &zip.getSizeBuffer, sizeof(void*));
    memcpy(&f[3], &zip.getBuffer, sizeof(void*));
    memcpy(&f[4], &zip.getLastError, sizeof(void*));
    memcpy(&f[5], &zip.finalize, sizeof(void*));
    ExpectCdecl("CZIPInitialize", f[0], 0, 0, 0, 0, &handle);
    Expect(handle != 0, "CZIPInitialize through the measured call");
    if (handle == 0) return;
    ExpectCdecl("CZIPDoAction", f[1], handle, Word(name), Word(name), 4, &ignored);
    Expect(ignored == 0, "CZIPDoAction through the measured call");
    ExpectCdecl("CZIPGetSizeBuffer", f[2], handle, Word(&size), 0, 0, &ignored);
    Expect(size > 22 && size <= (int32_t)sizeof buffer, "CZIPGetSizeBuffer through the measured call");
    ExpectCdecl("CZIPGetBuffer", f[3], handle, Word(buffer), sizeof buffer, 0, &ignored);
    Expect(ignored == 0, "CZIPGetBuffer through the measured call");
    ExpectCdecl("CZIPGetLastError", f[4], handle, 0, 0, 0, &ignored);
    ExpectCdecl("CZIPFinalize", f[5], handle, 0, 0, 0, &ignored);
}
#endif

/* The MS-DOS date and time of a local clock reading, as one ordered number. */
static uint32_t DosStamp(const SYSTEMTIME* t) {
    uint32_t time = ((uint32_t)t->wHour << 11) | ((uint32_t)t->wMinute << 5) | (t->wSecond >> 1);
    uint32_t date = ((uint32_t)(t->wYear - 1980) << 9) | ((uint32_t)t->wMonth << 5) | t->wDay;
    return (date << 16) | time;
}

static uint16_t Read16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static const char greeting[] = "Hello from a Windows host\n";

/* The options struct as a C host writes it; the stage's reader checks the
   fields that each entry's options set (scripts/lib/wine.sh). */
static void AddWithOptions(void* handle) {
    CZIPEntryOptions stored = {sizeof stored, CZIP_ENTRY_STORED, 0, 0, 0};
    CZIPEntryOptions script = {sizeof script, CZIP_ENTRY_MODIFIED | CZIP_ENTRY_UTF8, 1, 0100755, 1700000001};
    CZIPEntryOptions bad = {sizeof bad, CZIP_ENTRY_STORED, 9, 0, 0};
    Expect(zip.doActionEx(handle, "stored.txt", greeting, (int32_t)strlen(greeting), &stored) == 0,
           "add stored.txt, stored");
    Expect(zip.doActionEx(handle, "caf\xC3\xA9.sh", greeting, (int32_t)strlen(greeting), &script) == 0,
           "add a UTF-8 name with a mode and a time");
    Expect(zip.doActionEx(handle, "bad", greeting, 1, &bad) == 3, "a level with CZIP_ENTRY_STORED gives 3");
    Expect(zip.doActionEx(handle, "default", NULL, 0, NULL) == 0, "NULL options");
}

static int BuildArchive(const char* path) {
    static unsigned char block[300000];
    static unsigned char archive[400000];
    SYSTEMTIME before, after;
    int32_t size = -1;
    size_t i;
    void* handle;
    FILE* file;
    uint32_t stamp;

    for (i = 0; i < sizeof block; ++i) block[i] = (unsigned char)("ravczip"[i % 7] + i / 1000);

    GetLocalTime(&before);
    handle = zip.initialize(0);
    GetLocalTime(&after);
    Expect(handle != NULL, "CZIPInitialize(0) gives a handle");
    if (handle == NULL) return 0;
    Expect(zip.getLastError(handle) == 0, "a new handle has last error 0");

    Expect(zip.doAction(handle, "hello.txt", greeting, (int32_t)strlen(greeting)) == 0, "add hello.txt");
    Expect(zip.doAction(handle, "dir/empty", NULL, 0) == 0, "add an empty entry with NULL data");
    Expect(zip.doAction(handle, "dir/block.bin", block, (int32_t)sizeof block) == 0, "add a 300000-byte entry");
    Expect(zip.doAction(handle, "negative", block, -1) == 3, "a negative size gives 3");
    AddWithOptions(handle);

    Expect(zip.getSizeBuffer(handle, &size) == 0, "CZIPGetSizeBuffer returns 0");
    Expect(size > 22 && size <= (int32_t)sizeof archive, "the archive length is plausible");
    if (size <= 22 || size > (int32_t)sizeof archive) return 0;
    Expect(zip.getBuffer(handle, NULL, size) == 9, "a NULL buffer gives 9");
    Expect(zip.getBuffer(handle, archive, size - 1) == 2, "one byte too few gives 2");
    Expect(zip.getBuffer(handle, archive, size) == 0, "the reported length suffices");

    /* Every entry is stamped with the local time of CZIPInitialize. */
    stamp = ((uint32_t)Read16(archive + 12) << 16) | Read16(archive + 10);
    Expect(DosStamp(&before) <= stamp && stamp <= DosStamp(&after), "the stamp is GetLocalTime's");

    Expect(zip.finalize(handle) == 0, "CZIPFinalize returns 0");

    file = fopen(path, "wb");
    if (file == NULL || fwrite(archive, 1, (size_t)size, file) != (size_t)size || fclose(file) != 0) {
        fprintf(stderr, "FAILED: writing %s\n", path);
        return 0;
    }
    return 1;
}

static void CheckRefusals(void) {
    static unsigned char noise[4096];
    uint32_t state = 12345u;
    size_t i;
    void* fixed = zip.initialize(100);
    for (i = 0; i < sizeof noise; ++i) {
        state = state * 1103515245u + 12345u;
        noise[i] = (unsigned char)(state >> 24);
    }
    Expect(fixed != NULL, "CZIPInitialize(100) gives a handle");
    if (fixed == NULL) return;
    Expect(zip.doAction(fixed, "noise", noise, (int32_t)sizeof noise) == 8, "a full fixed buffer gives 8");
    Expect(zip.getLastError(fixed) == 7, "... and last error 7");
    Expect(zip.finalize(fixed) == 0, "CZIPFinalize of the fixed handle");
    Expect(zip.finalize(NULL) == 0, "CZIPFinalize(NULL) returns 0");
    Expect(zip.getLastError(NULL) == 9, "CZIPGetLastError(NULL) returns 9");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s ARCHIVE.zip\n", argv[0]);
        return 2;
    }
    if (!LoadExports()) return 1;
#if defined(__i386__)
    CheckCallerCleansStack();
#endif
    CheckRefusals();
    if (!BuildArchive(argv[1])) ++failures;
    if (failures != 0) return 1;
    printf("%d-bit host: ravczip.dll passed, archive in %s\n", (int)(sizeof(void*) * 8), argv[1]);
    return 0;
}
