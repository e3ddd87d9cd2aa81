/*
 * Turns one declaration, already split into name and value, into changes of a Font, Cell or
 * Border. Font and box values carry the selector's priority and mostly pass through a Set that
 * refuses a lower one; border values are written directly, so the order of the calls decides.
 * Values are cut at blanks and their numbers read by the scans of CssNumbers. Names and keywords
 * are compared exactly, so they must arrive in lower case; an unknown name changes nothing.
 */
#include "reports/CssProperties.h"

#include <optional>
#include <string>
#include <vector>

#include "reports/CssNumbers.h"

namespace zem::reports {

void FontText::Set(std::u16string_view value, std::uint16_t byPriority) {
  // An equal priority passes, so the later of two rules of the same kind wins. A class value (2)
  // replaces a tag value (1), but a tag value coming after it is refused.
  if (byPriority < priority) return;
  text = std::u16string(value.substr(0, kMaxFontText));
  priority = byPriority;
}

namespace {

// The parts of a value between blanks; runs of blanks separate one pair of parts.
std::vector<std::u16string_view> PartsAtBlanks(std::u16string_view value) {
  // The parts are views into the value and stay valid only as long as its text does. Only u' '
  // separates; a tab stays inside its part.
  std::vector<std::u16string_view> parts;
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && value[at] == u' ') ++at;
    const std::size_t end = std::min(value.find(u' ', at), value.size());
    // After trailing blanks both `at` and `end` are the size, and no empty part is added.
    if (end > at) parts.push_back(value.substr(at, end - at));
    at = end;
  }
  return parts;
}

bool EndsWith(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void SetSide(PrioritizedValue& side, std::u16string_view part, std::uint16_t priority) {
  // A part without a number, such as "auto", leaves the side's value and its priority as they
  // were.
  if (const std::optional<std::int32_t> number = ScanCssInteger(part)) side.Set(*number, priority);
}

// A value of 1 to 4 parts: all sides; top and the rest; top, right and the rest; or
// top, right, bottom and left.
void ApplyFourSides(BoxSides& sides, std::u16string_view value, std::uint16_t priority) {
  const std::vector<std::u16string_view> parts = PartsAtBlanks(value);
  // An empty value or one of five or more parts is ignored as a whole, which also keeps the
  // indexes below in range.
  if (parts.empty() || parts.size() > 4) return;
  const std::size_t n = parts.size();
  SetSide(sides.top, parts[0], priority);
  SetSide(sides.right, parts[n >= 2 ? 1 : 0], priority);
  // "1px 2px 3px" gives n = 3, so bottom and left both take parts[2], 3. With "1px 2px" they take
  // parts[1], 2, and with a single part all sides take parts[0].
  SetSide(sides.bottom, parts[n == 4 ? 2 : n - 1], priority);
  SetSide(sides.left, parts[n == 4 ? 3 : n - 1], priority);
}

// "margin-left" and the like: the side of the suffix, or null.
PrioritizedValue* SideNamed(BoxSides& sides, std::u16string_view prefix, std::u16string_view name) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return nullptr;
  const std::u16string_view side = name.substr(prefix.size());
  if (side == u"top") return &sides.top;
  if (side == u"left") return &sides.left;
  if (side == u"right") return &sides.right;
  if (side == u"bottom") return &sides.bottom;
  return nullptr;
}

enum class BorderPart { kWidth, kStyleOn, kNone, kOther };

BorderPart ClassifyBorderPart(std::u16string_view part) {
  // A width needs its unit: "2px" is a width, while a bare "2" falls through to kOther.
  if (part.size() >= 2 && (EndsWith(part, u"em") || EndsWith(part, u"px") || EndsWith(part, u"pt"))) {
    return BorderPart::kWidth;
  }
  if (part == u"solid" || part == u"dashed" || part == u"dotted") return BorderPart::kStyleOn;
  if (part == u"none") return BorderPart::kNone;
  return BorderPart::kOther;
}

// Reads the parts into the sides; with stopAtOther the first part of no known kind ends
// the reading.
void ApplyBorderParts(std::u16string_view value, std::initializer_list<BorderSide*> sides, bool stopAtOther) {
  for (std::u16string_view part : PartsAtBlanks(value)) {
    switch (ClassifyBorderPart(part)) {
      case BorderPart::kWidth:
        // A unit alone, such as "px", is classed as a width but has no number, so the widths stay.
        // A width does not switch the line on; only a style word does.
        if (const std::optional<std::int32_t> width = ScanCssInteger(part)) {
          for (BorderSide* side : sides) side->width = *width;
        }
        break;
      case BorderPart::kStyleOn:
        for (BorderSide* side : sides) side->on = true;
        break;
      case BorderPart::kNone:
        for (BorderSide* side : sides) side->on = false;
        break;
      case BorderPart::kOther:  // a colour: lines are always black
        // For "2px red solid" a single side stops at "red" and keeps its old `on`, whereas
        // "border" skips the colour and goes on to "solid".
        if (stopAtOther) return;
        break;
    }
  }
}

}  // namespace

void ApplyFontProperty(Font& font, std::u16string_view name, std::u16string_view value, std::uint16_t priority) {
  if (name == u"font-size") {
    if (EndsWith(value, u"em")) {
      // Scales the current size; the priority is neither tested nor changed.
      const std::optional<std::int32_t> current = ScanCssInteger(font.size.text);
      const std::optional<std::int32_t> factor = ScanCssInteger(value);
      if (current && factor) {
        // A size of "12" with "2em" becomes "24". The scan stops at the point, so "1.5em"
        // multiplies by 1. The product is formed in 64 bits because two 32-bit factors can exceed
        // 32 bits. A size not yet set holds no number and stays empty.
        const std::u16string scaled = FormatCssInteger(static_cast<std::int64_t>(*current) * *factor);
        font.size.text = scaled.substr(0, FontText::kMaxFontText);
      }
      return;
    }
    font.size.Set(value, priority);
  } else if (name == u"font-style") {
    // Every value but "italic" is stored as upright, "oblique" included.
    font.style.Set(value == u"italic" ? u"1" : u"0", priority);
  } else if (name == u"font-weight") {
    if (value == u"bold" || value == u"bolder" || value == u"lighter") {
      font.weight.Set(u"700", priority);
    } else if (value == u"normal") {
      font.weight.Set(u"400", priority);
    } else {
      // Numeric weights such as "600" are kept as text, without a check.
      font.weight.Set(value, priority);
    }
  } else if (name == u"font-family") {
    font.family.Set(value, priority);
  } else if (name == u"text-align") {
    int align = -1;
    if (value == u"left") align = 0;
    if (value == u"center") align = 1;
    if (value == u"right") align = 2;
    // An unknown word leaves align at -1, so neither the alignment nor its priority changes.
    if (align >= 0 && priority >= font.textAlignPriority) {
      font.textAlign = align;
      font.textAlignPriority = priority;
    }
  }
  // "font" and the other font-class names have no effect.
}

void ApplyBoxProperty(Cell& cell, std::u16string_view name, std::u16string_view value, std::uint16_t priority) {
  if (name == u"width") {
    // Tested by hand instead of through Set, because the priority moves even without a number:
    // "width: auto" from an id (4) keeps the old width, yet a later class (2) can no longer change
    // it.
    if (priority < cell.width.priority) return;
    if (const std::optional<std::int32_t> width = ScanCssDecimal(value)) cell.width.value = *width;
    cell.width.priority = priority;  // taken even when the value is not a number
  } else if (name == u"margin") {
    ApplyFourSides(cell.margin, value, priority);
  } else if (name == u"padding") {
    ApplyFourSides(cell.padding, value, priority);
  } else if (PrioritizedValue* margin = SideNamed(cell.margin, u"margin-", name)) {
    // Only the first number of the value counts here; the value is not split into parts.
    SetSide(*margin, value, priority);
  } else if (PrioritizedValue* padding = SideNamed(cell.padding, u"padding-", name)) {
    SetSide(*padding, value, priority);
  }
  // height, left, right, top, float, visible, max-* and min-* have no effect.
}

void ApplyBorderProperty(Border& border, std::u16string_view name, std::u16string_view value) {
  if (name == u"border") {
    ApplyBorderParts(value, {&border.top, &border.bottom, &border.left, &border.right}, false);
  } else if (name == u"border-top") {
    ApplyBorderParts(value, {&border.top}, true);
  } else if (name == u"border-bottom") {
    ApplyBorderParts(value, {&border.bottom}, true);
  } else if (name == u"border-left") {
    ApplyBorderParts(value, {&border.left}, true);
  } else if (name == u"border-right") {
    ApplyBorderParts(value, {&border.right}, true);
  }
}

}  // namespace zem::reports
