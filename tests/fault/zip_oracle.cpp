/*
 * Judges a finished ZIP archive against a list of expected entries, using libzip's reading
 * together with the archive's raw bytes. The list is built from the same names, data and options
 * that went into the archive, so both sides can be compared field by field. The main check opens
 * the bytes in memory and verifies each entry through libzip. It then adds up the record sizes to
 * find each header and to account for the whole length. Problems travel back as text, with an
 * empty string meaning success. Names that libzip cannot accept under the UTF-8 flag first take a
 * detour through a patched copy.
 */
#include "zip_oracle.h"

#include <zip.h>

#include <cstring>
#include <set>

namespace {

constexpr uint64_t LocalHeaderBytes = 30;
constexpr uint64_t CentralHeaderBytes = 46;
constexpr uint16_t ExtendedTimestampId = 0x5455;
constexpr uint16_t ExtendedTimestampBytes = 9;  // id, length and the 5 bytes behind them
constexpr uint16_t Utf8NameFlag = 1u << 11;
constexpr uint32_t UnixTypeMask = 0170000;
constexpr uint32_t UnixDirectory = 0040000;

// From 65535 entries on, the 16-bit count no longer suffices, so a 56-byte ZIP64 end record and
// its 20-byte locator precede the usual 22 bytes: 56 + 20 + 22 = 98.
uint64_t EndRecordBytes(size_t entryCount) { return entryCount >= 0xFFFF ? 98 : 22; }

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The upper half is widened to unsigned before the shift, because a value of 0x8000 or more
// shifted as an int would run into the sign bit.
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }

// libzip takes a name under bit 11 as UTF-8 only when each of its bytes
// below 0x20 is a tab, CR or LF; with any other control character (valid
// UTF-8 all the same) it refuses the archive as inconsistent.
bool LibzipRefusesUtf8Name(const ExpectedEntry& entry) {
    // Without bit 11 the name is not read as UTF-8, so control characters do not matter. The
    // recursion in CheckArchiveWithLibzip relies on this to end.
    if (!entry.utf8) return false;
    for (unsigned char c : entry.name) {
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return true;
    }
    return false;
}

// Clears bit 11 in both headers of the entries libzip would refuse, after
// checking that it is set there, walking the entries from offset 0 and the
// directory behind them. "" when done, else what was wrong.
std::string ClearUtf8FlagForLibzip(std::vector<uint8_t>& bytes, const std::vector<ExpectedEntry>& entries) {
    // Not reset between the passes: after the last local entry it stands at the first central
    // header, because the directory follows the entries directly.
    size_t at = 0;
    std::vector<size_t> flagOffsets;
    for (int pass = 0; pass < 2; ++pass) {
        bool local = pass == 0;
        size_t headerBytes = local ? LocalHeaderBytes : CentralHeaderBytes;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (at + headerBytes > bytes.size()) return "headers run past the archive";
            const uint8_t* h = bytes.data() + at;
            // The flags sit two bytes later in a central header, which has the version made by in
            // front of the version needed.
            size_t flags = at + (local ? 6 : 8);
            // What follows the fixed part: name, extra field and compressed data in a local entry;
            // name, extra field and comment in a central one. A stored entry "a" with 5 bytes and
            // no extra field has a tail of 6, so the next header is 36 bytes on.
            size_t tail = local ? Le16(h + 26) + Le16(h + 28) + size_t{Le32(h + 18)} : Le16(h + 28) + Le16(h + 30) + size_t{Le16(h + 32)};
            if (LibzipRefusesUtf8Name(entries[i])) {
                if ((Le16(bytes.data() + flags) & Utf8NameFlag) == 0) return "entry " + std::to_string(i) + ": no bit 11";
                // Offsets are only collected here, so no byte changes unless both passes succeed.
                flagOffsets.push_back(flags);
            }
            at += headerBytes + tail;
        }
    }
    // The flags are little-endian, so bit 11 is bit 3 of the second byte: 0x800 >> 8 is 8 and the
    // mask is 0xF7, which keeps the other flags.
    for (size_t offset : flagOffsets) bytes[offset + 1] &= static_cast<uint8_t>(~(Utf8NameFlag >> 8));
    return "";
}

// Ends the life of `error`: the text is copied into the message first, since zip_error_fini may
// release the string that zip_error_strerror returned.
std::string LibzipError(const char* what, zip_error_t* error) {
    std::string message = std::string(what) + ": " + zip_error_strerror(error);
    zip_error_fini(error);
    return message;
}

// What libzip's reading of the MS-DOS fields gives for an entry stamped at
// `modified`: its local time, clamped to the fields' 1980-2107, the second
// rounded down to even, read back through mktime as libzip does.
time_t DosReadingOf(int64_t modified) {
    struct tm local = {};
    int year = 0;  // before 1970 UTC is before 1980 everywhere
    // Far-off moments are settled without localtime_r, which fails when the year does not fit its
    // int field, as it would for INT64_MAX.
    if (modified > 5000000000LL) {
        year = 9999;  // 2128 is after 2107 everywhere
    } else if (modified >= 0) {
        time_t moment = static_cast<time_t>(modified);
        if (localtime_r(&moment, &local) == nullptr) return static_cast<time_t>(-1);
        year = local.tm_year + 1900;
    }
    struct tm fields = {};
    if (year < 1980) {
        fields.tm_year = 80;
        fields.tm_mday = 1;
    } else if (year > 2107) {
        fields.tm_year = 207;
        fields.tm_mon = 11;
        fields.tm_mday = 31;
        fields.tm_hour = 23;
        fields.tm_min = 59;
        fields.tm_sec = 58;
    } else {
        fields.tm_year = local.tm_year;
        fields.tm_mon = local.tm_mon;
        fields.tm_mday = local.tm_mday;
        fields.tm_hour = local.tm_hour;
        fields.tm_min = local.tm_min;
        // A leap second of 60 is first brought down to 59, then the lowest bit is dropped: 37
        // becomes 36, and 60 becomes 58.
        fields.tm_sec = (local.tm_sec > 59 ? 59 : local.tm_sec) & ~1;
    }
    // The MS-DOS fields do not say whether daylight saving applied, so mktime has to decide. For a
    // local hour that occurs twice, the result may therefore be an hour off `modified`.
    fields.tm_isdst = -1;
    return mktime(&fields);
}

// Reads the whole entry and compares it with the bytes that were added;
// libzip verifies the CRC-32 when the read reaches the end.
std::string CompareContent(zip_t* archive, zip_uint64_t index, const ExpectedEntry& entry) {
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
        // The length test comes first, so memcmp never reads past the expected data when the entry
        // unpacks to more than was added.
        if (done + got > entry.size || std::memcmp(chunk, entry.data + done, got) != 0) {
            problem = "content differs from the added bytes";
            break;
        }
        done += got;
    }
    // Reached without a problem only when zip_fread has returned 0. For an empty entry that is the
    // first read, and entry.data is never touched.
    if (problem.empty() && done != entry.size) problem = "content is shorter than the added bytes";
    zip_fclose(file);
    return problem;
}

// Compares the extra fields of one header, local or central as `where` selects. The count must be
// exactly one or zero, so an additional field of another kind is reported too, as is a count of -1
// from a failed call.
std::string CompareExtendedTimestamp(zip_t* archive, zip_uint64_t index, const ExpectedEntry& entry,
                                     zip_flags_t where, const char* header) {
    zip_int16_t count = zip_file_extra_fields_count(archive, index, where);
    if (count != (entry.extendedTimestamp ? 1 : 0)) {
        return std::string(header) + " header has " + std::to_string(count) + " extra fields";
    }
    if (!entry.extendedTimestamp) return "";
    zip_uint16_t length = 0;
    const zip_uint8_t* field = zip_file_extra_field_get_by_id(archive, index, ExtendedTimestampId, 0, &length, where);
    const uint32_t s = entry.extendedSeconds;
    // The leading 1 says that only the modification time is present; the seconds follow in
    // little-endian order. 1600000000 is 0x5F5E1000 and gives 01 00 10 5E 5F.
    const uint8_t expected[5] = {1, static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8),
                                 static_cast<uint8_t>(s >> 16), static_cast<uint8_t>(s >> 24)};
    if (field == nullptr || length != sizeof expected || std::memcmp(field, expected, sizeof expected) != 0) {
        return std::string(header) + " header's extended timestamp differs";
    }
    return "";
}

// Version made by, external attributes, method, name flag, extra fields and
// time, as libzip reports them.
std::string CompareFields(zip_t* archive, zip_uint64_t index, const ExpectedEntry& entry, const zip_stat_t& st) {
    if (st.comp_method != (entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE)) {
        return "method " + std::to_string(st.comp_method);
    }
    zip_uint8_t system = 0xFF;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return "zip_file_get_external_attributes failed";
    }
    // The mode fills the upper 16 bits and the MS-DOS directory bit 0x10 is added for directories:
    // 040755 is 0x41ED and gives 0x41ED0010. A mode of 0 expects no attributes and MS-DOS as the
    // creator.
    uint32_t expectedAttributes = entry.unixMode << 16;
    if ((entry.unixMode & UnixTypeMask) == UnixDirectory) expectedAttributes |= 0x10;
    if (system != (entry.unixMode != 0 ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS) || attributes != expectedAttributes) {
        return "made by system " + std::to_string(system) + " with attributes " + std::to_string(attributes);
    }
    // libzip takes a name without bit 11 as code page 437 when asked to
    // follow the format strictly; only a name with non-ASCII bytes shows it.
    bool ascii = true;
    for (unsigned char c : entry.name) ascii = ascii && c < 0x80;
    if (!ascii) {
        const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
        if (strict == nullptr) return "libzip cannot decode the name";
        // libzip returns the decoded name as UTF-8, so it equals the raw bytes only if they were
        // taken as UTF-8. Read as code page 437, the bytes C3 A9 become two characters with a
        // longer encoding.
        if ((entry.name == strict) != entry.utf8) return entry.utf8 ? "name not taken as UTF-8" : "name taken as UTF-8";
    }
    for (zip_flags_t where : {ZIP_FL_LOCAL, ZIP_FL_CENTRAL}) {
        std::string problem =
            CompareExtendedTimestamp(archive, index, entry, where, where == ZIP_FL_LOCAL ? "local" : "central");
        if (!problem.empty()) return problem;
    }
    if (entry.checkModified && st.mtime != entry.modified) {
        return "modified " + std::to_string(static_cast<long long>(st.mtime)) + ", expected " +
               std::to_string(static_cast<long long>(entry.modified));
    }
    return "";
}

// The general-purpose flags and the version made by, read from the bytes at
// the offsets the layout gives: libzip does not report the flags.
std::string CompareRawHeaders(const uint8_t* bytes, size_t length, uint64_t local, uint64_t central,
                              const ExpectedEntry& entry) {
    if (local + LocalHeaderBytes > length || central + CentralHeaderBytes > length) return "headers out of range";
    // The whole flag word is compared, so any other bit, such as bit 3 for a data descriptor,
    // fails as well.
    uint16_t flags = entry.utf8 ? Utf8NameFlag : 0;
    if (Le16(bytes + local + 6) != flags || Le16(bytes + central + 8) != flags) return "general-purpose flags";
    // The high byte names the creating system, 3 for Unix and 0 for MS-DOS, so an entry with a
    // mode expects 0x030A, shown as 778 in a message.
    uint16_t madeBy = entry.unixMode != 0 ? (3 << 8) | 10 : 10;
    if (Le16(bytes + central + 4) != madeBy) return "version made by " + std::to_string(Le16(bytes + central + 4));
    return "";
}

// Works in two passes. The first asks libzip about each entry and collects the size of its local
// part, because only their sum tells where the directory starts. The second walks both sets of
// headers by those offsets.
std::string CheckEntries(zip_t* archive, const uint8_t* bytes, size_t length,
                         const std::vector<ExpectedEntry>& entries) {
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count != static_cast<zip_int64_t>(entries.size())) {
        return "libzip lists " + std::to_string(count) + " entries, expected " +
               std::to_string(entries.size());
    }
    std::vector<uint64_t> localParts;
    uint64_t directory = 0;  // where the central directory starts
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExpectedEntry& entry = entries[i];
        std::string where = "entry " + std::to_string(i) + ": ";
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        // The comparison stops at the first NUL in libzip's string, which is why expected names
        // must not contain one.
        if (name == nullptr || entry.name != name) return where + "name differs";
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0) return where + "zip_stat_index failed";
        if (st.size != entry.size) return where + "uncompressed size differs";
        std::string problem = CompareFields(archive, i, entry, st);
        if (problem.empty()) problem = CompareContent(archive, i, entry);
        if (!problem.empty()) return where + problem;
        uint64_t extra = entry.extendedTimestamp ? ExtendedTimestampBytes : 0;
        // The compressed size has to come from libzip, since the expected entry knows only the
        // unpacked size.
        localParts.push_back(LocalHeaderBytes + entry.name.size() + extra + st.comp_size);
        directory += localParts.back();
    }
    // Starts with the local parts and the end record; the loop below adds the central headers. One
    // stored entry "a" of 5 bytes without extra field gives 36 + 22 + 47 = 105, and an empty
    // archive gives 22.
    uint64_t layout = directory + EndRecordBytes(entries.size());
    uint64_t local = 0;
    uint64_t central = directory;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExpectedEntry& entry = entries[i];
        uint64_t tail = entry.name.size() + (entry.extendedTimestamp ? ExtendedTimestampBytes : 0);
        layout += CentralHeaderBytes + tail;
        // Once the total exceeds the length the offsets can no longer be relied on. The total only
        // grows, so the comparison after the loop is certain to fail; its message then shows the
        // sum reached so far.
        if (layout > length) break;  // reported below
        std::string problem = CompareRawHeaders(bytes, length, local, central, entry);
        if (!problem.empty()) return "entry " + std::to_string(i) + ": " + problem;
        local += localParts[i];
        central += CentralHeaderBytes + tail;
    }
    if (layout != length) {
        return "archive is " + std::to_string(length) + " bytes, its records take " +
               std::to_string(layout);
    }
    return "";
}

// libzip's error code for opening the archive, 0 when it opens.
int LibzipOpenError(const uint8_t* bytes, size_t length) {
    zip_error_t error;
    zip_error_init(&error);
    // Stands when no source can be created, so that case is not mistaken for a successful open.
    int code = ZIP_ER_MEMORY;
    zip_source_t* source = zip_source_buffer_create(bytes, length, 0, &error);
    if (source != nullptr) {
        zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        // A successful open hands the source to the archive, and zip_discard releases it. After a
        // failed open it still belongs to the caller.
        if (archive == nullptr) zip_source_free(source);
        code = archive == nullptr ? zip_error_code_zip(&error) : 0;
        if (archive != nullptr) zip_discard(archive);
    }
    zip_error_fini(&error);
    return code;
}

}  // namespace

bool EntryOptionsAreValid(const CZIPEntryOptions* o) {
    if (o == nullptr) return true;
    const uint32_t known = CZIP_ENTRY_STORED | CZIP_ENTRY_UTF8 | CZIP_ENTRY_MODIFIED | CZIP_ENTRY_NO_EXTRA;
    // Level 0 is fine with or without CZIP_ENTRY_STORED, but a stored entry takes no other level.
    // The mode must fit 16 bits because it is shifted into the upper half of a 32-bit field, where
    // 0x10000 would vanish.
    return o->structSize == 24 && (o->flags & ~known) == 0 && o->level >= 0 && o->level <= 9 &&
           !((o->flags & CZIP_ENTRY_STORED) != 0 && o->level != 0) && o->unixMode <= 0xFFFF;
}

bool IsValidUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        uint32_t lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length. A continuation byte (0x80 to 0xBF) or anything
        // from 0xF8 up cannot lead and yields 0.
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                          : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        // Keeps the payload bits of the lead byte: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and
        // 4.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            uint32_t next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. C0 AF decodes to 0x2F,
        // below 0x80, and is refused as overlong.
        static const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Does not validate the options. The entry keeps the `data` pointer without copying, so the bytes
// must outlive every check made with it.
ExpectedEntry ExpectedEntryFor(const std::string& name, const uint8_t* data, size_t size,
                               const CZIPEntryOptions* options, bool checkModified) {
    ExpectedEntry entry{name, data, size};
    if (options == nullptr) return entry;
    uint32_t flags = options->flags;
    entry.stored = (flags & CZIP_ENTRY_STORED) != 0;
    entry.utf8 = (flags & CZIP_ENTRY_UTF8) != 0;
    entry.unixMode = options->unixMode;
    if ((flags & CZIP_ENTRY_MODIFIED) != 0) {
        // Readers disagree on the field's sign, so only 1970 to 2038 goes in.
        entry.extendedTimestamp = (flags & CZIP_ENTRY_NO_EXTRA) == 0 && options->modified >= 0 &&
                                  options->modified <= INT32_MAX;
        // Filled even if the value does not fit, but read only when extendedTimestamp is set,
        // which limits it to 0 through INT32_MAX.
        entry.extendedSeconds = static_cast<uint32_t>(options->modified);
        entry.checkModified = checkModified;
        if (checkModified) entry.modified = DosReadingOf(options->modified);
    }
    return entry;
}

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
    bool refused = false;
    for (const ExpectedEntry& entry : entries) refused = refused || LibzipRefusesUtf8Name(entry);
    if (refused) {
        // libzip must refuse the archive as it is (or this detour is no
        // longer needed); the rest is checked on a copy without bit 11
        // where libzip stumbles over it.
        if (LibzipOpenError(bytes, length) != ZIP_ER_INCONS) {
            return "libzip did not refuse a UTF-8 name with control characters as inconsistent";
        }
        std::vector<uint8_t> copy(bytes, bytes + length);
        std::string problem = ClearUtf8FlagForLibzip(copy, entries);
        if (!problem.empty()) return problem;
        std::vector<ExpectedEntry> adjusted = entries;
        // The expectation must follow the patched bytes, and clearing `utf8` also makes the call
        // below find nothing to refuse, so the recursion goes one level deep.
        for (ExpectedEntry& entry : adjusted) entry.utf8 = entry.utf8 && !LibzipRefusesUtf8Name(entry);
        return CheckArchiveWithLibzip(copy.data(), copy.size(), adjusted, checkConsistency);
    }
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of `bytes` with the caller; they must stay in place until the archive
    // is discarded.
    zip_source_t* source = zip_source_buffer_create(bytes, length, 0, &error);
    if (source == nullptr) return LibzipError("zip_source_buffer_create", &error);
    int flags = ZIP_RDONLY | (checkConsistency ? ZIP_CHECKCONS : 0);
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (archive == nullptr) {
        zip_source_free(source);
        return LibzipError("zip_open_from_source", &error);
    }
    zip_error_fini(&error);
    // The result is an independent string, so it stays valid after the archive is discarded.
    std::string problem = CheckEntries(archive, bytes, length, entries);
    zip_discard(archive);  // read-only: nothing to write back
    return problem;
}
