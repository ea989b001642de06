#pragma once

#include <boost/beast/http/fields.hpp>

namespace orv {

// The headers that every answer of the service carries, refusals and error documents included.
void addProtectiveHeaders(boost::beast::http::fields& fields);

}  // namespace orv
