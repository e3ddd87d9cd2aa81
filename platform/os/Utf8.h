// Walking UTF-8 text: code points, characters and UTF-16 code units.
// Malformed UTF-8 is taken byte by byte as U+FFFD, so nothing is ever dropped silently.
// A "character" of Utf8Length and Utf8Prefix is a lead byte and the continuation bytes
// after it (what the console's text fields count).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zem::os {

// Decodes one code point starting at text[i]; advances i past it.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) noexcept;
void AppendUtf8(std::string& out, char32_t cp);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Number of UTF-16 code units the text takes.
std::size_t Utf16Length(std::string_view text) noexcept;
// Byte offset of UTF-16 unit position `units` (0-based), rounded up to the next whole
// code point when it falls inside a surrogate pair; the text's size past its end.
std::size_t Utf8OffsetOfUnit(std::string_view text, std::size_t units) noexcept;

// Number of characters (bytes that are not continuation bytes).
std::size_t Utf8Length(std::string_view text) noexcept;
// The first `chars` characters of the text (all of it when it has fewer).
std::string_view Utf8Prefix(std::string_view text, std::size_t chars) noexcept;

}  // namespace zem::os
