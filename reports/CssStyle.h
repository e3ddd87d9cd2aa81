// The computed style of one page element: a Font, a Cell, a Border and a Margin. Values
// with a priority are replaced only by a value of the same or a higher priority (the
// selector kind that set them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zem::reports {

// A text value of at most kMaxFontText characters (longer ones are cut) and its priority.
struct FontText {
  static constexpr std::size_t kMaxFontText = 29;
  std::u16string text;
  std::uint16_t priority = 0;
  // Takes the value when the priority is at least the stored one.
  void Set(std::u16string_view value, std::uint16_t byPriority);
};

struct Font {
  FontText family;
  FontText style;   // "1" italic, "0" upright, empty when not set
  FontText weight;  // "400", "700", ... empty when not set
  FontText size;    // points
  int textAlign = 0;  // 0 left, 1 center, 2 right
  std::uint16_t textAlignPriority = 0;
};

struct PrioritizedValue {
  std::int32_t value = 0;
  std::uint16_t priority = 0;
  void Set(std::int32_t newValue, std::uint16_t byPriority) {
    if (byPriority < priority) return;
    value = newValue;
    priority = byPriority;
  }
};

// The four sides of a box in CSS order of a four-part value.
struct BoxSides {
  PrioritizedValue top;
  PrioritizedValue right;
  PrioritizedValue bottom;
  PrioritizedValue left;
};

struct Cell {
  PrioritizedValue width;  // 0: no width set
  BoxSides margin;
  BoxSides padding;  // read, not drawn
};

struct BorderSide {
  bool on = false;
  std::int32_t width = 0;
};

struct Border {
  BorderSide top;
  BorderSide bottom;
  BorderSide left;
  BorderSide right;
};

struct Margin {
  std::int32_t top = 0;
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

struct Style {
  Font font;
  Cell cell;
  Border border;
  Margin margin;
  void Reset() { *this = Style{}; }
};

}  // namespace zem::reports
