/* Builds a one-entry archive through the installed C header and writes it
   to the file named by the argument. */
#include <ravczip.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    static const char text[] = "installed and found\n";
    ZipArchive* zip;
    int32_t size = 0;
    char* bytes;
    FILE* file;
    if (argc != 2) return 2;
    zip = CZIPInitialize(0);
    if (zip == NULL) return 1;
    if (CZIPDoAction(zip, "consumer.txt", text, (int32_t)strlen(text)) != CZIP_OK) return 1;
    CZIPGetSizeBuffer(zip, &size);
    bytes = malloc((size_t)size);
    if (bytes == NULL || CZIPGetBuffer(zip, bytes, size) != CZIP_OK) return 1;
    CZIPFinalize(zip);
    file = fopen(argv[1], "wb");
    if (file == NULL || fwrite(bytes, 1, (size_t)size, file) != (size_t)size || fclose(file) != 0) return 1;
    free(bytes);
    return 0;
}
