/*
 * Writes one fixed set of browser and caching headers into a message.
 */
#include "http/ProtectiveHeaders.hpp"

namespace orv {

// Each set replaces a field of that name, so a repeated call leaves no duplicates.
void addProtectiveHeaders(boost::beast::http::fields& fields) {
    fields.set("X-Content-Type-Options", "nosniff");
    fields.set("X-XSS-Protection", "0");
    fields.set(boost::beast::http::field::cache_control,
               "no-cache, no-store, max-age=0, must-revalidate");
    fields.set(boost::beast::http::field::pragma, "no-cache");
    fields.set(boost::beast::http::field::expires, "0");
    fields.set("X-Frame-Options", "DENY");
}

}  // namespace orv
