#pragma once

#include <exception>
#include <optional>
#include <string>

namespace orv {

// A failure of the system: a message text (which may be absent) and an optional cause.
// The kinds that callers tell apart are the subclasses below.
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
