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

std::uint32_t decodeGroup(const unsigned char* in) {
    return kDecode0[in[0]] | kDecode1[in[1]] | kDecode2[in[2]] | kDecode3[in[3]];
}

// The offset of the first character of a group that is not in the alphabet: "=" or another.
std::size_t firstBadInGroup(const unsigned char* in) {
    std::size_t i = 0;
    while (kDecode3[in[i]] != kInvalid) {
        ++i;
    }
    return i;
}

// Decodes whole groups until the first one with a character outside the alphabet; returns how
// many were decoded. The output needs two octets of room beyond the groups' own.
std::size_t decodeGroups(const unsigned char* in, std::size_t groups, std::uint8_t* out) {
    std::size_t g = 0;
    // Two groups at a time, stored as one eight-octet word of which six count.
    for (; g + 2 <= groups; g += 2, in += 8, out += 6) {
        const std::uint32_t first = decodeGroup(in);
        const std::uint32_t second = decodeGroup(in + 4);
        if ((first | second) & kInvalid) {
            break;
        }
        const std::uint64_t word =
            __builtin_bswap64(std::uint64_t{first} << 40 | std::uint64_t{second} << 16);
        std::memcpy(out, &word, sizeof word);
    }
    for (; g < groups; ++g, in += 4, out += 3) {
        const std::uint32_t v = decodeGroup(in);
        if (v & kInvalid) {
            break;
        }
        out[0] = static_cast<std::uint8_t>(v >> 16);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v);
    }
    return g;
}

}  // namespace

void appendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t n = bytes.size();
    if (n > std::numeric_limits<std::size_t>::max() / 4 * 3 - 2) {
        throw InvalidArgumentFailure("Too many bytes for Base64");
    }
    const std::size_t start = out.size();
    out.resize(start + (n + 2) / 3 * 4);
    const std::uint8_t* in = bytes.data();
    char* o = out.data() + start;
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
}

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
    std::string out;
    appendBase64(bytes, out);
    return out;
}

Base64Decoder::Base64Decoder(std::size_t expectedBytes) {
    bytes_.reserve(expectedBytes + kSlack);
}

void Base64Decoder::append(std::string_view piece) {
    const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
    const auto* const end = in + piece.size();
    length_ += piece.size();
    if (pendingSize_ > 0 || end - in < 5) {
        while (pendingSize_ < 4 && in < end) {
            pending_[pendingSize_++] = *in++;
        }
        // The last four characters may end in padding; they wait for finish().
        if (pendingSize_ < 4 || in == end) {
            return;
        }
        decode(pending_.data(), 1);
        pendingSize_ = 0;
    }
    const std::size_t groups = (static_cast<std::size_t>(end - in) - 1) / 4;
    decode(in, groups);
    in += groups * 4;
    pendingSize_ = static_cast<std::size_t>(end - in);
    std::memcpy(pending_.data(), in, pendingSize_);
}

void Base64Decoder::decode(const unsigned char* in, std::size_t groups) {
    const std::size_t offset = decodedLength_;
    decodedLength_ += groups * 4;
    if (failure_) {
        noteIllegal(in, groups * 4, offset);
        return;
    }
    const std::size_t start = bytes_.size();
    bytes_.resize(start + groups * 3 + kSlack);
    const std::size_t good = decodeGroups(in, groups, bytes_.data() + start);
    bytes_.resize(start + good * 3);
    if (good == groups) {
        return;
    }
    const auto* bad = in + good * 4;
    const std::size_t at = firstBadInGroup(bad);
    failure_ = {offset + good * 4 + at, bad[at]};
    noteIllegal(bad, (groups - good) * 4, offset + good * 4);
}

void Base64Decoder::noteIllegal(const unsigned char* in, std::size_t count, std::size_t offset) {
    for (std::size_t i = 0; i < count && !illegal_; ++i) {
        if (in[i] != '=' && kDecode3[in[i]] == kInvalid) {
            illegal_ = {offset + i, in[i]};
        }
    }
}

void Base64Decoder::throwMalformed(std::string_view problem) const {
    if (illegal_) {
        throwBad(*illegal_);
    }
    throw InvalidArgumentFailure(fmt::format("Invalid Base64: {}", problem));
}

void Base64Decoder::throwBad(Bad bad) {
    if (bad.character == '=') {
        throw InvalidArgumentFailure(
            fmt::format("Invalid Base64: misplaced padding at position {}", bad.position));
    }
    throw InvalidArgumentFailure(fmt::format(
        "Invalid Base64: illegal character 0x{:02X} at position {}", bad.character, bad.position));
}

std::vector<std::uint8_t> Base64Decoder::finish() && {
    noteIllegal(pending_.data(), pendingSize_, decodedLength_);
    std::size_t last = pendingSize_;
    if (length_ % 4 == 0) {
        for (int pad = 0; pad < 2 && last > 0 && pending_[last - 1] == '='; ++pad) {
            --last;
        }
    } else if (pending_[last - 1] == '=') {
        throwMalformed("incomplete padding");
    }
    if (last % 4 == 1) {
        throwMalformed("final group of one character");
    }
    if (failure_) {
        throwBad(*failure_);
    }
    if (last == 0) {
        return std::move(bytes_);
    }
    // The missing characters count as "A" (zero bits); the padding, if any, was removed.
    std::array<unsigned char, 4> group = {'A', 'A', 'A', 'A'};
    std::memcpy(group.data(), pending_.data(), last);
    const std::uint32_t v = decodeGroup(group.data());
    if (v & kInvalid) {
        const std::size_t at = firstBadInGroup(group.data());
        throwBad({decodedLength_ + at, group[at]});
    }
    const std::uint8_t decoded[3] = {static_cast<std::uint8_t>(v >> 16),
                                     static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v)};
    bytes_.insert(bytes_.end(), decoded, decoded + (last == 4 ? 3 : last - 1));
    return std::move(bytes_);
}

std::vector<std::uint8_t> decodeBase64(std::string_view text) {
    Base64Decoder decoder(text.size() / 4 * 3);
    decoder.append(text);
    return std::move(decoder).finish();
}

}  // namespace orv
