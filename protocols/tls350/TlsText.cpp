/*
 * Writes formatted fields directly behind the bytes already held, growing the buffer first; size_
 * counts the characters but not the terminator vsnprintf adds.
 */
#include "protocols/tls350/TlsText.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zem::protocols {

void TlsText::Grow(std::size_t count) {
  // Capacity doubles from 256: with 250 bytes held, 20 more do not fit in the remaining 6, so it
  // becomes 512.
  std::size_t capacity = capacity_ ? capacity_ : 256;
  while (capacity - size_ < count) capacity *= 2;
  auto bigger = std::make_unique<char[]>(capacity);
  if (size_) std::memcpy(bigger.get(), buffer_.get(), size_);
  buffer_ = std::move(bigger);
  capacity_ = capacity;
}

TlsText& TlsText::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  Room(256);
  const int n = std::vsnprintf(buffer_.get() + size_, capacity_ - size_, format, args);
  va_end(args);
  // n excludes the terminator, so n equal to the space left is already cut short; the second pass
  // needs again because the first used up args.
  if (n > 0 && static_cast<std::size_t>(n) >= capacity_ - size_) {
    Room(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buffer_.get() + size_, capacity_ - size_, format, again);
  }
  if (n > 0) size_ += static_cast<std::size_t>(n);
  va_end(again);
  return *this;
}

TlsText& TlsText::Fixed(double value, int width, int precision) {
  if (width <= 0) return *this;
  if (std::isnan(value)) return Blanks(static_cast<std::size_t>(width));
  char text[512];
  // Width is a minimum for printf, so n == width means it fits: 123456.78 in 7 characters fails at
  // 2 and 1 decimals and gives " 123457" at 0.
  for (int p = precision; p >= 0; --p) {
    const int n = std::snprintf(text, sizeof text, "%*.*f", width, p, value);
    if (n == width) return Add(std::string_view(text, static_cast<std::size_t>(n)));
  }
  // Too large for the field: the nearest value it can show.
  if (value < 0) Add('-');
  const std::size_t nines = static_cast<std::size_t>(value < 0 ? width - 1 : width);
  Room(nines);
  std::memset(buffer_.get() + size_, '9', nines);
  size_ += nines;
  return *this;
}

}  // namespace zem::protocols
