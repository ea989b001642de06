/*
 * Exercises route lookup and the check for JSON content types. A lookup has three outcomes: a
 * route, no route but a list of the methods that the path does take, or neither for an unknown
 * path. The content types come from a table of accepted and refused spellings.
 */
#include "http/Routes.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

using boost::beast::http::verb;

TEST(Routes, FindsByExactPathAndMethodAndNamesTheOtherMethods) {
    Routes routes;
    // The test looks routes up without calling them, so an empty answer will do.
    const auto answer = [](HttpRequest) { return JsonAnswer{}; };
    routes.add(verb::post, "/orv/sign", Routes::Consumes::json, answer)
        .add(verb::get, "/orv/status", Routes::Consumes::nothing, answer)
        .add(verb::put, "/orv/status", Routes::Consumes::nothing, answer);

    const auto sign = routes.find(verb::post, "/orv/sign");
    ASSERT_NE(sign.route, nullptr);
    EXPECT_EQ(sign.route->path, "/orv/sign");

    const auto wrongMethod = routes.find(verb::delete_, "/orv/status");
    EXPECT_EQ(wrongMethod.route, nullptr);
    // GET, PUT is both the order of adding and the alphabetical one, so the test does not settle
    // which of the two applies.
    EXPECT_EQ(wrongMethod.allow, "GET, PUT");

    // Near misses: a trailing slash, another case, a mere prefix, an empty path and an undecoded
    // %20. The empty allow text tells an unknown path from a wrong method.
    for (const char* unknown : {"/orv/sign/", "/orv/Sign", "/orv", "", "/orv/sign%20"}) {
        const auto lookup = routes.find(verb::post, unknown);
        EXPECT_EQ(lookup.route, nullptr) << unknown;
        EXPECT_EQ(lookup.allow, "") << unknown;
    }
}

struct ContentType {
    const char* value;
    bool json;
};

class ContentTypes : public testing::TestWithParam<ContentType> {};

TEST_P(ContentTypes, AreJsonOnlyWhenTheMediaTypeSaysSo) {
    EXPECT_EQ(isJsonContentType(GetParam().value), GetParam().json) << GetParam().value;
}

// Case, blanks around the type and parameters after the semicolon do not matter. A subtype may
// also end in +json, but json must be its end, so application/json-patch fails, and a bare json or
// +json lacks the type before the slash.
INSTANTIATE_TEST_SUITE_P(Routes, ContentTypes,
                         testing::Values(ContentType{"application/json", true},
                                         ContentType{"Application/JSON; charset=UTF-8", true},
                                         ContentType{" application/json ;charset=utf-8", true},
                                         ContentType{"application/problem+json", true},
                                         ContentType{"text/vnd.orv+JSON; v=1", true},
                                         ContentType{"", false}, ContentType{"text/plain", false},
                                         ContentType{"application/jsonx", false},
                                         ContentType{"application/json-patch", false},
                                         ContentType{"xapplication/json", false},
                                         ContentType{"json", false}, ContentType{"+json", false},
                                         ContentType{"application/x-www-form-urlencoded", false}));

}  // namespace
}  // namespace orv
