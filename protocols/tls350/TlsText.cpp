#include "protocols/tls350/TlsText.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace zem::protocols {

TlsText& TlsText::Format(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof small) {
    s_.append(small, static_cast<std::size_t>(n));
  } else if (n > 0) {
    const std::size_t at = s_.size();
    s_.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(s_.data() + at, static_cast<std::size_t>(n) + 1, format, again);
    s_.resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
  return *this;
}

TlsText& TlsText::Fixed(double value, int width, int precision) {
  if (width <= 0) return *this;
  if (std::isnan(value)) return Blanks(static_cast<std::size_t>(width));
  char text[512];
  for (int p = precision; p >= 0; --p) {
    const int n = std::snprintf(text, sizeof text, "%*.*f", width, p, value);
    if (n == width) return Add(std::string_view(text, static_cast<std::size_t>(n)));
  }
  // Too large for the field: the nearest value it can show.
  std::string nines(static_cast<std::size_t>(value < 0 ? width - 1 : width), '9');
  if (value < 0) nines.insert(nines.begin(), '-');
  return Add(nines);
}

}  // namespace zem::protocols
