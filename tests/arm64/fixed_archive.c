/*
 * Builds, through CZIPDoActionEx, one archive of the files named on the
 * command line (read from the current folder, stored under the names as
 * given) and writes it to the file named first. Every option that changes
 * the bytes is used, each entry's from a fixed rule, and the time of every
 * entry is given: the archive depends on nothing but the files, so builds
 * of the library for different machines must write the same bytes.
 *
 *     fixed_archive OUT.zip NAME...
 */
#define _POSIX_C_SOURCE 200112L /* setenv, tzset */

#include <ravczip.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static unsigned char* ReadFile(const char* name, long* size) {
    FILE* file = fopen(name, "rb");
    unsigned char* data = NULL;
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (*size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0) {
        fprintf(stderr, "fixed_archive: cannot read %s\n", name);
        exit(1);
    }
    data = malloc(*size > 0 ? (size_t)*size : 1);
    if (data == NULL || fread(data, 1, (size_t)*size, file) != (size_t)*size) {
        fprintf(stderr, "fixed_archive: cannot read %s\n", name);
        exit(1);
    }
    fclose(file);
    return data;
}

static void Add(ZipArchive* zip, const char* name, const void* data, long size, const CZIPEntryOptions* options) {
    int32_t result = CZIPDoActionEx(zip, name, data, (int32_t)size, options);
    if (result != CZIP_OK) {
        fprintf(stderr, "fixed_archive: adding %s gave %d (last error %d)\n", name, (int)result,
                (int)CZIPGetLastError(zip));
        exit(1);
    }
}

int main(int argc, char** argv) {
    ZipArchive* zip;
    int32_t size = 0;
    unsigned char* archive;
    FILE* out;
    int i;
    if (argc < 2) {
        fprintf(stderr, "usage: fixed_archive OUT.zip NAME...\n");
        return 2;
    }
    /* The local time goes into the MS-DOS fields: the same zone for every run. */
    setenv("TZ", "UTC", 1);
    tzset();
    zip = CZIPInitialize(0);
    if (zip == NULL) {
        fprintf(stderr, "fixed_archive: CZIPInitialize failed\n");
        return 1;
    }
    for (i = 2; i < argc; ++i) {
        /* Levels 1 to 9 in turn, every fourth entry stored; names as UTF-8. */
        CZIPEntryOptions options = {sizeof options, CZIP_ENTRY_MODIFIED | CZIP_ENTRY_UTF8, (i - 2) % 9 + 1,
                                    0100644, 1700000000 + 2 * (int64_t)i};
        long length;
        unsigned char* data = ReadFile(argv[i], &length);
        if (i % 4 == 0) {
            options.flags |= CZIP_ENTRY_STORED;
            options.level = 0;
        }
        Add(zip, argv[i], data, length, &options);
        free(data);
    }
    {
        CZIPEntryOptions directory = {sizeof directory, CZIP_ENTRY_MODIFIED | CZIP_ENTRY_STORED, 0, 040755, 1600000001};
        CZIPEntryOptions link = {sizeof link, CZIP_ENTRY_MODIFIED | CZIP_ENTRY_STORED | CZIP_ENTRY_NO_EXTRA, 0,
                                 0120777, 1500000003};
        Add(zip, "empty-dir/", "", 0, &directory);
        static const char target[] = "empty-dir";
        Add(zip, "link", target, sizeof target - 1, &link);
    }
    archive = CZIPGetSizeBuffer(zip, &size) == CZIP_OK ? malloc((size_t)size) : NULL;
    if (archive == NULL || CZIPGetBuffer(zip, archive, size) != CZIP_OK) {
        fprintf(stderr, "fixed_archive: cannot take the archive\n");
        return 1;
    }
    out = fopen(argv[1], "wb");
    if (out == NULL || fwrite(archive, 1, (size_t)size, out) != (size_t)size || fclose(out) != 0) {
        fprintf(stderr, "fixed_archive: cannot write %s\n", argv[1]);
        return 1;
    }
    free(archive);
    CZIPFinalize(zip);
    return 0;
}
