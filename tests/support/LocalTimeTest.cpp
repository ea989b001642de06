/*
 * Checks the conversion of a time point to local calendar fields and UTC offset, switching the
 * time zone of the whole process for each row.
 */
#include "support/LocalTime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace orv {
namespace {

using namespace std::chrono;

struct ZoneCase {
    const char* zone;  // POSIX form, so that no zone database is needed
    system_clock::time_point moment;
    LocalDateTime expected;
};

TEST(LocalTimeTest, ReadsTheWallClockOfTheProcessZoneDroppingTheFraction) {
    const ZoneCase cases[] = {
        {"IST-5:30",
         sys_days{2025y / 3 / 7} + 3h + 35min + 2s + 999ms,
         {2025, 3, 7, 9, 5, 2, 19800}},
        {"EST5", sys_days{2025y / 1 / 1} + 2h + 30min, {2024, 12, 31, 21, 30, 0, -18000}},
        // Before 1970 the fraction still goes down, not towards zero.
        {"UTC0", sys_days{1970y / 1 / 1} - 500ms, {1969, 12, 31, 23, 59, 59, 0}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", sys_days{2025y / 7 / 1} + 10h, {2025, 7, 1, 12, 0, 0, 7200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        const LocalDateTime t = toLocalDateTime(c.moment);
        EXPECT_EQ(t.year, c.expected.year);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.hour, c.expected.hour);
        EXPECT_EQ(t.minute, c.expected.minute);
        EXPECT_EQ(t.second, c.expected.second);
        EXPECT_EQ(t.utcOffsetSeconds, c.expected.utcOffsetSeconds);
    }
}

}  // namespace
}  // namespace orv
