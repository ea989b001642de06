/*
 * Checks the RFC 2253 text that formatRfc2253 makes from the DER of a name. Well-formed names are
 * built as an OpenSSL X509_NAME and encoded by the helper formatted, while names with broken
 * values are written octet by octet with DerWriter. Both ways meet in the same call, so the
 * formatter sees nothing but encoded bytes.
 */
#include "crypto/DistinguishedName.hpp"

#include "crypto/DerWriter.hpp"
#include "helpers/TestCertificates.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::NameAttribute;

// Adds the attributes in order: position -1 appends, and a set argument of -1 joins the attribute
// to the RDN before it, while 0 starts a new RDN. With a V_ASN1_ type OpenSSL stores the value's
// octets unconverted, so the table decides what the DER holds. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::string formatted(const test::Name& attributes) {
    X509_NAME* name = X509_NAME_new();
    for (const auto& a : attributes) {
        EXPECT_EQ(X509_NAME_add_entry_by_txt(name, a.type.c_str(), a.asn1Type,
                                             reinterpret_cast<const unsigned char*>(a.value.data()),
                                             static_cast<int>(a.value.size()), -1,
                                             a.sameRdnAsPrevious ? -1 : 0),
                  1)
            << a.type;
    }
    // From the DER, as a name read from a certificate.
    const auto der = toDer(*name, i2d_X509_NAME);
    X509_NAME_free(name);
    return formatRfc2253(der);
}

TEST(DistinguishedName, FormatsRfc2253) {
    // The text runs from the last RDN to the first, but inside one RDN the encoded order stays.
    // Each leading space is escaped, not just the first. The BMPString octets 00 5A 00 6F 00 EB
    // come out as UTF-8 with EB turned into C3 AB, and the T61String octet E9 is read as Latin-1
    // and becomes C3 A9. A hexadecimal value covers tag and length too: NumericString 123 is 12 03
    // 31 32 33. Values holding a NUL are given with their length, as the literal would otherwise
    // end there.
    const struct {
        const char* what;
        test::Name name;
        std::string text;
    } cases[] = {
        {"empty name", {}, ""},
        {"RDNs from the last encoded to the first",
         test::utf8Name({{"C", "IN"}, {"O", "Acme"}, {"OU", "Sales"}, {"CN", "Jane Roe"}}),
         "CN=Jane Roe,OU=Sales,O=Acme,C=IN"},
        {"the nine keywords",
         test::utf8Name({{"DC", "com"},
                         {"C", "IN"},
                         {"ST", "Goa"},
                         {"L", "Panaji"},
                         {"street", "1 Main Rd"},
                         {"O", "Acme"},
                         {"OU", "Ops"},
                         {"UID", "j1"},
                         {"CN", "Jane"}}),
         "CN=Jane,UID=j1,OU=Ops,O=Acme,STREET=1 Main Rd,L=Panaji,ST=Goa,C=IN,DC=com"},
        {"multi-valued RDN in encoded order",
         {{"O", "Acme"}, {"CN", "Jane"}, {"UID", "j1", V_ASN1_UTF8STRING, true}},
         "CN=Jane+UID=j1,O=Acme"},
        {"special characters escaped",
         test::utf8Name({{"O", "Acme, Inc."}, {"CN", "a+b=c<d>e#f;g\"h\\i"}}),
         "CN=a\\+b\\=c\\<d\\>e\\#f\\;g\\\"h\\\\i,O=Acme\\, Inc."},
        {"leading and trailing spaces and carriage returns",
         test::utf8Name({{"CN", "  two \r"}, {"O", " "}}), "O=\\ ,CN=\\ \\ two\\ \\\r"},
        {"NUL", test::utf8Name({{"CN", std::string("a\0b", 3)}}), "CN=a\\00b"},
        {"non-ASCII characters as themselves", test::utf8Name({{"CN", "Zo\xC3\xAB \xE0\xA4\x85"}}),
         "CN=Zo\xC3\xAB \xE0\xA4\x85"},
        {"string types",
         {{"C", "IN", V_ASN1_PRINTABLESTRING},
          {"O", "Caf\xE9", V_ASN1_T61STRING},
          {"OU", std::string("\0Z\0o\0\xEB", 6), V_ASN1_BMPSTRING},
          {"L", "x", V_ASN1_IA5STRING}},
         "L=x,OU=Zo\xC3\xAB,O=Caf\xC3\xA9,C=IN"},
        {"other types as hexadecimal DER",
         {{"CN", "123", V_ASN1_NUMERICSTRING},
          {"OU", std::string("\0\0\0A", 4), V_ASN1_UNIVERSALSTRING}},
         "OU=#1c0400000041,CN=#1203313233"},
        {"attributes without a keyword as object identifier and hexadecimal DER",
         {{"emailAddress", "jane@acme.in", V_ASN1_IA5STRING},
          {"serialNumber", "42", V_ASN1_PRINTABLESTRING},
          {"CN", "Jane"}},
         "CN=Jane,2.5.4.5=#13023432,1.2.840.113549.1.9.1=#160c6a616e654061636d652e696e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.name), c.text) << c.what;
    }
}

// A value that is no text of its Unicode string type (OpenSSL's decoder refuses such a name,
// so no verifier could read a signature carrying it) makes the name unreadable, whatever its
// attribute type.
TEST(DistinguishedName, RefusesBrokenTextOfItsType) {
    // D800 DC00 would be a valid pair in UTF-16, but a BMPString has no surrogates. 00 11 00 00 is
    // one past the last code point, 10FFFF, and C3 opens a two-octet character that has no second
    // octet. The last case uses a type that is printed as hexadecimal, where the text would not
    // have to be decoded for output, and must fail all the same.
    const struct {
        const char* what;
        const char* oid;
        std::uint8_t tag;
        std::vector<std::uint8_t> content;
    } cases[] = {
        {"broken UTF-8", "2.5.4.3", 0x0C, {'a', 0xFF}},
        {"a BMPString of odd length", "2.5.4.3", 0x1E, {0x00, 0x41, 0x00}},
        {"a surrogate in a BMPString", "2.5.4.10", 0x1E, {0xD8, 0x00, 0xDC, 0x00}},
        {"a UniversalString of three octets", "2.5.4.3", 0x1C, {0x00, 0x00, 0x41}},
        {"a UniversalString beyond Unicode", "2.5.4.3", 0x1C, {0x00, 0x11, 0x00, 0x00}},
        {"broken UTF-8 under a type without keyword", "2.5.4.5", 0x0C, {0xC3}},
    };
    for (const auto& c : cases) {
        // Name is a SEQUENCE of SETs of type and value pairs; here it has one RDN with one pair.
        // The value goes in as a raw tag and raw octets, so content that does not fit its type
        // reaches the formatter unchanged.
        DerWriter name;
        name.definite(asn1::kSequence, [&](DerWriter& rdns) {
            rdns.definite(asn1::kSet, [&](DerWriter& rdn) {
                rdn.definite(asn1::kSequence, [&](DerWriter& pair) {
                    pair.objectIdentifier(c.oid).primitive(c.tag, c.content);
                });
            });
        });
        EXPECT_THROW(formatRfc2253(name.bytes()), Failure) << c.what;
    }
}

}  // namespace
}  // namespace orv
