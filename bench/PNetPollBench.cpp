// The poll cycle of line workers on 9600-baud, 8N1 pty lines that pnetsim paces like
// serial lines: 1, 4 and 8 units on one line with Delay 0 and the default 50 ms, then 4
// lines of 4 units at once, then a UDP line with Speed pacing. The units are always due
// (random part of the poll period 0), so the line runs one exchange per cycle. For each:
// the cycle time beside the wire time of its frames plus Delay (UDP: the Speed pauses
// plus Delay) and their ratio, and each line thread's CPU time per second. The one-line
// cases run twice: with no log server (records dropped) and with logkeeper reading the
// records, as on a running console (its CPU share shown beside the line's). Last, a V
// unit of pnetsim's V/W personality whose 8 probes report their floats and thermistors,
// and a B unit of its B personality whose 16 connectors (8 probes, 8 sensors) report.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/GiveUp.h"
#include "bench/support/ShortMode.h"
#include "platform/os/Registry.h"
#include "platform/log/Log.h"
#include "probenet/PNetComInterface.h"
#include "probenet/PNetSettings.h"
#include "probenet/PNetUnit.h"
#include "probenet/ProbeUnit.h"
#include "probenet/SensorUnit.h"
#include "probenet/tests/RecordingLineHost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tools/pnetsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zem::pnet;

constexpr double kCharMs = 10.0 * 1000.0 / 9600.0;
// A configured V unit's status answer (firmware 2.10, Qf 7), padded: a 23-byte frame.
const std::string kAnswer = "V0=2,7,1,000000000";
const std::size_t kExchangeBytes = 5 + (kAnswer.size() + 5) + 1;             // poll, answer, ACK
using std::chrono::milliseconds;
const milliseconds kWarmUp = zem::bench::FullOrShort(milliseconds(1500), milliseconds(100));
const milliseconds kWindow = zem::bench::FullOrShort(milliseconds(5000), milliseconds(200));
// How long a line may take to make an exchange, at its start and within a window.
constexpr milliseconds kExchangeBound{10000};
// Left out of the measure: logkeeper's own start-up work.
const milliseconds kLogServerSettle = zem::bench::FullOrShort(milliseconds(2000), milliseconds(100));

void SetDword(const char* name, DWORD value) {
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kPNetKey, key);
  key.SetDword(name, value);
}
void SetString(const std::string& sub, const std::string& name, const std::string& value) {
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, std::string(kPNetKey) + (sub.empty() ? "" : "\\" + sub), key);
  key.SetString(name, value);
}

std::string UnitName(int i) { return "V" + std::to_string(i + 1); }

std::string Scene(int units, const std::string& ipBase = "") {
  std::string s;
  for (int i = 0; i < units; ++i) {
    s += "unit " + UnitName(i) + "\n";
    if (!ipBase.empty()) s += "ip " + ipBase + std::to_string(10 + i) + "\n";
    s += "answer " + kAnswer + "\n";
  }
  return s;
}

struct Line {
  std::unique_ptr<pnetsim::Simulator> sim;
  std::unique_ptr<CPNetFrameInterface> iface;
  int units = 0;
  std::string only;  // the one unit of the line when it is not named by UnitName
  long Polls() const {
    if (!only.empty()) return sim->Counters(only).polls;
    long n = 0;
    for (int i = 0; i < units; ++i) n += sim->Counters(UnitName(i)).polls;
    return n;
  }
};

struct Result {
  double cycleMs = 0;
  double cpuPercent = 0;
  double logServerPercent = -1;  // below 0: no log server ran
};

// The CPU time of every thread of a process in ms, from the scheduler's count (ns).
double ProcessCpuMs(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream stat(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (stat >> ns) total += static_cast<double>(ns) / 1e6;
  }
  return total;
}

// Waits until every line has made more exchanges than counted in since (empty: any).
void WaitForExchanges(const std::vector<Line>& lines, const std::vector<long>& since) {
  const auto deadline = Clock::now() + kExchangeBound;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const long before = since.empty() ? 0 : since[i];
    while (lines[i].Polls() <= before) {
      if (Clock::now() >= deadline)
        zem::bench::GiveUp("line %zu made no exchange within %lld ms", i, static_cast<long long>(kExchangeBound.count()));
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
}

// Runs the lines for the window after a warm-up (from every line's first exchange on):
// per line, the mean cycle (window over exchanges) and the thread's CPU share; with a
// log server's pid, that process's share. A window lasts until every line has made an
// exchange in it.
std::vector<Result> Measure(std::vector<Line>& lines, pid_t logServer = -1) {
  WaitForExchanges(lines, {});
  std::this_thread::sleep_for(kWarmUp);
  std::vector<long> polls0;
  std::vector<double> cpu0;
  for (Line& l : lines) {
    polls0.push_back(l.Polls());
    cpu0.push_back(l.iface->WorkerCpuMs());
  }
  const double server0 = logServer > 0 ? ProcessCpuMs(logServer) : 0;
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(kWindow);
  WaitForExchanges(lines, polls0);
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  const double server = logServer > 0 ? 100.0 * (ProcessCpuMs(logServer) - server0) / wall : -1;
  std::vector<Result> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const long exchanges = lines[i].Polls() - polls0[i];
    out.push_back({exchanges > 0 ? wall / static_cast<double>(exchanges) : 0,
                   100.0 * (lines[i].iface->WorkerCpuMs() - cpu0[i]) / wall, server});
  }
  return out;
}

bool StartComLine(zem::test::TempRoot& root, zem::pnet::test::RecordingHost& host, int number, int units, Line* line) {
  const std::string name = "COM" + std::to_string(number + 1) + ":";
  const std::string scene = "scene" + std::to_string(number) + ".txt";
  root.WriteFile(scene, Scene(units));
  std::string error;
  line->sim = pnetsim::Simulator::StartPty({(root.path() / scene).string(), true}, &error);
  if (!line->sim) {
    std::fprintf(stderr, "bench_pnet_poll: %s\n", error.c_str());
    return false;
  }
  SetString("Ports", name, line->sim->Where());
  auto iface = std::make_unique<CPNetComInterface>(&host);
  if (iface->Open({number, name}) != S_OK) {
    std::fprintf(stderr, "bench_pnet_poll: cannot open %s\n", name.c_str());
    return false;
  }
  iface->ClearStale();  // configured
  line->units = units;
  for (int i = 0; i < units; ++i) host.RegisterUnit(UnitName(i).c_str(), iface.get())->Release();
  if (iface->StartThread() != S_OK) return false;
  line->iface = std::move(iface);
  return true;
}

void Print(const char* what, const Result& r, double expectedMs) {
  std::printf("%-38s cycle %7.2f ms  wire+Delay %7.2f ms  ratio %.3f  cpu %.3f%% of a core", what, r.cycleMs,
              expectedMs, r.cycleMs / expectedMs, r.cpuPercent);
  if (r.logServerPercent >= 0) std::printf("  (log server %.3f%%)", r.logServerPercent);
  std::printf("\n");
}

}  // namespace

// An argument runs only the cases whose name holds it ("Delay 0", "4 lines", "UDP",
// "log server", "V unit", "B unit").
int Run(int argc, char** argv) {
  std::string only;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark", 11) != 0) only = argv[i];
  const auto wanted = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
  zem::test::TempRoot root;
  zem::test::TestDatabase db(root);
  for (int i = 1; i <= 4; ++i)
    db.Exec("INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('COM" +
            std::to_string(i) + ":', 9600, 8, 1, 'N')");
  if (const auto registered = zem::test::RegisterModules(root, {"DataAccess"}); !registered) {
    std::fprintf(stderr, "bench_pnet_poll: DataAccess not registered: %s\n", registered.message());
    return 1;
  }
  SetPollRandom([] { return 0u; });
  zem::pnet::test::RecordingHost host;
  host.holdsDevices = true;  // the probes the V/W unit finds count as registered (no device maps here)
  const double wire = static_cast<double>(kExchangeBytes) * kCharMs;
  std::printf("bench_pnet_poll: 9600 baud 8N1 on paced ptys, %zu wire bytes per exchange (%.2f ms), %lld ms windows\n",
              kExchangeBytes, wire, static_cast<long long>(kWindow.count()));

  // Without a log server (the records are dropped), then with logkeeper reading them, as
  // on a running console.
  std::unique_ptr<zem::test::ChildProcess> logkeeper;
  for (const char* server : {"", "log server, "}) {
    if (*server) {
      if (!only.empty() && only.find("log server") == std::string::npos) break;
      zem::os::RegKey key;
      zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr", key);
      key.SetDword("BindPort", 0);  // no remote syslog listener
      logkeeper = std::make_unique<zem::test::ChildProcess>("logkeeper", std::vector<std::string>{},
                                                            std::vector<std::string>{}, root.path() / "logkeeper.out");
      if (!zem::test::WaitUntil([] { return std::filesystem::exists(zem::log::QueuePath()); })) {
        std::fprintf(stderr, "bench_pnet_poll: logkeeper did not start\n");
        return 1;
      }
      std::this_thread::sleep_for(kLogServerSettle);
    }
    for (DWORD delay : {0u, 50u}) {
      for (int units : {1, 4, 8}) {
        char what[64];
        std::snprintf(what, sizeof what, "%s1 line, %d unit%s, Delay %u", server, units, units > 1 ? "s" : "", delay);
        if (!wanted(what)) continue;
        SetDword("Delay", delay);
        std::vector<Line> lines(1);
        if (!StartComLine(root, host, 0, units, &lines[0])) return 1;
        const Result r = Measure(lines, logkeeper ? logkeeper->pid() : -1)[0];
        Print(what, r, wire + delay);
        lines[0].iface->Close();
      }
    }
  }
  if (logkeeper) logkeeper->Stop();

  if (wanted("4 lines at once")) {
    SetDword("Delay", 50);
    std::vector<Line> four(4);
    for (int i = 0; i < 4; ++i)
      if (!StartComLine(root, host, i, 4, &four[i])) return 1;
    const std::vector<Result> rs = Measure(four);
    for (int i = 0; i < 4; ++i) {
      char what[64];
      std::snprintf(what, sizeof what, "4 lines at once: line %d, Delay 50", i);
      Print(what, rs[i], wire + 50);
    }
    for (Line& l : four) l.iface->Close();
  }
  std::string error;
  if (wanted("UDP line")) {
    // UDP on a loopback /25 of this process: Speed 9600 pauses 20 ms after the poll and
    // after the ACK (datagrams under 960 bytes).
    const std::string base = zem::test::ProcessLoopbackNet();
    SetString("", "Address", base + "1");
    SetString("", "Netmask", "255.255.255.128");
    SetDword("Port", 3201);
    SetDword("PeerPort", 3200);
    SetDword("Speed", 9600);
    root.WriteFile("udp.txt", Scene(4, base));
    std::vector<Line> udp(1);
    udp[0].sim = pnetsim::Simulator::StartUdp({(root.path() / "udp.txt").string(), base + "127", 3200}, &error);
    if (!udp[0].sim) {
      std::fprintf(stderr, "bench_pnet_poll: %s\n", error.c_str());
      return 1;
    }
    auto iface = std::make_unique<CPNetUdpInterface>(&host);
    if (iface->Open({4, "ETH1"}) != S_OK) return 1;
    iface->ClearStale();
    udp[0].units = 4;
    for (int i = 0; i < 4; ++i) host.RegisterUnit(UnitName(i).c_str(), iface.get())->Release();
    if (iface->StartThread() != S_OK) return 1;
    udp[0].iface = std::move(iface);
    Print("UDP line, 4 units, Speed 9600", Measure(udp)[0], 20 + 20 + 50);
    udp[0].iface->Close();
  }

  if (wanted("V unit")) {
    // One V unit with 8 probes on a 9600-baud pty line, Delay 50: found by a forced find,
    // then reporting in turn. The wire time is that of the bytes the line carried.
    SetDword("Delay", 50);
    std::string probes = "unit V1\n";
    for (int i = 0; i < 8; ++i)
      probes += "probe " + std::to_string(i) + " 1 serial " + std::to_string(1000 + i) + " floats 2 level " +
                std::to_string(100 + 10 * i) + " water 5 temp 15\n";
    root.WriteFile("vw.txt", probes);
    std::vector<Line> vw(1);
    vw[0].sim = pnetsim::Simulator::StartPty({(root.path() / "vw.txt").string(), true}, &error);
    if (!vw[0].sim) return 1;
    SetString("Ports", "COM1:", vw[0].sim->Where());
    auto com = std::make_unique<CPNetComInterface>(&host);
    if (com->Open({0, "COM1:"}) != S_OK) return 1;
    com->ClearStale();
    vw[0].units = 1;
    CPNetUnitCore* v1 = host.RegisterUnit("V1", com.get());
    if (com->StartThread() != S_OK) return 1;
    vw[0].iface = std::move(com);
    bool found = false;
    for (int i = 0; i < 300 && !found; ++i) {
      found = v1->Discover(-1) == S_OK;
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto* table = dynamic_cast<CPNetProbeUnit*>(v1);
    for (int i = 0; i < 300 && table && table->NumberOfDevices(-1) < 8; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!table || table->NumberOfDevices(-1) < 8) {
      std::fprintf(stderr, "bench_pnet_poll: the V unit did not find its 8 probes\n");
      return 1;
    }
    v1->Release();
    const std::size_t bytes0 = vw[0].sim->recorder().All(pnetsim::Direction::kFromHost).size() +
                               vw[0].sim->recorder().All(pnetsim::Direction::kFromUnit).size();
    const long polls0 = vw[0].Polls();
    const Result r = Measure(vw)[0];
    const std::size_t bytes = vw[0].sim->recorder().All(pnetsim::Direction::kFromHost).size() +
                              vw[0].sim->recorder().All(pnetsim::Direction::kFromUnit).size() - bytes0;
    const long exchanges = vw[0].Polls() - polls0;
    const double perExchange = exchanges > 0 ? static_cast<double>(bytes) / static_cast<double>(exchanges) : 0;
    Print("V unit, 8 probes, Delay 50", r, perExchange * kCharMs + 50);
    vw[0].iface->Close();
  }

  if (wanted("B unit")) {
    // One sensor module with 16 connectors (8 probes, 8 sensors) on a 9600-baud pty line,
    // Delay 50: the connector objects the configuration would make, the layout sent, then
    // the connectors reporting in turn.
    SetDword("Delay", 50);
    std::string scene = "unit B1\nfirmware 120\n";
    for (int c = 0; c < 8; ++c)
      scene += "probe " + std::to_string(c) + " 0 serial " + std::to_string(2000 + c) + " floats 2 level " +
               std::to_string(100 + 10 * c) + " water 5 temp 15\n";
    for (int c = 8; c < 16; ++c) scene += "sensor " + std::to_string(c) + " 0 serial " + std::to_string(3000 + c) + " level 1.5\n";
    root.WriteFile("b.txt", scene);
    std::vector<Line> b(1);
    b[0].sim = pnetsim::Simulator::StartPty({(root.path() / "b.txt").string(), true}, &error);
    if (!b[0].sim) return 1;
    SetString("Ports", "COM1:", b[0].sim->Where());
    auto com = std::make_unique<CPNetComInterface>(&host);
    if (com->Open({0, "COM1:"}) != S_OK) return 1;
    com->ClearStale();
    b[0].units = 1;
    b[0].only = "B1";
    CPNetUnitCore* b1 = host.RegisterUnit("B1", com.get());
    auto* module = dynamic_cast<CPNetSensorInterfaceUnit*>(b1);
    if (!module) return 1;
    for (std::uint32_t c = 0; c < 16; ++c)
      module->CreateConnector(c < 8 ? 3 : 1, b1->PNetID() | (c << 8), std::to_string(c < 8 ? 2000 + c : 3000 + c));
    if (com->StartThread() != S_OK) return 1;
    b[0].iface = std::move(com);
    for (int i = 0; i < 300 && !module->Configured(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!module->Configured()) {
      std::fprintf(stderr, "bench_pnet_poll: the B unit was not configured\n");
      return 1;
    }
    b1->Release();
    const std::size_t bytes0 = b[0].sim->recorder().All(pnetsim::Direction::kFromHost).size() +
                               b[0].sim->recorder().All(pnetsim::Direction::kFromUnit).size();
    const long polls0 = b[0].Polls();
    const Result r = Measure(b)[0];
    const std::size_t bytes = b[0].sim->recorder().All(pnetsim::Direction::kFromHost).size() +
                              b[0].sim->recorder().All(pnetsim::Direction::kFromUnit).size() - bytes0;
    const long exchanges = b[0].Polls() - polls0;
    const double perExchange = exchanges > 0 ? static_cast<double>(bytes) / static_cast<double>(exchanges) : 0;
    Print("B unit, 16 connectors, Delay 50", r, perExchange * kCharMs + 50);
    b[0].iface->Close();
  }
  SetPollRandom(nullptr);
  return 0;
}

int main(int argc, char** argv) {
  return zem::bench::RunUntilGivenUp([&] { return Run(argc, argv); });
}
