/* A stand-in for the library that the binding tests load through
 * RAVCZIP_LIBRARY. It forwards the seven exports to the real library (the path
 * in RAVCZIP_COUNTING_TARGET) and keeps the set of live handles, so a test
 * can tell that every handle was released, and released once: finalizing a
 * handle that is not live, or any other call on one (a handle used after
 * its release), aborts the process with a message instead of reaching
 * freed memory. It also counts the calls of CZIPDoAction and CZIPDoActionEx, so a test can
 * tell what a binding refused before calling the library. */
#include <ravczip.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#define COUNTING_EXPORT __attribute__((visibility("default")))

typedef ZipArchive* (*InitializeFunction)(int32_t);
typedef int32_t (*HandleFunction)(ZipArchive*);
typedef int32_t (*AddFunction)(ZipArchive*, const char*, const void*, int32_t);
typedef int32_t (*AddWithFunction)(ZipArchive*, const char*, const void*, int32_t, const CZIPEntryOptions*);
typedef int32_t (*SizeFunction)(ZipArchive*, int32_t*);
typedef int32_t (*BufferFunction)(ZipArchive*, void*, int32_t);

static struct {
    InitializeFunction initialize;
    HandleFunction finalize;
    AddFunction add;
    AddWithFunction addWith;
    SizeFunction size;
    BufferFunction buffer;
    HandleFunction lastError;
} real;

typedef struct LiveHandle {
    ZipArchive* handle;
    struct LiveHandle* next;
} LiveHandle;

static pthread_once_t loadOnce = PTHREAD_ONCE_INIT;
static pthread_mutex_t liveLock = PTHREAD_MUTEX_INITIALIZER;
static LiveHandle* live;
static int32_t liveCount;
static int32_t additionCount;

static void Die(const char* what, const char* detail) {
    fprintf(stderr, "counting library: %s%s\n", what, detail != NULL ? detail : "");
    abort();
}

static void* Resolve(void* library, const char* name) {
    void* function = dlsym(library, name);
    if (function == NULL) Die("the real library lacks ", name);
    return function;
}

static void LoadRealLibrary(void) {
    const char* path = getenv("RAVCZIP_COUNTING_TARGET");
    if (path == NULL) Die("RAVCZIP_COUNTING_TARGET is not set", NULL);
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) Die("cannot load the real library: ", dlerror());
    /* dlsym returns object pointers; the casts through void** are how POSIX
     * hands out function pointers without a pedantic warning. */
    *(void**)&real.initialize = Resolve(library, "CZIPInitialize");
    *(void**)&real.finalize = Resolve(library, "CZIPFinalize");
    *(void**)&real.add = Resolve(library, "CZIPDoAction");
    *(void**)&real.addWith = Resolve(library, "CZIPDoActionEx");
    *(void**)&real.size = Resolve(library, "CZIPGetSizeBuffer");
    *(void**)&real.buffer = Resolve(library, "CZIPGetBuffer");
    *(void**)&real.lastError = Resolve(library, "CZIPGetLastError");
}

static void Load(void) {
    pthread_once(&loadOnce, LoadRealLibrary);
}

static void Remember(ZipArchive* handle) {
    LiveHandle* entry = malloc(sizeof *entry);
    if (entry == NULL) Die("out of memory", NULL);
    pthread_mutex_lock(&liveLock);
    entry->handle = handle;
    entry->next = live;
    live = entry;
    ++liveCount;
    pthread_mutex_unlock(&liveLock);
}

static void Forget(ZipArchive* handle) {
    pthread_mutex_lock(&liveLock);
    LiveHandle** link = &live;
    while (*link != NULL && (*link)->handle != handle) link = &(*link)->next;
    LiveHandle* found = *link;
    if (found != NULL) {
        *link = found->next;
        --liveCount;
    }
    pthread_mutex_unlock(&liveLock);
    if (found == NULL) Die("CZIPFinalize of a handle that is not live (released twice?)", NULL);
    free(found);
}

static int IsLive(ZipArchive* handle) {
    pthread_mutex_lock(&liveLock);
    const LiveHandle* entry = live;
    while (entry != NULL && entry->handle != handle) entry = entry->next;
    pthread_mutex_unlock(&liveLock);
    return entry != NULL;
}

/* NULL is no handle, which every export tolerates; any other must be live. */
static void CheckLive(ZipArchive* handle, const char* function) {
    if (handle != NULL && !IsLive(handle)) {
        Die("a call on a handle that is not live (used after its release): ", function);
    }
}

COUNTING_EXPORT ZipArchive* CZIPInitialize(int32_t initialSize) {
    Load();
    ZipArchive* handle = real.initialize(initialSize);
    if (handle != NULL) Remember(handle);
    return handle;
}

COUNTING_EXPORT int32_t CZIPFinalize(ZipArchive* handle) {
    Load();
    if (handle != NULL) Forget(handle);
    return real.finalize(handle);
}

COUNTING_EXPORT int32_t CZIPDoAction(ZipArchive* handle, const char* name, const void* data, int32_t dataSize) {
    Load();
    CheckLive(handle, "CZIPDoAction");
    __atomic_fetch_add(&additionCount, 1, __ATOMIC_RELAXED);
    return real.add(handle, name, data, dataSize);
}

COUNTING_EXPORT int32_t CZIPDoActionEx(ZipArchive* handle, const char* name, const void* data, int32_t dataSize,
                                       const CZIPEntryOptions* options) {
    Load();
    CheckLive(handle, "CZIPDoActionEx");
    __atomic_fetch_add(&additionCount, 1, __ATOMIC_RELAXED);
    return real.addWith(handle, name, data, dataSize, options);
}

COUNTING_EXPORT int32_t CZIPGetSizeBuffer(ZipArchive* handle, int32_t* archiveSize) {
    Load();
    CheckLive(handle, "CZIPGetSizeBuffer");
    return real.size(handle, archiveSize);
}

COUNTING_EXPORT int32_t CZIPGetBuffer(ZipArchive* handle, void* buffer, int32_t bufferSize) {
    Load();
    CheckLive(handle, "CZIPGetBuffer");
    return real.buffer(handle, buffer, bufferSize);
}

COUNTING_EXPORT int32_t CZIPGetLastError(ZipArchive* handle) {
    Load();
    CheckLive(handle, "CZIPGetLastError");
    return real.lastError(handle);
}

/* The number of handles created and not yet finalized. */
COUNTING_EXPORT int32_t RavczipCountingLiveHandles(void) {
    pthread_mutex_lock(&liveLock);
    int32_t count = liveCount;
    pthread_mutex_unlock(&liveLock);
    return count;
}

/* The number of CZIPDoAction and CZIPDoActionEx calls so far, from any thread. */
COUNTING_EXPORT int32_t RavczipCountingAdditions(void) {
    return __atomic_load_n(&additionCount, __ATOMIC_RELAXED);
}
