// Exchanges on a 9600-baud, 8N1 pty line that pnetsim paces like a serial line: polls
// with an answer and commands with an ACK (rounds interleaved), then polls of a silent
// unit. For each kind: the median exchange time beside the wire time of its bytes and
// their ratio, the CPU time of the thread that drives the link per second of run, and
// its wake-ups (voluntary context switches) per exchange, which a busy machine does not
// blur.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/ShortMode.h"
#include "platform/os/Registry.h"
#include "probenet/PNetFrameLink.h"
#include "probenet/PNetSerialPort.h"
#include "probenet/PNetSettings.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tools/pnetsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using zem::pnet::CPNetFrameLink;

const int kTalkingRounds = zem::bench::FullOrShort(40, 1);
const int kSilentRounds = zem::bench::FullOrShort(4, 1);
constexpr double kCharMs = 10.0 * 1000.0 / 9600.0;  // start, 8 data, stop

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Voluntary context switches of the calling thread: how often it slept and woke.
long ThreadWakes() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
  const char* name;
  std::size_t wireBytes;
  std::vector<double> ms;
  double cpuMs = 0, wallMs = 0;
  long wakes = 0;
  void Print() const {
    const double wire = static_cast<double>(wireBytes) * kCharMs;
    std::printf("%-22s %4zu bytes  wire %8.2f ms  exchange %8.2f ms  ratio %.3f  cpu %.3f%% of a core  %.1f wakes\n",
                name, wireBytes, wire, Median(ms), Median(ms) / wire, 100.0 * cpuMs / wallMs,
                static_cast<double>(wakes) / static_cast<double>(ms.size()));
  }
};

template <class F>
void Measure(Series& s, F&& exchange) {
  const double cpu0 = ThreadCpuMs();
  const long wakes0 = ThreadWakes();
  const auto t0 = Clock::now();
  exchange();
  const auto t1 = Clock::now();
  s.wakes += ThreadWakes() - wakes0;
  const double elapsed = std::chrono::duration<double, std::milli>(t1 - t0).count();
  s.ms.push_back(elapsed);
  s.wallMs += elapsed;
  s.cpuMs += ThreadCpuMs() - cpu0;
}

}  // namespace

int main() {
  zem::test::TempRoot root;
  zem::test::TestDatabase db(root);
  db.Exec("INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('COM1:', 9600, 8, 1, 'N')");
  if (const auto registered = zem::test::RegisterModules(root, {"DataAccess"}); !registered) {
    std::fprintf(stderr, "bench_pnet_link: DataAccess not registered: %s\n", registered.message());
    return 1;
  }
  const std::string answer = "D1,2,3,4,5,6,7,8,9";  // 18 bytes: a 23-byte frame
  const std::string command = "S0,1,2,3,4,5,6,7";     // 16 bytes: a 21-byte frame
  root.WriteFile("scene.txt", "unit V1\nanswer " + answer + "\n");
  std::string error;
  auto sim = pnetsim::Simulator::StartPty({(root.path() / "scene.txt").string(), true}, &error);
  if (!sim) {
    std::fprintf(stderr, "bench_pnet_link: %s\n", error.c_str());
    return 1;
  }
  zem::os::RegKey ports;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, std::string(zem::pnet::kPNetKey) + "\\Ports", ports);
  ports.SetString("COM1:", sim->Where());
  zem::pnet::CPNetSerialPort port;
  if (port.Open("COM1:", 1000) != S_OK) {
    std::fprintf(stderr, "bench_pnet_link: cannot open the line\n");
    return 1;
  }
  CPNetFrameLink link(&port);

  // Poll 5 + answer 23 + ACK 1; command 21 + ACK 1; silent poll 5 (then the 1000 ms wait).
  Series polls{"poll + answer + ACK", 5 + answer.size() + 5 + 1, {}};
  Series commands{"command + ACK", command.size() + 5 + 1, {}};
  Series silent{"poll of a silent unit", 5, {}};
  char buffer[512];
  std::size_t length = 0, sent = 0;
  int failures = 0;
  for (int round = 0; round < kTalkingRounds; ++round) {
    Measure(polls, [&] {
      failures += link.SendPoll("V1", false) != S_OK;
      failures += link.ReadFrame(buffer, sizeof buffer, &length, nullptr) != S_OK || length != answer.size();
    });
    Measure(commands, [&] { failures += link.SendFrame(command.data(), command.size(), &sent, "V1") != S_OK; });
  }
  for (int round = 0; round < kSilentRounds; ++round) {
    Measure(silent, [&] {
      failures += link.SendPoll("W9", false) != S_OK;
      failures += link.ReadFrame(buffer, sizeof buffer, &length, nullptr) != zem::pnet::PNET_E_NOANSWER;
    });
  }
  std::printf("bench_pnet_link: 9600 baud 8N1 on a paced pty, %d talking rounds (interleaved), %d silent polls\n",
              kTalkingRounds, kSilentRounds);
  polls.Print();
  commands.Print();
  std::printf("%-22s %4zu bytes  wire %8.2f ms  exchange %8.2f ms  (the 1000 ms answer wait)  cpu %.3f%% of a core\n",
              silent.name, silent.wireBytes, 5 * kCharMs, Median(silent.ms), 100.0 * silent.cpuMs / silent.wallMs);
  if (failures) std::printf("failed exchanges: %d\n", failures);
  port.Close();
  return failures ? 1 : 0;
}
