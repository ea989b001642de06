/*
 * Turns an X509_NAME into RFC 2253 text and finds single fields in such text. formatRfc2253 walks
 * the entries and has formatPair write each one, either as escaped UTF-8 or, where that is not
 * possible, as hexadecimal DER. findDnField works on the text alone, splitting it at commas, and
 * needs no OpenSSL object.
 */
#include "crypto/DistinguishedName.hpp"

#include "crypto/DerReader.hpp"
#include "crypto/DerWriter.hpp"
#include "crypto/OpenSslHandles.hpp"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace orv {
namespace {

struct Keyword {
    int nid;
    std::string_view text;
};

// An attribute type missing from this table is written as a dotted identifier with a hexadecimal
// value, so adding a keyword changes both halves of the pair.
constexpr std::array<Keyword, 9> kKeywords{{{NID_commonName, "CN"},
                                            {NID_countryName, "C"},
                                            {NID_localityName, "L"},
                                            {NID_stateOrProvinceName, "ST"},
                                            {NID_organizationName, "O"},
                                            {NID_organizationalUnitName, "OU"},
                                            {NID_streetAddress, "STREET"},
                                            {NID_domainComponent, "DC"},
                                            {NID_userId, "UID"}}};

// Values of these types go through conversion to UTF-8; others are shown as hexadecimal DER.
bool isTextType(int type) {
    switch (type) {
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_T61STRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_GENERALSTRING:
        case V_ASN1_UTF8STRING:
        case V_ASN1_BMPSTRING:
            return true;
        default:
            return false;
    }
}

// OBJ_obj2txt returns the length the full text needs, without the closing NUL, even when it had to
// cut it. Up to 127 characters fit the first buffer; longer ones take a second call with the exact
// size. A negative result gives an empty string.
std::string dottedOid(const ASN1_OBJECT& object) {
    std::array<char, 128> small{};
    const int needed = OBJ_obj2txt(small.data(), small.size(), &object, 1);
    if (needed < static_cast<int>(small.size())) {
        return std::string(small.data(), static_cast<std::size_t>(std::max(needed, 0)));
    }
    std::string large(static_cast<std::size_t>(needed) + 1, '\0');
    OBJ_obj2txt(large.data(), needed + 1, &object, 1);
    large.resize(static_cast<std::size_t>(needed));
    return large;
}

// "#" and the DER of the attribute value, taken from the DER of its AttributeTypeAndValue.
std::string hexValue(const X509_NAME_ENTRY& entry) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The entry is a SEQUENCE of type and value, so the identifier is read past and the next
    // element taken whole, header included: an INTEGER 5 becomes "#020105". `der` must stay alive
    // while the readers use it.
    const auto der = toDer(entry, i2d_X509_NAME_ENTRY);
    DerReader outer(der);
    DerReader pair(outer.next(asn1::kSequence).content);
    pair.next(asn1::kObjectIdentifier);
    std::string text = "#";
    for (const std::uint8_t octet : pair.next().encoding) {
        text += kDigits[octet >> 4];
        text += kDigits[octet & 0x0F];
    }
    return text;
}

std::string escaped(std::string_view value) {
    const auto isEdgeSpace = [](char c) { return c == ' ' || c == '\r'; };
    const std::size_t lead = static_cast<std::size_t>(
        std::find_if_not(value.begin(), value.end(), isEdgeSpace) - value.begin());
    const std::size_t trailStart =
        value.size() -
        static_cast<std::size_t>(std::find_if_not(value.rbegin(), value.rend(), isEdgeSpace) -
                                 value.rbegin());
    std::string text;
    text.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A NUL is written as a hexadecimal pair, so that the text holds no zero character that
        // could end it early for C string functions.
        if (c == '\0') {
            text += "\\00";
            continue;
        }
        if (std::string_view(",=+<>#;\"\\").find(c) != std::string_view::npos || i < lead ||
            i >= trailStart) {
            text += '\\';
        }
        text += c;
    }
    return text;
}

std::string formatPair(const X509_NAME_ENTRY& entry) {
    const ASN1_OBJECT& object = *X509_NAME_ENTRY_get_object(&entry);
    const ASN1_STRING& value = *X509_NAME_ENTRY_get_data(&entry);
    const int nid = OBJ_obj2nid(&object);
    const auto keyword = std::find_if(kKeywords.begin(), kKeywords.end(),
                                      [nid](const Keyword& k) { return k.nid == nid; });
    // RFC 2253 asks for the hexadecimal form whenever the type is written as a dotted identifier,
    // even if the value is a string.
    if (keyword == kKeywords.end()) {
        return dottedOid(object) + "=" + hexValue(entry);
    }
    std::string text = std::string(keyword->text) + "=";
    if (!isTextType(ASN1_STRING_type(&value))) {
        return text + hexValue(entry);
    }
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, &value);
    if (length < 0) {
        // Characters that do not decode (a surrogate in a BMPString, broken UTF-8) are shown
        // as their encoding rather than guessed at.
        return text + hexValue(entry);
    }
    // OpenSSL allocated the buffer, so its own free function must release it; the owner does so
    // even if building the string throws.
    const std::unique_ptr<unsigned char, OpenSslMemoryFree> owner(utf8);
    return text + escaped(std::string_view(reinterpret_cast<const char*>(utf8),
                                           static_cast<std::size_t>(length)));
}

// Strips octets up to 0x20, control characters included. The cast to unsigned keeps UTF-8 octets
// from 0x80 up from counting as blank where char is signed.
std::string_view trimmed(std::string_view text) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string formatRfc2253(const X509_NAME& name) {
    std::vector<std::string> rdns;
    int currentSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(&name); ++i) {
        const X509_NAME_ENTRY& entry = *X509_NAME_get_entry(&name, i);
        const int set = X509_NAME_ENTRY_set(&entry);
        // Neighbouring entries with the same set number form one RDN. Testing rdns.empty()
        // guarantees that back() below has an element.
        if (set != currentSet || rdns.empty()) {
            rdns.emplace_back();
            currentSet = set;
        } else {
            rdns.back() += '+';
        }
        rdns.back() += formatPair(entry);
    }
    std::string text;
    // RDNs were collected in encoded order and are joined backwards: C=DE, O=Org, CN=Test becomes
    // "CN=Test,O=Org,C=DE".
    for (auto rdn = rdns.rbegin(); rdn != rdns.rend(); ++rdn) {
        if (!text.empty()) {
            text += ',';
        }
        text += *rdn;
    }
    return text;
}

// The field is tried as given and in lower case: "CN" finds "CN=" and "cn=" but not "Cn=", while
// "cn" finds just "cn=". The prefix must start the piece, so "C" does not match "DC=x".
std::optional<std::string> findDnField(std::string_view dn, std::string_view field) {
    std::string exact(field);
    exact += '=';
    std::string lower = exact;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    // At the last piece comma equals dn.size(), so start moves one past it and the loop ends. An
    // empty dn is examined once and yields nothing.
    for (std::size_t start = 0; start <= dn.size();) {
        const std::size_t comma = std::min(dn.find(',', start), dn.size());
        const std::string_view piece = trimmed(dn.substr(start, comma - start));
        for (const std::string_view prefix : {std::string_view(exact), std::string_view(lower)}) {
            if (piece.starts_with(prefix)) {
                return std::string(trimmed(piece.substr(prefix.size())));
            }
        }
        start = comma + 1;
    }
    return std::nullopt;
}

}  // namespace orv
