/* The examples of the C interface reference (docs/c-api.md) and of the
 * section 3 manual pages, in one program that the tests build and run: each
 * page shows the lines between the markers that carry its function's name.
 * The program writes notes.zip in the current directory. */
#include <ravczip.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* [CZIPDoAction] */
/* Adds a text entry; says why when it is refused. */
static int add_text(ZipArchive* zip, const char* name, const char* text) {
    int32_t result = CZIPDoAction(zip, name, text, (int32_t)strlen(text));
    if (result == CZIP_ERROR_ADD) {
        fprintf(stderr, "%s refused, last error %d\n", name, (int)CZIPGetLastError(zip));
    } else if (result == CZIP_ERROR_INPUT) {
        fprintf(stderr, "%s: no handle or no name\n", name);
    }
    return result == CZIP_OK;
}
/* [end] */

/* [CZIPDoActionEx] */
/* Adds a folder and an executable script in it, with their Unix modes and a
   modification time (seconds since 1970, UTC), as unzip and bsdtar restore
   them. A folder is a name ending in '/', stored, without data. */
static int add_script(ZipArchive* zip, const char* text, int64_t modified) {
    CZIPEntryOptions folder = {.structSize = sizeof folder,
                               .flags = CZIP_ENTRY_STORED | CZIP_ENTRY_MODIFIED,
                               .unixMode = 040755, /* S_IFDIR | rwxr-xr-x */
                               .modified = modified};
    CZIPEntryOptions script = {.structSize = sizeof script,
                               .flags = CZIP_ENTRY_MODIFIED,
                               .level = 6,          /* faster than the default 9 */
                               .unixMode = 0100755, /* S_IFREG | rwxr-xr-x */
                               .modified = modified};
    return CZIPDoActionEx(zip, "notes/bin/", NULL, 0, &folder) == CZIP_OK &&
           CZIPDoActionEx(zip, "notes/bin/show.sh", text, (int32_t)strlen(text), &script) == CZIP_OK;
}
/* [end] */

/* [CZIPGetBuffer] */
/* Copies the finished archive into new memory, which the caller frees. */
static unsigned char* copy_archive(ZipArchive* zip, int32_t* size) {
    CZIPGetSizeBuffer(zip, size);
    unsigned char* bytes = malloc((size_t)*size);
    if (bytes != NULL && CZIPGetBuffer(zip, bytes, *size) != CZIP_OK) {
        free(bytes);
        bytes = NULL;
    }
    return bytes;
}
/* [end] */

static int write_file(const char* path, const unsigned char* bytes, int32_t size) {
    FILE* file = fopen(path, "wb");
    size_t written = file != NULL ? fwrite(bytes, 1, (size_t)size, file) : 0;
    return file != NULL && fclose(file) == 0 && written == (size_t)size;
}

int main(void) {
    /* [CZIPInitialize] */
    ZipArchive* zip = CZIPInitialize(0);   /* growable, from 1024 bytes */
    ZipArchive* tiny = CZIPInitialize(64); /* fixed: 64 bytes, never more */
    if (zip == NULL || tiny == NULL) {
        fputs("out of memory\n", stderr);
        CZIPFinalize(zip); /* a NULL handle is ignored */
        CZIPFinalize(tiny);
        return 1;
    }
    /* [end] */

    int ok = add_text(zip, "notes/hello.txt", "Hello, ZIP!\n");

    /* [CZIPGetSizeBuffer] */
    int32_t size = 0;
    CZIPGetSizeBuffer(zip, &size); /* the length CZIPGetBuffer needs now */
    printf("the archive takes %d bytes\n", (int)size);
    /* [end] */

    /* [CZIPGetLastError] */
    static const unsigned char block[4096];
    if (CZIPDoAction(tiny, "big.bin", block, sizeof block) == CZIP_ERROR_ADD &&
        CZIPGetLastError(tiny) == CZIP_LAST_WRITE) {
        puts("big.bin does not fit into 64 bytes");
    }
    /* [end] */

    /* A retrieval leaves the archive open: add more, then retrieve again. */
    unsigned char* first = copy_archive(zip, &size);
    ok = ok && first != NULL && add_text(zip, "notes/later.txt", "added after a retrieval\n");
    ok = ok && add_script(zip, "#!/bin/sh\ncat notes/hello.txt\n", 1700000000);
    free(first);
    unsigned char* bytes = ok ? copy_archive(zip, &size) : NULL;

    /* [CZIPFinalize] */
    CZIPFinalize(tiny);
    CZIPFinalize(zip); /* the copy in bytes is the host's and stays valid */
    zip = NULL;        /* the handle must not be used again */
    /* [end] */

    ok = bytes != NULL && write_file("notes.zip", bytes, size);
    if (ok) printf("wrote notes.zip: %d bytes\n", (int)size);
    free(bytes);
    return ok ? 0 : 1;
}
