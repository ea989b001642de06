// The Base64 decoder against a plain reading of its rules, and the encoder's round trip.

#include "FuzzSupport.hpp"

#include "support/Base64.hpp"
#include "support/Failure.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Complete padding only, where there is padding; no final group of one character. The text
// without its padding, or nothing when it is no Base64.
std::optional<std::string_view> unpadded(std::string_view text) {
    if (text.size() % 4 == 0) {
        for (int pad = 0; pad < 2 && !text.empty() && text.back() == '='; ++pad) {
            text.remove_suffix(1);
        }
    }
    if (text.size() % 4 == 1 || text.find_first_not_of(alphabet) != std::string_view::npos) {
        return std::nullopt;
    }
    return text;
}

// Six bits a character, eight bits an octet; the bits left over at the end are dropped.
std::vector<std::uint8_t> sextetsToOctets(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

// The text the encoder writes for what `text` decodes to: the bits of the last character that
// no octet uses cleared, and the padding completed.
std::string canonical(std::string_view text) {
    std::string out(text);
    if (const auto tail = out.size() % 4; tail != 0) {
        const auto unused = tail == 2 ? 4 : 2;
        const auto sextet = alphabet.find(out.back()) >> unused << unused;
        out.back() = alphabet[sextet];
        out.append(4 - tail, '=');
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto body = unpadded(text);
    std::vector<std::uint8_t> decoded;
    bool accepted = true;
    try {
        decoded = orv::decodeBase64(text);
    } catch (const orv::InvalidArgumentFailure&) {
        accepted = false;
    }
    if (accepted != body.has_value()) {
        orv::fuzz::broken(accepted ? "invalid Base64 accepted" : "valid Base64 refused");
    }
    if (body) {
        if (decoded != sextetsToOctets(*body)) {
            orv::fuzz::broken("Base64 decoded to other octets");
        }
        if (orv::encodeBase64(decoded) != canonical(*body)) {
            orv::fuzz::broken("decoded Base64 re-encoded to another text");
        }
    }
    const auto encoded = orv::encodeBase64({data, size});
    if (encoded.size() % 4 != 0 || orv::decodeBase64(encoded) != std::vector(data, data + size)) {
        orv::fuzz::broken("encoded octets did not decode to themselves");
    }
    return 0;
}
