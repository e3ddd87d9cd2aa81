// UTF-8 helpers for the places where the database layer counts or transforms text in
// UTF-16 code units (the SQL functions, scrambled passwords, the error file).
// Malformed UTF-8 is taken byte by byte as U+FFFD, so nothing is ever dropped silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zem::dao {

// Decodes one code point starting at text[i]; advances i past it.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) noexcept;
void AppendUtf8(std::string& out, char32_t cp);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Number of UTF-16 code units the text takes.
std::size_t Utf16Length(std::string_view text) noexcept;

}  // namespace zem::dao
