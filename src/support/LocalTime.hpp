#pragma once

#include <chrono>

namespace orv {

// A wall-clock reading in the process's time zone (TZ), to the whole second.
struct LocalDateTime {
    int year;
    unsigned month;  // 1 to 12
    unsigned day;    // 1 to 31
    unsigned hour;   // 0 to 23
    unsigned minute;
    unsigned second;
    long utcOffsetSeconds;  // east of UTC positive, e.g. 19800 for +05:30
};

// The fraction of the second is dropped, not rounded. Throws orv::Failure for a moment that
// the system's calendar functions cannot represent.
LocalDateTime toLocalDateTime(std::chrono::system_clock::time_point moment);
// The same for a whole second, over the calendar's whole range (a certificate may end in 9999).
LocalDateTime toLocalDateTime(std::chrono::sys_seconds moment);

}  // namespace orv
