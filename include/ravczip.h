/*
 * ravczip: build ZIP archives entirely in memory.
 *
 * A host creates a handle with CZIPInitialize, adds entries with CZIPDoAction
 * (a name and a block of bytes, compressed as raw deflate at level 9) or with
 * CZIPDoActionEx (the same with options: stored or another level, a UTF-8
 * name, a modification time, a Unix mode), asks for the length of the
 * finished archive with CZIPGetSizeBuffer and has the archive copied into its
 * own memory with CZIPGetBuffer. CZIPFinalize releases the handle. Nothing
 * touches the file system.
 *
 * Calling order: CZIPInitialize first; then any number of CZIPDoAction,
 * CZIPDoActionEx, CZIPGetSizeBuffer, CZIPGetBuffer and CZIPGetLastError
 * calls in any order
 * (retrieval does not close the archive: entries may be added afterwards and
 * the larger archive retrieved again); CZIPFinalize last, once.
 *
 * Threads: the library keeps no global state and starts no thread. Different
 * handles may be used from different threads at the same time; calls on one
 * handle must not overlap.
 *
 * Ownership: the handle owns all memory behind it. The name, data and
 * options passed to CZIPDoAction or CZIPDoActionEx are read only during that
 * call; the host may free or reuse
 * them as soon as it returns. CZIPGetBuffer copies into memory the host owns.
 *
 * Limits: a finished archive never exceeds 2^31 - 1 bytes (additions that
 * would pass it are refused); names have at most 65535 bytes and are stored
 * byte for byte (flagged as UTF-8 only when CZIPDoActionEx is asked to); from
 * 65535 entries on the archive carries ZIP64 end records; an entry added with
 * CZIPDoAction carries the local time at which its handle was created (a
 * clock before 1980 stamps 1980-01-01 00:00:00, one after 2107 stamps
 * 2107-12-31 23:59:58).
 *
 * A NULL handle is tolerated by every function (see each one); any other
 * handle must be one that CZIPInitialize returned and CZIPFinalize has not
 * yet released.
 */
#ifndef RAVCZIP_H
#define RAVCZIP_H

#include <stdint.h>

/*
 * The library's version. Kept equal to project(ravczip VERSION ...) in
 * CMakeLists.txt and to the version each binding reports (a test compares
 * them all).
 */
#define RAVCZIP_VERSION_MAJOR 0
#define RAVCZIP_VERSION_MINOR 2
#define RAVCZIP_VERSION_PATCH 0
#define RAVCZIP_VERSION_STRING "0.2.0"

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(RAVCZIP_STATIC)
#    define RAVCZIP_API
#  elif defined(RAVCZIP_BUILDING)
#    define RAVCZIP_API __declspec(dllexport)
#  else
#    define RAVCZIP_API __declspec(dllimport)
#  endif
#  define RAVCZIP_CALL __cdecl
#else
#  if defined(RAVCZIP_BUILDING) && (defined(__GNUC__) || defined(__clang__))
#    define RAVCZIP_API __attribute__((visibility("default")))
#  else
#    define RAVCZIP_API
#  endif
#  define RAVCZIP_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The archive handle. Opaque: the host never looks inside. */
typedef struct ZipArchive ZipArchive;

/*
 * Two separate tables of codes, which share the numbers 2, 7 and 9 with
 * different meanings: a code is read by the table it came from.
 *   CZIP_OK, CZIP_ERROR_*  results of the exports (CZIPDoAction, CZIPGetBuffer);
 *   CZIP_LAST_*            values of CZIPGetLastError: the writer's verdict on
 *                          the latest addition.
 * The values never change.
 */

/* Results of the exported functions. */
enum CZIPResult {
    CZIP_OK = 0,                    /* success */
    CZIP_ERROR_BUFFER_TOO_SMALL = 2, /* CZIPGetBuffer: bufferSize < archive length */
    CZIP_ERROR_INPUT = 3,           /* CZIPDoAction: bad arguments */
    CZIP_ERROR_TRAILER = 7,         /* CZIPGetBuffer: central directory could not be written */
    CZIP_ERROR_ADD = 8,             /* CZIPDoAction: the writer refused; see CZIPGetLastError */
    CZIP_ERROR_ARGUMENT = 9         /* CZIPGetBuffer: NULL handle or buffer, negative bufferSize */
};

/* Values of the last error, the writer's result of the latest addition. */
enum CZIPLastError {
    CZIP_LAST_OK = 0,           /* the latest addition succeeded (or none was made) */
    CZIP_LAST_NO_MEMORY = 1,    /* the entry list could not take the entry */
    CZIP_LAST_BAD_METHOD = 2,   /* unknown compression method (never returned: every
                                   entry is stored or deflated) */
    CZIP_LAST_WRITE = 7,        /* the archive has no room: a fixed buffer is full, the
                                   buffer cannot grow, the archive would pass 2^31 - 1
                                   bytes, or compression failed */
    CZIP_LAST_INVALID = 9       /* the name has 65536 bytes or more, or the writer's
                                   state is inconsistent; also CZIPGetLastError(NULL) */
};

/*
 * Creates an archive handle.
 *   initialSize > 0: the archive lives in a buffer of exactly initialSize
 *                    bytes that never grows; additions that would not leave
 *                    a retrievable archive in it are refused.
 *   initialSize = 0: a growable buffer starting at 1024 bytes.
 *   initialSize < 0: a growable buffer starting at -initialSize bytes, at
 *                    most 2^31 - 1 (INT32_MIN starts at 2^31 - 1 bytes).
 * A fixed buffer of 1 to 21 bytes cannot hold even the empty archive's
 * 22-byte end record: every addition is refused, CZIPGetSizeBuffer reports
 * 22 and CZIPGetBuffer returns 7.
 * Returns the handle, or NULL when memory cannot be allocated.
 * The handle stamps every entry with the local time of this call.
 */
RAVCZIP_API ZipArchive* RAVCZIP_CALL CZIPInitialize(int32_t initialSize);

/*
 * Releases the handle and all memory it owns. Returns 0 always; a NULL
 * handle is ignored. The handle must not be used afterwards.
 */
RAVCZIP_API int32_t RAVCZIP_CALL CZIPFinalize(ZipArchive* handle);

/*
 * Adds one entry: name is a NUL-terminated byte string (stored byte for
 * byte, at most 65535 bytes, may be empty, may repeat); data points to
 * dataSize bytes (data may be NULL when dataSize is 0). The data are
 * deflated at level 9.
 * Returns:
 *   0 (CZIP_OK)          the entry was added; the last error is 0.
 *   3 (CZIP_ERROR_INPUT) handle or name is NULL, data is NULL with a
 *                        positive dataSize, or dataSize is negative;
 *                        nothing changed, the last error keeps its value.
 *   8 (CZIP_ERROR_ADD)   the writer refused the entry; CZIPGetLastError
 *                        tells why (1 CZIP_LAST_NO_MEMORY, 7
 *                        CZIP_LAST_WRITE or 9 CZIP_LAST_INVALID). The
 *                        archive is as before the call and stays usable.
 */
RAVCZIP_API int32_t RAVCZIP_CALL CZIPDoAction(ZipArchive* handle, const char* name,
                                              const void* data, int32_t dataSize);

/*
 * Entry options for CZIPDoActionEx. Zero-filled with structSize set, or a
 * NULL pointer in their place, they add the entry exactly as CZIPDoAction
 * does, byte for byte:
 *
 *     CZIPEntryOptions o = { .structSize = sizeof o, .flags = CZIP_ENTRY_STORED };
 *     CZIPDoActionEx(zip, "mimetype", "application/epub+zip", 20, &o);
 *
 * structSize  sizeof(CZIPEntryOptions): 24 on every platform. Another value
 *             is refused, so a host built against a later version with a
 *             longer struct gets a clear error rather than options half
 *             read.
 * flags       any of the CZIP_ENTRY_* bits below; unknown bits are refused.
 * level       deflate level 1 (fastest) to 9 (smallest); 0 means 9. Must be
 *             0 with CZIP_ENTRY_STORED.
 * unixMode    0: the entry is "made by MS-DOS" with external attributes 0,
 *             as with CZIPDoAction. Otherwise an st_mode (file type and
 *             permission bits, at most 0xFFFF): the entry is "made by Unix"
 *             and the mode goes into the high 16 bits of the external
 *             attributes (with the MS-DOS directory bit 0x10 for S_IFDIR),
 *             which unzip, bsdtar and other readers restore. A directory is
 *             a name ending in '/', no data, CZIP_ENTRY_STORED and mode
 *             S_IFDIR | perms (040755); a symbolic link is mode
 *             S_IFLNK | perms (0120777) with the link's target as the data,
 *             stored.
 * modified    with CZIP_ENTRY_MODIFIED: the entry's modification time in
 *             seconds since 1970-01-01 00:00:00 UTC (see the flag).
 */
#define CZIP_ENTRY_STORED   0x1u /* method 0: the data unchanged, with its CRC-32 */
#define CZIP_ENTRY_UTF8     0x2u /* the name is UTF-8: general-purpose bit 11 is set
                                    in both headers; a name that is not valid UTF-8
                                    is refused (8, last error 9) */
#define CZIP_ENTRY_MODIFIED 0x4u /* the entry's time is `modified`, not the handle's:
                                    its local time in the MS-DOS fields (clamped to
                                    1980-2107, to two seconds), and the exact UTC
                                    second in an extended-timestamp extra field
                                    (0x5455) in both headers, for times from
                                    1970-01-01 to 2038-01-19 03:14:07 UTC, the span
                                    on which readers of that field agree */
#define CZIP_ENTRY_NO_EXTRA 0x8u /* no extra field at all, for formats that forbid
                                    one (an EPUB's mimetype entry); the time then
                                    lives in the MS-DOS fields alone */

typedef struct CZIPEntryOptions {
    uint32_t structSize; /* sizeof(CZIPEntryOptions) */
    uint32_t flags;      /* CZIP_ENTRY_STORED, CZIP_ENTRY_UTF8, CZIP_ENTRY_MODIFIED, CZIP_ENTRY_NO_EXTRA */
    int32_t level;       /* deflate level 1-9; 0 means 9 */
    uint32_t unixMode;   /* st_mode of the entry (type and permission bits); 0: none */
    int64_t modified;    /* with CZIP_ENTRY_MODIFIED: seconds since 1970-01-01 00:00:00 UTC */
} CZIPEntryOptions;

/*
 * Adds one entry as CZIPDoAction does (the same name, data and dataSize
 * rules, the same results and the same guarantees), with options: a NULL
 * options, or a zero-filled one with only structSize set, gives exactly
 * CZIPDoAction's bytes.
 * Returns, besides CZIPDoAction's results:
 *   3 (CZIP_ERROR_INPUT) also when the options are bad: structSize is not
 *                        sizeof(CZIPEntryOptions), flags has an unknown
 *                        bit, level is outside 0-9 or nonzero with
 *                        CZIP_ENTRY_STORED, or unixMode is above 0xFFFF;
 *                        nothing changed, the last error keeps its value.
 *   8 (CZIP_ERROR_ADD)   also, with last error 9 (CZIP_LAST_INVALID), when
 *                        CZIP_ENTRY_UTF8 is set and the name is not valid
 *                        UTF-8 (overlong forms, surrogates, code points
 *                        above U+10FFFF, truncated sequences); the archive
 *                        is as before the call.
 */
RAVCZIP_API int32_t RAVCZIP_CALL CZIPDoActionEx(ZipArchive* handle, const char* name,
                                                const void* data, int32_t dataSize,
                                                const CZIPEntryOptions* options);

/*
 * Stores in *archiveSize the exact length of the archive that the next
 * CZIPGetBuffer copies (as long as no entry is added in between). Returns 0
 * always. A NULL handle stores 0; a NULL archiveSize writes nothing.
 * The length is reported even when the trailer cannot be written: a fixed
 * buffer of 1 to 21 bytes reports 22, but CZIPGetBuffer can only return 7.
 */
RAVCZIP_API int32_t RAVCZIP_CALL CZIPGetSizeBuffer(ZipArchive* handle, int32_t* archiveSize);

/*
 * Finishes the archive (writes its central directory and end records) and
 * copies it into buffer, which has bufferSize bytes. Bytes past the archive's
 * length are left untouched; nothing is ever written past bufferSize. The
 * archive stays open to further additions.
 * Returns:
 *   0 (CZIP_OK)                     the archive was copied.
 *   2 (CZIP_ERROR_BUFFER_TOO_SMALL) bufferSize is below the archive's
 *                                   length; nothing was copied.
 *   7 (CZIP_ERROR_TRAILER)          the central directory did not fit into
 *                                   the handle's buffer (a fixed buffer
 *                                   below 22 bytes, or no memory to grow).
 *   9 (CZIP_ERROR_ARGUMENT)         handle or buffer is NULL, or bufferSize
 *                                   is negative; nothing was done.
 * Does not change the last error.
 */
RAVCZIP_API int32_t RAVCZIP_CALL CZIPGetBuffer(ZipArchive* handle, void* buffer, int32_t bufferSize);

/*
 * Returns the writer's result of the latest CZIPDoAction that reached the
 * writer (CZIP_LAST_*, not a CZIP_ERROR_* result): 0 on a new handle or after
 * a successful addition, else 1, 7 or 9 as listed above. A NULL handle
 * returns 9 (CZIP_LAST_INVALID).
 */
RAVCZIP_API int32_t RAVCZIP_CALL CZIPGetLastError(ZipArchive* handle);

#ifdef __cplusplus
}
#endif

#endif /* RAVCZIP_H */
