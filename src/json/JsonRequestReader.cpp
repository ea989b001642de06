#include "json/JsonRequestReader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace orv {
namespace {

using boost::json::error_code;
using boost::json::string_view;

// UTF-16 code units of a piece of well-formed UTF-8: one per sequence, two for the four-byte
// sequences that lie outside the basic plane. Counting by lead bytes lets the pieces of one
// text be counted separately.
std::size_t utf16Units(string_view utf8) {
    // Without branches, so that the compiler can count many bytes at once: a document's text
    // runs to millions of them.
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += static_cast<std::size_t>((byte & 0xC0) != 0x80) + (byte >= 0xF0);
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
// numbers and over-deep nesting as soon as the parser reaches them. The values of keys that the
// plan does not keep are checked the same way and then left out; the plan's streamed text goes
// to its sink instead of the tree.
class LimitedHandler {
  public:
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    LimitedHandler(const JsonReadLimits& limits, const JsonKeyPlan& plan)
        : limits_(limits), plan_(plan) {
        values_.reset();
    }

    boost::json::value release() { return values_.release(); }
    const std::optional<std::string>& refusal() const { return refusal_; }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }

    bool on_array_begin(error_code& ec) { return enter(ec); }
    bool on_array_end(std::size_t, error_code&) {
        if (leave()) {
            values_.push_array(kept_.back());
            finishContainer();
        }
        return true;
    }
    bool on_object_begin(error_code& ec) { return enter(ec); }
    bool on_object_end(std::size_t, error_code&) {
        if (leave()) {
            values_.push_object(kept_.back());
            finishContainer();
        }
        return true;
    }

    bool on_string_part(string_view s, std::size_t, error_code& ec) { return text(s, false, ec); }
    bool on_string(string_view s, std::size_t, error_code& ec) { return text(s, true, ec); }
    bool on_key_part(string_view s, std::size_t, error_code& ec) { return keyPiece(s, ec); }
    bool on_key(string_view s, std::size_t, error_code& ec) {
        if (!keyPiece(s, ec)) {
            return false;
        }
        textLength_ = 0;
        if (skipFrom_ == kNotSkipping) {
            if (plan_.isKept(key_)) {
                streamNext_ =
                    depth_ == 1 && !plan_.streamedKey.empty() && key_ == plan_.streamedKey;
                values_.push_key(key_);
            } else {
                skipFrom_ = depth_;
            }
        }
        key_.clear();
        return true;
    }

    bool on_number_part(string_view s, error_code& ec) { return countDigits(s, ec); }
    bool on_int64(std::int64_t i, string_view s, error_code& ec) {
        return finishNumber(s, ec) && scalar(ec, [&] { values_.push_int64(i); });
    }
    // Whole numbers beyond the signed 64-bit range are no integers for the service.
    bool on_uint64(std::uint64_t u, string_view s, error_code& ec) {
        return finishNumber(s, ec) &&
               scalar(ec, [&] { values_.push_double(static_cast<double>(u)); });
    }
    bool on_double(double d, string_view s, error_code& ec) {
        return finishNumber(s, ec) && scalar(ec, [&] { values_.push_double(d); });
    }
    bool on_bool(bool b, error_code& ec) {
        return scalar(ec, [&] { values_.push_bool(b); });
    }
    bool on_null(error_code& ec) {
        return scalar(ec, [&] { values_.push_null(); });
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

  private:
    static constexpr std::size_t kNotSkipping = static_cast<std::size_t>(-1);

    bool refuse(std::string reason, error_code& ec) {
        refusal_ = std::move(reason);
        ec = boost::json::error::exception;
        return false;
    }

    bool enter(error_code& ec) {
        if (++depth_ > limits_.maxDepth) {
            return refuse(fmt::format("JSON nesting deeper than {} levels", limits_.maxDepth), ec);
        }
        streamNext_ = false;
        if (skipFrom_ == kNotSkipping) {
            if (!admitValue(ec)) {
                return false;
            }
            kept_.push_back(0);
        }
        return true;
    }

    // The values built are bounded apart from the text: a body of short values would otherwise
    // cost many times its size.
    bool admitValue(error_code& ec) {
        if (++keptValues_ > plan_.maxKeptValues) {
            return refuse(fmt::format("JSON body holds more than {} values", plan_.maxKeptValues),
                          ec);
        }
        return true;
    }

    // Whether the container that ends was kept.
    bool leave() {
        --depth_;
        if (skipFrom_ == kNotSkipping) {
            return true;
        }
        if (depth_ == skipFrom_) {
            skipFrom_ = kNotSkipping;
        }
        return false;
    }

    void finishContainer() {
        kept_.pop_back();
        countValue();
    }

    void countValue() {
        if (!kept_.empty()) {
            ++kept_.back();
        }
    }

    template <typename Push>
    bool scalar(error_code& ec, Push push) {
        streamNext_ = false;
        if (skipFrom_ != kNotSkipping) {
            if (depth_ == skipFrom_) {
                skipFrom_ = kNotSkipping;
            }
            return true;
        }
        if (!admitValue(ec)) {
            return false;
        }
        push();
        countValue();
        return true;
    }

    bool keyPiece(string_view piece, error_code& ec) {
        if (!withinLength(piece, limits_.maxKeyLength, "key", ec)) {
            return false;
        }
        key_.append(piece.data(), piece.size());
        return true;
    }

    bool withinLength(string_view piece, std::size_t limit, std::string_view kind, error_code& ec) {
        textLength_ += utf16Units(piece);
        if (textLength_ > limit) {
            return refuse(fmt::format("JSON {} longer than {} characters", kind, limit), ec);
        }
        return true;
    }

    // One piece of a text value; the last piece completes it.
    bool text(string_view piece, bool last, error_code& ec) {
        if (!withinLength(piece, limits_.maxStringLength, "text value", ec)) {
            return false;
        }
        if (!inText_) {
            inText_ = true;
            streaming_ = streamNext_;
            streamNext_ = false;
            if (streaming_) {
                plan_.streamed->begin();
            }
        }
        if (last) {
            textLength_ = 0;
            inText_ = false;
        }
        if (streaming_) {
            plan_.streamed->append({piece.data(), piece.size()});
            return !last || scalar(ec, [&] { values_.push_string({}); });
        }
        if (skipFrom_ != kNotSkipping) {
            return !last || scalar(ec, [] {});
        }
        if (!last) {
            values_.push_chars(piece);
            return true;
        }
        return scalar(ec, [&] { values_.push_string(piece); });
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
    const JsonKeyPlan& plan_;
    boost::json::value_stack values_;
    std::size_t depth_ = 0;
    std::size_t textLength_ = 0;
    std::size_t numberDigits_ = 0;
    std::size_t keptValues_ = 0;
    std::string key_;
    // The members or elements kept so far in each open container that is kept.
    std::vector<std::size_t> kept_;
    // The depth of the object whose ignored key is being read past.
    std::size_t skipFrom_ = kNotSkipping;
    bool inText_ = false;
    bool streamNext_ = false;
    bool streaming_ = false;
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
            const auto first = copy.begin() + static_cast<std::ptrdiff_t>(digits);
            const auto last = copy.begin() + static_cast<std::ptrdiff_t>(end);
            std::fill(first, last - 6, '0');
            std::fill(last - 6, last, '9');
        }
        i = end - 1;
    }
    return copy;
}

// mendExponents: whether an exponent beyond Boost's range is brought into it and the body read
// again.
boost::json::object parseMap(std::string_view body, const JsonReadLimits& limits,
                             const JsonKeyPlan& plan, bool mendExponents) {
    boost::json::parse_options options;
    // One more than our own bound, so that ours is the one that speaks.
    options.max_depth = limits.maxDepth + 1;
    boost::json::basic_parser<LimitedHandler> parser(options, limits, plan);
    error_code ec;
    const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
    if (const auto& refusal = parser.handler().refusal()) {
        throw JsonReadFailure(*refusal);
    }
    if (ec == boost::json::error::exponent_overflow && mendExponents) {
        return parseMap(withExponentsInRange(body), limits, plan, false);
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

bool JsonKeyPlan::isKept(std::string_view key) const {
    return kept.empty() || std::find(kept.begin(), kept.end(), key) != kept.end();
}

boost::json::object JsonRequestReader::readMap(std::string_view body) const {
    return readMap(body, JsonKeyPlan{});
}

boost::json::object JsonRequestReader::readMap(std::string_view body,
                                               const JsonKeyPlan& plan) const {
    if (body.empty()) {
        throw JsonReadFailure(std::string("The request body is empty"));
    }
    return parseMap(body, limits_, plan, true);
}

}  // namespace orv
