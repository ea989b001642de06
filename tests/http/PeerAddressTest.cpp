/*
 * Checks the text form that peerAddressText gives an IP address, one table row per input. IPv4 and
 * IPv4-mapped IPv6 addresses come out as dotted quads, other IPv6 addresses as eight lower-case
 * hex groups without "::" or scope id.
 */
#include "http/PeerAddress.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

struct Form {
    const char* address;
    const char* text;
};

class PeerAddressForms : public testing::TestWithParam<Form> {};

TEST_P(PeerAddressForms, AreWrittenAsAdmissionComparesThem) {
    EXPECT_EQ(peerAddressText(boost::asio::ip::make_address(GetParam().address)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    PeerAddress, PeerAddressForms,
    testing::Values(Form{"127.0.0.1", "127.0.0.1"}, Form{"127.0.0.2", "127.0.0.2"},
                    Form{"10.1.20.255", "10.1.20.255"}, Form{"::1", "0:0:0:0:0:0:0:1"},
                    Form{"::", "0:0:0:0:0:0:0:0"}, Form{"::ffff:127.0.0.1", "127.0.0.1"},
                    Form{"::ffff:192.168.0.7", "192.168.0.7"},
                    Form{"::127.0.0.1", "0:0:0:0:0:0:7f00:1"},
                    Form{"2001:DB8::ABCD:12", "2001:db8:0:0:0:0:abcd:12"},
                    Form{"fe80::1%1", "fe80:0:0:0:0:0:0:1"},
                    Form{"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
                         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}));

}  // namespace
}  // namespace orv
