/*
 * Converts between UTF-16 text in memory and little-endian files that start with a byte order
 * mark. Both public functions replace the whole file through ReplaceConsoleFile;
 * StripXmlDeclaration reads and checks it first, and leaves it untouched when a check fails.
 * Success is 0, while failure is -1 from WriteUnicodeFile and 1 from StripXmlDeclaration.
 */
#include "reports/UnicodeFile.h"

#include <cstddef>
#include <optional>
#include <string>

#include "reports/ConsoleFile.h"

namespace zem::reports {

namespace {

// Report documents are far smaller; a larger file is not rewritten.
constexpr std::size_t kMaxUnicodeFileBytes = 64u << 20;
// An array without a terminating null, so sizeof gives exactly the two bytes of the mark.
constexpr char kUtf16LeMark[] = {'\xFF', '\xFE'};

std::string EncodeUtf16Le(std::u16string_view text) {
  std::string bytes(kUtf16LeMark, sizeof kUtf16LeMark);
  bytes.reserve(bytes.size() + 2 * text.size());
  for (char16_t unit : text) {
    // The low byte goes first: U+20AC becomes AC 20.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::u16string DecodeUtf16Le(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // A single byte left at the end would be skipped, so the caller refuses odd lengths beforehand.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

}  // namespace

int WriteUnicodeFile(std::u16string_view text, std::u16string_view consolePath) {
  return ReplaceConsoleFile(consolePath, EncodeUtf16Le(text)) ? 0 : -1;
}

int StripXmlDeclaration(std::u16string_view consolePath) {
  const std::optional<std::string> bytes = ReadConsoleFile(consolePath, kMaxUnicodeFileBytes);
  if (!bytes || bytes->size() < 2 || bytes->compare(0, 2, kUtf16LeMark, 2) != 0) return 1;
  const std::string_view body = std::string_view(*bytes).substr(2);
  if (body.size() % 2 != 0) return 1;  // not whole UTF-16 units: no part of it is dropped
  const std::u16string text = DecodeUtf16Le(body);
  const std::size_t end = text.find(u"?>");
  if (end == std::u16string::npos) return 1;
  // The two characters of "?>" go as well: "<?xml version="1.0"?><a/>" becomes "<a/>", and
  // encoding puts the mark back in front.
  return ReplaceConsoleFile(consolePath, EncodeUtf16Le(std::u16string_view(text).substr(end + 2))) ? 0 : 1;
}

}  // namespace zem::reports
