#include "dos_time.h"

#include <ctime>

namespace {

// Moments the MS-DOS fields can hold lie between 1980 and 2107 in any time
// zone; a moment further out is first brought to a day or two beyond that
// span, where every platform's conversion works and the clamp to the
// fields' range still gives the nearest end.
constexpr int64_t DosSpanFirst = 315532800 - 2 * 86400;   // 1979-12-30 UTC
constexpr int64_t DosSpanLast = 4354819200 + 2 * 86400;   // 2108-01-03 UTC

int64_t NearDosSpan(int64_t seconds) {
    return seconds < DosSpanFirst ? DosSpanFirst : seconds > DosSpanLast ? DosSpanLast : seconds;
}

ClockReading FromTm(const struct tm& t) {
    return ClockReading{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace

#ifdef _WIN32
#include <windows.h>

bool ReadLocalClock(ClockReading* clock) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    *clock = ClockReading{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    return true;
}

ClockReading LocalClockAt(int64_t secondsSince1970) {
    __time64_t moment = NearDosSpan(secondsSince1970);
    struct tm broken;
    if (_localtime64_s(&broken, &moment) != 0 && _gmtime64_s(&broken, &moment) != 0) {
        return ClockReading{};
    }
    return FromTm(broken);
}

#else

bool ReadLocalClock(ClockReading* clock) {
    time_t now = time(nullptr);
    struct tm local;
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return false;
    *clock = FromTm(local);
    return true;
}

ClockReading LocalClockAt(int64_t secondsSince1970) {
    static_assert(sizeof(time_t) >= 8, "the moments up to 2108 need a 64-bit time_t");
    time_t moment = static_cast<time_t>(NearDosSpan(secondsSince1970));
    struct tm broken;
    if (localtime_r(&moment, &broken) == nullptr && gmtime_r(&moment, &broken) == nullptr) {
        return ClockReading{};
    }
    return FromTm(broken);
}

#endif
