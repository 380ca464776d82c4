#include <ravczip.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    ZipArchive* zip = CZIPInitialize(0); /* 0: a buffer that grows */
    if (zip == NULL || CZIPDoAction(zip, "hello.txt", "Hello, ZIP!\n", 12) != CZIP_OK) return 1;
    int32_t size = 0;
    CZIPGetSizeBuffer(zip, &size); /* the archive's exact length */
    unsigned char* bytes = malloc((size_t)size);
    if (bytes == NULL || CZIPGetBuffer(zip, bytes, size) != CZIP_OK) return 1;
    CZIPFinalize(zip); /* bytes is ours, the handle is gone */
    FILE* file = fopen("hello.zip", "wb");
    if (!file || fwrite(bytes, 1, (size_t)size, file) != (size_t)size || fclose(file)) return 1;
    printf("wrote hello.zip: %d bytes\n", (int)size);
    free(bytes);
    return 0;
}
