/*
 * Turns UTF-16 text into measured lines in two steps: surrogate pairs are joined first, so that
 * widths are asked for whole characters, then paragraphs are cut at line feeds and filled word by
 * word. Widths come from the caller's advance function, so no font is needed here.
 */
#include "platform/graphics/TextLines.h"

namespace zem::graphics {

std::u32string CodePointsOf(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.push_back(0xFFFD);
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

namespace {

int WidthOf(const std::u32string& text, const std::function<int(char32_t)>& advance) {
  int width = 0;
  for (char32_t c : text) width += advance(c);
  return width;
}

// Breaks one paragraph (no line feed inside) into lines.
void BreakParagraph(const std::u32string& paragraph, int width, const std::function<int(char32_t)>& advance,
                    std::vector<TextLine>& lines) {
  TextLine line;
  std::size_t at = 0;
  bool lineHasWord = false;
  while (at < paragraph.size()) {
    std::size_t blanksEnd = at;
    while (blanksEnd < paragraph.size() && paragraph[blanksEnd] == U' ') ++blanksEnd;
    std::size_t wordEnd = blanksEnd;
    while (wordEnd < paragraph.size() && paragraph[wordEnd] != U' ') ++wordEnd;
    const std::u32string blanks = paragraph.substr(at, blanksEnd - at);
    const std::u32string word = paragraph.substr(blanksEnd, wordEnd - blanksEnd);
    const int blanksWidth = WidthOf(blanks, advance);
    const int wordWidth = WidthOf(word, advance);
    // With 10 pixels a character and width 60, "ab cd" takes 50 and " ef" would make 80, so "ef"
    // starts the next line. Testing lineHasWord places a first word even when it is too wide,
    // without an empty line before it.
    if (lineHasWord && !word.empty() && line.width + blanksWidth + wordWidth > width) {
      lines.push_back(std::move(line));
      line = TextLine{word, wordWidth};
    } else if (!word.empty()) {
      line.text += blanks + word;
      line.width += blanksWidth + wordWidth;
      lineHasWord = true;
    }
    at = wordEnd;
  }
  lines.push_back(std::move(line));
}

}  // namespace

std::vector<TextLine> BreakLines(const std::u32string& text, int width, const std::function<int(char32_t)>& advance) {
  std::vector<TextLine> lines;
  std::u32string paragraph;
  for (char32_t c : text) {
    if (c == U'\r') continue;
    if (c == U'\n') {
      BreakParagraph(paragraph, width, advance, lines);
      paragraph.clear();
    } else {
      paragraph.push_back(c == U'\t' ? U' ' : c);
    }
  }
  // The text after the last line feed counts as a paragraph even when empty: "a\n" gives two
  // lines, "" gives one.
  BreakParagraph(paragraph, width, advance, lines);
  return lines;
}

}  // namespace zem::graphics
