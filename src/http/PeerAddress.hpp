#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>

namespace orv {

// The text of a peer address as admission compares it: IPv4 in dotted decimal; IPv6 as
// eight lower-case hexadecimal groups without leading zeros and without shortening runs of
// zero groups; an IPv4-mapped IPv6 address in its IPv4 form. A scope is left out.
std::string peerAddressText(const boost::asio::ip::address& address);

}  // namespace orv
