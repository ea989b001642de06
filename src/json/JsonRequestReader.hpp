#pragma once

#include "support/Failure.hpp"

#include <boost/json/object.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A request body that is not a JSON object within the reader's limits.
class JsonReadFailure : public Failure {
  public:
    using Failure::Failure;
};

// Bounds that a request body must keep; each is checked while the body is parsed, before the
// value it concerns is built. Text lengths count UTF-16 code units.
struct JsonReadLimits {
    std::size_t maxStringLength = 20'000'000;
    std::size_t maxNumberDigits = 1000;
    std::size_t maxKeyLength = 50'000;
    std::size_t maxDepth = 1000;
};

// Takes a text value piece by piece, in place of the reader holding it.
class JsonTextSink {
  public:
    virtual ~JsonTextSink() = default;
    // A new text begins; what came before (an earlier value of the same key) is void.
    virtual void begin() = 0;
    virtual void append(std::string_view piece) = 0;
};

// Which values the reader builds. Every value is checked against the limits all the same.
struct JsonKeyPlan {
    // The keys whose values are kept, at any depth; no keys: all of them.
    std::vector<std::string> kept;
    // A key of the top-level object whose text value goes to `streamed`; the map then holds an
    // empty text under the key. Any other JSON type stays in the map as usual.
    std::string streamedKey;
    JsonTextSink* streamed = nullptr;
    // The values kept, containers included, at most; more are refused.
    std::size_t maxKeptValues = static_cast<std::size_t>(-1);

    bool isKept(std::string_view key) const;
};

// Reads a request body as a map from text keys to JSON values.
//
// Numbers keep the form of their text: a whole number written without fraction or exponent
// that fits a signed 64-bit integer becomes an int64; every other number (fraction, exponent,
// larger than int64, overflowing to infinity) becomes a double.
class JsonRequestReader {
  public:
    explicit JsonRequestReader(JsonReadLimits limits = {}) : limits_(limits) {}

    // Throws JsonReadFailure for an empty body, malformed JSON, a body that is not an object,
    // and a body over the limits.
    boost::json::object readMap(std::string_view body) const;
    boost::json::object readMap(std::string_view body, const JsonKeyPlan& plan) const;

  private:
    JsonReadLimits limits_;
};

}  // namespace orv
