/*
 * Reads an in-memory archive back through libzip and reports the first difference from the
 * expected entries as text, with an empty string meaning that none was found. The entry point
 * opens the bytes and hands the archive to a per-entry pass, which compares metadata and content
 * while adding up the space each record takes. That sum is compared with the real length only
 * after every entry has matched.
 */
#include "zip_oracle.h"

#include <zip.h>

#include <cstring>
#include <set>

namespace {

constexpr uint64_t LocalHeaderBytes = 30;
constexpr uint64_t CentralHeaderBytes = 46;

// From 65535 entries on, the 16-bit count field is saturated and ZIP64 records join the end
// record: 56 + 20 + 22 = 98 bytes.
uint64_t EndRecordBytes(size_t entryCount) { return entryCount >= 0xFFFF ? 98 : 22; }

// The text is copied before the error is finalized, because the string libzip returns belongs to
// that error.
std::string LibzipError(const char* what, zip_error_t* error) {
    std::string message = std::string(what) + ": " + zip_error_strerror(error);
    zip_error_fini(error);
    return message;
}

// Reads the whole entry and compares it with the bytes that were added;
// libzip verifies the CRC-32 when the read reaches the end.
std::string CompareContent(zip_t* archive, zip_uint64_t index, const ExpectedEntry& entry) {
    // Opening by index rather than by name lets entries with repeated names each be read.
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) return std::string("zip_fopen_index: ") + zip_strerror(archive);
    std::string problem;
    uint8_t chunk[65536];
    size_t done = 0;
    for (;;) {
        zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
        if (n < 0) {
            problem = std::string("zip_fread: ") + zip_file_strerror(file);
            break;
        }
        if (n == 0) break;
        size_t got = static_cast<size_t>(n);
        // The length test comes first, so memcmp never reads past the end of the expected data.
        if (done + got > entry.size || std::memcmp(chunk, entry.data + done, got) != 0) {
            problem = "content differs from the added bytes";
            break;
        }
        done += got;
    }
    if (problem.empty() && done != entry.size) problem = "content is shorter than the added bytes";
    zip_fclose(file);
    return problem;
}

std::string CheckEntries(zip_t* archive, size_t length, const std::vector<ExpectedEntry>& entries) {
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count != static_cast<zip_int64_t>(entries.size())) {
        return "libzip lists " + std::to_string(count) + " entries, expected " +
               std::to_string(entries.size());
    }
    uint64_t layout = EndRecordBytes(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExpectedEntry& entry = entries[i];
        std::string where = "entry " + std::to_string(i) + ": ";
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        if (name == nullptr || entry.name != name) return where + "name differs";
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0) return where + "zip_stat_index failed";
        if (st.comp_method != ZIP_CM_DEFLATE) return where + "not deflated";
        if (st.size != entry.size) return where + "uncompressed size differs";
        std::string problem = CompareContent(archive, i, entry);
        if (!problem.empty()) return where + problem;
        // The name is stored in both headers, hence twice. A single entry with a 5-byte name and
        // 10 compressed bytes gives 22 + 30 + 46 + 10 + 10 = 118.
        layout += LocalHeaderBytes + CentralHeaderBytes + 2 * entry.name.size() + st.comp_size;
    }
    if (layout != length) {
        return "archive is " + std::to_string(length) + " bytes, its records take " +
               std::to_string(layout);
    }
    return "";
}

}  // namespace

bool NamesRepeat(const std::vector<ExpectedEntry>& entries) {
    std::set<std::string> seen;
    for (const ExpectedEntry& entry : entries) {
        if (!seen.insert(entry.name).second) return true;
    }
    return false;
}

std::string CheckArchiveWithLibzip(const uint8_t* bytes, size_t length,
                                   const std::vector<ExpectedEntry>& entries,
                                   bool checkConsistency) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the bytes with the caller, so they must stay valid until the
    // archive is discarded.
    zip_source_t* source = zip_source_buffer_create(bytes, length, 0, &error);
    if (source == nullptr) return LibzipError("zip_source_buffer_create", &error);
    int flags = ZIP_RDONLY | (checkConsistency ? ZIP_CHECKCONS : 0);
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (archive == nullptr) {
        // A failed open does not take over the source, so it is freed here; after a successful
        // open it belongs to the archive.
        zip_source_free(source);
        return LibzipError("zip_open_from_source", &error);
    }
    zip_error_fini(&error);
    std::string problem = CheckEntries(archive, length, entries);
    zip_discard(archive);  // read-only: nothing to write back
    return problem;
}
