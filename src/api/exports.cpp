// The exported functions: the host's only way into the library. No C++
// exception can leave them, since nothing inside throws.
#include "ravczip.h"

#include <cstdlib>

#include "dos_time.h"
#include "entry_options.h"
#include "zip_archive.h"

// Builds a ZIP archive in memory behind a handle that the host passes from call to call.
// CZIPInitialize joins a writer to an output stream, and both add functions check their arguments
// and meet in AddEntry, which hands the host's bytes to the writer. CZIPGetSizeBuffer works out
// the finished length so that the host can allocate, and CZIPGetBuffer then writes the central
// directory and copies the stream out. CZIPFinalize ends the handle's life.
static_assert(CZIP_LAST_NO_MEMORY == int{ZipNoMemory} && CZIP_LAST_BAD_METHOD == int{ZipBadMethod} &&
                  CZIP_LAST_WRITE == int{ZipWriteFailed} && CZIP_LAST_INVALID == int{ZipInvalid},
              "the last error is the writer's result code");

namespace {

// A level of 0 in CZIPEntryOptions keeps this one; 1 to 9 there replaces it for that entry.
constexpr int32_t ArchiveLevel = 9;

// Runs once per handle, so the stamp is the archive's creation time, not that of each addition;
// CZIP_ENTRY_MODIFIED replaces it for a single entry.
void StampCreationTime(ZipWriter* writer) {
    ClockReading clock;
    if (!ReadLocalClock(&clock)) return;  // the writer's default stamp stays
    DosTimestamp stamp = DosTimestampFromClock(clock);
    writer->localTemplate.modifiedTime = stamp.time;
    writer->localTemplate.modifiedDate = stamp.date;
}

// The checks and the writer's call that CZIPDoAction and CZIPDoActionEx
// share; `settings` is NULL for the writer's defaults.
int32_t AddEntry(ZipArchive* handle, const char* name, const void* data, int32_t dataSize,
                 const ZipEntrySettings* settings) {
    // The view over the host's data lives for this call only: on the stack.
    MemStream input;
    if (!MemStreamOpenReader(&input, data, dataSize)) return CZIP_ERROR_INPUT;
    int result = settings == nullptr ? ZipAddEntry(&handle->writer, &input, name)
                                     : ZipAddEntryWith(&handle->writer, &input, name, *settings);
    // Success is stored too, so it clears an earlier failure. Calls refused before this point
    // return CZIP_ERROR_INPUT and leave the previous value.
    handle->lastError = result;
    return result == ZipOk ? CZIP_OK : CZIP_ERROR_ADD;
}

bool ArgumentsAreValid(const ZipArchive* handle, const char* name, const void* data,
                       int32_t dataSize) {
    // NULL data passes only with nothing to read: NULL with size 0 is accepted, NULL with size 5
    // is refused.
    return handle != nullptr && name != nullptr && (data != nullptr || dataSize <= 0);
}

uint32_t ArchiveLength(const ZipArchive* archive) {
    return archive->writer.nextHeaderOffset + ZipTrailerSize(&archive->writer);
}

}  // namespace

extern "C" {

RAVCZIP_API ZipArchive* RAVCZIP_CALL CZIPInitialize(int32_t initialSize) {
    ZipArchive* archive = static_cast<ZipArchive*>(calloc(1, sizeof(ZipArchive)));
    if (archive == nullptr) return nullptr;
    MemStream* out = MemStreamOpen(nullptr, initialSize, "wb");
    if (out == nullptr) {
        free(archive);
        return nullptr;
    }
    // Until archive->out is set below, the stream belongs to this function, so a failure here has
    // to close it as well as free the handle.
    if (ZipWriterInit(&archive->writer, out) == nullptr) {
        MemStreamClose(out);
        free(archive);
        return nullptr;
    }
    archive->writer.level = ArchiveLevel;
    archive->writer.localTemplate.method = MethodDeflate;
    StampCreationTime(&archive->writer);
    archive->out = out;
    archive->lastError = ZipOk;
    return archive;
}

RAVCZIP_API int32_t RAVCZIP_CALL CZIPFinalize(ZipArchive* handle) {
    if (handle == nullptr) return CZIP_OK;
    // The writer goes first, while the stream it was given is still open; the handle holding both
    // goes last.
    ZipWriterRelease(&handle->writer);
    MemStreamClose(handle->out);
    free(handle);
    return CZIP_OK;
}

RAVCZIP_API int32_t RAVCZIP_CALL CZIPDoAction(ZipArchive* handle, const char* name,
                                              const void* data, int32_t dataSize) {
    if (!ArgumentsAreValid(handle, name, data, dataSize)) return CZIP_ERROR_INPUT;
    return AddEntry(handle, name, data, dataSize, nullptr);
}

RAVCZIP_API int32_t RAVCZIP_CALL CZIPDoActionEx(ZipArchive* handle, const char* name,
                                                const void* data, int32_t dataSize,
                                                const CZIPEntryOptions* options) {
    if (!ArgumentsAreValid(handle, name, data, dataSize)) return CZIP_ERROR_INPUT;
    ZipEntrySettings settings;
    // On false the settings are undefined, so they must not reach AddEntry.
    if (!EntrySettingsFromOptions(&handle->writer, options, &settings)) return CZIP_ERROR_INPUT;
    return AddEntry(handle, name, data, dataSize, &settings);
}

RAVCZIP_API int32_t RAVCZIP_CALL CZIPGetSizeBuffer(ZipArchive* handle, int32_t* archiveSize) {
    if (archiveSize == nullptr) return CZIP_OK;
    // Additions never let the length pass INT32_MAX, so the cast keeps it.
    *archiveSize = handle == nullptr ? 0 : static_cast<int32_t>(ArchiveLength(handle));
    return CZIP_OK;
}

RAVCZIP_API int32_t RAVCZIP_CALL CZIPGetBuffer(ZipArchive* handle, void* buffer, int32_t bufferSize) {
    if (handle == nullptr || buffer == nullptr || bufferSize < 0) return CZIP_ERROR_ARGUMENT;
    if (ZipWriteCentralDirectory(&handle->writer) != ZipOk) return CZIP_ERROR_TRAILER;
    MemStream* out = handle->out;
    uint32_t length = out->position;
    // Compared unsigned: a length of 2^31 or more must never pass as negative.
    if (static_cast<uint32_t>(bufferSize) < length) return CZIP_ERROR_BUFFER_TOO_SMALL;
    // Rewinding makes the read start at the archive's first byte; the length had to be taken from
    // the position before this.
    out->position = 0;
    MemStreamRead(out, buffer, length);
    return CZIP_OK;
}

RAVCZIP_API int32_t RAVCZIP_CALL CZIPGetLastError(ZipArchive* handle) {
    if (handle == nullptr) return CZIP_LAST_INVALID;
    // Returned untranslated, which relies on the static_assert above keeping both sets of codes
    // equal.
    return handle->lastError;
}

}  // extern "C"
