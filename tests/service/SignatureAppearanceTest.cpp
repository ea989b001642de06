#include "service/SignatureAppearance.hpp"

#include "service/TextLayout.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono;
using Lines = std::vector<std::u16string>;

// 2025.01.15 10:30:00 in India.
const system_clock::time_point kSigningMoment = sys_days{2025y / 1 / 15} + 5h;

// One line of text as the stream holds it.
std::string line(const char* size, const char* x, const char* y, const char* string) {
    // Numbers are passed as text, so a comparison also covers how the writer rounds and prints
    // them. Each line is a text object of its own, so its Td position is absolute.
    return std::string("BT\n/F1 ") + size + " Tf\n" + x + " " + y + " Td\n" + string + " Tj\nET\n";
}

class SignatureAppearanceTest : public testing::Test {
  protected:
    // The date is printed in local time, so the expected strings hold only in a fixed zone.
    void SetUp() override { useZone("IST-5:30"); }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
    // tzset() is needed because the C library keeps the zone it read earlier and need not look at
    // TZ again by itself.
    static void useZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

    static std::string draw(float width, float height, const SignerTexts& texts) {
        const SignatureAppearance appearance([] { return kSigningMoment; });
        ContentStreamWriter cs;
        appearance.drawVectorSignatureAppearance(cs, width, height, texts);
        // Checked on every drawing: the content refers to /F1, so exactly that one font must be
        // registered, however many lines use it.
        EXPECT_EQ(cs.fontResources(), (std::vector<ContentStreamWriter::FontResource>{
                                          {"F1", "Helvetica", "WinAnsiEncoding"}}));
        // Copied into a string, because the writer ends with this function.
        return std::string(cs.content());
    }

    // Gives no display name, so the details fall back to the common name.
    static SignerTexts ashaRao() {
        SignerTexts texts;
        texts.certCN = u"Asha Rao";
        texts.certOrg = u"Example Traders";
        return texts;
    }

    // The display name and the common name differ, so a test can tell which of them was used
    // where.
    static SignerTexts allTexts() {
        return {.displayName = u"asha.rao",
                .certOrg = u"Example Traders",
                .certCN = u"Asha Rao",
                .designation = u"Manager",
                .department = u"Accounts",
                .customReason = u"Approval",
                .customLocation = u"Head Office"};
    }
};

TEST_F(SignatureAppearanceTest, DrawsAWideBoxSideBySide) {
    // Each half is 97 wide and 56 high inside the margins. The name takes two lines, so its size
    // is 56 / (2 x 1.15) = 24.3478; the details take four, which gives 12.1739. The first baseline
    // of the name is 58 - 24.3478 = 33.6522.
    EXPECT_EQ(draw(200, 60, ashaRao()),
              "0 0 0 rg\n" + line("24.3478", "2", "33.6522", "(Asha)") +
                  line("24.3478", "2", "5.6522", "(Rao)") + "0 0 0 rg\n" +
                  line("12.1739", "101", "45.8261", "(Digitally signed)") +
                  line("12.1739", "101", "31.8261", "(by Asha Rao)") +
                  line("12.1739", "101", "17.8261", "(Date: 2025.01.15)") +
                  line("12.1739", "101", "3.8261", "(10:30:00 +0530)"));
}

TEST_F(SignatureAppearanceTest, DrawsATallBoxOneAboveTheOther) {
    // Each half is 96 wide and 71 high inside the margins. Height limits the name: 71 / (2 x 1.15)
    // = 30.8696. Width limits the details: at 12.513 the line "Date: 2025.01.15" just fills 96, so
    // the four lines take only 57.56 and are centred around 37.5, the middle of the lower half.
    EXPECT_EQ(draw(100, 150, ashaRao()), "0 0 0 rg\n" + line("30.8696", "2", "117.1304", "(Asha)") +
                                             line("30.8696", "2", "81.6304", "(Rao)") +
                                             "0 0 0 rg\n" +
                                             line("12.513", "2", "53.7669", "(Digitally signed)") +
                                             line("12.513", "2", "39.377", "(by Asha Rao)") +
                                             line("12.513", "2", "24.987", "(Date: 2025.01.15)") +
                                             line("12.513", "2", "10.597", "(10:30:00 +0530)"));
}

// The x of every line, in the order first met: side by side, the details start at half the
// width plus half the margin of 2; one above the other, every line starts at the margin.
std::vector<std::string> lineStarts(const std::string& stream) {
    std::istringstream lines(stream);
    std::vector<std::string> starts;
    std::string text;
    while (std::getline(lines, text)) {
        // Td is written as "x y Td", so the text before the first space is x.
        if (text.ends_with(" Td")) {
            const std::string x = text.substr(0, text.find(' '));
            // A linear search instead of a set, because the order of first appearance is part of
            // the result.
            if (std::find(starts.begin(), starts.end(), x) == starts.end()) {
                starts.push_back(x);
            }
        }
    }
    return starts;
}

TEST_F(SignatureAppearanceTest, ChoosesTheVerticalLayoutOnlyForATallerThanWideBox) {
    // A square box still goes side by side, and one unit more height switches the layout. For a
    // width of 101 the details start at 50.5 + 1 = 51.5; for a width of 0 they start at 1, left of
    // the name.
    const struct {
        float width, height;
        std::vector<std::string> starts;
    } cases[] = {
        {100, 100, {"2", "51"}},
        {100, 101, {"2"}},
        {101, 100, {"2", "51.5"}},
        {0, 0, {"2", "1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lineStarts(draw(c.width, c.height, ashaRao())), c.starts)
            << c.width << " x " << c.height;
    }
}

TEST_F(SignatureAppearanceTest, ComposesTheNameAndTheDetails) {
    const std::u16string date = u"2025.01.15 10:30:00 +0530";
    // The date is always the last paragraph, so it is appended to each expected text at the
    // comparison.
    const std::u16string dated = u"\nDate: " + date;
    struct Case {
        const char* what;
        SignerTexts texts;
        std::u16string leftName;
        std::u16string details;  // without the date paragraph
    };
    // The left name is the common name, else the organisation, else "Digital Signature"; the exact
    // text "Certificate Holder" counts as no organisation. The details prefer the display name
    // over that left name. The organisation gets a paragraph of its own only beside a display
    // name, so without one it is not listed even if it is usable.
    const Case cases[] = {
        {"nothing given", {}, u"Digital Signature", u"Digitally signed by Digital Signature"},
        {"placeholder organisation",
         {.certOrg = u"Certificate Holder"},
         u"Digital Signature",
         u"Digitally signed by Digital Signature"},
        {"display name, placeholder organisation",
         {.displayName = u"asha.rao", .certOrg = u"Certificate Holder", .certCN = u"Asha Rao"},
         u"Asha Rao",
         u"Digitally signed by asha.rao"},
        {"no display name, usable organisation",
         {.certOrg = u"Example Traders", .certCN = u"Asha Rao"},
         u"Asha Rao",
         u"Digitally signed by Asha Rao"},
        {"empty common name, organisation and display name",
         {.displayName = u"asha.rao", .certOrg = u"Example Traders", .certCN = u""},
         u"Example Traders",
         u"Digitally signed by asha.rao\nExample Traders"},
        {"empty common name, organisation, no display name",
         {.displayName = u"", .certOrg = u"Example Traders", .certCN = u""},
         u"Example Traders",
         u"Digitally signed by Example Traders"},
        {"certificate without organisation",
         {.displayName = u"asha.rao", .certOrg = u"Unknown", .certCN = u"Asha Rao"},
         u"Asha Rao",
         u"Digitally signed by asha.rao\nUnknown"},
        {"organisation compared case-sensitively",
         {.displayName = u"a", .certOrg = u"certificate holder"},
         u"certificate holder",
         u"Digitally signed by a\ncertificate holder"},
        {"all texts", allTexts(), u"Asha Rao",
         u"Digitally signed by asha.rao\nExample Traders\nManager\nAccounts\nReason: "
         u"Approval\nLocation: Head Office"},
        {"empty texts add nothing, spaces and line feeds enter as they are",
         {.certCN = u"A",
          .designation = u"",
          .department = u" ",
          .customReason = u" ",
          .customLocation = u"x\n\ny"},
         u"A",
         u"Digitally signed by A\n \nReason:  \nLocation: x\n\ny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes the date as finished text, so this step needs neither a clock nor a zone.
        const auto blocks = SignatureAppearance::composeTexts(c.texts, date);
        EXPECT_EQ(blocks.leftName, c.leftName);
        EXPECT_EQ(blocks.detailsText, c.details + dated);
    }
}

TEST_F(SignatureAppearanceTest, DrawsEveryDetailsParagraphAtOneSize) {
    // The details of all texts with a one-space designation and reason.
    const std::u16string details =
        u"Digitally signed by asha.rao\nExample Traders\n \nAccounts\nReason:  \nLocation: Head "
        u"Office\nDate: 2025.01.15 10:30:00 +0530";
    // 97 by 56 is the details area of a 200 x 60 box. The text settles on seven lines, which gives
    // about 56 / (7 x 1.15) = 6.96; at that size the whole date is too wide for one line, so its
    // offset wraps.
    const float size = SignatureAppearance::fitTextToRect(details, 97, 56);
    // The one-space designation vanishes; the one-space reason leaves "Reason:".
    EXPECT_EQ(wrapTextHybrid(details, 97, size),
              (Lines{u"Digitally signed by asha.rao", u"Example Traders", u"Accounts", u"Reason:",
                     u"Location: Head Office", u"Date: 2025.01.15 10:30:00", u"+0530"}));
}

TEST_F(SignatureAppearanceTest, DrawsAllSevenTextsInTheirOrder) {
    std::istringstream stream(draw(200, 60, allTexts()));
    std::vector<std::string> sizes, strings;
    std::string text;
    while (std::getline(stream, text)) {
        if (text.ends_with(" Tf")) {
            sizes.push_back(text);
        } else if (text.ends_with(" Tj")) {
            // Drops the opening bracket and the four characters ") Tj", five in all.
            strings.push_back(text.substr(1, text.size() - 5));
        }
    }
    // One Tf for each Tj means that the same index in both lists belongs to the same line.
    ASSERT_EQ(sizes.size(), strings.size());
    // The first two strings are the name, wrapped into "Asha" and "Rao".
    const std::vector<std::string> details(strings.begin() + 2, strings.end());
    EXPECT_EQ(
        std::vector<std::string>(details.begin(), details.begin() + 6),
        (std::vector<std::string>{"Digitally signed by asha.rao", "Example Traders", "Manager",
                                  "Accounts", "Reason: Approval", "Location: Head Office"}));
    // The date may wrap at any of its spaces, so its pieces are joined again before the comparison
    // instead of fixing the break.
    std::string date;
    for (auto piece = details.begin() + 6; piece != details.end(); ++piece) {
        date += (date.empty() ? "" : " ") + *piece;
    }
    EXPECT_EQ(date, "Date: 2025.01.15 10:30:00 +0530");
    for (auto size = sizes.begin() + 3; size != sizes.end(); ++size) {
        // Index 2 is the first details line; the two before it belong to the name and have their
        // own size.
        EXPECT_EQ(*size, sizes[2]);
    }
}

TEST_F(SignatureAppearanceTest, SearchesTheFontSizeWithTwentyFiveProbes) {
    // A line of size 40 needs 40 x 1.15 = 46, the height of the first case. At the smallest size,
    // 0.5, a line already needs 0.575, so a height of 0.5 fits nothing and 0.5 is returned all the
    // same. With a negative width "ab cd" breaks into four letters, the space taking no line, so
    // the size is 10 / (4 x 1.15) = 2.1739.
    const struct {
        std::u16string text;
        float maxWidth, maxHeight;
        const char* size;
    } cases[] = {
        {u"A", 97, 46, "40"},
        {u"Asha Rao", 97, 56, "24.3478"},
        {u"A", 97, 0.5f, "0.5"},  // no probe passes
        {u"A", 97, 0, "0.5"},
        {u"A\nB\nC", 97, -4, "0.5"},  // would otherwise settle on a negative size
        {u"A\nB", 97, -100, "0.5"},
        {u"ab cd", -1, 10, "2.1739"},  // no width: a line for every letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContentStreamWriter::formatNumber(
                      SignatureAppearance::fitTextToRect(c.text, c.maxWidth, c.maxHeight)),
                  c.size)
            << c.maxWidth << " x " << c.maxHeight;
    }
    // Compares the float itself, since the formatted number above would hide a tiny difference
    // left by the search.
    EXPECT_EQ(SignatureAppearance::fitTextToRect(u"A", 97, 46), 40.0f);
}

TEST_F(SignatureAppearanceTest, PlacesLinesFromTheCappedTopAndSkipsEmptyOnes) {
    ContentStreamWriter centered;
    // The empty line draws nothing but keeps its place. Three lines take 34.5 of 60, so the
    // block's top is 47.25, the first baseline 37.25, and the third lies 23 lower at 14.25.
    SignatureAppearance::drawLinesCentered(centered, {u"a", u"", u"b"}, 3, 60, 10);
    EXPECT_EQ(centered.content(),
              "0 0 0 rg\n" + line("10", "3", "37.25", "(a)") + line("10", "3", "14.25", "(b)"));

    ContentStreamWriter capped;  // 5 lines of 11.5 do not fit 40: the top stays at 38
    SignatureAppearance::drawLinesCentered(capped, {u"a", u"b", u"c", u"d", u"e"}, 2, 40, 10);
    // Centring 57.5 in 40 would put the top at 48.75, outside the box. The first 40 characters are
    // exactly the colour and the first line.
    EXPECT_EQ(capped.content().substr(0, 40), "0 0 0 rg\n" + line("10", "2", "28", "(a)"));

    ContentStreamWriter region;
    // The region is given by its top, 148, and its bottom, 77. Two lines take 23 around the middle
    // of 112.5, so the top is 124 and the first baseline 114.
    SignatureAppearance::drawLinesCenteredInRegion(region, {u"a", u"b"}, 2, 148, 77, 10);
    EXPECT_EQ(region.content(),
              "0 0 0 rg\n" + line("10", "2", "114", "(a)") + line("10", "2", "102.5", "(b)"));

    ContentStreamWriter cappedRegion;
    // A region of height 1 cannot hold a line of 11.5. The top is held at 3, so the baseline falls
    // to -7, below the region.
    SignatureAppearance::drawLinesCenteredInRegion(cappedRegion, {u"a"}, 2, 3, 2, 10);
    EXPECT_EQ(cappedRegion.content(), "0 0 0 rg\n" + line("10", "2", "-7", "(a)"));

    ContentStreamWriter empty;  // the colour is set also for a block without lines
    SignatureAppearance::drawLinesCentered(empty, {}, 2, 60, 10);
    EXPECT_EQ(empty.content(), "0 0 0 rg\n");
}

TEST_F(SignatureAppearanceTest, DrawsWindows1252LettersAsHexAndStopsAtOthers) {
    SignerTexts accented;
    accented.certCN = u"Ren\u00E9";
    // One letter outside ASCII turns the whole string into hex, the plain letters included.
    EXPECT_NE(draw(200, 60, accented).find(" Td\n<52656EE9> Tj\n"), std::string::npos);

    SignerTexts foreign;
    foreign.certCN = u"M\u0101ra";
    // Does not use draw(), because the partly written stream has to be inspected after the
    // exception.
    const SignatureAppearance appearance([] { return kSigningMoment; });
    ContentStreamWriter cs;
    try {
        appearance.drawVectorSignatureAppearance(cs, 200, 60, foreign);
        FAIL() << "drawn without failure";
    } catch (const InvalidArgumentFailure& e) {
        EXPECT_EQ(messageOf(e),
                  "U+0101 ('amacron') is not available in the font Helvetica, "
                  "encoding: WinAnsiEncoding");
    }
    // The name's text object was begun, nothing after it was written.
    const std::string_view written = cs.content();
    // The position is written before the string is encoded, so the stream stops right after Td.
    // The name is drawn before the details, so none of their text may appear either.
    EXPECT_TRUE(written.ends_with(" Td\n")) << written;
    EXPECT_EQ(written.find("Digitally"), std::string_view::npos);
}

TEST_F(SignatureAppearanceTest, EndsNormallyForBoxesWithoutUsableArea) {
    // Covers areas that the margins reduce to zero or below in one or both directions, in both
    // layouts. A box of -10 by -20 is not taller than wide, so it goes side by side.
    const struct {
        float width, height;
    } boxes[] = {{0, 0}, {4, 4}, {200, 4}, {6, 60}, {3, 9}, {100, 8}, {4, 150}, {-10, -20}};
    SignerTexts texts = ashaRao();
    // The line feed adds one more paragraph to the details, which makes the fit even tighter.
    texts.designation = u"Manager\nAccounts";
    for (const auto& box : boxes) {
        SCOPED_TRACE(std::to_string(box.width) + " x " + std::to_string(box.height));
        std::istringstream stream(draw(box.width, box.height, texts));
        std::string previous, token;
        int fonts = 0;
        while (stream >> token) {
            if (token == "Tf") {
                ++fonts;
                // The size is the operand just before Tf, so the previous token holds it. It must
                // not drop below 0.5 even where no size fits.
                EXPECT_GE(std::stof(previous), 0.5f);
            }
            previous = token;
        }
        // Without this, a stream with no text would pass the size check unseen.
        EXPECT_GT(fonts, 0);
    }
}

TEST_F(SignatureAppearanceTest, FormatsTheDateInTheMachinesZone) {
    // Milliseconds are cut off, not rounded: 999 ms still print as second 00. In NST3:30, 02:05:09
    // on 1 March becomes 22:35:09 the day before, which is 29 February in the leap year 2024. With
    // +0845, 15:15 on 31 December is exactly midnight of the new year.
    const struct {
        const char* zone;
        system_clock::time_point moment;
        const char* text;
    } cases[] = {
        {"IST-5:30", kSigningMoment, "2025.01.15 10:30:00 +0530"},
        {"UTC0", kSigningMoment + 999ms, "2025.01.15 05:00:00 +0000"},
        {"NST3:30", sys_days{2024y / 3 / 1} + 2h + 5min + 9s, "2024.02.29 22:35:09 -0330"},
        {"<+0845>-8:45", sys_days{1999y / 12 / 31} + 15h + 15min, "2000.01.01 00:00:00 +0845"},
    };
    for (const auto& c : cases) {
        useZone(c.zone);
        const std::u16string text = SignatureAppearance::formatDate(c.moment);
        // Narrowing each UTF-16 unit to a char loses nothing for the expected text, which is plain
        // ASCII.
        EXPECT_EQ(std::string(text.begin(), text.end()), c.text) << c.zone;
    }
}

TEST_F(SignatureAppearanceTest, ReadsTheClockOnceForEveryBox) {
    auto moment = kSigningMoment;
    // Each call moves the clock on by one second, so the printed time reveals how often it was
    // read. A second reading within the first box would make the second box show 10:30:02 instead
    // of 10:30:01, and a moment stored at construction would show 10:30:00 twice.
    const SignatureAppearance appearance([&moment] {
        const auto now = moment;
        moment += 1s;
        return now;
    });
    ContentStreamWriter first, second;
    appearance.drawVectorSignatureAppearance(first, 400, 60, ashaRao());
    appearance.drawVectorSignatureAppearance(second, 400, 60, ashaRao());
    EXPECT_NE(first.content().find("10:30:00"), std::string_view::npos);
    EXPECT_NE(second.content().find("10:30:01"), std::string_view::npos);
}

}  // namespace
}  // namespace orv
