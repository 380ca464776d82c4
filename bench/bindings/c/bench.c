/* The C interface for the bindings benchmark (interface: bench/bindings/run.py),
 * the row every binding is measured against.
 *   bench ravczip COUNTxSIZE TEXT_FILE OUT_ZIP
 * The library is the one the bindings load: the path in RAVCZIP_LIBRARY,
 * opened before the clock starts, as a linked host has it loaded before
 * main. The names are formatted before the clock too, as the other programs
 * do. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ravczip.h"

typedef struct {
    ZipArchive* (*initialize)(int32_t);
    int32_t (*finalize)(ZipArchive*);
    int32_t (*add)(ZipArchive*, const char*, const void*, int32_t);
    int32_t (*size)(ZipArchive*, int32_t*);
    int32_t (*buffer)(ZipArchive*, void*, int32_t);
} Exports;

static void Fail(const char* what, const char* detail) {
    fprintf(stderr, "bench.c: %s%s\n", what, detail != NULL ? detail : "");
    exit(1);
}

static void* Resolve(void* library, const char* name) {
    void* function = dlsym(library, name);
    if (function == NULL) Fail("the library lacks ", name);
    return function;
}

static Exports LoadExports(void) {
    const char* path = getenv("RAVCZIP_LIBRARY");
    if (path == NULL || *path == '\0') Fail("RAVCZIP_LIBRARY is not set", NULL);
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) Fail("cannot load the library: ", dlerror());
    Exports exports;
    /* POSIX's way of turning dlsym's object pointer into a function pointer. */
    *(void**)&exports.initialize = Resolve(library, "CZIPInitialize");
    *(void**)&exports.finalize = Resolve(library, "CZIPFinalize");
    *(void**)&exports.add = Resolve(library, "CZIPDoAction");
    *(void**)&exports.size = Resolve(library, "CZIPGetSizeBuffer");
    *(void**)&exports.buffer = Resolve(library, "CZIPGetBuffer");
    return exports;
}

static unsigned char* ReadInput(const char* path, size_t length) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) Fail("cannot open ", path);
    unsigned char* input = malloc(length ? length : 1);
    if (input == NULL) Fail("out of memory for the input", NULL);
    if (fread(input, 1, length, file) != length) Fail("the input holds too few bytes: ", path);
    fclose(file);
    return input;
}

static double Now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* The timed part: creating the handle to holding the archive in memory
 * the program owns, the handle released, as the bindings' programs do. */
static unsigned char* Build(const Exports* lib, char (*names)[24], const unsigned char* input, long count,
                            long size, int32_t* length) {
    ZipArchive* archive = lib->initialize(0);
    if (archive == NULL) Fail("CZIPInitialize failed", NULL);
    for (long i = 0; i < count; ++i) {
        if (lib->add(archive, names[i], input + i * size, (int32_t)size) != 0) Fail("CZIPDoAction failed", NULL);
    }
    lib->size(archive, length);
    unsigned char* zip = malloc((size_t)*length);
    if (zip == NULL || lib->buffer(archive, zip, *length) != 0) Fail("CZIPGetBuffer failed", NULL);
    lib->finalize(archive);
    return zip;
}

int main(int argc, char** argv) {
    long count, size;
    if (argc != 5 || strcmp(argv[1], "ravczip") != 0 || sscanf(argv[2], "%ldx%ld", &count, &size) != 2 ||
        count < 0 || size < 0 || size > INT32_MAX) {
        fprintf(stderr, "usage: bench ravczip COUNTxSIZE TEXT_FILE OUT_ZIP\n");
        return 2;
    }
    Exports lib = LoadExports();
    unsigned char* input = ReadInput(argv[3], (size_t)count * (size_t)size);
    char (*names)[24] = malloc(sizeof *names * (size_t)(count ? count : 1));
    if (names == NULL) Fail("out of memory for the names", NULL);
    for (long i = 0; i < count; ++i) snprintf(names[i], sizeof names[i], "%06ld.txt", i);

    double start = Now();
    int32_t length = 0;
    unsigned char* zip = Build(&lib, names, input, count, size, &length);
    double seconds = Now() - start;

    FILE* out = fopen(argv[4], "wb");
    if (out == NULL || fwrite(zip, 1, (size_t)length, out) != (size_t)length || fclose(out) != 0) {
        Fail("cannot write ", argv[4]);
    }
    printf("{\"seconds\": %.9f, \"archive_bytes\": %ld}\n", seconds, (long)length);
    free(zip);
    free(names);
    free(input);
    return 0;
}
