// The in-tank inventory inquiry i20100 of 16 tanks on loopback, side by side in one run,
// rounds interleaved: (a) the vrproto350 plug-in loaded as the gateway loads it, over the
// tank inventory stand-in; (b) the reference server tools/tlsref/tlsref.py, which builds
// the same reply from the same tank values for every request; (c) a one-thread server that
// answers the engine's bytes canned (the loopback floor). Each with one connection for
// all inquiries and with a new connection per inquiry (the latency then runs from the
// connect). The client sends i20100 and reads to ETX. The replies are checked first: the
// reference's and the engine's differ in nothing but the date.
//
// Prints replies/s, p50 and p99 of each case and the ratios against the goals: at least
// 3 times the reference's replies/s, p50 within 1.3 times the floor's, p99 under 1 ms;
// and the floor's replies/s over the reference's, the most any server reaches here.
// Run it pinned, for example `taskset -c 6,7 build/default/bin/bench_tls_inventory`.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/GiveUp.h"
#include "bench/support/ShortMode.h"
#include "common/interfaces/ModuleControl.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "protocols/FrameSettings.h"
#include "protocols/tls350/tests/EngineLibrary.h"
#include "protocols/tls350/tests/EngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/fakes/FakeTankManager.h"
#include "tests/support/fakes/FakeTankSets.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zem::protocols;
using namespace zem::protocols::test;

constexpr const char* kRequest = "\x01i20100";
const int kRounds = zem::bench::FullOrShort(8, 1);
const int kInquiriesPerRound = zem::bench::FullOrShort(250, 10);
constexpr std::size_t kDateAt = 7;  // SOH and the echo, then YYMMDDhhmm
constexpr std::size_t kDateLength = 10;

int Connect(std::uint16_t port) { return zem::test::ConnectLoopback(port); }

// Sends the request and reads to ETX (5 s at most); the reply, empty on a failure.
std::string Inquire(int fd) {
  const std::size_t length = std::strlen(kRequest);
  if (::send(fd, kRequest, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) return {};
  std::string reply;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return {};
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    reply.append(buffer, static_cast<std::size_t>(n));
    if (reply.back() == '\x03') return reply;
  }
}

// The loopback floor: one thread, one client at a time, the canned reply for each request
// (SOH and six characters).
class CannedServer {
 public:
  explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    ::listen(listen_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~CannedServer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  std::uint16_t Port() const { return port_; }

 private:
  void Run() {
    while (!stop_) {
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int on = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      int open = -1;  // characters of the open request, -1 outside one
      char buffer[512];
      for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
          if (buffer[i] == '\x01') {
            open = 0;
          } else if (open >= 0 && ++open == 6) {
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            open = -1;
          }
        }
      }
      ::close(client);
    }
  }

  const std::string reply_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Series {
  std::vector<double> latencyUs;
  double seconds = 0;
  int failures = 0;
};

// One round of one case: the inquiries on one connection, or each on its own.
void RunRound(std::uint16_t port, bool perInquiry, Series* s) {
  int fd = perInquiry ? -1 : Connect(port);
  const auto begin = Clock::now();
  for (int i = 0; i < kInquiriesPerRound; ++i) {
    const auto start = Clock::now();
    if (perInquiry) fd = Connect(port);
    const bool ok = fd >= 0 && !Inquire(fd).empty();
    s->latencyUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!ok) ++s->failures;
    if (perInquiry && fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  s->seconds += std::chrono::duration<double>(Clock::now() - begin).count();
  if (fd >= 0) ::close(fd);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::string Masked(std::string reply) {
  if (reply.size() > kDateAt + kDateLength) reply.replace(kDateAt, kDateLength, kDateLength, 'D');
  return reply;
}

// The checksum depends on the date: the masked replies are compared without it.
std::string WithoutChecksum(std::string reply) {
  if (reply.size() >= 5) reply.erase(reply.size() - 5, 4);
  return reply;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "<%02X>", c);
    out += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : hex;
  }
  return out;
}

void SetListenAddress() {
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kFrameSettingsKey, key);
  key.SetString("ListenAddress", "127.0.0.1");
}

std::string JsonNumber(double v) {
  if (std::isnan(v)) return "NaN";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A tank of the stand-in as the reference server reads it (tools/tlsref/tlsref.py).
std::string ReferenceTank(const zem::test::FakeTank& t) {
  return "{\"id\": " + std::to_string(t.id) + ", \"product\": " + std::to_string(t.productId) +
         ", \"status\": " + std::to_string(t.dataStatus) + ", \"gross\": " + JsonNumber(t.grossProductVolume) +
         ", \"net\": " + JsonNumber(t.netProductVolume) + ", \"ullage\": " + JsonNumber(t.ullage) +
         ", \"level\": " + JsonNumber(t.productLevel) + ", \"water\": " + JsonNumber(t.waterLevel) +
         ", \"temperature\": " + JsonNumber(t.averageTemperature) +
         ", \"waterVolume\": " + JsonNumber(t.waterVolume) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;  // --benchmark_* from scripts/bench.sh: the run is fixed
  zem::bench::RequirePeer("/usr/bin/python3", "python3");
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  zem::test::TestDatabase db(root);
  if (const auto registered =
          zem::test::RegisterModules(root, {"DataAccess", "test_fake_tank_manager", "test_fake_lld_manager"});
      !registered) {
    std::fprintf(stderr, "bench_tls_inventory: modules not registered: %s\n", registered.message());
    return 1;
  }
  SetListenAddress();

  // The tank inventory stand-in with its 16 tanks, handed out by the InterfaceManager
  // stand-in that this process serves.
  zem::com::ComPtr<IDispatch> tankManager, lineManager;
  if (zem::com::CreateInstance<IDispatch>(kTankManagerProgId, &tankManager) != S_OK ||
      zem::com::CreateInstance<IDispatch>(kLldManagerProgId, &lineManager) != S_OK) {
    std::fprintf(stderr, "bench_tls_inventory: the stand-ins cannot be created\n");
    return 1;
  }
  zem::com::ComPtr<ITankManager> tanks;
  zem::com::ComPtr<zem::test::IFakeTankManagerControl> fake;
  tankManager->QueryInterface(ITankManager::kIid, tanks.put_void());
  tankManager->QueryInterface(zem::test::IFakeTankManagerControl::kIid, fake.put_void());
  if (!tanks || !fake) return 1;
  fake->Reset();
  tanks->Start(CMD_INIT);
  tanks->Start(CMD_START);
  const std::vector<zem::test::FakeTank> set = zem::test::SixteenTanks();
  zem::test::LoadTanks(*fake, set);
  zem::test::FakeInterfaceManager interfaces;
  OfferEngineManagers(interfaces, tankManager.get(), lineManager.get());
  if (!interfaces.Register()) return 1;

  // (a) the engine.
  EngineLibrary library(ZEM_VRPROTO350_LIBRARY);
  IPOSEngine* engine = nullptr;
  if (!library.Loaded() || library.Create(&engine) != S_OK) {
    std::fprintf(stderr, "bench_tls_inventory: %s not loaded\n", ZEM_VRPROTO350_LIBRARY);
    return 1;
  }
  const std::uint16_t enginePort = zem::test::FreeLoopbackPort();
  EngineRow row;
  row.listen = ":" + std::to_string(enginePort);
  const PosEngineConfig config = row.Config();
  if (engine->Init(&config) != S_OK || engine->Activate() != S_OK) {
    std::fprintf(stderr, "bench_tls_inventory: the engine does not start\n");
    return 1;
  }

  // (b) the reference server, from the same tank values.
  const auto tankFile = root.path() / "tanks.json";
  {
    std::ofstream out(tankFile);
    out << "[";
    for (std::size_t i = 0; i < set.size(); ++i) out << (i ? ",\n" : "\n") << ReferenceTank(set[i]);
    out << "\n]\n";
  }
  const auto script = zem::test::SourceDir() / "tools" / "tlsref" / "tlsref.py";
  zem::test::ChildProcess reference("/usr/bin/python3", {script.string(), "--tanks", tankFile.string()},
                                    zem::test::ChildOptions{{}, {}, true});
  const std::string listening = reference.ReadLine(std::chrono::seconds(10));
  unsigned referencePort = 0;
  if (std::sscanf(listening.c_str(), "listening %u", &referencePort) != 1) {
    std::fprintf(stderr, "bench_tls_inventory: the reference server did not start: %s\n", listening.c_str());
    return 1;
  }

  // The replies: the engine's is the floor's canned answer; the reference's must differ
  // from it in the date (and so the checksum) only, and in nothing within the same minute.
  std::string engineReply, referenceReply;
  for (auto [port, reply] : {std::pair{enginePort, &engineReply},
                             std::pair{static_cast<std::uint16_t>(referencePort), &referenceReply}}) {
    const int fd = Connect(port);
    *reply = fd >= 0 ? Inquire(fd) : std::string();
    if (fd >= 0) ::close(fd);
  }
  const bool sameMinute = engineReply.size() > kDateAt + kDateLength && referenceReply.size() > kDateAt + kDateLength &&
                          engineReply.compare(kDateAt, kDateLength, referenceReply, kDateAt, kDateLength) == 0;
  if (engineReply.empty() || WithoutChecksum(Masked(engineReply)) != WithoutChecksum(Masked(referenceReply)) ||
      (sameMinute && engineReply != referenceReply)) {
    std::fprintf(stderr, "bench_tls_inventory: the replies differ\n  engine    %s\n  reference %s\n",
                 Printable(engineReply).c_str(), Printable(referenceReply).c_str());
    return 1;
  }
  CannedServer floor(engineReply);

  struct Case {
    const char* server;
    std::uint16_t port;
    bool perInquiry;
    Series series;
  };
  std::vector<Case> cases;
  for (bool perInquiry : {false, true}) {
    cases.push_back({"engine", enginePort, perInquiry, {}});
    cases.push_back({"reference", static_cast<std::uint16_t>(referencePort), perInquiry, {}});
    cases.push_back({"floor", floor.Port(), perInquiry, {}});
  }
  for (auto& c : cases) {  // warm-up, not counted
    Series ignored;
    RunRound(c.port, c.perInquiry, &ignored);
  }
  for (int round = 0; round < kRounds; ++round)
    for (auto& c : cases) RunRound(c.port, c.perInquiry, &c.series);

  std::printf("bench_tls_inventory: i20100 of %zu tanks, a %zu-byte reply; %d rounds of %d inquiries a case, interleaved\n",
              set.size(), engineReply.size(), kRounds, kInquiriesPerRound);
  std::printf("%-34s %12s %10s %10s\n", "case", "replies/s", "p50 us", "p99 us");
  int failures = 0;
  for (const auto& c : cases) {
    const double rate = static_cast<double>(c.series.latencyUs.size()) / c.series.seconds;
    char name[64];
    std::snprintf(name, sizeof name, "%s, %s", c.server, c.perInquiry ? "connection per inquiry" : "one connection");
    std::printf("%-34s %12.0f %10.1f %10.1f%s\n", name, rate, Percentile(c.series.latencyUs, 0.50),
                Percentile(c.series.latencyUs, 0.99), c.series.failures ? "  (failures)" : "");
    failures += c.series.failures;
  }
  for (int mode = 0; mode < 2; ++mode) {
    const Series& e = cases[3 * mode].series;
    const Series& r = cases[3 * mode + 1].series;
    const Series& f = cases[3 * mode + 2].series;
    const double speedup = (static_cast<double>(e.latencyUs.size()) / e.seconds) /
                           (static_cast<double>(r.latencyUs.size()) / r.seconds);
    const double p50 = Percentile(e.latencyUs, 0.50) / Percentile(f.latencyUs, 0.50);
    const double p99 = Percentile(e.latencyUs, 0.99) / 1000.0;
    // The canned floor's own rate over the reference's: no server on this loopback does
    // much better, so a replies/s goal above it is out of reach here.
    const double bound = (static_cast<double>(f.latencyUs.size()) / f.seconds) /
                         (static_cast<double>(r.latencyUs.size()) / r.seconds);
    std::printf("%-24s engine/reference replies/s %.2f (goal >= 3) %s; engine/floor p50 %.2f (goal <= 1.3) %s; "
                "engine p99 %.3f ms (goal < 1) %s; floor/reference replies/s %.2f\n",
                mode ? "connection per inquiry:" : "one connection:", speedup, speedup >= 3 ? "met" : "MISSED", p50,
                p50 <= 1.3 ? "met" : "MISSED", p99, p99 < 1.0 ? "met" : "MISSED", bound);
  }

  reference.Stop();
  engine->Deactivate();
  engine->Release(0);
  return failures ? 1 : 0;
}
