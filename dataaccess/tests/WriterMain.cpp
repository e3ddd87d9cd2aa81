// Test helper: one process writing rows into a shared database through DataAccess.
//   dataaccess_test_writer <console db path> <writer id> <rows>
// Mixes plain INSERTs, table-mode AddNew/Update, transactions of five statements and a
// counter UPDATE per row. Exits 0 when every call succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/sql/SqlQuote.h"
#include "dataaccess/DaoObject.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string db = argv[1];
  const int writer = std::atoi(argv[2]);
  const int rows = std::atoi(argv[3]);
  int failures = 0;
  auto check = [&](HRESULT hr, const char* what, int i) {
    if (hr != S_OK) {
      std::fprintf(stderr, "writer %d row %d: %s failed 0x%08x\n", writer, i, what, static_cast<unsigned>(hr));
      ++failures;
    }
  };
  for (int i = 0; i < rows; ++i) {
    zem::dao::DaoObject dao;  // one object per operation, as the modules do
    if (i % 3 == 2) {
      check(dao.OpenTable("tb_w", db, "", ""), "OpenTable", i);
      check(dao.AddNew(), "AddNew", i);
      check(dao.put_ValueInteger("writer", writer), "put writer", i);
      check(dao.put_ValueInteger("seq", i), "put seq", i);
      check(dao.put_ValueDouble("r", i + 0.1), "put r", i);
      check(dao.Update(), "Update", i);
      dao.Close();
      check(dao.Open(db, "", ""), "Open", i);
    } else {
      check(dao.Open(db, "", ""), "Open", i);
      const bool txn = i % 10 == 0;
      if (txn) check(dao.BeginTransaction(0, nullptr), "Begin", i);
      check(dao.Execute(zem::sql::Format("INSERT INTO tb_w (writer, seq, r) VALUES (?, ?, ?)",
                                         {zem::sql::Literal(writer), zem::sql::Literal(i), zem::sql::Literal(i + 0.1)})),
            "INSERT", i);
      if (txn) check(dao.CommitTransaction(0, 0), "Commit", i);
    }
    check(dao.Execute("UPDATE tb_count SET n = n + 1 WHERE id = 1"), "UPDATE", i);
    dao.Close();
  }
  return failures == 0 ? 0 : 1;
}
