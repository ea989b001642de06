/*
 * Measures text in Helvetica and breaks it into lines by filling each line as far as it goes. Text
 * is split at line feeds into paragraphs and these at spaces into words; a word too wide for a
 * line of its own is cut between code units. Every step measures with RunningWidth, which carries
 * the sum so far, so a growing line is not measured afresh for each word.
 */
#include "service/TextLayout.hpp"

#include "pdf/HelveticaFont.hpp"

#include <iterator>

namespace orv {
namespace {

// The width of a text that grows at its end. Each added code unit costs one table lookup and
// one addition, and the sum comes out exactly as if the whole text were measured from its first
// character.
class RunningWidth {
  public:
    void append(std::u16string_view text) {
        // Counted even after the text has become unmeasurable, because the estimate needs the full
        // length.
        length_ += text.size();
        if (unmeasurable_) {
            return;
        }
        // The sum so far goes in as the starting value, so the float additions happen in the same
        // order as for the whole text. Adding two finished widths instead could round differently.
        if (const auto sum = HelveticaFont::instance().sumWidths(text, glyphUnits_)) {
            glyphUnits_ = *sum;
        } else {
            // One character without a width switches the whole text to the estimate for good.
            unmeasurable_ = true;
        }
    }

    void append(char16_t unit) { append(std::u16string_view(&unit, 1)); }

    float at(float fontSize) const {
        if (unmeasurable_) {
            // Eight code units at size 10 count as 40 points.
            return static_cast<float>(length_) * fontSize * 0.5f;
        }
        // Glyph widths are in thousandths of the font size: 2500 units at size 10 are 25 points.
        return glyphUnits_ / 1000.0f * fontSize;
    }

  private:
    float glyphUnits_ = 0.0f;
    std::size_t length_ = 0;
    bool unmeasurable_ = false;
};

RunningWidth measure(std::u16string_view text) {
    RunningWidth width;
    width.append(text);
    return width;
}

// Calls `use` with each piece between separators, in order.
template <typename Use>
void forEachPiece(std::u16string_view text, char16_t separator, Use&& use) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // For the last piece end is npos and substr stops at the end of the text. An empty text
        // gives one empty piece.
        use(text.substr(start, end - start));
        if (end == std::u16string_view::npos) {
            return;
        }
        start = end + 1;
    }
}

void wrapParagraph(std::u16string_view paragraph, float maxWidth, float fontSize,
                   std::vector<std::u16string>& lines) {
    std::u16string currentLine;
    RunningWidth currentWidth;
    forEachPiece(paragraph, u' ', [&](std::u16string_view word) {
        // Runs of spaces collapse into one, and a paragraph of nothing but spaces adds no line,
        // unlike an empty paragraph.
        if (word.empty()) {
            return;
        }
        const RunningWidth wordWidth = measure(word);
        if (wordWidth.at(fontSize) > maxWidth) {
            if (!currentLine.empty()) {
                lines.push_back(std::move(currentLine));
            }
            auto pieces = breakWordByCharacter(word, maxWidth, fontSize);
            // The word is not empty, so there is at least one piece. The last one stays open as
            // the current line, and its width is measured anew so that following words can join
            // it.
            currentLine = std::move(pieces.back());
            pieces.pop_back();
            std::move(pieces.begin(), pieces.end(), std::back_inserter(lines));
            currentWidth = measure(currentLine);
            return;
        }
        RunningWidth testWidth = wordWidth;
        if (!currentLine.empty()) {
            // The trial works on a copy; currentWidth changes only together with currentLine, so
            // the two stay in step.
            testWidth = currentWidth;
            testWidth.append(u' ');
            testWidth.append(word);
        }
        if (testWidth.at(fontSize) <= maxWidth) {
            if (!currentLine.empty()) {
                currentLine += u' ';
            }
            currentLine += word;
            currentWidth = testWidth;
        } else {
            if (!currentLine.empty()) {
                lines.push_back(std::move(currentLine));
            }
            // Gives the moved-from string a defined value again before it is next read.
            currentLine = word;
            currentWidth = wordWidth;
        }
    });
    if (!currentLine.empty()) {
        lines.push_back(std::move(currentLine));
    }
}

}  // namespace

float getStringWidth(std::u16string_view text, float fontSize) {
    return measure(text).at(fontSize);
}

std::vector<std::u16string> wrapTextHybrid(std::u16string_view text, float maxWidth,
                                           float fontSize) {
    std::vector<std::u16string> lines;
    // Empty paragraphs at the end count for nothing, but an empty text is one empty paragraph.
    const std::size_t end = text.find_last_not_of(u'\n');
    if (!text.empty() && end == std::u16string_view::npos) {
        return lines;
    }
    // For an empty text end is npos, and adding 1 wraps to 0, so one empty paragraph remains and
    // gives one empty line. "a\n\nb\n" gives "a", an empty line and "b".
    forEachPiece(text.substr(0, end + 1), u'\n', [&](std::u16string_view paragraph) {
        if (paragraph.empty()) {
            lines.emplace_back();
        } else {
            wrapParagraph(paragraph, maxWidth, fontSize, lines);
        }
    });
    return lines;
}

std::vector<std::u16string> breakWordByCharacter(std::u16string_view word, float maxWidth,
                                                 float fontSize) {
    std::vector<std::u16string> segments;
    std::u16string current;
    RunningWidth currentWidth;
    for (const char16_t unit : word) {
        RunningWidth testWidth = currentWidth;
        testWidth.append(unit);
        if (testWidth.at(fontSize) <= maxWidth) {
            current += unit;
            currentWidth = testWidth;
            continue;
        }
        // Empty only when the very first unit is already too wide; the check keeps an empty piece
        // out of the result.
        if (!current.empty()) {
            segments.push_back(std::move(current));
        }
        // The refused unit opens the next piece without a test, so the loop moves on even if the
        // unit alone exceeds maxWidth. With units 5 wide and maxWidth 12, "abcde" becomes "ab",
        // "cd", "e".
        current.assign(1, unit);
        currentWidth = measure(current);
    }
    if (!current.empty()) {
        segments.push_back(std::move(current));
    }
    return segments;
}

}  // namespace orv
