/*
 * Cleans UTF-16 text in place by comparing its units with U+0020, so other Unicode spaces such as
 * U+00A0 stay.
 */
#include "reports/ReportText.h"

#include <algorithm>

namespace zem::reports {

void RemoveControlChars(std::u16string* text, bool removeBlanks) {
  if (text == nullptr) return;
  // The highest unit to remove, U+0020 or U+001F: "a<tab> b" becomes "ab" with removeBlanks and "a
  // b" without.
  const char16_t limit = removeBlanks ? u' ' : static_cast<char16_t>(u' ' - 1);
  std::erase_if(*text, [limit](char16_t c) { return c <= limit; });
}

void TrimText(std::u16string* text) {
  if (text == nullptr) return;
  const auto kept = [](char16_t c) { return c > u' '; };
  const auto first = std::find_if(text->begin(), text->end(), kept);
  if (first == text->end()) {
    text->clear();
    return;
  }
  const auto last = std::find_if(text->rbegin(), text->rend(), kept).base();
  *text = std::u16string(first, last);
}

}  // namespace zem::reports
