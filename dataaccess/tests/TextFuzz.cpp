// Fuzz target for the text handling that sees statement texts and stored values:
// the ts rewrites, the NOCASE order, password scrambling and the quoting helper
// (a quoted text must come back from SQLite as exactly that text).
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/sql/SqlQuote.h"
#include "dataaccess/Passwd.h"
#include "dataaccess/SqlFunctions.h"
#include "dataaccess/StatementRewrite.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int Sign(int v) { return (v > 0) - (v < 0); }

sqlite3* Db() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    zem::dao::RegisterSqlExtensions(d);
    return d;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  const std::string_view a = all.substr(0, cut), b = all.substr(cut);

  for (const std::string_view t : {all, std::string_view("UPDATE t SET ").substr(0, cut % 14)}) {
    if (const auto r = zem::dao::RewriteUpdate(t, 1, 0, 42)) Check(r->find(" ts='42',") != std::string::npos);
    if (const auto r = zem::dao::RewriteInsert(t, 1, 42)) Check(r->find("42") != std::string::npos);
  }
  Check(Sign(zem::dao::CompareNoCase(a, b)) == -Sign(zem::dao::CompareNoCase(b, a)));
  Check(zem::dao::CompareNoCase(a, a) == 0);

  const std::string pad = zem::dao::kDefaultPasswdPad;
  const std::string scrambled = zem::dao::Scramble(a, pad);
  const std::string once = zem::dao::Scramble(scrambled, pad);
  Check(zem::dao::Scramble(zem::dao::Scramble(once, pad), pad) == once);

  // What Literal quotes reads back unchanged (up to a NUL, which ends the text).
  std::string text(b.substr(0, b.find('\0')));
  const std::string sql = "SELECT " + zem::sql::Literal(text) + ", LEN(" + zem::sql::Literal(text) + ")";
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(Db(), sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) == SQLITE_OK);
  Check(sqlite3_step(st) == SQLITE_ROW);
  const auto* back = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  Check(std::string_view(back, static_cast<std::size_t>(sqlite3_column_bytes(st, 0))) == text);
  Check(sqlite3_step(st) == SQLITE_DONE);
  sqlite3_finalize(st);
  return 0;
}
