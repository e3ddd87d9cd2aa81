// Word breaking of a text into lines that fit a width, for the page surface.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zem::graphics {

struct TextLine {
  std::u32string text;
  int width = 0;
};

// The characters of a UTF-16 text; a lone surrogate becomes U+FFFD.
std::u32string CodePointsOf(std::u16string_view text);

// Lines break at line feeds and, where the next word would pass the width, at the blanks
// before it (which are dropped); a word wider than the width stands alone on its line.
// Carriage returns are dropped.
std::vector<TextLine> BreakLines(const std::u32string& text, int width, const std::function<int(char32_t)>& advance);

}  // namespace zem::graphics
