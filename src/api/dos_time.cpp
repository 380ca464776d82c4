#include "dos_time.h"

namespace {

// The range the 7-bit year of the date field can express. A clock outside it
// gets the nearest end instead of a year taken modulo 128, which would stamp
// a 1970 clock as 2098.
constexpr int DosFirstYear = 1980;
constexpr int DosLastYear = DosFirstYear + 127;
constexpr ClockReading DosEarliest{DosFirstYear, 1, 1, 0, 0, 0};
constexpr ClockReading DosLatest{DosLastYear, 12, 31, 23, 59, 58};
constexpr int DosLastSecond = 59;

const ClockReading& ClampToDosRange(const ClockReading& clock) {
    if (clock.year < DosFirstYear) return DosEarliest;
    if (clock.year > DosLastYear) return DosLatest;
    return clock;
}

}  // namespace

DosTimestamp DosTimestampFromClock(const ClockReading& reading) {
    const ClockReading& clock = ClampToDosRange(reading);
    // Unsigned arithmetic: the fields are masked, never overflowed.
    uint32_t hour = static_cast<uint32_t>(clock.hour);
    uint32_t minute = static_cast<uint32_t>(clock.minute);
    // A leap second (60, which a clock on a time zone that counts them can
    // read) would halve to 30, past the field's 0-29; it stamps :59 instead.
    int seconds = clock.second < DosLastSecond ? clock.second : DosLastSecond;
    uint32_t second = static_cast<uint32_t>(seconds);
    uint32_t year = static_cast<uint32_t>(clock.year - DosFirstYear);
    uint32_t month = static_cast<uint32_t>(clock.month);
    uint32_t day = static_cast<uint32_t>(clock.day);
    DosTimestamp stamp;
    stamp.time = static_cast<uint16_t>((hour << 11) | ((minute & 63) << 5) | ((second >> 1) & 31));
    stamp.date = static_cast<uint16_t>(((year & 127) << 9) | ((month & 15) << 5) | (day & 31));
    return stamp;
}
