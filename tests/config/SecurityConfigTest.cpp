/*
 * Tests which peer addresses the security filter chain lets through and what a refused peer is
 * answered. The parameterised test takes the chain as SecurityConfig builds it and checks the
 * response and the log together. The last test puts the filter into a chain of its own, with a
 * second filter behind it that shows whether the request went on.
 */
#include "config/SecurityConfig.hpp"

#include "helpers/LogCapture.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

struct Peer {
    const char* address;
    bool admitted;
};

class Peers : public testing::TestWithParam<Peer> {};

// An admitted peer leaves neither an error nor a warning; a refused one gets a 403 and exactly one
// warning, which ends with the address as it was received.
TEST_P(Peers, PassOnlyWhenExactlyALoopbackText) {
    const test::LogCapture capture;
    HttpSecurity http;
    const auto chain = SecurityConfig().securityFilterChain(http);
    FilterResponse response;
    const bool admitted = chain.admits({GetParam().address, "GET", "/orv/status"}, response);

    EXPECT_EQ(admitted, GetParam().admitted);
    const auto warnings = capture.messages("LocalhostOnlyFilter");
    if (GetParam().admitted) {
        EXPECT_FALSE(response.error());
        EXPECT_TRUE(warnings.empty());
        return;
    }
    ASSERT_TRUE(response.error());
    EXPECT_EQ(response.error()->status, 403u);
    EXPECT_EQ(response.error()->reason, "This service is only accessible from localhost");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              std::string("REJECTED non-localhost request from ") + GetParam().address);
    EXPECT_TRUE(capture.contains(spdlog::level::warn, warnings[0]));
}

INSTANTIATE_TEST_SUITE_P(SecurityConfig, Peers,
                         testing::Values(Peer{"127.0.0.1", true}, Peer{"::1", true},
                                         Peer{"0:0:0:0:0:0:0:1", true}, Peer{"127.0.0.2", false},
                                         Peer{"127.1.0.1", false}, Peer{"0:0:0:0:0:0:0:01", false},
                                         Peer{"::0001", false}, Peer{"::ffff:127.0.0.1", false},
                                         Peer{"0:0:0:0:0:ffff:7f00:1", false},
                                         Peer{"127.0.0.1 ", false}, Peer{"192.168.1.20", false},
                                         Peer{"", false}, Peer{"localhost", false}));

// Refuses everything; shows whether the filter before it passed the request on.
class Terminal final : public OncePerRequestFilter {
  public:
    void doFilterInternal(const FilterRequest&, FilterResponse& response,
                          FilterChain&) const override {
        // A status other than the 403 of the localhost filter tells which of the two answered.
        response.sendError(418, "reached");
    }
};

TEST(SecurityConfig, ThePassedRequestGoesOnAlongTheChain) {
    HttpSecurity http;
    // Filters run in the order they are added; with Terminal first, the remote request would end
    // in 418 as well.
    http.addFilter(std::make_shared<SecurityConfig::LocalhostOnlyFilter>())
        .addFilter(std::make_shared<Terminal>());
    const auto chain = http.build();

    FilterResponse local;
    // admits returns false for both requests, so only the status shows how far each one came.
    EXPECT_FALSE(chain.admits({"127.0.0.1", "POST", "/x"}, local));
    EXPECT_EQ(local.error()->status, 418u);

    FilterResponse remote;
    EXPECT_FALSE(chain.admits({"10.0.0.1", "POST", "/x"}, remote));
    EXPECT_EQ(remote.error()->status, 403u);
}

}  // namespace
}  // namespace orv
