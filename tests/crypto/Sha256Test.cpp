/*
 * Hashes "abc" in three pieces, the middle one empty, and compares the digest, written as
 * lower-case hex, with the known SHA-256 value of "abc".
 */
#include "crypto/Sha256.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace orv {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string hex(const Sha256::Digest& digest) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const auto byte : digest) {
        // High half first, so byte 0xba gives "ba".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

TEST(Sha256, PiecesHashLikeTheirJoinedBytes) {
    Sha256 pieces;
    pieces.update(bytesOf("ab")).update(bytesOf("")).update(bytesOf("c"));
    EXPECT_EQ(hex(pieces.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace orv
