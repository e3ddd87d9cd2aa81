// DAOKX (the DataAccess module, created by ProgID and called through its typed
// interfaces, as every module calls it) against raw SQLite doing the same work on the
// same file, opened with the same flags and the same foreign-key setting:
//   walk 1,000 / 100,000 rows: a SELECT of five columns, every row visited and every
//        column read (two integers, a text, a real, an integer); raw SQLite steps the
//        statement, prepared once as DAOKX keeps it, and copies the same values.
//   Execute inserts: 10,000 single-row INSERT texts in one transaction; raw SQLite
//        prepares, steps and finalises the same texts (with the ts value DAOKX adds).
//   AddNew/Update inserts: 10,000 rows set column by column in one transaction; raw
//        SQLite steps one bound INSERT statement.
//   keyed read: 1,000 single-row SELECTs by key, each read whole; raw SQLite prepares
//        the same texts.
// The two sides of a figure run in alternating order within each round, rounds one after
// the other; their untimed first runs must give the same sum (and the inserts the same
// number of rows), else the program stops. Each figure prints the median time per round of both sides and their ratio
// (wall clock, and the thread's CPU time, which leaves out the waits for the disk at
// COMMIT that both sides share).
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/ShortMode.h"
#include "common/interfaces/DataAccess.h"
#include "platform/com/Activation.h"
#include "platform/os/Paths.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"

namespace {

using zem::com::Bstr;
using zem::com::ComPtr;

constexpr const char* kDb = "\\Disk\\ZEM\\Db\\bench.db";
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;  // as DataAccess
constexpr int kInserts = 10000;
constexpr int kKeyedReads = 1000;
constexpr const char* kStamp = "132000000000000000";

struct Times {
  double wall = 0;  // seconds
  double cpu = 0;
};

Times Now() {
  timespec w{}, c{};
  clock_gettime(CLOCK_MONOTONIC, &w);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
  return {w.tv_sec + w.tv_nsec * 1e-9, c.tv_sec + c.tv_nsec * 1e-9};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

sqlite3* OpenRaw(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  return db;
}

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s in %.200s\n", err ? err : "?", sql.c_str());
    std::exit(1);
  }
}

void Fill(sqlite3* db, const char* table, int rows) {
  Exec(db, std::string("CREATE TABLE ") + table +
               " (id integer PRIMARY KEY, a integer, b nchar(32), r real, c integer, ts bigint)");
  Exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, (std::string("INSERT INTO ") + table + " (a, b, r, c, ts) VALUES (?, ?, ?, ?, 0)").c_str(), -1,
                     &st, nullptr);
  for (int i = 0; i < rows; ++i) {
    const std::string b = "name " + std::to_string(i);
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_text(st, 2, b.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 3, i * 0.25);
    sqlite3_bind_int(st, 4, i % 7);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(db, "COMMIT");
}

struct Bench {
  zem::test::TempRoot root;
  std::string path;
  sqlite3* raw = nullptr;
  ComPtr<IDAOKX> dao;
  ComPtr<IRSKX> rs;
  ComPtr<IROWKX> row;
  std::map<std::string, sqlite3_stmt*> walks;  // raw side's walk statements, by table

  Bench() {
    root.MakeDir("Disk/ZEM/Db");
    path = zem::os::MapPath(kDb)->string();
    raw = OpenRaw(path);
    Fill(raw, "tb_sel1k", 1000);
    Fill(raw, "tb_sel100k", 100000);
    Exec(raw, "CREATE TABLE tb_ins (id integer PRIMARY KEY, a integer, b nchar(32), r real, ts bigint)");
    if (const auto registered = zem::test::RegisterModules(root, {"DataAccess"}); !registered) {
      std::fprintf(stderr, "DataAccess module not registered: %s\n", registered.message());
      std::exit(1);
    }
    if (zem::com::CreateInstance<IDAOKX>("DataAccess.DAOKX", &dao) != S_OK) {
      std::fprintf(stderr, "DataAccess module not available\n");
      std::exit(1);
    }
    dao->QueryInterface(rs.put());
    dao->QueryInterface(row.put());
    if (dao->Open(kDb, "", "") != S_OK) {
      std::fprintf(stderr, "DAOKX cannot open %s\n", kDb);
      std::exit(1);
    }
  }
  ~Bench() {
    for (auto& [table, st] : walks) sqlite3_finalize(st);
    dao->Close();
    sqlite3_close(raw);
  }
};

// ---- The two sides of each figure ----------------------------------------------------

// Both sides read every column of the row they stand on (id, a, b, r, c) the same way.
long SumRawRow(sqlite3_stmt* st) {
  const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                         static_cast<std::size_t>(sqlite3_column_bytes(st, 2)));
  return sqlite3_column_int(st, 0) + sqlite3_column_int(st, 1) + sqlite3_column_int(st, 4) +
         static_cast<long>(sqlite3_column_double(st, 3)) + static_cast<long>(text.size());
}

long SumDaokxRow(Bench& b) {
  static const Bstr id("id"), a("a"), bn("b"), r("r"), c("c");
  std::int32_t vid = 0, va = 0, vc = 0;
  double vr = 0;
  Bstr vb;
  b.row->get_ValueInteger(id, &vid);
  b.row->get_ValueInteger(a, &va);
  b.row->get_ValueString(bn, &vb);
  b.row->get_ValueDouble(r, &vr);
  b.row->get_ValueInteger(c, &vc);
  return vid + va + vc + static_cast<long>(vr) + static_cast<long>(vb.ByteLength());
}

long WalkRaw(Bench& b, const char* table) {
  sqlite3_stmt*& st = b.walks[table];
  if (!st) {
    const std::string sql = std::string("SELECT id, a, b, r, c FROM ") + table;
    sqlite3_prepare_v2(b.raw, sql.c_str(), -1, &st, nullptr);
  }
  long sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) sum += SumRawRow(st);
  sqlite3_reset(st);
  return sum;
}

long WalkDaokx(Bench& b, const char* table) {
  b.dao->Execute(Bstr(std::string("SELECT id, a, b, r, c FROM ") + table));
  long sum = 0;
  for (HRESULT hr = b.rs->MoveFirst(); hr == S_OK; hr = b.rs->MoveNext()) sum += SumDaokxRow(b);
  return sum;
}

std::string InsertText(int i, bool withStamp) {
  return "INSERT INTO tb_ins (" + std::string(withStamp ? "ts, " : "") + "a, b, r) VALUES (" +
         (withStamp ? std::string(kStamp) + ", " : "") + std::to_string(i) + ", 'row " + std::to_string(i) + "', " +
         std::to_string(i * 0.5) + ")";
}

long InsertRawTexts(Bench& b, const std::vector<std::string>& texts) {
  Exec(b.raw, "BEGIN TRANSACTION");
  for (const std::string& t : texts) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(b.raw, t.c_str(), static_cast<int>(t.size()), &st, nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
  Exec(b.raw, "COMMIT TRANSACTION");
  return 0;  // the cleanup counts the rows
}

long InsertDaokxTexts(Bench& b, const std::vector<Bstr>& texts) {
  std::uint32_t level = 0;
  b.dao->BeginTransaction(0, &level);
  for (const Bstr& t : texts) b.dao->Execute(t);
  b.dao->CommitTransaction(0, 0);
  return 0;  // the cleanup counts the rows
}

long InsertRawBound(Bench& b) {
  Exec(b.raw, "BEGIN TRANSACTION");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(b.raw, "INSERT INTO tb_ins (ts, a, b, r) VALUES (?, ?, ?, ?)", -1, &st, nullptr);
  for (int i = 0; i < kInserts; ++i) {
    const std::string text = "row " + std::to_string(i);
    sqlite3_bind_int64(st, 1, 132000000000000000LL);
    sqlite3_bind_int(st, 2, i);
    sqlite3_bind_text(st, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_double(st, 4, i * 0.5);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(b.raw, "COMMIT TRANSACTION");
  return 0;  // the cleanup counts the rows
}

long InsertDaokxAddNew(Bench& b) {
  static const Bstr a("a"), bn("b"), r("r");
  std::uint32_t level = 0;
  b.dao->Execute("SELECT * FROM tb_ins WHERE id = 0");  // names the table for AddNew
  b.dao->BeginTransaction(0, &level);
  for (int i = 0; i < kInserts; ++i) {
    b.rs->AddNew();
    b.row->put_ValueInteger(a, i);
    b.row->put_ValueString(bn, Bstr("row " + std::to_string(i)));
    b.row->put_ValueDouble(r, i * 0.5);
    b.rs->Update();
  }
  b.dao->CommitTransaction(0, 0);
  return 0;  // the cleanup counts the rows
}

long KeyedRaw(Bench& b, const std::vector<std::string>& texts) {
  long sum = 0;
  for (const std::string& t : texts) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(b.raw, t.c_str(), static_cast<int>(t.size()), &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) sum += SumRawRow(st);
    sqlite3_finalize(st);
  }
  return sum;
}

long KeyedDaokx(Bench& b, const std::vector<Bstr>& texts) {
  long sum = 0;
  for (const Bstr& t : texts) {
    if (b.dao->Execute(t) == S_OK) sum += SumDaokxRow(b);
  }
  return sum;
}

// ---- Interleaved rounds ----------------------------------------------------------------

struct Side {
  std::function<long()> run;      // a sum of what it read (0 for the inserts)
  std::function<long()> cleanup;  // after each run, not timed: the rows it cleared
};

const char* gOnly = nullptr;  // run only the figures whose title holds this text
long gSink = 0;               // what the timed runs read, so that none is left out

void Figure(const char* what, int rounds, const char* daokxName, const Side& daokx, const char* rawName,
            const Side& raw, double limit) {
  if (gOnly && std::string(what).find(gOnly) == std::string::npos) return;
  std::vector<double> dw, dc, rw, rc;
  const auto timed = [](const Side& s, std::vector<double>& w, std::vector<double>& c) {
    const Times t0 = Now();
    gSink += s.run();
    const Times t1 = Now();
    w.push_back(t1.wall - t0.wall);
    c.push_back(t1.cpu - t0.cpu);
    if (s.cleanup) s.cleanup();
  };
  // One untimed run of each side warms the caches of both and shows they do the same work.
  const auto once = [](const Side& s) { return s.run() + (s.cleanup ? s.cleanup() : 0); };
  const long daokxSum = once(daokx);
  const long rawSum = once(raw);
  if (daokxSum != rawSum) {
    std::fprintf(stderr, "%s: DAOKX read %ld, raw SQLite %ld\n", what, daokxSum, rawSum);
    std::exit(1);
  }
  rounds = zem::bench::FullOrShort(rounds, 1);
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      timed(daokx, dw, dc);
      timed(raw, rw, rc);
    } else {
      timed(raw, rw, rc);
      timed(daokx, dw, dc);
    }
  }
  const double d = Median(dw), r = Median(rw), dcpu = Median(dc), rcpu = Median(rc);
  char target[32] = "";
  if (limit > 0) std::snprintf(target, sizeof target, "  target <= %.1f", limit);  // 0: for information
  std::printf("%-34s %-14s %9.3f ms  %-14s %9.3f ms  ratio %.2f (CPU %.2f)%s\n", what, daokxName, d * 1e3, rawName,
              r * 1e3, d / r, dcpu / rcpu, target);
  std::fflush(stdout);
}

}  // namespace

// bench_dataaccess [text]: only the figures whose title holds the text (options of
// `make bench`, starting with "--", are ignored).
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') gOnly = argv[i];
  }
  Bench b;
  const auto clearInserts = [&b] {
    Exec(b.raw, "DELETE FROM tb_ins");
    return static_cast<long>(sqlite3_changes(b.raw));
  };

  std::vector<std::string> rawTexts;
  std::vector<Bstr> daoTexts;
  for (int i = 0; i < kInserts; ++i) {
    rawTexts.push_back(InsertText(i, true));
    daoTexts.emplace_back(InsertText(i, false));  // DAOKX adds ts
  }
  std::vector<std::string> rawKeyed;
  std::vector<Bstr> daoKeyed;
  for (int i = 0; i < kKeyedReads; ++i) {
    const std::string t = "SELECT id, a, b, r, c FROM tb_sel1k WHERE id = " + std::to_string(1 + (i * 7919) % 1000);
    rawKeyed.push_back(t);
    daoKeyed.emplace_back(t);
  }

  std::printf("median time per round, DAOKX and raw SQLite interleaved, same file and open flags\n");
  Figure("walk 1,000 rows x 5 columns", 41, "DAOKX", {[&] { return WalkDaokx(b, "tb_sel1k"); }, {}},
         "raw prepared", {[&] { return WalkRaw(b, "tb_sel1k"); }, {}}, 1.2);
  Figure("walk 100,000 rows x 5 columns", 11, "DAOKX", {[&] { return WalkDaokx(b, "tb_sel100k"); }, {}},
         "raw prepared", {[&] { return WalkRaw(b, "tb_sel100k"); }, {}}, 1.2);
  Figure("10,000 inserts, Execute texts", 11, "DAOKX Execute",
         {[&] { return InsertDaokxTexts(b, daoTexts); }, clearInserts}, "raw re-prep.", {[&] { return InsertRawTexts(b, rawTexts); }, clearInserts}, 1.2);
  Figure("10,000 inserts, AddNew/Update", 11, "DAOKX AddNew", {[&] { return InsertDaokxAddNew(b); }, clearInserts},
         "raw bound", {[&] { return InsertRawBound(b); }, clearInserts}, 2.0);
  Figure("10,000 inserts, Execute vs bound", 11, "DAOKX Execute",
         {[&] { return InsertDaokxTexts(b, daoTexts); }, clearInserts}, "raw bound", {[&] { return InsertRawBound(b); }, clearInserts}, 0);
  Figure("1,000 keyed single-row reads", 21, "DAOKX", {[&] { return KeyedDaokx(b, daoKeyed); }, {}},
         "raw re-prep.", {[&] { return KeyedRaw(b, rawKeyed); }, {}}, 0);
  if (gSink == 42) std::printf(" ");
  return 0;
}
