/*
 * Composes the texts of a signature box, finds font sizes for them and writes them to a content
 * stream. drawVectorSignatureAppearance takes the date from the clock, has the name and details
 * blocks composed and picks a layout by the shape of the box. The layout then sizes, wraps and
 * draws each block on its own, so the two can end up with different font sizes. Sizing and drawing
 * must wrap with the same width and size, or the drawn block would not have the height that was
 * fitted. The clock is the only state; the steps after it depend on their arguments alone.
 */
#include "service/SignatureAppearance.hpp"

#include "pdf/HelveticaFont.hpp"
#include "service/TextLayout.hpp"
#include "support/LocalTime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace orv {
namespace {

constexpr float kMargin = 2.0f;
// Distance between baselines as a multiple of the font size: lines at size 10 are 11.5 points
// apart.
constexpr float kLineHeightFactor = 1.15f;
constexpr float kSmallestFontSize = 0.5f;
constexpr int kSearchSteps = 25;
constexpr std::u16string_view kNameFallback = u"Digital Signature";
// An organization with exactly this text is treated as not given and appears in neither block.
constexpr std::u16string_view kPlaceholderOrganization = u"Certificate Holder";

bool isGiven(const std::optional<std::u16string>& text) {
    return text && !text->empty();
}

// Lines from topY down, the first baseline one font size below it; an empty line only takes
// its height.
void drawBlock(ContentStreamWriter& cs, const std::vector<std::u16string>& lines, float x,
               float topY, float fontSize, float lineHeight) {
    // With topY 40, size 10 and line height 11.5 the baselines are at 30, 18.5 and 7.
    float y = topY - fontSize;
    cs.setNonStrokingColor(0.0f, 0.0f, 0.0f);
    for (const auto& line : lines) {
        if (!line.empty()) {
            cs.beginText();
            cs.setFont(HelveticaFont::instance(), fontSize);
            // Each line has its own text object, which starts from a fresh text matrix, so x and y
            // are positions in the box and not offsets from the previous line.
            cs.newLineAtOffset(x, y);
            cs.showText(line);
            cs.endText();
        }
        y = y - lineHeight;
    }
}

}  // namespace

SignatureAppearance::SignatureAppearance(Clock clock) : clock_(std::move(clock)) {}

void SignatureAppearance::drawVectorSignatureAppearance(ContentStreamWriter& cs, float width,
                                                        float height,
                                                        const SignerTexts& texts) const {
    const BlockTexts blocks = composeTexts(texts, formatDate(clock_()));
    // A square box fails this test and is laid out side by side.
    if (height > width) {
        drawVerticalLayout(cs, blocks.leftName, blocks.detailsText, width, height);
    } else {
        drawHorizontalLayout(cs, blocks.leftName, blocks.detailsText, width, height);
    }
}

SignatureAppearance::BlockTexts SignatureAppearance::composeTexts(const SignerTexts& texts,
                                                                  std::u16string_view date) {
    const bool organizationUsable =
        isGiven(texts.certOrg) && *texts.certOrg != kPlaceholderOrganization;
    BlockTexts blocks;
    // The name falls back from the certificate's common name to a usable organization and then to
    // the fixed text, so the left block is not empty.
    if (isGiven(texts.certCN)) {
        blocks.leftName = *texts.certCN;
    } else if (organizationUsable) {
        blocks.leftName = *texts.certOrg;
    } else {
        blocks.leftName = kNameFallback;
    }

    std::u16string& details = blocks.detailsText;
    details = u"Digitally signed by ";
    if (isGiven(texts.displayName)) {
        details += *texts.displayName;
        if (organizationUsable) {
            details += u'\n';
            details += *texts.certOrg;
        }
    } else {
        // Without a display name the details repeat the left name, and the organization gets no
        // line of its own; it shows only if it already serves as that name.
        details += blocks.leftName;
    }
    // The line feed comes before the text and only when there is one, so a text that is not given
    // leaves no blank line in the wrapped block.
    const auto addParagraph = [&details](std::u16string_view label,
                                         const std::optional<std::u16string>& text) {
        if (isGiven(text)) {
            details += u'\n';
            details += label;
            details += *text;
        }
    };
    addParagraph(u"", texts.designation);
    addParagraph(u"", texts.department);
    addParagraph(u"Reason: ", texts.customReason);
    addParagraph(u"Location: ", texts.customLocation);
    details += u"\nDate: ";
    details += date;
    return blocks;
}

std::u16string SignatureAppearance::formatDate(std::chrono::system_clock::time_point moment) {
    const LocalDateTime local = toLocalDateTime(moment);
    // The sign is printed separately, so hours and minutes are split from the absolute offset:
    // -12600 seconds gives 210 minutes and prints as -0330.
    const long offsetMinutes = std::labs(local.utcOffsetSeconds) / 60;
    const std::string text =
        fmt::format("{:04}.{:02}.{:02} {:02}:{:02}:{:02} {}{:02}{:02}", local.year, local.month,
                    local.day, local.hour, local.minute, local.second,
                    local.utcOffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    // The formatted text is plain ASCII, so each char becomes exactly one UTF-16 unit.
    return std::u16string(text.begin(), text.end());
}

void SignatureAppearance::drawHorizontalLayout(ContentStreamWriter& cs, std::u16string_view name,
                                               std::u16string_view details, float width,
                                               float height) {
    // The two columns share the width with a margin at each side and one between them: at width
    // 200 each is 97 wide, the left from 2 to 99 and the right from 101 to 198.
    const float columnWidth = (width / 2.0f) - (kMargin * 1.5f);
    const float rightStartX = (width / 2.0f) + (kMargin / 2.0f);
    const float usableHeight = height - (kMargin * 2.0f);

    const float nameFontSize = fitTextToRect(name, columnWidth, usableHeight);
    const auto nameLines = wrapTextHybrid(name, columnWidth, nameFontSize);
    const float detailFontSize = fitTextToRect(details, columnWidth, usableHeight);
    const auto detailLines = wrapTextHybrid(details, columnWidth, detailFontSize);

    drawLinesCentered(cs, nameLines, kMargin, height, nameFontSize);
    drawLinesCentered(cs, detailLines, rightStartX, height, detailFontSize);
}

void SignatureAppearance::drawVerticalLayout(ContentStreamWriter& cs, std::u16string_view name,
                                             std::u16string_view details, float width,
                                             float height) {
    const float usableWidth = width - (kMargin * 2.0f);
    // Each half keeps its own margins: at height 100 the name has the band from 52 to 98 and the
    // details the one from 2 to 48, both 46 high.
    const float halfHeight = height / 2.0f;
    const float usableHalfHeight = halfHeight - (kMargin * 2.0f);

    const float nameFontSize = fitTextToRect(name, usableWidth, usableHalfHeight);
    const auto nameLines = wrapTextHybrid(name, usableWidth, nameFontSize);
    const float detailFontSize = fitTextToRect(details, usableWidth, usableHalfHeight);
    const auto detailLines = wrapTextHybrid(details, usableWidth, detailFontSize);

    drawLinesCenteredInRegion(cs, nameLines, kMargin, height - kMargin, halfHeight + kMargin,
                              nameFontSize);
    drawLinesCenteredInRegion(cs, detailLines, kMargin, halfHeight - kMargin, kMargin,
                              detailFontSize);
}

// Bisects on height alone, because wrapping already keeps lines within maxWidth, apart from a
// single character that is wider. bestFont holds the last probe that fitted and starts at the
// smallest size, which is returned when no probe fits, even though the block is then too tall. For
// one short line and maxHeight 46 the probes run 23.25 (fits), 34.625 (fits), 40.3125 (46.36 high,
// too tall) and close in on 40, where 40 * 1.15 = 46.
float SignatureAppearance::fitTextToRect(std::u16string_view text, float maxWidth,
                                         float maxHeight) {
    float minFont = kSmallestFontSize;
    float maxFont = maxHeight;
    float bestFont = kSmallestFontSize;
    for (int step = 0; step < kSearchSteps; ++step) {
        const float testFont = (minFont + maxFont) / 2.0f;
        const auto lines = wrapTextHybrid(text, maxWidth, testFont);
        const float totalHeight = (static_cast<float>(lines.size()) * testFont) * kLineHeightFactor;
        if (totalHeight <= maxHeight) {
            bestFont = testFont;
            minFont = testFont;
        } else {
            maxFont = testFont;
        }
    }
    // An area without height lets probes below the smallest size, even negative ones, pass;
    // such a size would draw the block mirrored.
    return std::max(bestFont, kSmallestFontSize);
}

void SignatureAppearance::drawLinesCentered(ContentStreamWriter& cs,
                                            const std::vector<std::u16string>& lines, float x,
                                            float boxHeight, float fontSize) {
    const float lineHeight = fontSize * kLineHeightFactor;
    const float totalTextHeight = static_cast<float>(lines.size()) * lineHeight;
    // Half of the free height goes above the block: two lines at size 10 are 23 high, so in a box
    // 50 high the top is at 36.5 and the bottom at 13.5.
    float topY = (boxHeight + totalTextHeight) / 2.0f;
    // A block 48 high in that box would start at 49 and is lowered to 48; whatever does not fit
    // runs over at the bottom, not the top.
    if (topY > boxHeight - kMargin) {
        topY = boxHeight - kMargin;
    }
    drawBlock(cs, lines, x, topY, fontSize, lineHeight);
}

void SignatureAppearance::drawLinesCenteredInRegion(ContentStreamWriter& cs,
                                                    const std::vector<std::u16string>& lines,
                                                    float x, float regionTop, float regionBottom,
                                                    float fontSize) {
    const float lineHeight = fontSize * kLineHeightFactor;
    const float regionHeight = regionTop - regionBottom;
    const float totalTextHeight = static_cast<float>(lines.size()) * lineHeight;
    // In the band from 52 to 98 the centre is 75, so a block 23 high starts at 86.5 and ends at
    // 63.5.
    const float centerY = regionBottom + (regionHeight / 2.0f);
    float topY = centerY + (totalTextHeight / 2.0f);
    // A block taller than its band starts at the top of the band and extends below it, so its
    // first lines keep their place.
    if (topY > regionTop) {
        topY = regionTop;
    }
    drawBlock(cs, lines, x, topY, fontSize, lineHeight);
}

}  // namespace orv
