#include "support/LocalTime.hpp"

#include "support/Failure.hpp"

#include <ctime>

namespace orv {

LocalDateTime toLocalDateTime(std::chrono::system_clock::time_point moment) {
    return toLocalDateTime(std::chrono::floor<std::chrono::seconds>(moment));
}

LocalDateTime toLocalDateTime(std::chrono::sys_seconds moment) {
    const std::time_t time = moment.time_since_epoch().count();
    std::tm tm{};
    if (::localtime_r(&time, &tm) == nullptr) {
        throw Failure("The time cannot be shown in the local time zone");
    }
    return {tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
            static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
            static_cast<unsigned>(tm.tm_min),
            // A leap second reads as the last second of its minute.
            static_cast<unsigned>(tm.tm_sec > 59 ? 59 : tm.tm_sec), tm.tm_gmtoff};
}

}  // namespace orv
