#include "json/JsonRequestReader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

namespace orv {
namespace {

using boost::json::error_code;
using boost::json::string_view;

// UTF-16 code units of a piece of well-formed UTF-8: one per sequence, two for the four-byte
// sequences that lie outside the basic plane. Counting by lead bytes lets the pieces of one
// text be counted separately.
std::size_t utf16Units(string_view utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

std::size_t digitsIn(string_view text) {
    std::size_t digits = 0;
    for (const char c : text) {
        digits += (c >= '0' && c <= '9') ? 1 : 0;
    }
    return digits;
}

// Builds the value tree like Boost's own parser, but refuses over-long texts, keys and
// numbers and over-deep nesting as soon as the parser reaches them.
class LimitedHandler {
  public:
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    explicit LimitedHandler(const JsonReadLimits& limits) : limits_(limits) { values_.reset(); }

    boost::json::value release() { return values_.release(); }
    const std::optional<std::string>& refusal() const { return refusal_; }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }

    bool on_array_begin(error_code& ec) { return enter(ec); }
    bool on_array_end(std::size_t n, error_code&) {
        --depth_;
        values_.push_array(n);
        return true;
    }
    bool on_object_begin(error_code& ec) { return enter(ec); }
    bool on_object_end(std::size_t n, error_code&) {
        --depth_;
        values_.push_object(n);
        return true;
    }

    bool on_string_part(string_view s, std::size_t, error_code& ec) {
        return text(s, Text::value, false, ec);
    }
    bool on_string(string_view s, std::size_t, error_code& ec) {
        return text(s, Text::value, true, ec);
    }
    bool on_key_part(string_view s, std::size_t, error_code& ec) {
        return text(s, Text::key, false, ec);
    }
    bool on_key(string_view s, std::size_t, error_code& ec) { return text(s, Text::key, true, ec); }

    bool on_number_part(string_view s, error_code& ec) { return countDigits(s, ec); }
    bool on_int64(std::int64_t i, string_view s, error_code& ec) {
        if (!finishNumber(s, ec)) {
            return false;
        }
        values_.push_int64(i);
        return true;
    }
    // Whole numbers beyond the signed 64-bit range are no integers for the service.
    bool on_uint64(std::uint64_t u, string_view s, error_code& ec) {
        if (!finishNumber(s, ec)) {
            return false;
        }
        values_.push_double(static_cast<double>(u));
        return true;
    }
    bool on_double(double d, string_view s, error_code& ec) {
        if (!finishNumber(s, ec)) {
            return false;
        }
        values_.push_double(d);
        return true;
    }
    bool on_bool(bool b, error_code&) {
        values_.push_bool(b);
        return true;
    }
    bool on_null(error_code&) {
        values_.push_null();
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

  private:
    bool refuse(std::string reason, error_code& ec) {
        refusal_ = std::move(reason);
        ec = boost::json::error::exception;
        return false;
    }

    bool enter(error_code& ec) {
        if (++depth_ > limits_.maxDepth) {
            return refuse(fmt::format("JSON nesting deeper than {} levels", limits_.maxDepth), ec);
        }
        return true;
    }

    enum class Text { value, key };

    // One piece of a text value or key; the last piece completes it.
    bool text(string_view piece, Text kind, bool last, error_code& ec) {
        const auto limit = kind == Text::key ? limits_.maxKeyLength : limits_.maxStringLength;
        textLength_ += utf16Units(piece);
        if (textLength_ > limit) {
            return refuse(fmt::format("JSON {} longer than {} characters",
                                      kind == Text::key ? "key" : "text value", limit),
                          ec);
        }
        if (!last) {
            values_.push_chars(piece);
            return true;
        }
        textLength_ = 0;
        if (kind == Text::key) {
            values_.push_key(piece);
        } else {
            values_.push_string(piece);
        }
        return true;
    }

    bool countDigits(string_view piece, error_code& ec) {
        numberDigits_ += digitsIn(piece);
        if (numberDigits_ > limits_.maxNumberDigits) {
            return refuse(fmt::format("JSON number longer than {} digits", limits_.maxNumberDigits),
                          ec);
        }
        return true;
    }

    bool finishNumber(string_view lastPiece, error_code& ec) {
        const bool kept = countDigits(lastPiece, ec);
        numberDigits_ = 0;
        return kept;
    }

    const JsonReadLimits& limits_;
    boost::json::value_stack values_;
    std::size_t depth_ = 0;
    std::size_t textLength_ = 0;
    std::size_t numberDigits_ = 0;
    std::optional<std::string> refusal_;
};

// Boost refuses an exponent beyond the int range, although the number is well-formed JSON
// (an infinity or a zero, so never a whole number). The copy has each such exponent written
// with as many digits but a value in range, so that it reads as the same kind of number and
// counts as many digits.
std::string withExponentsInRange(std::string_view body) {
    std::string copy(body);
    bool inText = false;
    for (std::size_t i = 0; i < copy.size(); ++i) {
        const char c = copy[i];
        if (inText) {
            i += c == '\\' ? 1 : 0;
            inText = c != '"';
            continue;
        }
        inText = c == '"';
        if (c != 'e' && c != 'E') {
            continue;
        }
        auto digits =
            i + 1 < copy.size() && (copy[i + 1] == '+' || copy[i + 1] == '-') ? i + 2 : i + 1;
        while (digits < copy.size() && copy[digits] == '0') {
            ++digits;
        }
        auto end = digits;
        while (end < copy.size() && copy[end] >= '0' && copy[end] <= '9') {
            ++end;
        }
        if (end - digits > 9) {
            std::fill(copy.begin() + digits, copy.begin() + end - 6, '0');
            std::fill(copy.begin() + end - 6, copy.begin() + end, '9');
        }
        i = end - 1;
    }
    return copy;
}

// mendExponents: whether an exponent beyond Boost's range is brought into it and the body read
// again.
boost::json::object parseMap(std::string_view body, const JsonReadLimits& limits,
                             bool mendExponents) {
    boost::json::parse_options options;
    // One more than our own bound, so that ours is the one that speaks.
    options.max_depth = limits.maxDepth + 1;
    boost::json::basic_parser<LimitedHandler> parser(options, limits);
    error_code ec;
    const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
    if (const auto& refusal = parser.handler().refusal()) {
        throw JsonReadFailure(*refusal);
    }
    if (ec == boost::json::error::exponent_overflow && mendExponents) {
        return parseMap(withExponentsInRange(body), limits, false);
    }
    if (ec) {
        throw JsonReadFailure(fmt::format("Malformed JSON: {}", ec.message()));
    }
    if (used < body.size()) {
        throw JsonReadFailure(std::string("Malformed JSON: data after the end of the document"));
    }
    auto value = parser.handler().release();
    if (!value.is_object()) {
        throw JsonReadFailure(std::string("The JSON body is not an object"));
    }
    return std::move(value.get_object());
}

}  // namespace

boost::json::object JsonRequestReader::readMap(std::string_view body) const {
    if (body.empty()) {
        throw JsonReadFailure(std::string("The request body is empty"));
    }
    return parseMap(body, limits_, true);
}

}  // namespace orv
