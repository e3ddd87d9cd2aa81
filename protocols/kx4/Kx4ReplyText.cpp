/*
 * Appends a reply's fields to one string, each call returning the object so that fields chain in
 * wire order. Numbers are formatted in place: the string grows by the field's width and the
 * formatter writes into the new part. Doubles first pass a NaN test, which gives filler, and then
 * become integers, since NaN has no defined integer cast.
 */
#include "protocols/kx4/Kx4ReplyText.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/time/OleDate.h"
#include "protocols/FieldFormat.h"

namespace zem::protocols::kx4 {
namespace {

// Scaled values past this are written as their last digits, as any too wide value.
constexpr double kLargestScaled = 9.0e18;

std::int64_t ScaleTruncated(double value, double factor) {
  // 21.37 with factor 10 gives 214.2, which is cut to 214.
  double scaled = value * factor + 0.5;
  // A cast of a double outside the int64 range is undefined, so infinities and huge values are
  // clamped first. NaN passes both comparisons, so callers must filter it.
  if (scaled > kLargestScaled) scaled = kLargestScaled;
  if (scaled < -kLargestScaled) scaled = -kLargestScaled;
  return static_cast<std::int64_t>(scaled);  // truncation toward zero
}

std::size_t DigitCount(std::uint64_t value) {
  std::size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

Kx4ReplyText& Kx4ReplyText::Add(std::string_view text) {
  text_.append(text);
  return *this;
}

Kx4ReplyText& Kx4ReplyText::Fill(std::size_t count, char c) {
  text_.append(count, c);
  return *this;
}

Kx4ReplyText& Kx4ReplyText::Unsigned(std::uint64_t value, std::size_t width, char fill) {
  const std::size_t at = text_.size();
  text_.resize(at + width);
  // The pointer is taken after the resize, which may move the buffer.
  FormatDecimalField64(text_.data() + at, value, width, fill);
  return *this;
}

Kx4ReplyText& Kx4ReplyText::Signed(std::int64_t value, std::size_t width, char fill) {
  if (value >= 0 || width == 0) return Unsigned(static_cast<std::uint64_t>(value < 0 ? 0 : value), width, fill);
  // Adding 1 before negating keeps the lowest int64 in range; -5 gives 4 + 1 = 5.
  const std::uint64_t magnitude = static_cast<std::uint64_t>(-(value + 1)) + 1;
  // The sign takes one column, so -123 in width 3 overflows and, with 'X' as fill, becomes "XXX".
  // The test precedes the '-' so that the fill covers the sign's column too.
  if (fill != '\0' && DigitCount(magnitude) > width - 1) return Fill(width, fill);
  text_ += '-';
  return Unsigned(magnitude, width - 1);
}

Kx4ReplyText& Kx4ReplyText::ScaledUnsigned(double value, double factor, std::size_t width, char nanChar) {
  if (std::isnan(value)) return Fill(width, nanChar);
  if (value < 0) value = 0;
  return Unsigned(static_cast<std::uint64_t>(ScaleTruncated(value, factor)), width);
}

Kx4ReplyText& Kx4ReplyText::ScaledSigned(double value, double factor, std::size_t width, char nanChar) {
  if (std::isnan(value)) return Fill(width, nanChar);
  return Signed(ScaleTruncated(value, factor), width);
}

Kx4ReplyText& Kx4ReplyText::Date(double date, char nanChar) {
  zem::time::CalendarTime t;
  // The two-digit year counts from 2000, so earlier dates have no form here.
  if (std::isnan(date) || !zem::time::OleDateToFields(date, &t) || t.year < 2000) return Fill(10, nanChar);
  char field[16];
  std::snprintf(field, sizeof field, "%02d%02d%02d%02d%02d", t.month % 100, t.day % 100, (t.year - 2000) % 100,
                t.hour % 100, t.minute % 100);
  return Add(field);
}

Kx4ReplyText& Kx4ReplyText::Hex(std::uint32_t value, std::size_t width) {
  // The width test comes first because shifting a 32-bit value by 32 or more is undefined. 0x12345
  // in width 4 leaves 1 after the shift and gives "FFFF".
  if (width < 8 && (value >> (4 * width)) != 0) return Fill(width, 'F');
  const std::size_t at = text_.size();
  text_.resize(at + width);
  FormatHexField(text_.data() + at, value, width);
  return *this;
}

Kx4ReplyText& Kx4ReplyText::Text(std::string_view text, std::size_t width) {
  const std::size_t n = text.size() < width ? text.size() : width;
  text_.append(text.substr(0, n));
  return Fill(width - n, ' ');
}

Kx4ReplyText& Kx4ReplyText::StatusPair(std::uint32_t status) {
  // The flags fill the low five bits over 0x40, so the character stays within '@' to '_'. Status
  // 0x4001 gives "A1".
  char first = 0x40;
  if (status & 0x4000) first |= 0x01;
  if (status & 0x80400) first |= 0x02;
  if (status & 0x1000) first |= 0x04;
  if ((status & 0x4) && !(status & 0x8)) first |= 0x08;
  if (status & 0x100) first |= 0x10;
  // Bit 0x1 wins over 0x10. '2' does not occur here, which keeps kNoTankPair distinct from the
  // pair of an existing tank.
  const char second = (status & 0x1) ? '1' : (status & 0x10) ? '3' : '0';
  text_ += first;
  text_ += second;
  return *this;
}

}  // namespace zem::protocols::kx4
