#pragma once

#include "pdf/ContentStreamWriter.hpp"
#include "support/Clock.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The texts of one signature box. A text counts as given when it is present and not empty.
struct SignerTexts {
    std::optional<std::u16string> displayName{};
    std::optional<std::u16string> certOrg{};
    std::optional<std::u16string> certCN{};
    std::optional<std::u16string> designation{};
    std::optional<std::u16string> department{};
    std::optional<std::u16string> customReason{};
    std::optional<std::u16string> customLocation{};
};

// Draws the visible content of a signature box: the name block and the details block in black
// Helvetica, each at the largest size that the size search finds for its area, left-aligned
// and centred vertically. Coordinates are the box's own, origin at its lower left corner.
class SignatureAppearance {
  public:
    // The two blocks: the name, and the details with paragraphs separated by line feeds.
    struct BlockTexts {
        std::u16string leftName;
        std::u16string detailsText;
    };

    // `clock` gives the date shown in each box.
    explicit SignatureAppearance(Clock clock = systemClock());

    // Side by side in a box at least as wide as high, else one above the other. Throws
    // InvalidArgumentFailure for a character that the font cannot show, as soon as its line is
    // drawn; what was written before stays.
    void drawVectorSignatureAppearance(ContentStreamWriter& cs, float width, float height,
                                       const SignerTexts& texts) const;

    static BlockTexts composeTexts(const SignerTexts& texts, std::u16string_view date);
    // "yyyy.MM.dd HH:mm:ss Z" in the process's time zone, e.g. "2025.01.15 10:30:00 +0530".
    static std::u16string formatDate(std::chrono::system_clock::time_point moment);

    static void drawHorizontalLayout(ContentStreamWriter& cs, std::u16string_view name,
                                     std::u16string_view details, float width, float height);
    static void drawVerticalLayout(ContentStreamWriter& cs, std::u16string_view name,
                                   std::u16string_view details, float width, float height);

    // The font size for a block by a fixed bisection of 25 probes, never below 0.5 (also when
    // the area has no height at all).
    static float fitTextToRect(std::u16string_view text, float maxWidth, float maxHeight);

    // The block centred on the middle height of the box, its top kept below boxHeight - 2.
    static void drawLinesCentered(ContentStreamWriter& cs, const std::vector<std::u16string>& lines,
                                  float x, float boxHeight, float fontSize);
    // The block centred in the band, its top kept at or below regionTop.
    static void drawLinesCenteredInRegion(ContentStreamWriter& cs,
                                          const std::vector<std::u16string>& lines, float x,
                                          float regionTop, float regionBottom, float fontSize);

  private:
    Clock clock_;
};

}  // namespace orv
