// A handle created while the local clock cannot be read still works: its
// entries carry the writer's default stamp, 1 January 2001, 00:00:00, in the
// local and the central header alike; an entry given its own time, which
// cannot be turned into local time either, gets that time's UTC reading. The
// test binary replaces localtime_r, the library's only way to local time on
// this platform, with one that fails.
#include <cstdio>
#include <ctime>
#include <vector>

#include "ravczip.h"

extern "C" struct tm* localtime_r(const time_t*, struct tm*) noexcept { return nullptr; }

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int Fail(const char* what) {
    std::fprintf(stderr, "FAIL clock failure: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    constexpr uint16_t DefaultTime = 0;
    constexpr uint16_t DefaultDate = (21 << 9) | (1 << 5) | 1;  // 2001-01-01
    ZipArchive* handle = CZIPInitialize(0);
    if (handle == nullptr) return Fail("no handle");
    if (CZIPDoAction(handle, "a", "abc", 3) != CZIP_OK) return Fail("addition refused");
    CZIPEntryOptions timed = {};
    timed.structSize = sizeof timed;
    timed.flags = CZIP_ENTRY_MODIFIED;
    timed.modified = 1700000001;  // 2023-11-14 22:13:21 UTC
    if (CZIPDoActionEx(handle, "b", "abc", 3, &timed) != CZIP_OK) return Fail("timed addition refused");
    int32_t size = 0;
    CZIPGetSizeBuffer(handle, &size);
    std::vector<uint8_t> archive(static_cast<size_t>(size));
    if (CZIPGetBuffer(handle, archive.data(), size) != CZIP_OK) return Fail("retrieval failed");
    CZIPFinalize(handle);
    const uint8_t* local = archive.data();
    size_t firstEntry = 30 + 1 + (Le16(local + 18) | (Le16(local + 20) << 16));
    if (firstEntry + 30 > archive.size()) return Fail("archive too short");
    const uint8_t* second = archive.data() + firstEntry;
    size_t centralOffset = firstEntry + 30 + 1 + 9 + (Le16(second + 18) | (Le16(second + 20) << 16));
    if (centralOffset + 46 > archive.size()) return Fail("archive too short");
    const uint8_t* central = archive.data() + centralOffset;
    if (Le16(local + 10) != DefaultTime || Le16(local + 12) != DefaultDate) return Fail("local header stamp");
    if (Le16(central + 12) != DefaultTime || Le16(central + 14) != DefaultDate) return Fail("central header stamp");
    constexpr uint16_t UtcTime = (22 << 11) | (13 << 5) | (21 / 2);
    constexpr uint16_t UtcDate = ((2023 - 1980) << 9) | (11 << 5) | 14;
    if (Le16(second + 26) != 1 || Le16(second + 28) != 9) return Fail("the timed entry is not second");
    if (Le16(second + 10) != UtcTime || Le16(second + 12) != UtcDate) return Fail("timed entry's stamp is not UTC");
    std::printf("a handle made without a clock reading stamps 2001-01-01 00:00:00; a given time reads as UTC\n");
    return 0;
}
