/*
 * Checks that a failure may lack a message and that its description lists the whole chain of
 * causes.
 */
#include "support/Failure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orv {
namespace {

TEST(Failure, MessageMayBeAbsent) {
    const Failure withoutMessage(std::nullopt);
    EXPECT_FALSE(withoutMessage.message());
    EXPECT_STREQ(withoutMessage.what(), "null");
    // what() has to return some text, so only messageOf can tell a missing message from the word
    // "null".
    EXPECT_EQ(messageOf(withoutMessage), std::nullopt);
    EXPECT_EQ(messageOf(std::runtime_error("plain")), "plain");
}

TEST(Failure, DescriptionFollowsTheCauses) {
    const auto cause = std::make_exception_ptr(
        IoFailure(std::nullopt, std::make_exception_ptr(std::runtime_error("disk"))));
    const InvalidArgumentFailure failure("outer", cause);
    EXPECT_EQ(describeFailure(failure), "outer; caused by: null; caused by: disk");
}

}  // namespace
}  // namespace orv
