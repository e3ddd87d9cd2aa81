/*
 * Gives a SQLite connection the functions SUBSTRING, PATINDEX and LEN and its own NOCASE
 * collation. Text arrives as UTF-8, but positions and lengths are counted in UTF-16 units, so the
 * functions convert between the two. The collation and direct callers share CompareNoCase, which
 * keeps comparisons in SQL and in C++ alike.
 */
#include "dataaccess/SqlFunctions.h"

#include <locale.h>
#include <sqlite3.h>
#include <wctype.h>

#include <cstdint>
#include <string>

#include "platform/os/Utf8.h"

namespace zem::dao {
namespace {

// The text is fetched before its size, because fetching may convert the value and change its byte
// count. NULL gives an empty view.
std::string_view ArgText(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

void SubstringFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string_view text = ArgText(argv[0]);
  const std::int64_t start = sqlite3_value_int64(argv[1]);
  const std::int64_t length = sqlite3_value_int64(argv[2]);
  // Window [start, start + length) of 1-based positions, clipped to the text.
  std::int64_t from = start < 1 ? 1 : start;
  // The end is computed from the unclipped start, so positions before the text use up length:
  // start 0 with length 3 covers positions 1 and 2, and 'abcdef' gives 'ab'.
  std::int64_t to = length <= 0 ? from : start + length;
  if (length > 0 && start + length < start) to = INT64_MAX;  // overflow
  if (to <= from) {
    sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    return;
  }
  const std::size_t b = zem::os::Utf8OffsetOfUnit(text, static_cast<std::size_t>(from - 1));
  const std::size_t e = zem::os::Utf8OffsetOfUnit(text, static_cast<std::size_t>(to - 1));
  // SQLite has to copy the bytes, since they belong to the argument and not to the result.
  sqlite3_result_text(ctx, text.data() + b, static_cast<int>(e - b), SQLITE_TRANSIENT);
}

void PatindexFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // Percent signs are dropped wherever they stand and the rest is searched for literally, with
  // case respected: '%b%' in 'abc' gives 2. A pattern of percent signs alone becomes empty and
  // matches at 1.
  std::string pattern;
  for (char c : ArgText(argv[0])) {
    if (c != '%') pattern += c;
  }
  const std::string_view text = ArgText(argv[1]);
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(zem::os::Utf16Length(text.substr(0, at)) + 1));
}

void LenFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(zem::os::Utf16Length(ArgText(argv[0]))));
}

// Created on first use and kept for the life of the process. If it can't be created, Fold leaves
// characters outside ASCII unchanged.
locale_t FoldLocale() {
  // Unicode simple case mapping without touching the process's global locale.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const locale_t loc = FoldLocale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

int NoCaseCollation(void*, int la, const void* pa, int lb, const void* pb) {
  return CompareNoCase(std::string_view(static_cast<const char*>(pa), static_cast<std::size_t>(la)),
                       std::string_view(static_cast<const char*>(pb), static_cast<std::size_t>(lb)));
}

}  // namespace

// Orders by folded code point and ignores trailing spaces, though not tabs: 'AB  ' equals 'ab',
// and 'ab' sorts before 'abc'.
int CompareNoCase(std::string_view a, std::string_view b) noexcept {
  a = TrimBlanks(a);
  b = TrimBlanks(b);
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    char32_t x, y;
    if (ca < 0x80 && cb < 0x80) {
      x = Fold(ca);
      y = Fold(cb);
      ++i;
      ++j;
    } else {
      // One non-ASCII side is enough to decode both; decoding moves i and j on by whole
      // characters.
      x = Fold(zem::os::DecodeUtf8(a, i));
      y = Fold(zem::os::DecodeUtf8(b, j));
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Stops at the first failure and returns its code, leaving earlier registrations in place. Indexes
// using NOCASE are stored in this collation's order, so connections sharing a database need the
// same one, and changing the comparison calls for a reindex.
int RegisterSqlExtensions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  int rc = sqlite3_create_function(db, "SUBSTRING", 3, flags, nullptr, SubstringFn, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function(db, "PATINDEX", 2, flags, nullptr, PatindexFn, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function(db, "LEN", 1, flags, nullptr, LenFn, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, NoCaseCollation);
  return rc;
}

}  // namespace zem::dao
