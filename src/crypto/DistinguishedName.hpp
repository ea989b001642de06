#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv {

// The RFC 2253 text of a Name given as its DER: RDNs from the last encoded to the first joined
// by ",", the values of a multi-valued RDN joined by "+" in encoded order, the keywords CN, C,
// L, ST, O, OU, STREET, DC and UID (dotted object identifiers otherwise), "#" and the
// hexadecimal DER of values with an object-identifier type or a non-string ASN.1 type, and the
// RFC's escapes. Throws orv::Failure when the bytes are no Name.
std::string formatRfc2253(std::span<const std::uint8_t> nameDer);

// The dotted-decimal text of an OBJECT IDENTIFIER's content octets.
std::string dottedOid(std::span<const std::uint8_t> content);

// The value of the first comma-separated piece of an RFC 2253 text that, trimmed, begins with
// "<field>=" or "<field in lower case>=", itself trimmed; nothing when no piece does.
// Backslash escapes are neither honoured nor removed.
std::optional<std::string> findDnField(std::string_view dn, std::string_view field);

}  // namespace orv
