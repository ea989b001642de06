#pragma once

#include "support/Failure.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

// A request as a route handler sees it: admitted, routed, its body read whole.
struct HttpRequest {
    std::string method;
    std::string path;
    std::string body;
};

// What a route handler answers: a status and a JSON object, written in its key order. Octets
// for Base64 text, when there are any, are written as the object's first member under
// base64Key; a signed document is thus never held as Base64 text of its own.
struct JsonAnswer {
    JsonAnswer(unsigned answerStatus = 200, boost::json::object answerBody = {})
        : status(answerStatus), body(std::move(answerBody)) {}

    unsigned status;
    boost::json::object body;
    std::string base64Key;
    std::vector<std::uint8_t> base64Value;
};

// Takes the request by value, so that a handler can let go of the body once it has read it.
using RouteHandler = std::function<JsonAnswer(HttpRequest)>;

// A request the handler cannot serve; the HTTP layer answers it with its error document of
// the given status and logs the message at WARN.
class HttpStatusFailure : public Failure {
  public:
    HttpStatusFailure(unsigned status, std::string message)
        : Failure(std::move(message)), status_(status) {}

    unsigned status() const noexcept { return status_; }

  private:
    unsigned status_;
};

}  // namespace orv
