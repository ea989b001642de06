/*
 * Tests turning one JSON object of a signature request into a box of page, position and size.
 * Members must be whole numbers in the signed 32-bit range; the second argument is the object's
 * index, which the error messages quote.
 */
#include "service/SignatureBox.hpp"

#include "support/Failure.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orv {
namespace {

TEST(SignatureBox, ReadsWholeNumbersAndConvertsCoordinatesToFloat) {
    const auto box = SignatureBox::fromJson(
        boost::json::parse(R"({"page":2,"x":16777217,"y":-5,"width":200,"height":60,"extra":"x"})"),
        0);
    EXPECT_EQ(box.page, 2);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so it is rounded to
    // 16777216. The unknown member "extra" is ignored.
    EXPECT_EQ(box.x, 16777216.0f);
    EXPECT_EQ(box.y, -5.0f);
    EXPECT_EQ(box.width, 200.0f);
    EXPECT_EQ(box.height, 60.0f);
}

TEST(SignatureBox, AcceptsTheWholeSigned32BitRange) {
    // Zero and negative sizes pass, as the range is the one limit applied here.
    const auto box = SignatureBox::fromJson(
        boost::json::parse(
            R"({"page":-2147483648,"x":2147483647,"y":0,"width":0,"height":-2147483648})"),
        0);
    EXPECT_EQ(box.page, -2147483648);
    // Floats just below 2^31 lie 128 apart, so 2147483647 rounds up to 2147483648.
    EXPECT_EQ(box.x, 2147483648.0f);
}

TEST(SignatureBox, RefusesEveryOtherValue) {
    struct Case {
        const char* json;
        const char* message;
    };
    // A null member counts as missing, and 12.5 is refused instead of being cut to 12.
    // 18446744073709551615 is 2^64 - 1, which Boost.JSON stores as an unsigned number, so the
    // range check must cover that kind as well as the signed one.
    const Case cases[] = {
        {R"({"x":1,"y":1,"width":1,"height":1})", "signatures[3].page is missing"},
        {R"({"page":1,"x":1,"width":1,"height":1})", "signatures[3].y is missing"},
        {R"({"page":1,"x":1,"y":null,"width":1,"height":1})", "signatures[3].y is missing"},
        {R"({"page":1,"x":1,"y":1,"width":12.5,"height":1})",
         "signatures[3].width must be a whole number from -2147483648 to 2147483647"},
        {R"({"page":1,"x":1,"y":1,"width":1,"height":"60"})",
         "signatures[3].height must be a whole number from -2147483648 to 2147483647"},
        {R"({"page":1,"x":1,"y":1,"width":1,"height":true})",
         "signatures[3].height must be a whole number from -2147483648 to 2147483647"},
        {R"({"page":2147483648,"x":1,"y":1,"width":1,"height":1})",
         "signatures[3].page must be a whole number from -2147483648 to 2147483647"},
        {R"({"page":1,"x":-2147483649,"y":1,"width":1,"height":1})",
         "signatures[3].x must be a whole number from -2147483648 to 2147483647"},
        {R"({"page":1,"x":18446744073709551615,"y":1,"width":1,"height":1})",
         "signatures[3].x must be a whole number from -2147483648 to 2147483647"},
        {R"([1,2])", "signatures[3] is not an object"},
    };
    for (const auto& c : cases) {
        try {
            SignatureBox::fromJson(boost::json::parse(c.json), 3);
            ADD_FAILURE() << c.json;
        } catch (const InvalidArgumentFailure& e) {
            EXPECT_STREQ(e.what(), c.message) << c.json;
        }
    }
}

}  // namespace
}  // namespace orv
