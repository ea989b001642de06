/*
 * Compares the DER that CmsSignedData produces with encodings written out by hand, byte for byte.
 * The hexadecimal text is split so that each header and each value stands on its own line.
 */
#include "crypto/CmsSignedData.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

using namespace std::chrono;

// Takes the digits in pairs, so the text needs an even number of them and no spaces.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

TEST(CmsSignedData, SignedAttributesAreTheFourInDerOrder) {
    const std::vector<std::uint8_t> digest(32, 0xAB);
    // The 750 ms must disappear, since the encoded time ends at whole seconds.
    const auto moment = sys_days{2026y / March / 14} + 12h + 30min + 15s + 750ms;
    const auto expected = fromHex(
        "318196"
        "3018"
        "06092A864886F70D010903"
        "310B"
        "06092A864886F70D010701"
        "301C"
        "06092A864886F70D010905"
        "310F"
        "170D3236303331343132333031355A"
        "302B"
        "06092A864886F70D010934"
        "311E"
        "301C"
        "300B0609608648016503040201"
        "A10D"
        "06092A864886F70D01010B0500"
        "302F"
        "06092A864886F70D010904"
        "3122"
        "0420"
        "ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB");
    EXPECT_EQ(encodeSignedAttributes(digest, moment), expected);
    // The header 31 81 96 announces 0x96 = 150 bytes of content; with its own three bytes that
    // makes 153.
    EXPECT_EQ(expected.size(), 153u);
}

TEST(CmsSignedData, SignatureAlgorithmIsSha256WithRsaWithNullParameters) {
    EXPECT_EQ(sha256WithRsaAlgorithm(), fromHex("300D06092A864886F70D01010B0500"));
}

}  // namespace
}  // namespace orv
