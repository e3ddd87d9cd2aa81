// DAOKX (the DataAccess module, created by ProgID and called through its typed
// interfaces, as every module calls it) against raw SQLite doing the same work:
//   Select: a 1,000-row SELECT, every row visited and five columns read (integers,
//           text, a real); raw SQLite steps the statement and copies the same values.
//   Insert: 1,000 single-row INSERT texts in one transaction; raw SQLite prepares,
//           steps and finalises the same texts (with the ts value DAOKX adds).
// After the run the DAOKX/raw ratio of each pair is printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

#include "common/interfaces/DataAccess.h"
#include "platform/com/Activation.h"
#include "platform/os/Paths.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"

namespace {

using zem::com::Bstr;
using zem::com::ComPtr;

constexpr int kRows = 1000;
constexpr const char* kDb = "\\Disk\\ZEM\\Db\\bench.db";

struct Setup {
  zem::test::TempRoot root;
  std::string path;
  Setup() {
    root.MakeDir("Disk/ZEM/Db");
    path = zem::os::MapPath(kDb)->string();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string sql =
        "CREATE TABLE tb_sel (id integer PRIMARY KEY, a integer, b nchar(32), r real, c integer, ts bigint);"
        "CREATE TABLE tb_ins (id integer PRIMARY KEY, a integer, b nchar(32), r real, ts bigint);"
        "BEGIN;";
    for (int i = 0; i < kRows; ++i) {
      sql += "INSERT INTO tb_sel (a, b, r, c, ts) VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) +
             "', " + std::to_string(i * 0.25) + ", " + std::to_string(i % 7) + ", 0);";
    }
    sql += "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (const auto registered = zem::test::RegisterModules(root, {"DataAccess"}); !registered)
      std::fprintf(stderr, "DataAccess module not registered: %s\n", registered.message());
  }
};

Setup& Env() {
  static Setup s;
  return s;
}

std::string InsertText(int i, const char* ts) {
  return "INSERT INTO tb_ins (" + std::string(ts ? "ts, " : "") + "a, b, r) VALUES (" + (ts ? std::string(ts) + ", " : "") +
         std::to_string(i) + ", 'row " + std::to_string(i) + "', " + std::to_string(i * 0.5) + ")";
}

void SelectRaw(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(Env().path.c_str(), &db);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM tb_sel", -1, &st, nullptr);
    long sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const int id = sqlite3_column_int(st, 0);
      const int a = sqlite3_column_int(st, 1);
      std::string b(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), sqlite3_column_bytes(st, 2));
      const double r = sqlite3_column_double(st, 3);
      const int c = sqlite3_column_int(st, 4);
      sum += id + a + c + static_cast<long>(r) + static_cast<long>(b.size());
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void SelectDaokx(benchmark::State& state) {
  ComPtr<IDAOKX> dao;
  zem::com::CreateInstance<IDAOKX>("DataAccess.DAOKX", &dao);
  ComPtr<IRSKX> rs;
  ComPtr<IROWKX> row;
  dao->QueryInterface(rs.put());
  dao->QueryInterface(row.put());
  dao->Open(kDb, "", "");
  const Bstr query("SELECT * FROM tb_sel"), id("id"), a("a"), b("b"), r("r"), c("c");
  for (auto _ : state) {
    dao->Execute(query);
    long sum = 0;
    for (HRESULT hr = rs->MoveFirst(); hr == S_OK; hr = rs->MoveNext()) {
      std::int32_t vid = 0, va = 0, vc = 0;
      double vr = 0;
      Bstr vb;
      row->get_ValueInteger(id, &vid);
      row->get_ValueInteger(a, &va);
      row->get_ValueString(b, &vb);
      row->get_ValueDouble(r, &vr);
      row->get_ValueInteger(c, &vc);
      sum += vid + va + vc + static_cast<long>(vr) + static_cast<long>(vb.ByteLength());
    }
    benchmark::DoNotOptimize(sum);
  }
  dao->Close();
  state.SetItemsProcessed(state.iterations() * kRows);
}

void InsertRaw(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(Env().path.c_str(), &db);
  std::vector<std::string> texts;
  for (int i = 0; i < kRows; ++i) texts.push_back(InsertText(i, "132000000000000000"));
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    for (const std::string& t : texts) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, t.c_str(), static_cast<int>(t.size()), &st, nullptr);
      sqlite3_step(st);
      sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_exec(db, "DELETE FROM tb_ins", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void InsertDaokx(benchmark::State& state) {
  ComPtr<IDAOKX> dao;
  zem::com::CreateInstance<IDAOKX>("DataAccess.DAOKX", &dao);
  dao->Open(kDb, "", "");
  std::vector<Bstr> texts;
  for (int i = 0; i < kRows; ++i) texts.emplace_back(InsertText(i, nullptr));  // DAOKX adds ts
  std::uint32_t level = 0;
  for (auto _ : state) {
    dao->BeginTransaction(0, &level);
    for (const Bstr& t : texts) dao->Execute(t);
    dao->CommitTransaction(0, 0);
    state.PauseTiming();
    dao->Execute("DELETE FROM tb_ins");
    state.ResumeTiming();
  }
  dao->Close();
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(SelectRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(SelectDaokx)->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertDaokx)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Single runs, or the mean of repetitions.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
      if (r.run_type == Run::RT_Iteration || mean) {
        times_[r.run_name.str()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& daokx, const std::string& raw) const {
    const auto d = times_.find(daokx), r = times_.find(raw);
    if (d == times_.end() || r == times_.end() || r->second.first <= 0 || r->second.second <= 0) return;
    // CPU time leaves out the waits for the disk at COMMIT, which are the same for both.
    std::printf("%s: DAOKX / raw SQLite = %.2f (CPU time %.2f)\n", what, d->second.first / r->second.first,
                d->second.second / r->second.second);
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;  // real, CPU
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Env();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("select 1000 rows walked with the cursor", "SelectDaokx", "SelectRaw");
  reporter.PrintRatio("1000 single-row inserts in one transaction", "InsertDaokx", "InsertRaw");
  benchmark::Shutdown();
  return 0;
}
