/*
 * Adds the change stamp to UPDATE and INSERT texts by finding fixed keywords and splicing the new
 * piece in, without parsing the SQL. The caller supplies the stamp, and an updateMode of 0 turns
 * both rewrites off. RewriteInsert only wraps RewriteInsertInto, which fills a buffer the caller
 * can reuse.
 */
#include "dataaccess/StatementRewrite.h"

#include <charconv>
#include <cstdio>

#include "platform/time/ZemTime.h"
#include "platform/os/AsciiCase.h"

namespace zem::dao {
namespace {


// Only ' ' counts as a blank here; a tab or a line break does not.
std::size_t SkipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

}  // namespace

// The system part of GetClassZEMTime, without computing the local part.
std::uint64_t CurrentStamp() { return GetClassContinueTime().Value(); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (zem::os::AsciiLower(text[i]) != zem::os::AsciiLower(prefix[i])) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept { return zem::os::EqualsIgnoreAsciiCase(a, b); }

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from) noexcept {
  if (what.empty()) return from <= text.size() ? from : std::string_view::npos;
  for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i), what)) return i;
  }
  return std::string_view::npos;
}

std::optional<std::string> RewriteUpdate(std::string_view text, int updateMode, int engine, std::uint64_t stamp) {
  if (updateMode == 0) return std::nullopt;
  const std::string_view body = text.substr(SkipBlanks(text, 0));
  if (!StartsWithNoCase(body, "UPDATE ")) return std::nullopt;
  std::size_t i = SkipBlanks(body, 7);
  while (i < body.size() && body[i] != ' ') ++i;  // table name
  if (i >= body.size()) return std::nullopt;       // nothing follows the table name
  i = SkipBlanks(body, i);
  if (!StartsWithNoCase(body.substr(i), "SET ")) return std::nullopt;
  i += 4;
  std::string out;
  out.reserve(body.size() + 32);
  // For "UPDATE t SET a=1" i is now 13, just behind "SET ", so the stamp lands before "a=1" and
  // its own comma separates the two. Blanks before UPDATE are not copied.
  out.append(body.substr(0, i));
  if (engine == 0) {
    char buf[40];
    // The longest case is 5 characters, 20 digits and 2 more: 27, within buf and the 32 reserved
    // above.
    std::snprintf(buf, sizeof buf, " ts='%llu',", static_cast<unsigned long long>(stamp));
    out += buf;
  } else {
    out += " d=NULL, ";
  }
  out.append(body.substr(i));
  return out;
}

std::optional<std::string> RewriteInsert(std::string_view text, int updateMode, std::uint64_t stamp) {
  std::string out;
  if (!RewriteInsertInto(text, updateMode, stamp, out)) return std::nullopt;
  return out;
}

bool RewriteInsertInto(std::string_view text, int updateMode, std::uint64_t stamp, std::string& out) {
  if (updateMode == 0) return false;
  const std::size_t lead = SkipBlanks(text, 0);
  if (!StartsWithNoCase(text.substr(lead), "INSERT ")) return false;
  const std::size_t values = FindNoCase(text, "values");
  if (values == std::string_view::npos) return false;  // INSERT ... SELECT
  char stampBuf[24];
  const std::string_view stampText(stampBuf, static_cast<std::size_t>(
                                                 std::to_chars(stampBuf, stampBuf + sizeof stampBuf, stamp).ptr - stampBuf));

  // A "(" between "INSERT INTO " and "values" means the statement names its columns.
  const std::size_t listFrom = lead + 12;
  const std::size_t paren = listFrom < values ? text.find('(', listFrom) : std::string_view::npos;
  // Cleared only here: after an earlier false, out still holds its previous text, so it counts
  // only when the result is true.
  out.clear();
  if (paren != std::string_view::npos && paren < values) {
    const std::size_t first = text.find('(');
    const std::size_t valuesParen = text.find('(', values);
    if (valuesParen == std::string_view::npos) return false;
    // With "INSERT INTO t (a) VALUES (1)" first is 14 and valuesParen 25: "ts," goes in behind the
    // one, the stamp and a comma behind the other, so column and value both come first.
    out.append(text.substr(0, first + 1)).append("ts,");
    out.append(text.substr(first + 1, valuesParen + 1 - (first + 1))).append(stampText).append(",");
    out.append(text.substr(valuesParen + 1));
    return true;
  }
  // No column list: the stamp becomes the last value; of what follows the last ")" only
  // a ";" right behind it stays.
  const std::size_t last = text.rfind(')');
  if (last == std::string_view::npos || last < values) return false;
  // Without column names SQL assigns values by position, so this suits a table whose last column
  // takes the stamp.
  out.append(text.substr(0, last)).append(",").append(stampText).append(")");
  if (last + 1 < text.size() && text[last + 1] == ';') out += ';';
  return true;
}

}  // namespace zem::dao
