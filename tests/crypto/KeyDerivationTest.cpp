/*
 * Runs bmpPassword, pkcs12Kdf, pbkdf2Hmac and hmac beside their OpenSSL counterparts and compares
 * the bytes, so no expected values are stored. Every digest meets every password, and the output
 * lengths are picked to end both inside and at the edge of a digest block.
 */
#include "crypto/KeyDerivation.hpp"

#include "crypto/CryptoFacility.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>

#include <string>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// digest added later. A value outside the five gives nullptr.
const EVP_MD* opensslDigest(Digest digest) {
    switch (digest) {
        case Digest::Sha1:
            return EVP_sha1();
        case Digest::Sha224:
            return EVP_sha224();
        case Digest::Sha256:
            return EVP_sha256();
        case Digest::Sha384:
            return EVP_sha384();
        case Digest::Sha512:
            return EVP_sha512();
    }
    return nullptr;
}

// Copies by range and not up to a terminator, so a NUL inside the password is kept.
Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Every derivation gives the bytes that OpenSSL's own gives for the same inputs.
TEST(KeyDerivation, AgreesWithOpenSsl) {
    CryptoFacility::makeReady();
    const Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes longSalt(70, 0xA5);  // longer than a SHA-256 block
    // The four-octet character is U+1F511, which UTF-16 holds as the pair D83D DD11. For text that
    // is not UTF-8, OpenSSL takes each octet as one character, and bmpPassword has to do the same.
    const std::string passwords[] = {"",
                                     "pw",
                                     "p\xC3\xA4ss w\xC3\xB6rd",
                                     "\xF0\x9F\x94\x91key",
                                     std::string("a\0b", 3),
                                     "\xFF\xFE not UTF-8"};
    for (const Digest digest :
         {Digest::Sha1, Digest::Sha224, Digest::Sha256, Digest::Sha384, Digest::Sha512}) {
        const EVP_MD* md = opensslDigest(digest);
        SCOPED_TRACE(EVP_MD_get0_name(md));
        for (const auto& password : passwords) {
            SCOPED_TRACE(password);
            const Bytes pw = bytesOf(password);
            // The PKCS#12 derivation, for a key, an IV and a MAC key, of lengths that do and do
            // not fill the last digest block.
            const auto bmp = bmpPassword(password);
            ASSERT_TRUE(bmp);
            unsigned char* uni = nullptr;
            int uniLength = 0;
            // The result is big-endian UTF-16 with a two-byte terminator that uniLength counts: pw
            // gives 00 70 00 77 00 00, and the empty password gives 00 00. The buffer is OpenSSL's
            // and is released after the last derivation.
            ASSERT_NE(OPENSSL_utf82uni(password.data(), static_cast<int>(password.size()), &uni,
                                       &uniLength),
                      nullptr);
            EXPECT_EQ(*bmp, Bytes(uni, uni + uniLength));
            // The ids stand for key, IV and MAC key, in that order. With SHA-1's 20-byte output,
            // 24 bytes take one block and 4 bytes of a second; with SHA-512, 64 bytes are exactly
            // one block.
            for (const auto& [id, length, s] :
                 {std::tuple{1, 24, salt}, std::tuple{2, 8, salt}, std::tuple{3, 64, longSalt}}) {
                Bytes expected(static_cast<std::size_t>(length));
                // OpenSSL declares the salt parameter without const, hence the cast.
                ASSERT_EQ(PKCS12_key_gen_uni(uni, uniLength, const_cast<unsigned char*>(s.data()),
                                             static_cast<int>(s.size()), id, 3, length,
                                             expected.data(), md),
                          1);
                EXPECT_EQ(pkcs12Kdf(digest, *bmp, s, 3, static_cast<std::uint8_t>(id),
                                    static_cast<std::size_t>(length)),
                          expected)
                    << id;
            }
            OPENSSL_free(uni);

            // 40 bytes are two whole SHA-1 blocks, one SHA-256 block and a quarter, or part of one
            // SHA-512 block.
            Bytes expected(40);
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                        salt.data(), static_cast<int>(salt.size()), 5, md,
                                        static_cast<int>(expected.size()), expected.data()),
                      1);
            EXPECT_EQ(pbkdf2Hmac(digest, pw, salt, 5, expected.size()), expected);

            Bytes mac(EVP_MAX_MD_SIZE);
            unsigned macLength = 0;
            HMAC(md, pw.data(), static_cast<int>(pw.size()), longSalt.data(), longSalt.size(),
                 mac.data(), &macLength);
            // The buffer has room for the longest digest; cut it to the length HMAC reported, or
            // the unused zeros would take part in the comparison.
            mac.resize(macLength);
            EXPECT_EQ(hmac(digest, pw, longSalt), mac);
        }
    }
    // A character beyond UTF-16 is no password PKCS#12 can use.
    EXPECT_FALSE(bmpPassword("\xF4\x90\x80\x80"));
}

}  // namespace
}  // namespace orv
