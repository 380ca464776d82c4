// The MS-DOS time and date stamp of ZIP headers, from a local clock reading.
#ifndef RAVCZIP_DOS_TIME_H
#define RAVCZIP_DOS_TIME_H

#include <cstdint>

struct ClockReading {
    int year;  // e.g. 2021
    int month;  // 1-12
    int day;    // 1-31
    int hour;
    int minute;
    int second;
};

struct DosTimestamp {
    uint16_t time;
    uint16_t date;
};

// Seconds are halved, dropping the remainder (a leap second counts as 59);
// the year counts from 1980. A
// clock before 1980 stamps 1980-01-01 00:00:00, one after 2107 stamps
// 2107-12-31 23:59:58, the ends of what the fields can hold.
DosTimestamp DosTimestampFromClock(const ClockReading& clock);

// Reads the local (not universal) wall-clock time. False when the clock
// cannot be read.
bool ReadLocalClock(ClockReading* clock);

// The local wall-clock reading at a moment given in seconds since 1970 UTC.
// A moment far outside 1980-2107 reads as one just outside it, which
// DosTimestampFromClock clamps to the nearest end. Where the time zone
// cannot be applied, the reading is that of UTC; where even that fails (no
// platform here does), it is all zeros, which stamps 1980-01-01.
ClockReading LocalClockAt(int64_t secondsSince1970);

#endif
