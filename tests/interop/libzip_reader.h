// Reads an archive held in memory with libzip, a reader nobody here wrote:
// opened with its consistency check, so any disagreement between local and
// central headers, or any end record it cannot follow, refuses the archive.
#ifndef RAVCZIP_TESTS_INTEROP_LIBZIP_READER_H
#define RAVCZIP_TESTS_INTEROP_LIBZIP_READER_H

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace interop {

// Owns one archive opened over a caller's buffer (the buffer must outlive it).
class LibzipArchive {
public:
    LibzipArchive(const void* bytes, size_t size);
    ~LibzipArchive();
    LibzipArchive(const LibzipArchive&) = delete;
    LibzipArchive& operator=(const LibzipArchive&) = delete;

    bool IsOpen() const { return archive_ != nullptr; }
    // libzip's error code of a refused open (ZIP_ER_*), 0 when open.
    int OpenError() const { return openError_; }
    std::string OpenErrorText() const { return openErrorText_; }

    uint64_t EntryCount() const;
    // Raw name bytes, as stored (no character-set guess applied).
    bool EntryName(uint64_t index, std::string* name) const;
    // Inflates the entry and checks its CRC; on failure *error says why.
    bool EntryData(uint64_t index, std::string* data, std::string* error) const;

private:
    zip_t* archive_ = nullptr;
    int openError_ = 0;
    std::string openErrorText_;
};

// The symbolic name of a libzip error code, e.g. "ZIP_ER_EXISTS".
const char* LibzipErrorName(int code);

}  // namespace interop

#endif
