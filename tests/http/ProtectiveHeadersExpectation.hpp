/*
 * Holds one assertion helper for answers, which compares header values exactly, so that a missing
 * header fails as well.
 */
#pragma once

#include <gtest/gtest.h>
#include <boost/beast/http/fields.hpp>

namespace orv::test {

// The six protective headers that every answer carries, and no cookie.
inline void expectProtectiveHeaders(const boost::beast::http::fields& fields) {
    namespace http = boost::beast::http;
    EXPECT_EQ(fields["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(fields["X-XSS-Protection"], "0");
    EXPECT_EQ(fields[http::field::cache_control], "no-cache, no-store, max-age=0, must-revalidate");
    EXPECT_EQ(fields[http::field::pragma], "no-cache");
    EXPECT_EQ(fields[http::field::expires], "0");
    EXPECT_EQ(fields["X-Frame-Options"], "DENY");
    // Counted, not read: operator[] gives an empty text both for an absent field and for an empty
    // one.
    EXPECT_EQ(fields.count(http::field::set_cookie), 0u);
}

}  // namespace orv::test
