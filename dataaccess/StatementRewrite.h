// The change stamp `ts`: rewrites of statement texts so that every row written through
// DataAccess carries the time of its last INSERT or UPDATE.
//
//   UPDATE rewrite (every Execute text):   "UPDATE t SET a=1" -> "UPDATE t SET  ts='<stamp>',a=1"
//                                          (" d=NULL, " instead on the compact back end)
//   INSERT rewrite (every statement run):  "INSERT INTO t (a) VALUES (1)" -> "... (ts,a) VALUES (<stamp>,1)"
//                                          "INSERT INTO t VALUES (1);"   -> "... VALUES (1,<stamp>);"
// Keywords are matched without regard to case. Texts that do not have the expected shape
// pass unchanged; the functions return nullopt then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zem::dao {

// The stamp: the system part of the current time (100 ns units) as an unsigned number.
std::uint64_t CurrentStamp();

// engine: 0 SQLite, 1 the compact back end. updateMode 0 disables the rewrite.
std::optional<std::string> RewriteUpdate(std::string_view text, int updateMode, int engine, std::uint64_t stamp);
std::optional<std::string> RewriteInsert(std::string_view text, int updateMode, std::uint64_t stamp);
// The same into a caller's buffer (kept between statements); false: unchanged.
bool RewriteInsertInto(std::string_view text, int updateMode, std::uint64_t stamp, std::string& out);

// Case-insensitive (ASCII) helpers shared with the engine.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept;
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0) noexcept;
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept;

}  // namespace zem::dao
