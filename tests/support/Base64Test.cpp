/*
 * Checks the Base64 encoder and decoder against known vectors, against the openssl command and
 * against a table of malformed texts with their exact messages. The last test feeds texts to
 * Base64Decoder in three pieces and demands the same outcome as decodeBase64() on the whole text,
 * failures included. The openssl comparison needs that command to be runnable and goes through a
 * temporary directory.
 */
#include "support/Base64.hpp"

#include "helpers/Command.hpp"
#include "helpers/TempDir.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace orv {
namespace {

// Copies by iterator range, so zero bytes inside the text are kept.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

struct Vector {
    std::string_view plain;
    std::string_view encoded;
};

// RFC 4648 section 10.
constexpr Vector kVectors[] = {{"", ""},
                               {"f", "Zg=="},
                               {"fo", "Zm8="},
                               {"foo", "Zm9v"},
                               {"foob", "Zm9vYg=="},
                               {"fooba", "Zm9vYmE="},
                               {"foobar", "Zm9vYmFy"}};

TEST(Base64, EncodesWithPaddingAndDecodesWithOrWithoutIt) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(std::string(v.plain));
        EXPECT_EQ(encodeBase64(bytesOf(v.plain)), v.encoded);
        EXPECT_EQ(decodeBase64(v.encoded), bytesOf(v.plain));
        // Where there is no padding, find() gives npos and substr() keeps the whole text, so
        // "Zm9v" is decoded unchanged a second time; "Zg==" is cut to "Zg".
        const auto unpadded = v.encoded.substr(0, v.encoded.find('='));
        EXPECT_EQ(decodeBase64(unpadded), bytesOf(v.plain));
    }
}

TEST(Base64, AgreesWithOpensslOnEveryTailLength) {
    test::TempDir dir;
    // The fixed seed gives the same bytes on every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    // Divided by three, these sizes leave 1, 2 and 0 bytes over, so the encodings end in two, one
    // and no padding characters.
    for (std::size_t size : {997u, 998u, 999u}) {
        std::string data(size, '\0');
        for (auto& c : data) {
            c = static_cast<char>(random());
        }
        test::writeFile(dir / "in.bin", data);
        // With -A openssl writes the encoding on one line; without it, line breaks would split the
        // expected text and the cut at the first newline would lose the rest.
        const auto result =
            test::runCommand({"openssl", "base64", "-A", "-in", (dir / "in.bin").string()});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::string expected = result.output.substr(0, result.output.find('\n'));

        EXPECT_EQ(encodeBase64(bytesOf(data)), expected);
        EXPECT_EQ(decodeBase64(expected), bytesOf(data));
    }
}

// Positions count from zero. A fault inside the text is reported ahead of an incomplete end:
// "Zm9v\r\nZg=" names the carriage return at 4, not the missing padding. Padding followed by more
// text is misplaced, so "Zg==Zg==" fails at 2. The row with a zero byte states its length, because
// a view made from the bare literal would end at that byte.
TEST(Base64, RejectsWhatIsNotStrictBase64) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"Zg=", "Invalid Base64: incomplete padding"},
        {"Zm9vZ", "Invalid Base64: final group of one character"},
        {"Zm9vZ===", "Invalid Base64: misplaced padding at position 5"},
        {"Zm9v\nZg==", "Invalid Base64: illegal character 0x0A at position 4"},
        {"Zm9v\r\nZg=", "Invalid Base64: illegal character 0x0D at position 4"},
        {"Zm 9v", "Invalid Base64: illegal character 0x20 at position 2"},
        {"Zm9-", "Invalid Base64: illegal character 0x2D at position 3"},
        {"Zm9_", "Invalid Base64: illegal character 0x5F at position 3"},
        {std::string_view("Zm\0v", 4), "Invalid Base64: illegal character 0x00 at position 2"},
        {"Zm\xC3\xA9", "Invalid Base64: illegal character 0xC3 at position 2"},
        {"Zg==Zg==", "Invalid Base64: misplaced padding at position 2"},
        {"Z===", "Invalid Base64: misplaced padding at position 1"},
        {"====", "Invalid Base64: misplaced padding at position 0"},
        {"Zm=v", "Invalid Base64: misplaced padding at position 2"},
        {"Zm9vYmFyZ!9vYmFyZm9vYmFy", "Invalid Base64: illegal character 0x21 at position 9"},
        {"Zm9vYmFyZm9vYmFyZm9vYm=y", "Invalid Base64: misplaced padding at position 22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        try {
            decodeBase64(c.text);
            // ADD_FAILURE lets the loop go on, so one wrongly accepted text does not hide the
            // remaining rows.
            ADD_FAILURE() << "accepted";
        } catch (const InvalidArgumentFailure& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The outcome of decoding: the octets, or the failure's message.
std::string outcomeOf(const std::function<std::vector<std::uint8_t>()>& decode) {
    try {
        const auto bytes = decode();
        // The prefix keeps decoded octets from being mistaken for a failure message.
        return "ok:" + std::string(bytes.begin(), bytes.end());
    } catch (const InvalidArgumentFailure& e) {
        return e.what();
    }
}

// A text that arrives in pieces decodes as the whole text does, wherever it is cut.
TEST(Base64, DecodesPiecesAsTheWholeText) {
    // Some texts hold two faults, such as "Zm9vYm=yZm9vYmFyZm9vYmF!Zm9v" with an early padding
    // character and a later illegal one. Whichever the whole text reports, the pieces must report
    // too, with the position counted from the start of the text and not of the piece.
    const std::string_view texts[] = {"",
                                      "Zg",
                                      "Zg==",
                                      "Zm8=",
                                      "Zm9vYmFy",
                                      "Zm9vYmFyZm9v",
                                      "Zm9vYmE",
                                      "Zg=",
                                      "Zm9vZ",
                                      "Zm9vZ===",
                                      "Zm9v\r\nZg=",
                                      "Zg==Zg==",
                                      "====",
                                      "Zm9vYmFyZ!9vYmFyZm9vYmFy",
                                      "Zm9vYmFyZm9vYmFyZm9vYm=y",
                                      "Zm9vYm=yZm9vYmFyZm9vYmF!Zm9v",
                                      "Zm9vYm=yZm9vYmFy="};
    for (const auto text : texts) {
        SCOPED_TRACE(std::string(text));
        const auto whole = outcomeOf([&] { return decodeBase64(text); });
        for (std::size_t first = 0; first <= text.size(); ++first) {
            // Starting at the first cut allows empty pieces at the front, middle and end. A text
            // of two characters gives six pairs of cuts.
            for (std::size_t second = first; second <= text.size(); ++second) {
                const auto pieces = outcomeOf([&] {
                    // Each pair of cuts needs a fresh decoder, because finish() is called on an
                    // rvalue and ends its use. Appending happens inside the lambda too, so
                    // outcomeOf() catches a failure whether append() or finish() raises it.
                    Base64Decoder decoder;
                    decoder.append(text.substr(0, first));
                    decoder.append(text.substr(first, second - first));
                    decoder.append(text.substr(second));
                    return std::move(decoder).finish();
                });
                EXPECT_EQ(pieces, whole) << "cut at " << first << " and " << second;
            }
        }
    }
}

}  // namespace
}  // namespace orv
