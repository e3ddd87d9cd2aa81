// Putting outside text into SQL statement texts safely.
//
// The DataAccess interfaces take whole statement texts, so every value that comes from
// outside the program (a protocol request, a file, a user's entry, a stored text) must
// go in through these helpers and never by pasting it between quotes by hand:
//
//   #include "common/sql/SqlQuote.h"
//   using zem::sql::Literal;
//   dao->Execute("SELECT * FROM tb_contact WHERE cct_title = " + Literal(title));
//   dao->Execute(zem::sql::Format("UPDATE tb_x SET a = ?, b = ? WHERE id = ?", {Literal(a), Literal(b), Literal(id)}));
//
// Literal(text) is a string literal: in single quotes, each quote inside doubled; text
// after a NUL character is dropped (SQLite ends a statement text there). Numbers become
// their exact decimal form (doubles in the shortest form that reads back the same; NaN and the
// infinities become NULL, as DataAccess stores a missing double). Identifier(name)
// quotes a table or column name that is not a constant of the program. LikePattern(text)
// escapes % _ and \ for use with LIKE ... ESCAPE '\'.
//
// Header-only: include it from any module without linking anything.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace zem::sql {

inline std::string Literal(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}
inline std::string Literal(const char* text) { return text ? Literal(std::string_view(text)) : std::string("NULL"); }
inline std::string Literal(const std::string& text) { return Literal(std::string_view(text)); }

template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
std::string Literal(T value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

inline std::string Literal(double value) {
  if (!std::isfinite(value)) return "NULL";
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);  // shortest form that reads back exactly
  std::string s(buf, r.ptr);
  // Keep it a REAL in SQL even when it has no fraction ("12" would be an INTEGER).
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

template <typename T>
std::string Literal(const std::optional<T>& value) {
  return value ? Literal(*value) : std::string("NULL");
}

inline std::string Identifier(std::string_view name) {
  const std::size_t nul = name.find('\0');
  if (nul != std::string_view::npos) name = name.substr(0, nul);
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// For LIKE patterns: escapes the wildcards so that the text matches only itself; use
// with ESCAPE '\' and pass the result through Literal.
inline std::string LikePattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Replaces each "?" of the template, in order, by the next already-quoted piece (from
// Literal or Identifier). A "?" inside a quoted part of the template is left alone.
// Throws std::invalid_argument when the counts differ.
inline std::string Format(std::string_view templ, std::initializer_list<std::string> pieces) {
  std::string out;
  auto it = pieces.begin();
  char quote = 0;
  for (char c : templ) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      if (it == pieces.end()) throw std::invalid_argument("zem::sql::Format: more placeholders than values");
      out += *it++;
    } else {
      out += c;
    }
  }
  if (it != pieces.end()) throw std::invalid_argument("zem::sql::Format: more values than placeholders");
  return out;
}

}  // namespace zem::sql
