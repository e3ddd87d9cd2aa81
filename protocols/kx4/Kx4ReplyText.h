// Kx4ReplyText: the reply of one kx4 command, built field by field in the formats every
// command shares. Values reach the scaled fields already converted to the engine's units
// (Kx4Command's ToVolume and its kin).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zem::protocols::kx4 {

// The pair of a tank that does not exist.
inline constexpr std::string_view kNoTankPair = "@2";

class Kx4ReplyText {
 public:
  Kx4ReplyText() { text_.reserve(kTypicalLength); }

  void Clear() { text_.clear(); }
  const std::string& Text() const { return text_; }
  std::size_t Length() const { return text_.size(); }

  Kx4ReplyText& Add(std::string_view text);
  Kx4ReplyText& Fill(std::size_t count, char c);
  // Right-aligned with leading zeros. A value with more digits than the width: its last
  // width digits, or, when a fill character is given, the whole field of it.
  Kx4ReplyText& Unsigned(std::uint64_t value, std::size_t width, char fill = '\0');
  // A negative value: '-' and the magnitude in width - 1 digits; else as Unsigned.
  Kx4ReplyText& Signed(std::int64_t value, std::size_t width, char fill = '\0');
  // value × factor + 0.5, truncated toward zero; NaN fills the field with nanChar. The
  // unsigned form takes a negative value as 0.
  Kx4ReplyText& ScaledUnsigned(double value, double factor, std::size_t width, char nanChar);
  Kx4ReplyText& ScaledSigned(double value, double factor, std::size_t width, char nanChar);
  // MMDDYYhhmm of a DATE; ten nanChar for a value that is no date.
  Kx4ReplyText& Date(double date, char nanChar = '0');
  // Upper-case hex, leading zeros; all 'F' when the value needs more digits.
  Kx4ReplyText& Hex(std::uint32_t value, std::size_t width);
  // The text up to width characters, blanks after it.
  Kx4ReplyText& Text(std::string_view text, std::size_t width);
  // The two characters of a tank status word.
  Kx4ReplyText& StatusPair(std::uint32_t status);

 private:
  static constexpr std::size_t kTypicalLength = 260;
  std::string text_;
};

}  // namespace zem::protocols::kx4
