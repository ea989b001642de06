#pragma once

#include "pdf/HelveticaFont.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Writes the text operators of a content stream and keeps the fonts that the stream uses, so
// that the document layer can store both as a form XObject's data and resources. Each operand
// is followed by one space and each operator by a line feed.
class ContentStreamWriter {
  public:
    // A font entered in the stream's resources: /Font << /<key> << /Type /Font /Subtype /Type1
    // /BaseFont /<baseFont> /Encoding /<encoding> >> >>.
    struct FontResource {
        std::string key;
        std::string baseFont;
        std::string encoding;

        bool operator==(const FontResource&) const = default;
    };

    // rg: the colour for filling, and so for text.
    void setNonStrokingColor(float red, float green, float blue);
    // BT / ET: a text object; they do not nest.
    void beginText();
    void endText();
    // Tf; the first selection of a font enters it into the resources.
    void setFont(const HelveticaFont& font, float fontSize);
    // Td
    void newLineAtOffset(float tx, float ty);
    // Tj, in the selected font's encoding. Throws InvalidArgumentFailure naming the first
    // character that the font cannot show; nothing of this operation is written then.
    void showText(std::u16string_view text);

    std::string_view content() const { return content_; }
    const std::vector<FontResource>& fontResources() const { return fonts_; }

    // Plain decimal, rounded half away from zero to at most four fraction digits, without
    // trailing zeros or a bare point: 24.347826 -> "24.3478", 101.0 -> "101".
    static std::string formatNumber(float value);

  private:
    void writeOperands(std::initializer_list<float> values);
    void writeOperator(std::string_view op);

    std::string content_;
    std::vector<FontResource> fonts_;
    const HelveticaFont* font_ = nullptr;  // the selected font, which outlives every stream
    bool inText_ = false;
};

}  // namespace orv
