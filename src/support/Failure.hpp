#pragma once

#include <exception>
#include <optional>
#include <string>

namespace orv {

// A failure of the system: a message text (which may be absent) and an optional cause.
// The kinds that callers tell apart are the subclasses below.
//
// Which kind to throw, in every layer:
// - IoFailure: what the operation was given to read or write cannot be read or written (a
//   file, a key store, a certificate, a document). Its message is complete and says what could
//   not be read: the layers above pass it on unchanged (the signing step rethrows it as it is,
//   so the caller of the signing API sees "Signing failed: <message>").
// - InvalidArgumentFailure: a value that the caller chose (a setting, a request field, a box,
//   a number for a content stream) cannot be used; the message names the value. Start-up ends
//   with it; the choice of the service log file catches it by kind and leaves the report to
//   the settings' own check.
// - Failure: any other step that failed inside an operation. Whoever catches it at the
//   operation's edge adds what was being done: a reader turns it into an IoFailure with its
//   context ("PKCS#12 store is damaged: <message>"), the signing step logs it and throws
//   IoFailure("Signature failed: <message>").
// - HttpStatusFailure (http/HttpExchange.hpp): thrown by a route handler only, for a request
//   that cannot be served; the HTTP layer answers with the error document of its status and
//   logs the message at WARN.
// A failure's kind is never changed without adding context, since the kind decides the text
// that the caller reads.
class Failure : public std::exception {
  public:
    explicit Failure(std::optional<std::string> message, std::exception_ptr cause = nullptr)
        : message_(std::move(message)), cause_(std::move(cause)) {}

    const char* what() const noexcept override { return message_ ? message_->c_str() : "null"; }
    const std::optional<std::string>& message() const noexcept { return message_; }
    const std::exception_ptr& cause() const noexcept { return cause_; }

  private:
    std::optional<std::string> message_;
    std::exception_ptr cause_;
};

// Reading or writing failed: a file, a key store that will not open, a document that will
// not load or save.
class IoFailure : public Failure {
  public:
    using Failure::Failure;
};

// An argument that the operation cannot work with.
class InvalidArgumentFailure : public Failure {
  public:
    using Failure::Failure;
};

// The message text of any exception: absent for a Failure without one.
inline std::optional<std::string> messageOf(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) {
        return failure->message();
    }
    return std::string(e.what());
}

// The failure for a log line: its message and, after "caused by: ", each cause's in turn.
std::string describeFailure(const std::exception& e);

}  // namespace orv
