/*
 * Checks the bytes of an incremental update that reserves room for an external signature. A helper
 * loads a PDF, adds a signature and saves it; the tests then embed signature bytes of different
 * lengths and read the /ByteRange back from the output. The signed bytes must be the whole output
 * except the reserved value, and they must not change when a signature is embedded.
 */
#include "pdf/PdfDocument.hpp"
#include "pdf/PdfValues.hpp"
#include "support/Failure.hpp"

#include "helpers/TestPdfs.hpp"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

namespace orv {
namespace {

using test::bytesOf;

// A signature added to the base document and left on its invisible field.
IncrementalUpdate saveWithSignature(const std::string& input) {
    // The document is destroyed on return, so the update must work without it.
    auto document = PdfDocument::load(bytesOf(input));
    OrderedDictionary entries;
    entries.set("/Type", QPDFObjectHandle::newName("/Sig"));
    document.addSignature(entries);
    return document.saveIncrementalForExternalSigning();
}

// A byte range entry as a position in the output.
std::size_t at(std::int64_t offset) {
    return static_cast<std::size_t>(offset);
}

// The /ByteRange as the update wrote it.
std::array<std::int64_t, 4> writtenByteRange(const std::string& output) {
    std::array<std::int64_t, 4> range{};
    // Searches from the end to find the update's own entry; 12 is the length of "/ByteRange [",
    // which puts the stream on the first number.
    std::istringstream numbers(output.substr(output.rfind("/ByteRange [") + 12));
    for (auto& value : range) {
        numbers >> value;
    }
    return range;
}

// Concatenates the signed pieces in order, as a digest over them would see them.
std::string joined(const std::vector<std::span<const std::uint8_t>>& pieces) {
    std::string out;
    for (const auto piece : pieces) {
        out.append(piece.begin(), piece.end());
    }
    return out;
}

TEST(IncrementalUpdate, ByteRangeCoversAllButTheSignatureValue) {
    const std::string base = test::makeBasePdf();
    // The second input lacks the last byte, which tests an input without a final line end.
    for (const std::string& input : {base, base.substr(0, base.size() - 1)}) {
        auto update = saveWithSignature(input);
        const std::string output = test::textOf(update.embedSignature({}));
        const auto range = writtenByteRange(output);
        const std::string tail = output.substr(input.size());
        EXPECT_EQ(range[0], 0);
        EXPECT_EQ(output[at(range[1])], '<');
        // The gap holds 9472 reserved bytes as 18,944 hex digits plus the two angle brackets,
        // which are left unsigned as well.
        EXPECT_EQ(range[2] - range[1], 18946);
        EXPECT_EQ(output[at(range[2] - 1)], '>');
        EXPECT_EQ(range[2] + range[3], static_cast<std::int64_t>(output.size()));
        EXPECT_EQ(output.substr(0, input.size()), input);
        // A line end comes first when the input does not end with one.
        EXPECT_TRUE(tail.starts_with(input.ends_with('\n') ? "1 0 obj" : "\n1 0 obj"))
            << tail.substr(0, 10);
        const std::string written = "[0 " + std::to_string(range[1]) + ' ' +
                                    std::to_string(range[2]) + ' ' + std::to_string(range[3]) + ']';
        // The array fills a fixed width of 36 characters, so putting in the real numbers moves no
        // offset. Brackets, spaces and the leading 0 take 6, which leaves 30 digits, or ten for
        // each of the other three numbers.
        const std::string padded = written + std::string(36 - written.size(), ' ') + '\n';
        EXPECT_NE(output.find("/ByteRange " + padded), std::string::npos);
        const std::string signedBytes =
            output.substr(0, at(range[1])) + output.substr(at(range[2]));
        EXPECT_EQ(joined(update.signedContent()), signedBytes);
    }
}

TEST(IncrementalUpdate, EmbedsTheSignatureAsUpperCaseHexUpToTheReservedSize) {
    const std::string input = test::makeBasePdf();
    auto update = saveWithSignature(input);
    const std::string signedBefore = joined(update.signedContent());

    const std::vector<std::uint8_t> shortCms = {0xAB, 0x01, 0xFF};
    std::string output = test::textOf(update.embedSignature(shortCms));
    const auto range = writtenByteRange(output);
    // Three bytes give six digits; the seventh is already padding.
    EXPECT_EQ(output.substr(at(range[1]), 8), "<AB01FF0");
    EXPECT_EQ(output.substr(at(range[1] + 7), 18944 - 6), std::string(18944 - 6, '0'));

    const std::vector<std::uint8_t> full(9472, 0x5A);
    // Embedding again overwrites the earlier value in place, so the range read from the first
    // output still applies.
    output = test::textOf(update.embedSignature(full));
    std::string digits;
    for (int i = 0; i < 9472; ++i) {
        digits += "5A";
    }
    EXPECT_EQ(output.substr(at(range[1]), 18946), "<" + digits + ">");
    EXPECT_EQ(joined(update.signedContent()), signedBefore);

    // One byte more than the room must be refused rather than cut off or allowed to shift the
    // file.
    const std::vector<std::uint8_t> tooLong(9473, 0x01);
    try {
        update.embedSignature(tooLong);
        FAIL() << "embedded";
    } catch (const IoFailure& failure) {
        EXPECT_STREQ(failure.what(),
                     "The signature of 9473 bytes does not fit the 9472 bytes reserved for it");
    }
}

}  // namespace
}  // namespace orv
