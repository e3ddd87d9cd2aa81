/*
 * Enforces read-only use in two layers: the authorizer is consulted by SQLite while a statement
 * compiles, and IsOneReadOnlyStatement compiles a text, without running it, to judge its form.
 */
#include "dataaccess/ReadOnlyStatements.h"

#include <sqlite3.h>
#include <strings.h>

namespace zem::dao {

namespace {

constexpr const char* kSecretColumn = "isp_passwd";

int ReadOnlyAuthorizer(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
  (void)arg1;
  // Needed beside the read-only test, because SQLite reports ATTACH itself as read-only.
  if (action == SQLITE_ATTACH) return SQLITE_DENY;
  if (action == SQLITE_READ && arg2 != nullptr && strcasecmp(arg2, kSecretColumn) == 0) return SQLITE_DENY;
  return SQLITE_OK;
}

struct Finalizer {
  sqlite3_stmt* st = nullptr;
  ~Finalizer() { sqlite3_finalize(st); }
};

}  // namespace

int InstallReadOnlyAuthorizer(sqlite3* db) { return sqlite3_set_authorizer(db, &ReadOnlyAuthorizer, nullptr); }

bool IsOneReadOnlyStatement(sqlite3* db, std::string_view text, std::string* why) {
  Finalizer first;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &first.st, &tail) != SQLITE_OK) {
    *why = sqlite3_errmsg(db);
    return false;
  }
  // A successful compile without a statement means the text held only blanks or comments.
  if (first.st == nullptr) {
    *why = "no statement";
    return false;
  }
  if (!sqlite3_stmt_readonly(first.st)) {
    *why = "not a read-only statement";
    return false;
  }
  const char* end = text.data() + text.size();
  // Compiles the remainder piece by piece: in "SELECT 1; -- x" it yields no statement and passes,
  // in "SELECT 1; SELECT 2" it yields one and is refused.
  while (tail != nullptr && tail < end) {
    Finalizer next;
    const char* rest = tail;
    if (sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &next.st, &tail) != SQLITE_OK) {
      *why = sqlite3_errmsg(db);
      return false;
    }
    if (next.st != nullptr) {
      *why = "more than one statement";
      return false;
    }
    if (tail == rest) break;
  }
  return true;
}

}  // namespace zem::dao
