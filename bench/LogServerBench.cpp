// Records per second from writer processes into log files: logkeeper against rsyslog
// doing the same work, both started privately in one temporary root.
//
// The work of each server: one buffered file, one write-through file (synced once per
// batch) and the console lines into a buffered file (logkeeper's console goes to its
// standard output, which is a file here). logkeeper: "pnet.*" into "-\Disk\ZEM\bench.log"
// from the rule file, its built-in write-through "*.info" spool file and its console.
// rsyslog: imuxsock on its own socket (no system socket, no rate limit), omfile buffered,
// omfile sync="on", omfile for the console lines. Every writer process sends its share
// of the records over a blocking connected datagram socket, so nothing is dropped and
// the rate is what the server sustains. A round ends when the buffered file holds all
// records. Rounds of both servers interleave; medians and ratios are printed at the end.
// Before the rates, the send-to-line latency: paced records from one writer, each timed
// from its send until its line is in the rule's buffered file and in the write-through
// file (inotify on their folders wakes the benchmark at each write), rounds alternating.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/GiveUp.h"
#include "bench/support/PrivateRsyslog.h"
#include "bench/support/ShortMode.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "platform/os/UnixSocket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

const int kRecords = zem::bench::FullOrShort(100000, 2000);  // per round, shared by the writers
const int kRounds = zem::bench::FullOrShort(5, 1);
// How long the writers and the server may take over one round's records.
const std::chrono::seconds kRoundBound = zem::bench::FullOrShort(std::chrono::seconds(120), std::chrono::seconds(30));
const int kProbes = zem::bench::FullOrShort(400, 20);  // latency records per server and round
const auto kProbePace = std::chrono::milliseconds(5);
const auto kProbeBound = std::chrono::seconds(5);      // for one record to reach both files

// Counts the lines of a growing file, reading only what was added since the last call.
class LineCounter {
 public:
  explicit LineCounter(std::filesystem::path file) : file_(std::move(file)) {}
  std::size_t Count() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return lines_;
    in.seekg(static_cast<std::streamoff>(offset_));
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      offset_ += static_cast<std::size_t>(in.gcount());
      lines_ += static_cast<std::size_t>(std::count(buf, buf + in.gcount(), '\n'));
    }
    return lines_;
  }

 private:
  std::filesystem::path file_;
  std::size_t offset_ = 0;
  std::size_t lines_ = 0;
};

// One writer process: its share of the records, each a blocking send.
int Writer(const std::string& socket, int first, int count) {
  const int fd = zem::os::ConnectUnix(socket, SOCK_DGRAM);
  if (fd < 0) return 2;
  for (int i = first; i < first + count; ++i) {
    char record[128];
    const int n = std::snprintf(record, sizeof record, "<134>Dec 16 12:00:00 bench: record %d of the benchmark load", i);
    if (::send(fd, record, static_cast<std::size_t>(n), 0) < 0) return 3;
  }
  return 0;
}

struct Server {
  std::string name;
  std::string socket;
  std::unique_ptr<LineCounter> lines;
  std::filesystem::path bufferedFile, writeThroughFile;
  std::unique_ptr<zem::test::ChildProcess> process;
};

// What a growing file gained since the last look; starts over when the file is made afresh.
class FileTail {
 public:
  explicit FileTail(std::filesystem::path file) : file_(std::move(file)) {}
  // Reads what was added; true once marker is in it (the text up to the marker is dropped).
  bool Seen(const std::string& marker) {
    Read();
    const auto at = text_.find(marker);
    if (at == std::string::npos) {
      if (text_.size() > marker.size()) text_.erase(0, text_.size() - marker.size());
      return false;
    }
    text_.erase(0, at + marker.size());
    return true;
  }

 private:
  void Read() {
    struct stat st{};
    if (::stat(file_.c_str(), &st) != 0) return;
    if (st.st_ino != inode_ || static_cast<std::uint64_t>(st.st_size) < offset_) {
      inode_ = st.st_ino;
      offset_ = 0;
    }
    if (static_cast<std::uint64_t>(st.st_size) == offset_) return;
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      offset_ += static_cast<std::uint64_t>(in.gcount());
      text_.append(buf, static_cast<std::size_t>(in.gcount()));
    }
  }

  std::filesystem::path file_;
  ino_t inode_ = 0;
  std::uint64_t offset_ = 0;
  std::string text_;
};

// Send-to-line times in milliseconds of paced records: [0] the buffered file, [1] the
// write-through file.
void LatencyRound(Server& server, int round, std::vector<double> (&ms)[2]) {
  const int fd = zem::os::ConnectUnix(server.socket, SOCK_DGRAM);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || watch < 0) zem::bench::GiveUp("%s: no socket or inotify for the latency round", server.name.c_str());
  FileTail tails[2] = {FileTail(server.bufferedFile), FileTail(server.writeThroughFile)};
  for (const auto& file : {server.bufferedFile, server.writeThroughFile})
    if (::inotify_add_watch(watch, file.parent_path().c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0)
      zem::bench::GiveUp("%s: cannot watch %s", server.name.c_str(), file.parent_path().c_str());
  auto slot = std::chrono::steady_clock::now();
  for (int i = 0; i < kProbes; ++i) {
    char record[128];
    const int n = std::snprintf(record, sizeof record, "<134>Dec 16 12:00:00 bench: probe %d.%d paced", round, i);
    const std::string marker = std::string(record + 21, static_cast<std::size_t>(n - 21));  // past the stamp
    const auto sent = std::chrono::steady_clock::now();
    if (::send(fd, record, static_cast<std::size_t>(n), 0) < 0) zem::bench::GiveUp("%s: send failed", server.name.c_str());
    bool seen[2] = {false, false};
    while (!seen[0] || !seen[1]) {
      for (int f = 0; f < 2; ++f) {
        if (seen[f] || !tails[f].Seen(marker)) continue;
        seen[f] = true;
        ms[f].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
      }
      if (seen[0] && seen[1]) break;
      if (std::chrono::steady_clock::now() - sent > kProbeBound)
        zem::bench::GiveUp("%s: probe %d not in both files within %lld s", server.name.c_str(), i,
                           static_cast<long long>(kProbeBound.count()));
      pollfd p{watch, POLLIN, 0};
      ::poll(&p, 1, 100);
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
    slot += kProbePace;
    std::this_thread::sleep_until(slot);
  }
  ::close(watch);
  ::close(fd);
}

// Records per second of one round with the given number of writer processes.
double Round(Server& server, int writers) {
  const std::size_t before = server.lines->Count();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<zem::test::ChildProcess>> children;
  for (int w = 0; w < writers; ++w)
    children.push_back(std::make_unique<zem::test::ChildProcess>(
        [&server, w, writers] { return Writer(server.socket, w * (kRecords / writers), kRecords / writers); }));
  for (auto& child : children) {
    const int code = child->Wait(kRoundBound);
    if (code != 0)
      zem::bench::GiveUp("%s: a writer process %s", server.name.c_str(),
                         code < 0 ? "did not end within the round's bound" : "failed to send its records");
  }
  const std::size_t expected = before + static_cast<std::size_t>(kRecords / writers * writers);
  for (;;) {
    if (server.lines->Count() >= expected) break;
    if (std::chrono::steady_clock::now() - start > kRoundBound)
      zem::bench::GiveUp("%s: only %zu of %d records arrived within %lld s", server.name.c_str(),
                         server.lines->Count() - before, kRecords, static_cast<long long>(kRoundBound.count()));
    ::usleep(2000);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(server.lines->Count() - before) / seconds;
}

Server StartLogkeeper(zem::test::TempRoot& root) {
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr", key);
  key.SetDword("BindPort", 0);
  root.WriteFile("Disk/ZEM/Init/syslog.cfg", "pnet.* -\\Disk\\ZEM\\bench.log 0 0\n");
  root.MakeDir("Disk/ZEM/Spool");
  Server s;
  s.name = "logkeeper";
  s.socket = zem::log::QueuePath();
  s.lines = std::make_unique<LineCounter>(root.path() / "Disk/ZEM/bench.log");
  s.bufferedFile = root.path() / "Disk/ZEM/bench.log";
  s.writeThroughFile = root.path() / "Disk/ZEM/Spool/System";
  s.process = std::make_unique<zem::test::ChildProcess>("logkeeper", std::vector<std::string>{},
                                                        std::vector<std::string>{}, root.path() / "logkeeper.out");
  if (!zem::test::WaitUntil([&] { return std::filesystem::exists(s.socket); }))
    zem::bench::GiveUp("logkeeper did not bind %s within 10 s", s.socket.c_str());
  return s;
}

Server StartRsyslog(zem::test::TempRoot& root) {
  const auto dir = root.path() / "rsyslog";
  const std::string d = dir.string();
  auto peer = zem::bench::StartPrivateRsyslog(
      dir, "local0.* action(type=\"omfile\" file=\"" + d + "/bench.log\")\n"
           "*.info action(type=\"omfile\" file=\"" + d + "/System\" sync=\"on\")\n"
           "*.info action(type=\"omfile\" file=\"" + d + "/console.out\")\n");
  Server s;
  s.name = "rsyslog";
  s.socket = peer.socket;
  s.lines = std::make_unique<LineCounter>(dir / "bench.log");
  s.bufferedFile = dir / "bench.log";
  s.writeThroughFile = dir / "System";
  s.process = std::move(peer.process);
  return s;
}

// Lines in the file and its rotated files ("<file>.<n>").
std::size_t LinesOf(const std::filesystem::path& file) {
  std::size_t lines = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name == file.filename().string() || name.rfind(file.filename().string() + ".", 0) == 0) {
      lines += LineCounter(entry.path()).Count();
    }
  }
  return lines;
}

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

void RunLatency(Server& logkeeper, Server& rsyslog) {
  std::printf("send-to-line latency: %d paced records (one per %lld ms) per server and round, %d rounds\n", kProbes,
              static_cast<long long>(kProbePace.count()), kRounds);
  std::vector<double> ms[2][2];  // [server][file]
  for (int round = 0; round < kRounds; ++round) {
    Server* order[2] = {&logkeeper, &rsyslog};
    if (round % 2 == 1) std::swap(order[0], order[1]);
    for (Server* s : order) LatencyRound(*s, round, ms[s == &logkeeper ? 0 : 1]);
  }
  std::printf("\n%-14s %22s %22s %10s\n", "file", "logkeeper p50/p99 ms", "rsyslog p50/p99 ms", "p50 ratio");
  const char* const files[2] = {"buffered", "write-through"};
  for (int f = 0; f < 2; ++f) {
    const double ours = Median(ms[0][f]), theirs = Median(ms[1][f]);
    std::printf("%-14s %13.3f / %6.3f %13.3f / %6.3f %9.2fx\n", files[f], ours, Percentile(ms[0][f], 0.99), theirs,
                Percentile(ms[1][f], 0.99), theirs > 0 ? ours / theirs : 0.0);
  }
  std::printf("\n");
}

}  // namespace

int Run() {
  zem::test::TempRoot root;
  Server logkeeper = StartLogkeeper(root);
  Server rsyslog = StartRsyslog(root);
  RunLatency(logkeeper, rsyslog);
  std::printf("%d records per round, %d rounds, servers alternating\n", kRecords, kRounds);

  const int writerCounts[] = {1, 4};
  std::vector<double> rates[2][2];  // [writers][server]
  for (int round = 0; round < kRounds; ++round) {
    for (int w = 0; w < 2; ++w) {
      // Alternate which server goes first, so neither always runs on a warmer machine.
      Server* order[2] = {&logkeeper, &rsyslog};
      if (round % 2 == 1) std::swap(order[0], order[1]);
      for (Server* s : order) {
        const double rate = Round(*s, writerCounts[w]);
        rates[w][s == &logkeeper ? 0 : 1].push_back(rate);
        std::printf("  round %d, %d writer%s, %-9s %9.0f records/s\n", round + 1, writerCounts[w],
                    writerCounts[w] == 1 ? " " : "s", s->name.c_str(), rate);
      }
    }
  }

  std::printf("\n%-8s %18s %18s %8s\n", "writers", "logkeeper rec/s", "rsyslog rec/s", "ratio");
  for (int w = 0; w < 2; ++w) {
    const double ours = Median(rates[w][0]);
    const double theirs = Median(rates[w][1]);
    std::printf("%-8d %18.0f %18.0f %7.2fx\n", writerCounts[w], ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  }
  // The same work on both sides: lines in the buffered file, the write-through file and
  // the console output.
  logkeeper.process->Stop();
  rsyslog.process->Stop();
  const auto k = root.path();
  std::printf("\nlines written   buffered  write-through  console\n");
  std::printf("logkeeper     %10zu %14zu %8zu\n", LinesOf(k / "Disk/ZEM/bench.log"), LinesOf(k / "Disk/ZEM/Spool/System"),
              LinesOf(k / "logkeeper.out"));
  std::printf("rsyslog       %10zu %14zu %8zu\n", LinesOf(k / "rsyslog/bench.log"), LinesOf(k / "rsyslog/System"),
              LinesOf(k / "rsyslog/console.out"));
  return 0;
}

int main() {
  zem::bench::RequirePeer(zem::bench::kRsyslogd, "rsyslog");
  return zem::bench::RunUntilGivenUp(Run);
}
