/*
 * Wraps a libzip read handle over bytes in memory. The constructor either leaves an open handle or
 * records why libzip refused the bytes, so callers test for an open archive before they ask for
 * entries. Entry lookups go by index and report failure through their return value, and the data
 * read also fills in an error text.
 */
#include "libzip_reader.h"

namespace interop {

LibzipArchive::LibzipArchive(const void* bytes, size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes, so they remain the caller's.
    zip_source_t* source = zip_source_buffer_create(bytes, size, 0, &error);
    if (source != nullptr) {
        archive_ = zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
        // On failure the source still belongs to us; on success to the archive.
        if (archive_ == nullptr) zip_source_free(source);
    }
    // Catches both failures, a source that could not be created and an archive that would not
    // open. The text is copied here because it belongs to the error object, which is finalised
    // below.
    if (archive_ == nullptr) {
        openError_ = zip_error_code_zip(&error);
        openErrorText_ = zip_error_strerror(&error);
    }
    zip_error_fini(&error);
}

LibzipArchive::~LibzipArchive() {
    if (archive_ != nullptr) zip_discard(archive_);
}

uint64_t LibzipArchive::EntryCount() const {
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    // libzip gives -1 for a null archive, so a refused open counts as 0 entries.
    return count < 0 ? 0 : static_cast<uint64_t>(count);
}

bool LibzipArchive::EntryName(uint64_t index, std::string* name) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The name length comes from the stat, so embedded oddities stay visible.
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0) return false;
    if ((stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr) return false;
    *name = stat.name;
    return true;
}

// Needs an open archive. The stated size fixes how much is read: with 10 stated, 10 bytes and then
// 0 pass, while 7 bytes, or 10 and then 1 more, fail.
bool LibzipArchive::EntryData(uint64_t index, std::string* data, std::string* error) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        *error = zip_strerror(archive_);
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr) {
        *error = zip_strerror(archive_);
        return false;
    }
    data->assign(static_cast<size_t>(stat.size), '\0');
    // One byte more than the stated size is asked for: a reader that
    // delivers more than the header says has found data we did not declare.
    std::string spare(1, '\0');
    zip_int64_t got = data->empty() ? 0 : zip_fread(file, &(*data)[0], stat.size);
    zip_int64_t extra = got < 0 ? 0 : zip_fread(file, &spare[0], 1);
    bool ok = got == static_cast<zip_int64_t>(stat.size) && extra == 0;
    // The message must be copied before the close below, which frees the file that holds it.
    if (!ok) *error = got < 0 || extra < 0 ? zip_file_strerror(file) : "size differs from header";
    // Closing reports the CRC check of the whole entry.
    int closeError = zip_fclose(file);
    // Testing ok first keeps an earlier read error from being overwritten.
    if (ok && closeError != 0) {
        *error = std::string("closing entry: ") + LibzipErrorName(closeError);
        ok = false;
    }
    return ok;
}

const char* LibzipErrorName(int code) {
    // Indexed by code, so order matters: ZIP_ER_CRC is 7 and the last, ZIP_ER_CANCELLED, is 32.
    // Codes such as -1 or 33 get the fallback name.
    static const char* const names[] = {
        "ZIP_ER_OK",         "ZIP_ER_MULTIDISK",  "ZIP_ER_RENAME",    "ZIP_ER_CLOSE",
        "ZIP_ER_SEEK",       "ZIP_ER_READ",       "ZIP_ER_WRITE",     "ZIP_ER_CRC",
        "ZIP_ER_ZIPCLOSED",  "ZIP_ER_NOENT",      "ZIP_ER_EXISTS",    "ZIP_ER_OPEN",
        "ZIP_ER_TMPOPEN",    "ZIP_ER_ZLIB",       "ZIP_ER_MEMORY",    "ZIP_ER_CHANGED",
        "ZIP_ER_COMPNOTSUPP", "ZIP_ER_EOF",       "ZIP_ER_INVAL",     "ZIP_ER_NOZIP",
        "ZIP_ER_INTERNAL",   "ZIP_ER_INCONS",     "ZIP_ER_REMOVE",    "ZIP_ER_DELETED",
        "ZIP_ER_ENCRNOTSUPP", "ZIP_ER_RDONLY",    "ZIP_ER_NOPASSWD",  "ZIP_ER_WRONGPASSWD",
        "ZIP_ER_OPNOTSUPP",  "ZIP_ER_INUSE",      "ZIP_ER_TELL",      "ZIP_ER_COMPRESSED_DATA",
        "ZIP_ER_CANCELLED"};
    if (code < 0 || static_cast<size_t>(code) >= sizeof(names) / sizeof(names[0])) return "ZIP_ER_?";
    return names[code];
}

}  // namespace interop
