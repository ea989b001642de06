#include "support/Failure.hpp"

namespace orv {
namespace {

constexpr int kMaxCauseDepth = 16;

void appendDescription(std::string& text, const std::exception& e, int depth) {
    text += messageOf(e).value_or("null");
    const auto* failure = dynamic_cast<const Failure*>(&e);
    if (failure == nullptr || !failure->cause() || depth >= kMaxCauseDepth) {
        return;
    }
    text += "; caused by: ";
    try {
        std::rethrow_exception(failure->cause());
    } catch (const std::exception& cause) {
        appendDescription(text, cause, depth + 1);
    } catch (...) {
        text += "unknown failure";
    }
}

}  // namespace

std::string describeFailure(const std::exception& e) {
    std::string text;
    appendDescription(text, e, 0);
    return text;
}

}  // namespace orv
