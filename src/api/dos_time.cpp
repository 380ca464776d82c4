#include "dos_time.h"

DosTimestamp DosTimestampFromClock(const ClockReading& clock) {
    // Unsigned arithmetic: the fields are masked, never overflowed.
    uint32_t hour = static_cast<uint32_t>(clock.hour);
    uint32_t minute = static_cast<uint32_t>(clock.minute);
    uint32_t second = static_cast<uint32_t>(clock.second);
    uint32_t year = static_cast<uint32_t>(clock.year) - 1980u;
    uint32_t month = static_cast<uint32_t>(clock.month);
    uint32_t day = static_cast<uint32_t>(clock.day);
    DosTimestamp stamp;
    stamp.time = static_cast<uint16_t>((hour << 11) | ((minute & 63) << 5) | ((second >> 1) & 31));
    stamp.date = static_cast<uint16_t>(((year & 127) << 9) | ((month & 15) << 5) | (day & 31));
    return stamp;
}
