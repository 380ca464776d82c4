// Test host for CZIPDoActionEx against real readers. It uses only the
// exports, as any host would.
//
//   options_host write DIR      builds the archive of options_readers.py's
//                               table (the two must agree) as DIR/options.zip
//                               and writes entry i's data to DIR/data.i
//   options_host libzip ZIP     reads ZIP with libzip in-process and checks
//                               each entry's method, name, data, Unix mode,
//                               extended timestamp and (in the writer's time
//                               zone) MS-DOS time
//
// Exit status 0 when everything matched; otherwise a message on stderr.
#include <ravczip.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One row drives both modes: Write turns it into an archive entry, and CheckEntry compares what
// libzip reads back with the same row.
struct EntryCase {
    const char* name;
    std::string data;
    uint32_t flags;
    int32_t level;
    // The whole mode in octal, file type bits included (040755 is a directory, 0120777 a symbolic
    // link). Zero means that the entry must read back as MS-DOS made, with no attributes.
    uint32_t mode;
    // Seconds since 1970, compared only when the flags include CZIP_ENTRY_MODIFIED.
    int64_t modified;
};

// Repetitive text, the same on each run, so the libzip mode can rebuild what the write mode
// stored. The loop may overshoot by part of a word, which resize cuts off.
std::string Text(size_t size) {
    std::string text;
    const char* words[] = {"entry ", "option ", "stored ", "level ", "mode ", "time\n"};
    for (uint32_t i = 0; text.size() < size; ++i) text += words[(i * 7 + i / 5) % 6];
    text.resize(size);
    return text;
}

std::string Random(size_t size) {
    std::string bytes(size, '\0');
    // The seed is fixed so that separate runs agree, and it must not be zero: shifts and XORs
    // would keep a zero state at zero for good.
    uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The table of options_readers.py, entry for entry.
std::vector<EntryCase> Entries() {
    const uint32_t stored = CZIP_ENTRY_STORED, utf8 = CZIP_ENTRY_UTF8, modified = CZIP_ENTRY_MODIFIED,
                   noExtra = CZIP_ENTRY_NO_EXTRA;
    // Order matters, since the position here is both the index in the archive and the number in
    // data.i. The nonzero times are all odd, so rounding to MS-DOS's two-second steps shows, while
    // the extended timestamp must keep the exact second.
    return {
        {"mimetype", "application/epub+zip", stored | noExtra, 0, 0, 0},
        {"stored.bin", Random(5000), stored | modified, 0, 0100644, 1700000001},
        {"level1.txt", Text(200000), modified, 1, 0100644, 1700000003},
        {"level6.txt", Text(200000), modified, 6, 0100644, 1700000005},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9\n", utf8 | modified, 0, 0100644, 1700000007},
        {"bin/", "", stored | modified, 0, 040755, 1500000009},
        {"bin/build.sh", "#!/bin/sh\necho built\n", modified, 0, 0100755, 1600000003},
        {"secret", "key\n", modified, 0, 0100600, 1500000005},
        {"empty-dir/", "", stored | modified, 0, 040750, 1400000007},
        {"link", "bin/build.sh", stored | modified, 0, 0120777, 1600000011},
        {"dos-time.txt", "only the MS-DOS time\n", modified | noExtra, 0, 0100644, 1700000001},
    };
}

// Ends the process on the first mismatch, so code after a check can rely on the condition it
// tested.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "options_host: %s\n", message.c_str());
    std::exit(1);
}

CZIPEntryOptions OptionsOf(const EntryCase& entry) {
    CZIPEntryOptions o;
    std::memset(&o, 0, sizeof o);
    o.structSize = sizeof o;
    o.flags = entry.flags;
    o.level = entry.level;
    o.unixMode = entry.mode;
    o.modified = entry.modified;
    return o;
}

void WriteFile(const std::string& path, const char* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes, static_cast<std::streamsize>(size));
    // One test covers both steps, because a stream that failed to open stays failed through the
    // write.
    if (!out) Fail("cannot write " + path);
}

int Write(const std::string& dir) {
    ZipArchive* zip = CZIPInitialize(0);
    if (zip == nullptr) Fail("CZIPInitialize returned NULL");
    std::vector<EntryCase> entries = Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntryCase& entry = entries[i];
        CZIPEntryOptions o = OptionsOf(entry);
        int32_t r = CZIPDoActionEx(zip, entry.name, entry.data.data(), static_cast<int32_t>(entry.data.size()), &o);
        if (r != CZIP_OK) Fail(std::string(entry.name) + ": CZIPDoActionEx returned " + std::to_string(r));
        WriteFile(dir + "/data." + std::to_string(i), entry.data.data(), entry.data.size());
    }
    int32_t size = 0;
    CZIPGetSizeBuffer(zip, &size);
    std::vector<char> bytes(static_cast<size_t>(size));
    if (CZIPGetBuffer(zip, bytes.data(), size) != CZIP_OK) Fail("CZIPGetBuffer failed");
    // The archive has been copied into bytes by now, so the handle can go before the file is
    // written.
    CZIPFinalize(zip);
    WriteFile(dir + "/options.zip", bytes.data(), bytes.size());
    return 0;
}

// What libzip must report as the entry's time: the MS-DOS fields read in
// the local zone, so the writer's local time to the even second below.
time_t DosRounded(int64_t modified) {
    time_t t = static_cast<time_t>(modified);
    struct tm local;
    localtime_r(&t, &local);
    // MS-DOS time counts in steps of two seconds, so the odd second is dropped: 1700000001 is
    // 22:13:21 UTC and becomes 22:13:20, or 1700000000.
    local.tm_sec &= ~1;
    // The MS-DOS fields carry no daylight saving flag, so mktime has to work it out from the date.
    local.tm_isdst = -1;
    return mktime(&local);
}

void CheckEntry(zip_t* archive, zip_uint64_t index, const EntryCase& entry) {
    std::string label = entry.name;
    zip_stat_t st;
    // Raw names keep libzip from converting the character set, so the comparison below sees the
    // stored bytes, also for the non-ASCII name.
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0) Fail(label + ": zip_stat failed");
    if (std::strcmp(st.name, entry.name) != 0) Fail(label + ": name reads back as " + st.name);
    bool stored = (entry.flags & CZIP_ENTRY_STORED) != 0;
    if (st.comp_method != (stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE)) Fail(label + ": method");
    if ((entry.flags & CZIP_ENTRY_MODIFIED) != 0 && st.mtime != DosRounded(entry.modified)) {
        Fail(label + ": MS-DOS time " + std::to_string(st.mtime));
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) Fail(label + ": attributes");
    // The Unix mode sits in the upper 16 bits of the external attributes; the lower 16 are not
    // compared here.
    if (entry.mode != 0 && (opsys != ZIP_OPSYS_UNIX || attributes >> 16 != entry.mode)) {
        Fail(label + ": made by " + std::to_string(opsys) + ", mode " + std::to_string(attributes >> 16));
    }
    if (entry.mode == 0 && (opsys != ZIP_OPSYS_DOS || attributes != 0)) Fail(label + ": MS-DOS attributes");
    // The local and central headers hold separate copies of the extra fields, so each is checked
    // by itself.
    for (zip_flags_t where : {ZIP_FL_LOCAL, ZIP_FL_CENTRAL}) {
        zip_uint16_t length = 0;
        const zip_uint8_t* field = zip_file_extra_field_get_by_id(archive, index, 0x5455, 0, &length, where);
        bool expected = (entry.flags & CZIP_ENTRY_MODIFIED) != 0 && (entry.flags & CZIP_ENTRY_NO_EXTRA) == 0;
        if ((field != nullptr) != expected) Fail(label + ": extended timestamp presence");
        if (field != nullptr) {
            // Byte 0 holds flags and bytes 1 to 4 the time, lowest byte first: 01 F1 53 65 gives
            // 0x6553F101, or 1700000001. The top byte is made unsigned before its shift, since a
            // value of 128 or more would overflow a signed int.
            uint32_t t = static_cast<uint32_t>(field[1] | (field[2] << 8) | (field[3] << 16)) |
                         (static_cast<uint32_t>(field[4]) << 24);
            if (length != 5 || field[0] != 1 || t != entry.modified) Fail(label + ": extended timestamp");
        }
        // The count also catches an extra field of some other kind, which the lookup by id would
        // miss.
        zip_int16_t count = zip_file_extra_fields_count(archive, index, where);
        if (count != (expected ? 1 : 0)) Fail(label + ": extra fields " + std::to_string(count));
    }
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) Fail(label + ": cannot open");
    // One byte more than expected, so that an overlong entry shows: for the 4 bytes of "key\n" up
    // to 5 are asked for, and a result of 5 fails the comparison.
    std::string data(entry.data.size() + 1, '\0');
    zip_int64_t n = zip_fread(file, &data[0], data.size());
    zip_fclose(file);
    if (n != static_cast<zip_int64_t>(entry.data.size()) || data.compare(0, entry.data.size(), entry.data) != 0) {
        Fail(label + ": data");
    }
}

int CheckWithLibzip(const char* path) {
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_CHECKCONS | ZIP_RDONLY, &error);
    if (archive == nullptr) Fail("libzip refused the archive: error " + std::to_string(error));
    std::vector<EntryCase> entries = Entries();
    // Equal counts come first, so that the loop pairs every row with an entry and none is left
    // over.
    if (zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(entries.size())) Fail("entry count");
    for (size_t i = 0; i < entries.size(); ++i) CheckEntry(archive, i, entries[i]);
    // Closes the archive without writing anything back.
    zip_discard(archive);
    std::printf("libzip: %zu entries as written\n", entries.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "libzip") == 0) return CheckWithLibzip(argv[2]);
    // Wrong usage returns 2, which sets it apart from the 1 of a failed check.
    std::fprintf(stderr, "usage: options_host write|libzip ZIP\n");
    return 2;
}
