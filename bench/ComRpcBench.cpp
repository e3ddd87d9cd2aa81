// Cross-process calls side by side, in one run with interleaved rounds: the project's
// null Invoke round trip through a local-server proxy, a D-Bus method call through a
// private dbus-daemon started here, and a raw Unix-socket ping-pong of the same frame
// sizes; with 1 and 4 calling threads. Prints the median rate of each with its spread,
// and the ratios: of the medians, and the median and spread of the ratios round by round
// (the sides of one round ran next to each other, under the same load).
// The servers are forked before any thread of this process starts, in a temporary root.
#include <dbus/dbus.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Activation.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/Rpc.h"
#include "platform/os/UnixSocket.h"
#include "platform/com/Describer.h"
#include "bench/support/GiveUp.h"
#include "bench/support/ShortMode.h"
#include "tests/support/ChildProcess.h"

namespace {

using zem::test::ChildProcess;

struct IRpcBench : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{B4D2E3F5-6071-4829-8A3B-4C5D6E7F8091}");
  virtual HRESULT Start(std::int32_t state) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IRpcBench::Describe() {
  // The reference is bound once, on the first call. Member number 2 given here is the one
  // ProjectCalls passes to Invoke, so the two must change together.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IRpcBench>("IRpcBench").Method<&IRpcBench::Start>(2, "Start", {"State"}).Done();
  return info;
}

constexpr CLSID CLSID_RpcBench = zem::com::MakeGuid("{B4D2E3F5-6071-4829-8A3B-4C5D6E7F8092}");

class CRpcBench : public zem::com::Object<CRpcBench, IRpcBench> {
 public:
  HRESULT Start(std::int32_t state) override {
    // The servant's whole work is this one store, so the measured time is that of the round trip.
    // The field is atomic so that calls arriving on different threads may write it without a data
    // race.
    last_ = state;
    return S_OK;
  }

 protected:
  ~CRpcBench() override = default;

 private:
  std::atomic<std::int32_t> last_{0};
};

// The frames of a null Invoke with one VT_I4 argument and a wanted (empty) result.
constexpr std::size_t kRequestBytes = 12 + 8 + 4 + 16 + 4 + 2 + 1 + 4 + (1 + 2 + 4) + 4;
// Adds up to 27 bytes, and the request above to 62. The raw side sends exactly these sizes, so a
// change in the project's frame layout has to be repeated here by hand or the comparison drifts.
constexpr std::size_t kReplyBytes = 12 + 4 + 2 + 4 + 1 + 4;

constexpr const char* kBusName = "org.zem.RpcBench";
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

// Serves until SIGTERM. The signal is blocked before the class is registered, because threads
// started later inherit the mask; left unblocked in one of them, SIGTERM would end the process by
// its default action before sigwait could take it.
int ServeProject() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  (void)IRpcBench::Describe();
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(CLSID_RpcBench, zem::com::ClassFactory<CRpcBench>::Instance(), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie)))
    return 1;
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}

// A stream socket may hand over a frame in pieces, so the loop goes on until n bytes are in: a
// 62-byte request may come as 40 and then 22. False means the peer closed, the receive failed or
// its time limit ran out; the buffer may then be partly filled.
bool ReadAll(int fd, void* p, std::size_t n) {
  auto* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t k = ::recv(fd, c, n, 0);
    if (k <= 0) return false;
    c += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Answers every request frame with a reply frame, a thread per connection.
int ServeRaw(const std::string& path) {
  const int l = zem::os::BindUnix(path, SOCK_STREAM);
  if (l < 0 || ::listen(l, 16) != 0) return 1;
  // There is no way out of this loop, so the process runs until its parent stops it.
  for (;;) {
    const int c = ::accept(l, nullptr, nullptr);
    if (c < 0) continue;
    // The descriptor is captured by value, since the next accept has its own. The thread ends when
    // the client closes its socket, which makes ReadAll return false.
    std::thread([c] {
      char req[kRequestBytes];
      char rep[kReplyBytes] = {};
      while (ReadAll(c, req, sizeof req))
        if (::send(c, rep, sizeof rep, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof rep)) break;
      ::close(c);
    }).detach();
  }
}

// Opens a connection that libdbus does not share with other callers, so that each calling thread
// can have its own. One opened by address must register with the bus before it may send calls. On
// success the caller owns it, and has to close it and then drop the reference; null means try
// again.
DBusConnection* OpenBus(const std::string& address) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  if (!c || !dbus_bus_register(c, &err)) {
    dbus_error_free(&err);
    return nullptr;
  }
  return c;
}

// Answers method calls "Ping" (one int32) with an empty return, one at a time.
int ServeDbus(const std::string& address) {
  DBusConnection* c = nullptr;
  // The daemon may not be listening yet: up to 500 tries with 10 ms between them, about 5 s of
  // waiting.
  for (int i = 0; i < 500 && !c; ++i) {
    c = OpenBus(address);
    if (!c) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!c) return 1;
  DBusError err;
  dbus_error_init(&err);
  // Without queueing, a name already owned elsewhere is a failure at once, rather than a server
  // that waits in line and gets no calls.
  if (dbus_bus_request_name(c, kBusName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
    return 1;
  // Blocks without a time limit and returns false once the connection is lost, which ends the
  // server. It only moves bytes; the inner loop must empty the incoming queue before the next
  // wait, as several callers' messages may arrive in one read.
  while (dbus_connection_read_write(c, -1)) {
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
      // Other messages, such as the bus's own signals, also come through this queue; they are
      // dropped by the unref below.
      if (dbus_message_is_method_call(m, kBusName, "Ping")) {
        DBusMessage* r = dbus_message_new_method_return(m);
        dbus_connection_send(c, r, nullptr);
        dbus_message_unref(r);
      }
      dbus_message_unref(m);
    }
    dbus_connection_flush(c);
  }
  return 0;
}

// ---- the three clients: calls made by one thread -------------------------------------

zem::com::ComPtr<IDispatch> g_remote;

// The calling threads share the one proxy in g_remote, while the other two sides give each thread
// a connection of its own. The first failed call ends the run, and Round then reports the round as
// failed.
bool ProjectCalls(int n) {
  zem::com::Variant arg = zem::com::Variant::I4(1);
  DISPPARAMS dp;
  dp.rgvarg = &arg;
  dp.cArgs = 1;
  zem::com::Variant result;
  for (int i = 0; i < n; ++i)
    if (FAILED(g_remote->Invoke(2, IID_NULL, 0x400, DISPATCH_METHOD, &dp, &result, nullptr, nullptr))) return false;
  return true;
}

bool DbusCalls(DBusConnection* c, int n) {
  for (int i = 0; i < n; ++i) {
    // The same string serves as destination and as interface name; ServeDbus checks the interface,
    // so a different one would get no reply and run into the timeout.
    DBusMessage* m = dbus_message_new_method_call(kBusName, "/org/zem/RpcBench", kBusName, "Ping");
    dbus_int32_t v = 1;
    dbus_message_append_args(m, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID);
    DBusError err;
    dbus_error_init(&err);
    // Waits 5,000 ms at most. A timeout and an error reply both give null, so either counts as a
    // failed call.
    DBusMessage* r = dbus_connection_send_with_reply_and_block(c, m, 5000, &err);
    dbus_message_unref(m);
    if (!r) {
      dbus_error_free(&err);
      return false;
    }
    dbus_message_unref(r);
  }
  return true;
}

// Keeps one frame in flight: the next request goes out after the whole reply is in, as with a
// blocking call. MSG_NOSIGNAL turns a lost server into a false result instead of a SIGPIPE that
// would end the benchmark.
bool RawCalls(int fd, int n) {
  char req[kRequestBytes] = {};
  char rep[kReplyBytes];
  for (int i = 0; i < n; ++i) {
    if (::send(fd, req, sizeof req, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof req)) return false;
    if (!ReadAll(fd, rep, sizeof rep)) return false;
  }
  return true;
}

// The values index kSideNames, the rates and the medians, so their order must match the names;
// kSides is the count and has to stay last.
enum Side { kProject, kDbus, kRaw, kSides };
const char* const kSideNames[kSides] = {"project Invoke", "D-Bus call", "raw socket"};

// Calls per second of one round: threads callers making calls each.
double Round(Side side, int threads, int calls, const std::vector<DBusConnection*>& buses,
             const std::vector<int>& raws) {
  std::atomic<bool> ok{true};
  // The clock starts before the threads are created and stops after the last join, so starting
  // them is part of the time; enough calls per round keep that share small.
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] {
      // t is captured by value because the loop changes it while earlier threads run. The rest is
      // captured by reference, which holds because the joins come before the return. buses and
      // raws need at least as many entries as there are threads.
      bool r = side == kProject ? ProjectCalls(calls) : side == kDbus ? DbusCalls(buses[t], calls) : RawCalls(raws[t], calls);
      if (!r) ok = false;
    });
  for (auto& th : ts) th.join();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Four threads with 4,000 calls each in 0.5 s give 32,000 calls/s. A result of 0 marks a round
  // with a failed call, whose partial count would mean nothing.
  return ok ? threads * calls / s : 0;
}

// Works on its own copy, so the caller's round order survives for RoundRatios. An even count takes
// the upper of the two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// a[r] / b[r] for every round both sides ran.
std::vector<double> RoundRatios(const std::vector<double>& a, const std::vector<double>& b) {
  // Pairs by position, so both lists must hold the same round at the same index. A failed round of
  // b is left out to avoid dividing by zero: {300, 200} against {100, 0} gives {3}. If one side
  // did not run, the result is empty.
  std::vector<double> q;
  for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
    if (b[r] > 0) q.push_back(a[r] / b[r]);
  return q;
}

void PrintRatio(const char* name, double ofMedians, const std::vector<double>& rounds) {
  std::printf("  %-20s %6.2f", name, ofMedians);
  if (!rounds.empty())
    std::printf("   by round: median %.2f, %.2f-%.2f", Median(rounds), *std::min_element(rounds.begin(), rounds.end()),
                *std::max_element(rounds.begin(), rounds.end()));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = zem::bench::FullOrShort(9, 1);
  int calls = zem::bench::FullOrShort(4000, 40);
  // -1 stands for no restriction, for this and for the number of callers.
  int onlySide = -1;     // --only=project|dbus|raw: one side alone (for profiling)
  int onlyCallers = -1;  // --callers=1|4
  for (int i = 1; i < argc; ++i) {  // other options (those of the bench runner) are ignored
    const std::string a = argv[i];
    if (a == "--only=project") onlySide = kProject;
    if (a == "--only=dbus") onlySide = kDbus;
    if (a == "--only=raw") onlySide = kRaw;
    // The offset is the length of the option's prefix, here 10 characters. Text that is not a
    // number reads as 0, which the later tests treat as no restriction.
    if (a.rfind("--callers=", 0) == 0) onlyCallers = std::atoi(a.c_str() + 10);
    if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
    if (a.rfind("--calls=", 0) == 0) calls = std::max(1, std::atoi(a.c_str() + 8));
  }
  zem::bench::RequirePeer(kDbusDaemon, "dbus-daemon");
  // Must be a writable array, since mkdtemp puts the chosen name into it in place.
  char rootBuf[] = "/tmp/zemb-XXXXXX";
  if (!mkdtemp(rootBuf)) return 1;
  const std::string root = rootBuf;
  // Set before the forks, so that the servers and this process work with the same root.
  setenv("ZEM_ROOT", root.c_str(), 1);
  (void)IRpcBench::Describe();

  // The private bus.
  const std::string busPath = root + "/bus";
  const std::string address = "unix:path=" + busPath;
  const std::string config = root + "/bus.conf";
  // The temporary stream is destroyed at the end of this statement, which writes out and closes
  // the file before the daemon is started on it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>" << address
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  // With --nofork the daemon stays the process that was started here, so the Stop at the end
  // reaches it.
  auto bus = std::make_unique<ChildProcess>(kDbusDaemon,
                                            std::vector<std::string>{"--config-file=" + config, "--nofork"});
  const std::string rawPath = root + "/raw";
  // Forked before any thread of this process exists.
  std::vector<std::unique_ptr<ChildProcess>> servers;
  servers.push_back(std::make_unique<ChildProcess>([] { return ServeProject(); }));
  servers.push_back(std::make_unique<ChildProcess>([&rawPath] { return ServeRaw(rawPath); }));
  servers.push_back(std::make_unique<ChildProcess>([&address] { return ServeDbus(address); }));

  // The servers come up in no fixed order, so each client side retries until its server answers.
  for (int i = 0; i < 500 && !g_remote; ++i) {
    if (FAILED(CoCreateInstance(CLSID_RpcBench, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, g_remote.put_void())))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Has to be at least the largest entry of threadCounts, because Round takes one connection per
  // thread by index.
  constexpr int kMaxThreads = 4;
  std::vector<DBusConnection*> buses;
  std::vector<int> raws;
  for (int t = 0; t < kMaxThreads; ++t) {
    DBusConnection* c = nullptr;
    for (int i = 0; i < 500 && !c; ++i) {
      c = OpenBus(address);
      if (!c) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
      fd = zem::os::ConnectUnix(rawPath, SOCK_STREAM);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A reply of the raw server waits 5 s at most, as a D-Bus reply does.
    const timeval replyBound{5, 0};
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &replyBound, sizeof replyBound);
    // Pushed even when the connection failed, so that the index stays the thread number; the check
    // for null and -1 follows before the first use.
    buses.push_back(c);
    raws.push_back(fd);
  }
  int rc = 1;
  // Names the first side that is missing, or stays null when all three are connected.
  const char* absent = !g_remote ? "the project server (no local-server object)"
                       : !std::all_of(buses.begin(), buses.end(), [](auto* c) { return c; })
                           ? "the private dbus-daemon (no connection)"
                       : !std::all_of(raws.begin(), raws.end(), [](int fd) { return fd >= 0; }) ? "the raw socket server"
                                                                                                 : nullptr;
  // The D-Bus server owns its name once a call goes through.
  bool dbusAnswers = false;
  // The test of absent comes first, so buses[0] is not used when it may be null. Until the name is
  // owned the call fails and is tried again 10 ms later.
  for (int i = 0; !absent && i < 500 && !(dbusAnswers = DbusCalls(buses[0], 1)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!absent && !dbusAnswers) absent = "the D-Bus server (its name not owned)";
  if (!absent) {
    const int threadCounts[] = {1, 4};
    // The first index is the position in threadCounts, not the number of threads. A side or thread
    // count left out by an option keeps an empty list.
    std::vector<double> rates[2][kSides];
    int failedRounds = 0;  // rounds with a failed call
    for (int r = 0; r < rounds; ++r)
      for (int k = 0; k < 2; ++k)
        for (int s = 0; s < kSides; ++s) {
          if ((onlySide >= 0 && s != onlySide) || (onlyCallers > 0 && threadCounts[k] != onlyCallers)) continue;
          // With the default 4,000 calls D-Bus makes 1,000; the rates are per second, so they
          // still compare directly.
          const int n = s == kDbus ? calls / 4 : calls;  // D-Bus is the slowest: fewer calls, same time
          const double rate = Round(static_cast<Side>(s), threadCounts[k], n, buses, raws);
          if (rate == 0) ++failedRounds;
          // A failed round is stored as 0 rather than skipped, to keep the lists of the sides
          // aligned by round.
          rates[k][s].push_back(rate);
        }
    std::printf("cross-process null call: request %zu bytes, reply %zu bytes; %d interleaved rounds, medians\n",
                kRequestBytes, kReplyBytes, rounds);
    for (int k = 0; k < 2; ++k) {
      if (onlyCallers > 0 && threadCounts[k] != onlyCallers) continue;
      double med[kSides];
      for (int s = 0; s < kSides; ++s) med[s] = Median(rates[k][s]);
      std::printf("%d caller%s:\n", threadCounts[k], threadCounts[k] == 1 ? "" : "s");
      for (int s = 0; s < kSides; ++s) {
        const auto& v = rates[k][s];
        std::printf("  %-15s %10.0f calls/s", kSideNames[s], med[s]);
        if (!v.empty())
          std::printf("   (%.0f-%.0f)", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        std::printf("\n");
      }
      // A side that was left out or mostly failed has a median of 0; the ratio then prints as 0.00
      // instead of dividing by it.
      PrintRatio("project / D-Bus", med[kDbus] > 0 ? med[kProject] / med[kDbus] : 0.0,
                 RoundRatios(rates[k][kProject], rates[k][kDbus]));
      PrintRatio("project / raw socket", med[kRaw] > 0 ? med[kProject] / med[kRaw] : 0.0,
                 RoundRatios(rates[k][kProject], rates[k][kRaw]));
    }
    // The figures are printed even after failures, but the exit code tells a script not to rely on
    // them.
    rc = failedRounds ? 1 : 0;
    if (failedRounds) std::fprintf(stderr, "bench_com_rpc: %d rounds had a failed call\n", failedRounds);
  } else {
    std::fprintf(stderr, "bench_com_rpc: gave up: %s did not come up within 5 s\n", absent);
  }
  // Released while its server still runs, since letting go of a proxy may need the other process.
  g_remote = nullptr;
  for (auto* c : buses)
    if (c) {
      // libdbus requires a private connection to be closed before its last reference is dropped.
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
  for (int fd : raws)
    if (fd >= 0) ::close(fd);
  // The servers stop before the bus that one of them is connected to, and the root is removed
  // last, when the processes using its sockets have been stopped.
  for (auto& server : servers) server->Stop();
  bus->Stop();
  std::error_code ec;
  // The error_code form does not throw, so a leftover directory does not change the benchmark's
  // result.
  std::filesystem::remove_all(root, ec);
  return rc;
}
