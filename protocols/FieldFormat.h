// Fixed-width fields of the protocol engines' replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zem::protocols {

// Writes value right-aligned in [begin, begin + width) as decimal digits, leading
// positions '0', and returns begin + width. When the value has more digits than the
// width: fill other than NUL fills the whole field with it; NUL keeps the lowest width
// digits. A width of 0 writes nothing.
char* FormatDecimalField64(char* begin, std::uint64_t value, std::size_t width, char fill);
char* FormatDecimalField(char* begin, std::uint32_t value, std::size_t width, char fill);

// Writes the lowest 4 * width bits of value as upper-case hex digits in
// [begin, begin + width), leading positions '0', and returns begin + width.
char* FormatHexField(char* begin, std::uint32_t value, std::size_t width);

// Fills count bytes with ch; returns begin + count.
char* FillChars(char* begin, std::size_t count, char ch);

// Copies the text into destination (size bytes with the terminator; whole characters
// only), removes trailing white space, terminates it and returns its length. Nothing is
// written for size 0.
std::size_t CopyTrimmed(char* destination, std::string_view text, std::size_t size);

}  // namespace zem::protocols
