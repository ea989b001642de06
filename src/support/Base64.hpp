#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Standard-alphabet Base64 without line breaks.

// Padded with "=" to a multiple of four characters.
std::string encodeBase64(std::span<const std::uint8_t> bytes);
void appendBase64(std::span<const std::uint8_t> bytes, std::string& out);

// Strict: padding may be left out but must be complete where present; a final group of one
// character, a misplaced "=" and any character outside the alphabet (line breaks included)
// throw orv::InvalidArgumentFailure.
std::vector<std::uint8_t> decodeBase64(std::string_view text);

// Decodes a text that arrives in pieces, as decodeBase64 decodes it whole, holding only the
// decoded octets: finish() returns them or throws what decodeBase64 throws for the whole text.
class Base64Decoder {
  public:
    // expectedBytes: room reserved at once, so that the octets are not moved as they grow.
    explicit Base64Decoder(std::size_t expectedBytes = 0);

    void append(std::string_view piece);
    std::vector<std::uint8_t> finish() &&;

  private:
    struct Bad {
        std::size_t position;
        unsigned char character;
    };
    // Room the group decoding writes beyond the octets that count.
    static constexpr std::size_t kSlack = 2;

    void decode(const unsigned char* in, std::size_t groups);
    void noteIllegal(const unsigned char* in, std::size_t count, std::size_t offset);
    [[noreturn]] void throwMalformed(std::string_view problem) const;
    [[noreturn]] static void throwBad(Bad bad);

    std::vector<std::uint8_t> bytes_;
    std::array<unsigned char, 4> pending_{};
    std::size_t pendingSize_ = 0;
    std::size_t length_ = 0;
    std::size_t decodedLength_ = 0;
    // The first character of the first group that failed, and the first character that is
    // neither in the alphabet nor "=".
    std::optional<Bad> failure_;
    std::optional<Bad> illegal_;
};

}  // namespace orv
