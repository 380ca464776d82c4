/*
 * Fills a ClockReading from the platform's local time call, with full years and months from 1 on
 * either branch.
 */
#include "dos_time.h"

#ifdef _WIN32
#include <windows.h>

bool ReadLocalClock(ClockReading* clock) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    *clock = ClockReading{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    return true;
}

#else
#include <ctime>

bool ReadLocalClock(ClockReading* clock) {
    time_t now = time(nullptr);
    struct tm local;
    // Failure returns before *clock is written; otherwise tm's offsets are undone below: tm_year
    // 121, tm_mon 0 become 2021, 1.
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return false;
    *clock = ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour,        local.tm_min,     local.tm_sec};
    return true;
}

#endif
