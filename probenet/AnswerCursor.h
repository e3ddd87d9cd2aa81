// A read cursor over the text of a unit's answer: characters, nibble numbers (each
// consuming its ',' or '/') and texts ended by ',' (consumed) or another stop character
// (left). It never reads past the terminating NUL.
#pragma once

#include <cstdint>
#include <string>

#include "probenet/NibbleNumber.h"

namespace zem::pnet {

class AnswerCursor {
 public:
  explicit AnswerCursor(const char* text) : p_(text) {}
  bool AtEnd() const { return *p_ == '\0'; }
  char Peek() const { return *p_; }
  // The next character, or NUL at the end (which is not passed).
  char Take() { return *p_ == '\0' ? '\0' : *p_++; }
  bool TakeIf(char c) {
    if (*p_ != c || c == '\0') return false;
    ++p_;
    return true;
  }
  std::uint32_t Number() {
    std::uint32_t v = 0;
    p_ += ParseNibbleNumber(p_, &v);
    return v;
  }
  std::int32_t Signed() { return static_cast<std::int32_t>(Number()); }
  // Up to ',' (consumed) or `stop` (left) or the end; at most `max` characters kept.
  std::string Text(std::size_t max, char stop = '\0') {
    std::string out;
    while (*p_ != '\0' && *p_ != ',' && (stop == '\0' || *p_ != stop)) {
      if (out.size() < max) out += *p_;
      ++p_;
    }
    TakeIf(',');
    return out;
  }
  // Passes characters up to the next capital letter (the start of the next item).
  void SkipToItem() {
    while (*p_ != '\0' && !(*p_ >= 'A' && *p_ <= 'Z')) ++p_;
  }
  const char* Rest() const { return p_; }

 private:
  const char* p_;
};

}  // namespace zem::pnet
