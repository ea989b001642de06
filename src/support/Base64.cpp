#include "support/Base64.hpp"

#include "support/Failure.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <limits>

namespace orv {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: one lookup per half of a three-byte group.
constexpr auto kCharPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    }
    return pairs;
}();

// Bit 24 marks a character outside the alphabet; it survives the OR of a group's four lookups.
constexpr std::uint32_t kInvalid = 1u << 24;

// The sextet of each character, already shifted to its place in a four-character group.
constexpr auto makeDecodeTable(unsigned shift) {
    std::array<std::uint32_t, 256> table{};
    table.fill(kInvalid);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint32_t>(i) << shift;
    }
    return table;
}
constexpr auto kDecode0 = makeDecodeTable(18);
constexpr auto kDecode1 = makeDecodeTable(12);
constexpr auto kDecode2 = makeDecodeTable(6);
constexpr auto kDecode3 = makeDecodeTable(0);

// Names the first character in [from, to) that made a group fail.
[[noreturn]] void throwAt(std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            throw InvalidArgumentFailure(
                fmt::format("Invalid Base64: misplaced padding at position {}", i));
        }
        if (kDecode3[c] == kInvalid) {
            throw InvalidArgumentFailure(
                fmt::format("Invalid Base64: illegal character 0x{:02X} at position {}", c, i));
        }
    }
    throw InvalidArgumentFailure("Invalid Base64");
}

// A malformed length is reported as such only when no character is wrong: the character is
// what the sender has to fix.
[[noreturn]] void throwMalformed(std::string_view text, std::string_view problem) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '=' && kDecode3[c] == kInvalid) {
            throwAt(text, i, i + 1);
        }
    }
    throw InvalidArgumentFailure(fmt::format("Invalid Base64: {}", problem));
}

std::uint32_t decodeGroup(const unsigned char* in) {
    return kDecode0[in[0]] | kDecode1[in[1]] | kDecode2[in[2]] | kDecode3[in[3]];
}

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n > std::numeric_limits<std::size_t>::max() / 4 * 3 - 2) {
        throw InvalidArgumentFailure("Too many bytes for Base64");
    }
    std::string out((n + 2) / 3 * 4, '\0');
    const std::uint8_t* in = bytes.data();
    char* o = out.data();
    for (std::size_t full = n / 3; full > 0; --full, in += 3, o += 4) {
        const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        std::memcpy(o, kCharPairs[v >> 12].data(), 2);
        std::memcpy(o + 2, kCharPairs[v & 0xFFF].data(), 2);
    }
    switch (n % 3) {
        case 1: {
            const std::uint32_t v = std::uint32_t{in[0]} << 16;
            std::memcpy(o, kCharPairs[v >> 12].data(), 2);
            o[2] = '=';
            o[3] = '=';
            break;
        }
        case 2: {
            const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8;
            std::memcpy(o, kCharPairs[v >> 12].data(), 2);
            o[2] = kAlphabet[(v >> 6) & 63];
            o[3] = '=';
            break;
        }
        default:
            break;
    }
    return out;
}

std::vector<std::uint8_t> decodeBase64(std::string_view text) {
    std::size_t length = text.size();
    if (length % 4 == 0) {
        for (int pad = 0; pad < 2 && length > 0 && text[length - 1] == '='; ++pad) {
            --length;
        }
    } else if (text.back() == '=') {
        throwMalformed(text, "incomplete padding");
    }
    const std::size_t tail = length % 4;
    if (tail == 1) {
        throwMalformed(text, "final group of one character");
    }
    std::vector<std::uint8_t> out(length / 4 * 3 + (tail == 0 ? 0 : tail - 1));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* o = out.data();
    const std::size_t fullGroups = length / 4;
    std::size_t g = 0;
    // Two groups at a time, stored as one eight-octet word of which six count, while the
    // output has room for the two spare octets.
    for (; g + 2 < fullGroups; g += 2, in += 8, o += 6) {
        const std::uint32_t first = decodeGroup(in);
        const std::uint32_t second = decodeGroup(in + 4);
        if ((first | second) & kInvalid) {
            throwAt(text, g * 4, g * 4 + 8);
        }
        const std::uint64_t word =
            __builtin_bswap64(std::uint64_t{first} << 40 | std::uint64_t{second} << 16);
        std::memcpy(o, &word, sizeof word);
    }
    for (; g < fullGroups; ++g, in += 4, o += 3) {
        const std::uint32_t v = decodeGroup(in);
        if (v & kInvalid) {
            throwAt(text, g * 4, g * 4 + 4);
        }
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
    }
    if (tail != 0) {
        // The missing characters count as "A" (zero bits); the padding, if any, was removed.
        unsigned char last[4] = {'A', 'A', 'A', 'A'};
        std::memcpy(last, in, tail);
        const std::uint32_t v = decodeGroup(last);
        if (v & kInvalid) {
            throwAt(text, fullGroups * 4, length);
        }
        o[0] = static_cast<std::uint8_t>(v >> 16);
        if (tail == 3) {
            o[1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return out;
}

}  // namespace orv
