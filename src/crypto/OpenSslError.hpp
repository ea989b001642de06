#pragma once

#include <string>
#include <string_view>

namespace orv {

// Takes every error waiting on this thread's OpenSSL error queue, oldest first, and gives
// "<context>: <reason>; <reason>..." with OpenSSL's own reason texts (the context alone when
// the queue is empty). The queue is left empty.
std::string withOpenSslErrors(std::string_view context);

}  // namespace orv
