/*
 * Empties the calling thread's OpenSSL error queue, oldest entry first, and appends the reasons to
 * a context, as in "context: reason (data); reason". With an empty queue the context comes back
 * unchanged.
 */
#include "crypto/OpenSslError.hpp"

#include <openssl/err.h>

namespace orv {

std::string withOpenSslErrors(std::string_view context) {
    std::string text(context);
    std::string previous;
    const char* data = nullptr;
    int flags = 0;
    bool first = true;
    while (const unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        const char* reason = ERR_reason_error_string(code);
        const bool hasData = (flags & ERR_TXT_STRING) != 0 && data != nullptr && *data != '\0';
        std::string item = reason != nullptr ? reason : "";
        if (hasData) {
            item += item.empty() ? std::string(data) : " (" + std::string(data) + ")";
        }
        if (item.empty()) {
            item = "error " + std::to_string(ERR_GET_REASON(code));
        }
        // Nested decoders repeat the same reason at every level: say it once.
        if (item == previous) {
            // Skips just direct repeats; a reason that returns after a different one is written
            // again.
            continue;
        }
        text += first ? ": " : "; ";
        text += item;
        // Moves the item, so it has to follow the append.
        previous = std::move(item);
        first = false;
    }
    return text;
}

}  // namespace orv
