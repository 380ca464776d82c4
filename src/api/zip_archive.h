// The archive handle behind the exported functions.
#ifndef RAVCZIP_ZIP_ARCHIVE_H
#define RAVCZIP_ZIP_ARCHIVE_H

#include <cstdint>

#include "../memstream/mem_stream.h"
#include "../zip/zip_writer.h"

struct ZipArchive {
    ZipWriter writer;   // first field: the writer state
    MemStream* out;     // the output stream the writer writes to; owned
    int32_t lastError;  // ZipAddEntry's result of the latest addition
};

#endif
