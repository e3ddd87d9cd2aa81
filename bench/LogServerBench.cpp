// Records per second from writers to a log file: logkeeper's queue and file target,
// and the same load through rsyslog's Unix socket input into a file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

constexpr int kRecords = 100000;

std::size_t CountLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::size_t lines = 0;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) lines += buf[i] == '\n';
  }
  return lines;
}

// Sends the records through the root's "LOG" socket (whoever reads it) and waits until
// the file holds them all; gives the records written per second.
double Push(const std::filesystem::path& file, std::size_t linesBefore) {
  auto start = std::chrono::steady_clock::now();
  int dropped = 0;
  for (int i = 0; i < kRecords; ++i) {
    std::string record = "<134>Dec 16 12:00:00 bench: record " + std::to_string(i) + " of the benchmark load";
    record.append(2, '\0');
    if (!zem::log::SendToQueue(record, 1000)) ++dropped;
  }
  std::size_t expected = linesBefore + static_cast<std::size_t>(kRecords - dropped);
  zem::test::WaitUntil([&] { return CountLines(file) >= expected; }, std::chrono::seconds(120));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(CountLines(file) - linesBefore) / seconds;
}

void BM_Logkeeper(benchmark::State& state) {
  zem::test::TempRoot root;
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr", key);
  key.SetDword("BindPort", 0);
  root.WriteFile("Disk/ZEM/Init/syslog.cfg", "pnet.* -\\Disk\\ZEM\\bench.log 0 0\n");
  zem::test::ChildProcess server("logkeeper", {}, {}, root.path() / "logkeeper.out");
  zem::test::WaitUntil([] { return std::filesystem::exists(zem::log::QueuePath()); });
  auto file = root.path() / "Disk/ZEM/bench.log";
  for (auto _ : state) state.counters["records_per_s"] = Push(file, CountLines(file));
}

void BM_Rsyslog(benchmark::State& state) {
  if (!std::filesystem::exists("/usr/sbin/rsyslogd")) {
    state.SkipWithError("rsyslogd is not installed");
    return;
  }
  zem::test::TempRoot root;
  auto run = root.MakeDir("run");
  auto file = root.path() / "bench.log";
  root.WriteFile("rsyslog.conf",
                 "global(workDirectory=\"" + root.path().string() + "\")\n"
                 "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
                 "input(type=\"imuxsock\" Socket=\"" + (run / "LOG").string() + "\" RateLimit.Interval=\"0\")\n"
                 "local0.* action(type=\"omfile\" file=\"" + file.string() + "\")\n");
  zem::test::ChildProcess server("/usr/sbin/rsyslogd",
                                 {"-n", "-f", (root.path() / "rsyslog.conf").string(), "-i",
                                  (root.path() / "rsyslog.pid").string()},
                                 {}, root.path() / "rsyslog.out");
  zem::test::WaitUntil([&] { return std::filesystem::exists(run / "LOG"); });
  for (auto _ : state) state.counters["records_per_s"] = Push(file, CountLines(file));
}

BENCHMARK(BM_Logkeeper)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rsyslog)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
