#pragma once

#include <string>
#include <string_view>
#include <vector>

// Measuring and wrapping of the texts of a signature box in the standard Helvetica font, on
// UTF-16 code units, in single precision. Pure functions; safe on every thread at once.
namespace orv {

// The width in points at `fontSize`. A text that the font cannot show all of counts half the
// font size per code unit instead, silently: the failure belongs to the drawing.
float getStringWidth(std::u16string_view text, float fontSize);

// The lines of `text` no wider than `maxWidth`: a line feed ends a paragraph, an empty paragraph
// gives an empty line, words are joined by one space, and a word wider than `maxWidth` is broken
// by breakWordByCharacter, its last piece continuing the line.
std::vector<std::u16string> wrapTextHybrid(std::u16string_view text, float maxWidth,
                                           float fontSize);

// The pieces of `word`, each no wider than `maxWidth` or a single code unit; none for an empty
// word.
std::vector<std::u16string> breakWordByCharacter(std::u16string_view word, float maxWidth,
                                                 float fontSize);

}  // namespace orv
