// In-place clean-up of UTF-16 texts read from templates and data.
#pragma once

#include <string>

namespace zem::reports {

// Removes every unit below U+0020, and with removeBlanks also every U+0020. A null text
// is left alone.
void RemoveControlChars(std::u16string* text, bool removeBlanks);

// Removes the units up to U+0020 (control characters and blanks) from both ends; a text of
// only such units becomes empty. A null text is left alone.
void TrimText(std::u16string* text);

}  // namespace zem::reports
