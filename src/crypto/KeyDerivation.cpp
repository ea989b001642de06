/*
 * Computes HMAC, PBKDF2 and the PKCS#12 key derivation over Nettle's hash functions, and maps
 * encoded object identifiers to the digests they name. One static table ties a Digest to its
 * Nettle hash and its two identifiers, and the rest of the code reaches it through known() or
 * hashOf(). A password meant for pkcs12Kdf goes through bmpPassword first, while pbkdf2Hmac takes
 * its octets unchanged. Apart from that table, built on first use, the functions share no state.
 */
#include "crypto/KeyDerivation.hpp"

#include "crypto/DerWriter.hpp"

#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>

#include <algorithm>
#include <array>
#include <string>

namespace orv {
namespace {

struct Known {
    Digest digest;
    const nettle_hash* hash;
    std::vector<std::uint8_t> oid;
    std::vector<std::uint8_t> hmacOid;
};

// The rows must stand in the order of the Digest enumerators, because hashOf indexes by the
// enumerator's value: Sha256 is 2 and so picks the third row.
const std::array<Known, 5>& known() {
    static const std::array<Known, 5> table{{
        {Digest::Sha1, &nettle_sha1, encodeObjectIdentifier("1.3.14.3.2.26"),
         encodeObjectIdentifier("1.2.840.113549.2.7")},
        {Digest::Sha224, &nettle_sha224, encodeObjectIdentifier("2.16.840.1.101.3.4.2.4"),
         encodeObjectIdentifier("1.2.840.113549.2.8")},
        {Digest::Sha256, &nettle_sha256, encodeObjectIdentifier("2.16.840.1.101.3.4.2.1"),
         encodeObjectIdentifier("1.2.840.113549.2.9")},
        {Digest::Sha384, &nettle_sha384, encodeObjectIdentifier("2.16.840.1.101.3.4.2.2"),
         encodeObjectIdentifier("1.2.840.113549.2.10")},
        {Digest::Sha512, &nettle_sha512, encodeObjectIdentifier("2.16.840.1.101.3.4.2.3"),
         encodeObjectIdentifier("1.2.840.113549.2.11")},
    }};
    return table;
}

const nettle_hash& hashOf(Digest digest) {
    return *known()[static_cast<std::size_t>(digest)].hash;
}

// An HMAC keyed once and then run over many messages, as PBKDF2 does.
class Hmac {
  public:
    // Nettle's generic HMAC works on three contexts of the hash's own size: the outer key, the
    // inner key and the running message.
    Hmac(const nettle_hash& hash, std::span<const std::uint8_t> key)
        : hash_(hash),
          outer_(hash.context_size),
          inner_(hash.context_size),
          state_(hash.context_size) {
        hmac_set_key(outer_.data(), inner_.data(), state_.data(), &hash_, key.size(), key.data());
    }

    // Static with an untyped first argument so that Nettle's pbkdf2 can take it as a callback;
    // self must point to an Hmac.
    static void update(void* self, std::size_t length, const std::uint8_t* data) {
        auto& mac = *static_cast<Hmac*>(self);
        hmac_update(mac.state_.data(), &mac.hash_, length, data);
    }
    // hmac_digest also puts the state back to its keyed start, so the same object can take the
    // next message without a new key setup.
    static void digest(void* self, std::size_t length, std::uint8_t* out) {
        auto& mac = *static_cast<Hmac*>(self);
        hmac_digest(mac.outer_.data(), mac.inner_.data(), mac.state_.data(), &mac.hash_, length,
                    out);
    }

  private:
    const nettle_hash& hash_;
    std::vector<std::uint8_t> outer_, inner_, state_;
};

// UTF-8 decoding as the PKCS#12 password conversion does it: overlong forms are no UTF-8.
int decodeUtf8(std::string_view text, std::size_t at, std::uint32_t& value) {
    // The result is the number of octets read, or -1 for malformed text, in which case value is
    // meaningless. The position must lie inside the text.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    int length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        return -1;
    }
    if (text.size() - at < static_cast<std::size_t>(length)) {
        return -1;
    }
    // For C3 A9 the lead leaves 3, and the one continuation octet makes it 3 << 6 | 0x29 = 0xE9.
    for (int i = 1; i < length; ++i) {
        const auto next = byte(at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) {
            return -1;
        }
        value = value << 6 | (next & 0x3F);
    }
    // C0 80 decodes to 0, below the two-octet minimum of 0x80, and is rejected. Values above
    // U+10FFFF pass here and are left to the caller.
    return value < minimum ? -1 : length;
}

}  // namespace

std::optional<Digest> digestOfOid(std::span<const std::uint8_t> oid) {
    for (const auto& k : known()) {
        if (std::ranges::equal(k.oid, oid)) {
            return k.digest;
        }
    }
    return std::nullopt;
}

std::optional<Digest> hmacDigestOfOid(std::span<const std::uint8_t> oid) {
    for (const auto& k : known()) {
        if (std::ranges::equal(k.hmacOid, oid)) {
            return k.digest;
        }
    }
    return std::nullopt;
}

std::size_t digestSize(Digest digest) {
    return hashOf(digest).digest_size;
}

std::vector<std::uint8_t> hmac(Digest digest, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data) {
    Hmac mac(hashOf(digest), key);
    Hmac::update(&mac, data.size(), data.data());
    std::vector<std::uint8_t> out(digestSize(digest));
    Hmac::digest(&mac, out.size(), out.data());
    return out;
}

std::vector<std::uint8_t> pbkdf2Hmac(Digest digest, std::span<const std::uint8_t> password,
                                     std::span<const std::uint8_t> salt, std::uint64_t iterations,
                                     std::size_t length) {
    // The password is the HMAC key, set once for all iterations and output blocks. Below, a count
    // of 0 runs as 1.
    Hmac mac(hashOf(digest), password);
    std::vector<std::uint8_t> out(length);
    ::pbkdf2(&mac, &Hmac::update, &Hmac::digest, digestSize(digest),
             static_cast<unsigned>(std::max<std::uint64_t>(iterations, 1)), salt.size(),
             salt.data(), out.size(), out.data());
    return out;
}

std::vector<std::uint8_t> pkcs12Kdf(Digest digest, std::span<const std::uint8_t> bmpPassword,
                                    std::span<const std::uint8_t> salt, std::uint64_t iterations,
                                    std::uint8_t id, std::size_t length) {
    const nettle_hash& hash = hashOf(digest);
    const std::size_t u = hash.digest_size;
    const std::size_t v = hash.block_size;
    // Repeats the source up to the next multiple of v: an 8-octet salt fills 64 octets under
    // SHA-1. An empty source gives an empty result, so the modulo never divides by zero.
    const auto repeated = [v](std::span<const std::uint8_t> source) {
        std::vector<std::uint8_t> out((source.size() + v - 1) / v * v);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = source[i % source.size()];
        }
        return out;
    };
    std::vector<std::uint8_t> input = repeated(salt);
    const auto passwordPart = repeated(bmpPassword);
    input.insert(input.end(), passwordPart.begin(), passwordPart.end());
    const std::vector<std::uint8_t> diversifier(v, id);

    std::vector<std::uint8_t> context(hash.context_size);
    std::vector<std::uint8_t> block(u);
    std::vector<std::uint8_t> out;
    out.reserve(length + u);
    // Each pass yields u octets: a 24-octet key under SHA-1 takes two passes, 40 octets, and is
    // cut to 24 at the end.
    while (out.size() < length) {
        hash.init(context.data());
        hash.update(context.data(), diversifier.size(), diversifier.data());
        hash.update(context.data(), input.size(), input.data());
        hash.digest(context.data(), u, block.data());
        // The digest above is already the first round, so counts of 0 and 1 give the same result.
        for (std::uint64_t round = 1; round < iterations; ++round) {
            hash.init(context.data());
            hash.update(context.data(), u, block.data());
            hash.digest(context.data(), u, block.data());
        }
        out.insert(out.end(), block.begin(), block.end());
        if (out.size() >= length) {
            break;
        }
        // Each v-octet block of the input becomes (block + B + 1) mod 2^(8v), B being the
        // digest repeated to v octets.
        for (std::size_t start = 0; start < input.size(); start += v) {
            // The carry starts at 1 to supply the "+ 1", and the loop runs from the last octet
            // because the block is a big-endian number. With 0xFF and 0x01 in the last place the
            // sum is 0x101: 0x01 is stored and 1 carried. The carry out of the first octet is
            // dropped, which is the modulo.
            unsigned carry = 1;
            for (std::size_t i = v; i-- > 0;) {
                carry += static_cast<unsigned>(input[start + i] + block[i % u]);
                input[start + i] = static_cast<std::uint8_t>(carry);
                carry >>= 8;
            }
        }
    }
    out.resize(length);
    return out;
}

std::optional<std::vector<std::uint8_t>> bmpPassword(std::string_view password) {
    std::vector<std::uint8_t> out;
    out.reserve(password.size() * 2 + 2);
    const auto unit = [&out](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u));
    };
    bool utf8 = true;
    for (std::size_t at = 0; at < password.size();) {
        std::uint32_t value = 0;
        const int length = decodeUtf8(password, at, value);
        if (length < 0) {
            utf8 = false;
            break;
        }
        if (value > 0x10FFFF) {
            return std::nullopt;
        }
        if (value >= 0x10000) {
            // A surrogate pair: U+1F600 leaves 0xF600 after the subtraction and becomes D83D DE00.
            unit(0xD800 + ((value - 0x10000) >> 10));
            unit(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            unit(value);
        }
        at += static_cast<std::size_t>(length);
    }
    if (!utf8) {
        // The whole password is converted again, so units already written from its valid start
        // must go first.
        out.clear();
        for (const char c : password) {
            // The cast to an unsigned octet keeps a negative char from spreading its sign: 0xE9
            // becomes 00 E9.
            unit(static_cast<std::uint8_t>(c));
        }
    }
    // An empty password therefore gives just the two zero octets.
    unit(0);
    return out;
}

}  // namespace orv
