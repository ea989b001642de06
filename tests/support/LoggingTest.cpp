/*
 * Checks the default levels of the two kinds of logger by capturing what they write.
 */
#include "support/Logging.hpp"

#include "helpers/LogCapture.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Logging, ComponentLoggersWriteInfoAndForeignLoggersOnlyWarn) {
    // The capture has to exist before the first message is logged.
    test::LogCapture capture;
    componentLogger("SomeComponent")->info("seen {}", 1);
    foreignLogger("somelibrary")->info("not seen");
    foreignLogger("somelibrary")->warn("seen {}", 2);

    const auto lines = capture.lines();
    // Stops here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].logger, "SomeComponent");
    EXPECT_EQ(lines[0].message, "seen 1");
    EXPECT_EQ(lines[1].logger, "somelibrary");
    EXPECT_EQ(lines[1].level, spdlog::level::warn);
}

// Compares the loggers themselves, not their names.
TEST(Logging, SameClassNameGivesSameLogger) {
    EXPECT_EQ(componentLogger("Twice"), componentLogger("Twice"));
}

}  // namespace
}  // namespace orv
