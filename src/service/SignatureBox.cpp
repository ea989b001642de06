/*
 * Turns one element of the request's signature list into a SignatureBox or throws
 * InvalidArgumentFailure naming the element's index and, where one is at fault, the member.
 * Members are read one after another, so the first bad one is reported. The range is the only
 * limit on the numbers: zero and negative values pass.
 */
#include "service/SignatureBox.hpp"

#include "support/Failure.hpp"

#include <fmt/format.h>

#include <limits>

namespace orv {
namespace {

std::int32_t readWholeNumber(const boost::json::object& box, std::string_view key,
                             std::size_t index) {
    const auto* value = box.if_contains(key);
    // An explicit null is reported just like an absent member.
    if (value == nullptr || value->is_null()) {
        throw InvalidArgumentFailure(fmt::format("signatures[{}].{} is missing", index, key));
    }
    // The request reader keeps numbers written with a fraction or an exponent as doubles, so
    // only integers written as such arrive here as int64 or uint64.
    const bool inRange =
        (value->is_int64() && value->get_int64() >= std::numeric_limits<std::int32_t>::min() &&
         value->get_int64() <= std::numeric_limits<std::int32_t>::max()) ||
        (value->is_uint64() && value->get_uint64() <= std::numeric_limits<std::int32_t>::max());
    if (!inRange) {
        throw InvalidArgumentFailure(fmt::format(
            "signatures[{}].{} must be a whole number from -2147483648 to 2147483647", index, key));
    }
    // The range check has passed, so neither the conversion to int64 nor the narrowing loses
    // anything.
    return static_cast<std::int32_t>(value->to_number<std::int64_t>());
}

}  // namespace

SignatureBox SignatureBox::fromJson(const boost::json::value& element, std::size_t index) {
    const auto* box = element.if_object();
    if (box == nullptr) {
        throw InvalidArgumentFailure(fmt::format("signatures[{}] is not an object", index));
    }
    SignatureBox result{};
    result.page = readWholeNumber(*box, "page", index);
    // A float holds 24 significant bits, so 16777217 becomes 16777216.
    result.x = static_cast<float>(readWholeNumber(*box, "x", index));
    result.y = static_cast<float>(readWholeNumber(*box, "y", index));
    result.width = static_cast<float>(readWholeNumber(*box, "width", index));
    result.height = static_cast<float>(readWholeNumber(*box, "height", index));
    return result;
}

}  // namespace orv
