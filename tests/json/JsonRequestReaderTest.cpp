/*
 * Checks which request bodies JsonRequestReader accepts, which it refuses, and what it hands back
 * as a Boost.JSON object. Bodies are built in memory and passed to readMap; a refusal has to
 * arrive as JsonReadFailure, while an accepted body is judged by the keys, kinds and texts in the
 * returned map. Several limits are tested from both sides, with one body exactly at the limit and
 * one just past it. With a JsonKeyPlan the reader also drops keys and diverts a text to a
 * JsonTextSink, so those tests compare map and sink together.
 */
#include "helpers/CaseName.hpp"
#include "json/JsonRequestReader.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <string>
#include <vector>

namespace orv {
namespace {

// Builds arrays nested to the given depth, so nested(2) gives "[[]]". The root object around it
// counts as a level too: nested(999) makes 1000 levels and is accepted, nested(1000) makes 1001
// and is refused.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The length counts units, not bytes: 25,001 repeats of a four-byte emoji make 100,004 bytes of
// UTF-8.
std::string withText(std::size_t length, const std::string& unit = "A") {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += unit;
    }
    return text;
}

struct Refused {
    const char* name;
    std::string body;
};

// The suite carries one Refused per run, so a new bad body needs just another entry in the list
// below.
class RefusedBodies : public testing::TestWithParam<Refused> {};

TEST_P(RefusedBodies, AreReadFailures) {
    const JsonRequestReader reader;
    // Some bodies run to 20 MB, so a failed check prints just the first 80 bytes.
    EXPECT_THROW(reader.readMap(GetParam().body), JsonReadFailure) << GetParam().body.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(
    JsonRequestReader, RefusedBodies,
    testing::Values(Refused{"empty", ""}, Refused{"blank", "  \r\n"}, Refused{"array", "[1,2]"},
                    Refused{"string", "\"text\""}, Refused{"number", "12"}, Refused{"null", "null"},
                    Refused{"truncated", "{\"a\":"}, Refused{"trailingData", "{} {}"},
                    Refused{"trailingComma", "{\"a\":1,}"}, Refused{"comment", "{/*x*/}"},
                    Refused{"singleQuotes", "{'a':1}"}, Refused{"invalidUtf8", "{\"a\":\"\xC3\"}"},
                    Refused{"nestedTooDeep", "{\"a\":" + nested(1000) + "}"},
                    Refused{"numberTooLong", "{\"a\":" + withText(1001, "9") + "}"},
                    Refused{"exponentTooLong", "{\"a\":1e" + withText(1000, "9") + "}"},
                    Refused{"fractionTooLong", "{\"a\":0." + withText(1000, "5") + "}"},
                    Refused{"keyTooLong", "{\"" + withText(50'001) + "\":1}"},
                    Refused{"textTooLong", "{\"a\":\"" + withText(20'000'001) + "\"}"},
                    Refused{"escapedTextTooLong",
                            "{\"a\":\"" + withText(20'000'000) + "\\u0041\"}"},
                    Refused{"surrogatePairsCountTwice",
                            "{\"" + withText(25'001, "\xF0\x9F\x98\x80") + "\":1}"}),
    test::CaseName());

TEST(JsonRequestReader, AcceptsValuesAtEveryLimit) {
    const JsonRequestReader reader;
    const std::string deepest = "{\"a\":" + nested(999) + "}";
    EXPECT_NO_THROW(reader.readMap(deepest));
    EXPECT_NO_THROW(reader.readMap("{\"a\":" + withText(1000, "9") + "}"));
    EXPECT_NO_THROW(reader.readMap("{\"" + withText(50'000) + "\":1}"));
    // 25,000 emoji at two units each come to exactly 50,000.
    EXPECT_NO_THROW(reader.readMap("{\"" + withText(25'000, "\xF0\x9F\x98\x80") + "\":1}"));

    const auto map = reader.readMap("{\"a\":\"" + withText(20'000'000) + "\"}");
    EXPECT_EQ(map.at("a").as_string().size(), 20'000'000u);
}

TEST(JsonRequestReader, LimitsApplyToEveryTextNotTheirSum) {
    // Limits not named here keep their default values.
    const JsonRequestReader reader(JsonReadLimits{.maxStringLength = 4, .maxKeyLength = 3});
    // The three texts add up to 12 characters, yet each has 4 and fits; a limit on the sum would
    // refuse this body.
    EXPECT_NO_THROW(reader.readMap(R"({"abc":"wxyz","def":["wxyz","wxyz"]})"));
    EXPECT_THROW(reader.readMap(R"({"abcd":"w"})"), JsonReadFailure);
    EXPECT_THROW(reader.readMap(R"({"a":["wxyz","vwxyz"]})"), JsonReadFailure);
}

// Collects what the reader streams, one entry per text begun.
class CollectingSink : public JsonTextSink {
  public:
    void begin() override { texts.emplace_back(); }
    // Needs a begin() first, because back() on an empty vector is undefined.
    void append(std::string_view piece) override { texts.back() += piece; }
    std::vector<std::string> texts;
};

TEST(JsonRequestReader, PlanKeepsItsKeysAndStreamsItsText) {
    CollectingSink sink;
    // The plan keeps three keys and streams the text under "doc".
    const JsonKeyPlan plan{{"doc", "list", "n"}, "doc", &sink};
    const auto map = JsonRequestReader().readMap(
        R"({"skip":{"doc":"x","n":[1,{"a":2}]},"doc":"Zm\/9","list":[{"n":1,"other":[3]},)"
        R"("t",{"x":"y"}],"n":{"doc":"kept","more":null},"doc":5,"z":"w","doc":"QUJD"})",
        plan);
    // Streaming concerns "doc" of the root object: there the map holds an empty text, while "doc"
    // inside "n" keeps its value. Keys outside the plan vanish at any depth shown here, so
    // {"x":"y"} becomes {}. The repeated "doc" ends on its last value but stays at its first
    // place.
    EXPECT_EQ(boost::json::serialize(map),
              R"({"doc":"","list":[{"n":1},"t",{}],"n":{"doc":"kept"}})");
    // The "doc" inside the dropped "skip" never reaches the sink, and the number 5 begins no text.
    // The first piece arrives unescaped, with \/ already turned into a slash.
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Zm/9", "QUJD"}));
}

TEST(JsonRequestReader, LimitsApplyToValuesThePlanLeavesOut) {
    CollectingSink sink;
    const JsonKeyPlan plan{{"doc"}, "doc", &sink};
    const JsonRequestReader reader(JsonReadLimits{.maxStringLength = 4, .maxDepth = 3});
    EXPECT_THROW(reader.readMap(R"({"other":"vwxyz"})", plan), JsonReadFailure);
    // The root and three arrays make four levels against a limit of three.
    EXPECT_THROW(reader.readMap(R"({"other":[[[]]]})", plan), JsonReadFailure);
    EXPECT_THROW(reader.readMap(R"({"doc":"vwxyz"})", plan), JsonReadFailure);
    // Syntax is checked in dropped values too, so a stray comma there still refuses the body.
    EXPECT_THROW(reader.readMap(R"({"other":[1,}])", plan), JsonReadFailure);
}

// The root object, the list and its elements count; what the plan leaves out does not.
TEST(JsonRequestReader, PlanBoundsTheValuesItKeeps) {
    const JsonKeyPlan plan{{"list"}, "", nullptr, 5};
    const JsonRequestReader reader;
    EXPECT_NO_THROW(reader.readMap(R"({"list":[1,[],"t"],"other":[1,2,3,4,5,6]})", plan));
    try {
        // Root, list and four elements make six values; the accepted body above stops at five
        // because its "other" is dropped.
        reader.readMap(R"({"list":[1,[],"t",{}]})", plan);
        ADD_FAILURE() << "accepted";
    } catch (const JsonReadFailure& e) {
        EXPECT_STREQ(e.what(), "JSON body holds more than 5 values");
    }
}

TEST(JsonRequestReader, ReadsTheObjectInItsOrder) {
    const auto map = JsonRequestReader().readMap(
        R"({"pdfBase64":"JVBE","signatures":[{"page":1}],"reason":null,"flag":true})");
    ASSERT_EQ(map.size(), 4u);
    auto it = map.begin();
    EXPECT_EQ(it->key(), "pdfBase64");
    EXPECT_EQ(it->value().as_string(), "JVBE");
    ++it;
    EXPECT_EQ(it->value().as_array().at(0).as_object().at("page").as_int64(), 1);
    ++it;
    EXPECT_TRUE(it->value().is_null());
    ++it;
    EXPECT_TRUE(it->value().as_bool());
}

TEST(JsonRequestReader, DecodesEscapesInKeysAndTexts) {
    const auto map = JsonRequestReader().readMap(R"({"a\u0062":"line\nnext \u00e9 \/"})");
    EXPECT_EQ(map.at("ab").as_string(), "line\nnext \xC3\xA9 /");
}

struct NumberForm {
    const char* text;
    boost::json::kind kind;
};

class NumberForms : public testing::TestWithParam<NumberForm> {};

// A number without fraction or exponent stays int64 while it fits, "-0" included. From
// 9223372036854775808, one past the int64 maximum, it becomes a double and never uint64. A
// fraction or exponent always gives a double, even for 1e2 or for exponents too large for an int.
TEST_P(NumberForms, KeepTheKindOfTheirText) {
    const auto map = JsonRequestReader().readMap(std::string("{\"n\":") + GetParam().text + "}");
    EXPECT_EQ(map.at("n").kind(), GetParam().kind) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    JsonRequestReader, NumberForms,
    testing::Values(NumberForm{"0", boost::json::kind::int64},
                    NumberForm{"-0", boost::json::kind::int64},
                    NumberForm{"2147483648", boost::json::kind::int64},
                    NumberForm{"-9223372036854775808", boost::json::kind::int64},
                    NumberForm{"9223372036854775807", boost::json::kind::int64},
                    NumberForm{"9223372036854775808", boost::json::kind::double_},
                    NumberForm{"18446744073709551616", boost::json::kind::double_},
                    NumberForm{"1.0", boost::json::kind::double_},
                    NumberForm{"1e2", boost::json::kind::double_},
                    NumberForm{"1E+0", boost::json::kind::double_},
                    NumberForm{"1e400", boost::json::kind::double_},
                    NumberForm{"-1e400", boost::json::kind::double_},
                    NumberForm{"1e99999999999", boost::json::kind::double_},
                    NumberForm{"-0.5E-000000000099999999999", boost::json::kind::double_},
                    NumberForm{"0e+2147483648", boost::json::kind::double_}));

TEST(JsonRequestReader, ExponentsBeyondTheIntRangeLeaveTextsAsTheyAre) {
    // The escaped quotes leave the text open, so what looks like a number behind them is still
    // text and must come back unchanged. The one real number here is in the array.
    const auto map = JsonRequestReader().readMap(
        R"({"t\"e99999999999":"e99999999999 \"1e99999999999","n":[1e99999999999,true]})");
    EXPECT_EQ(map.at("t\"e99999999999").as_string(), "e99999999999 \"1e99999999999");
    EXPECT_TRUE(map.at("n").as_array().at(0).is_double());
    EXPECT_TRUE(map.at("n").as_array().at(1).as_bool());
}

// A repeated key is no error: the later value replaces the earlier one.
TEST(JsonRequestReader, DuplicateKeysKeepTheLastValue) {
    const auto map = JsonRequestReader().readMap(R"({"a":1,"a":2})");
    EXPECT_EQ(map.at("a").as_int64(), 2);
}

}  // namespace
}  // namespace orv
