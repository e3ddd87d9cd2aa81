// The gateway in the real zem: the tank and line managers (stand-ins under their real
// ProgIDs, or the real TankUnit on the demo's tanks), the real SensorUnit over the probe
// network stand-in and posgate in the Run list; the two TLS engine builds answer on
// loopback beside the recording test engine, while clients flood them through a reload
// fired by a manager.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/interfaces/InterfaceManager.h"
#include "common/interfaces/ModuleControl.h"
#include "platform/com/Activation.h"
#include "platform/com/Dispatch.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/WindowMessages.h"
#include "protocols/posgate/tests/EngineCalls.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::posgate::test {
namespace {

using zem::test::ChildProcess;

// An unknown request and each build's own unknown-command reply.
const std::string kUnknown = "\x01" "x12345";
const std::string kVrUnknownReply("\x01" "9999FF1B\x03", 10);
const std::string kPexaUnknownReply("\x01???FF42\x03", 9);

int Connect(std::uint16_t port) { return zem::test::ConnectLoopback(port); }

// Sends the request and reads up to ETX (or what came within 10 s).
std::string Ask(std::uint16_t port, const std::string& request) {
  const int fd = Connect(port);
  std::string reply;
  if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reply.find('\x03') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (fd >= 0) ::close(fd);
  return reply;
}

// A client that sends the request over and over, reading what comes back, and connects
// again whenever its engine drops it (a reload releases the engine and opens a new one).
class Flood {
 public:
  Flood(std::uint16_t port, std::string request) : port_(port), request_(std::move(request)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Replies (ETX bytes) read so far.
  int Replies() const { return replies_; }

 private:
  void Run() {
    int fd = -1;
    while (!stop_) {
      if (fd < 0 && (fd = Connect(port_)) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      bool ended = ::send(fd, request_.data(), request_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                   errno != EAGAIN && errno != EWOULDBLOCK;
      pollfd p{fd, POLLIN, 0};
      while (!ended && ::poll(&p, 1, 1) > 0) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ended = true;
          break;
        }
        for (ssize_t i = 0; i < n; ++i) replies_ += buffer[i] == '\x03';
      }
      if (ended) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd >= 0) ::close(fd);
  }

  std::uint16_t port_;
  std::string request_;
  std::atomic<bool> stop_{false};
  std::atomic<int> replies_{0};
  std::thread thread_;
};

class PosgateHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zem::os::CloseRegistryStore();
    ASSERT_TRUE(log_.Ok());
    zem::test::PrepareHostStorage(root_);
    root_.MakeDir("Disk/ZEM/Tmp");
    const std::filesystem::path engines = root_.MakeDir("Disk/ZEM/Lib/POS");
    std::filesystem::copy_file(ZEM_VRPROTO350_LIBRARY, engines / "vrproto350.so");
    std::filesystem::copy_file(ZEM_PEXA2000_LIBRARY, engines / "pexa2000.so");
    std::filesystem::copy_file(ZEM_POSGATE_TEST_ENGINE, engines / "eng.so");
    zem::os::RegKey k;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\protocols", k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("ListenAddress", "127.0.0.1"), ERROR_SUCCESS);
    vrPort_ = zem::test::FreeLoopbackPort();
    do pexaPort_ = zem::test::FreeLoopbackPort();
    while (pexaPort_ == vrPort_);
  }

  // Registers the modules, writes the Run list (the Stop list is its reverse) and the
  // service rows, and starts zem; true once the host reports its modules started.
  bool StartHost(const std::vector<std::string>& libraries, const std::vector<std::string>& run) {
    if (!zem::test::RegisterModules(root_, libraries)) return false;
    zem::test::WriteServiceList(zem::test::kHostRunListKey, run);
    zem::test::WriteServiceList(zem::test::kHostStopListKey, {run.rbegin(), run.rend()});
    db_.Exec("INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto, srv_listen) VALUES "
             "('pos', 'Y', 'NET1', 'vrproto350', ':" + std::to_string(vrPort_) + "'), "
             "('pos', 'Y', 'NET1', 'pexa2000', ':" + std::to_string(pexaPort_) + "'), "
             "('cons', 'Y', 'COM9:', 'eng', '')");
    zem::os::CloseRegistryStore();
    host_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{}, std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
    return log_.WaitFor(" ====================================", std::chrono::seconds(60));
  }

  // Calls Reload on a running module from this process, as a user interface does.
  HRESULT ReloadModule(const char* progId) {
    zem::com::ComPtr<IInterfaceManager> interfaces;
    HRESULT hr = zem::com::CreateInstance("Zem.InterfaceManager", &interfaces, CLSCTX_LOCAL_SERVER);
    if (FAILED(hr)) return hr;
    zem::com::ComPtr<IDispatch> module;
    if (FAILED(hr = interfaces->GetInterfaceVB(zem::com::Bstr(progId), module.put()))) return hr;
    return zem::com::InvokeMethod(module.get(), DISPID_MODULE_RELOAD);
  }

  // Ends the host with the supervisor's down message; its exit code.
  int Down() {
    const HWND window = FindWindow("ZEM_APP");
    if (!window || !PostMessage(window, RegisterWindowMessage("ZEMDownMessage"), 0, 0)) return -2;
    return host_->Wait(std::chrono::seconds(30));
  }

  std::string Register(int channel, const char* proto, const std::string& iface, const std::string& listen) const {
    return "pos: register POS" + std::to_string(channel) + " [" + proto + "] on " + iface + " " + listen;
  }

  zem::test::TempRoot root_;
  zem::test::LogCollector log_;
  zem::test::TestDatabase db_{root_};
  std::uint16_t vrPort_ = 0;
  std::uint16_t pexaPort_ = 0;
  std::unique_ptr<ChildProcess> host_;
};

TEST_F(PosgateHostTest, BothEnginesAnswerReloadUnderAFloodAndEndReleased) {
  ASSERT_TRUE(StartHost({"DataAccess", "EventUnit", "test_fake_pnethost", "test_fake_tank_manager", "SensorUnit",
                         "test_fake_lld_manager", "posgate", "test_fake_watchdog", "zem"},
                        {"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                         "TankUnit.TankManager:ITankManager", "SensorUnit.SensorManager:ISensorManager",
                         "LldUnit.LldManager:ILldManager", "Posgate.POS:IPOS"}));
  EXPECT_TRUE(log_.WaitFor(Register(1, "vrproto350", "NET1", ":" + std::to_string(vrPort_))));
  EXPECT_TRUE(log_.WaitFor(Register(2, "pexa2000", "NET1", ":" + std::to_string(pexaPort_))));
  EXPECT_TRUE(log_.WaitFor(Register(3, "eng", "COM9:", "")));
  EXPECT_EQ(log_.TextsStartingWith("pos: activating").size(), 0u);
  EXPECT_EQ(Ask(vrPort_, kUnknown), kVrUnknownReply);
  EXPECT_EQ(Ask(pexaPort_, kUnknown), kPexaUnknownReply);

  // The sensor manager's Reload fires NewConfiguration (0, 0) on the thread serving this
  // call; the gateway stops, rereads and starts again on it while both engines are flooded.
  {
    Flood vr(vrPort_, kUnknown);
    Flood pexa(pexaPort_, kUnknown);
    ASSERT_TRUE(zem::test::WaitUntil([&] { return vr.Replies() > 20 && pexa.Replies() > 20; }));
    EXPECT_EQ(ReloadModule("SensorUnit.SensorManager"), S_OK);
    EXPECT_TRUE(log_.WaitFor("pos: reload"));
    EXPECT_TRUE(log_.WaitFor("pos: configured", std::chrono::seconds(5), 2));
    const int before = vr.Replies() + pexa.Replies();
    EXPECT_TRUE(zem::test::WaitUntil([&] { return vr.Replies() + pexa.Replies() > before + 20; }));
  }
  EXPECT_EQ(log_.TextsStartingWith("pos: activating").size(), 0u);
  EXPECT_EQ(Ask(vrPort_, kUnknown), kVrUnknownReply);
  EXPECT_EQ(Ask(pexaPort_, kUnknown), kPexaUnknownReply);

  EXPECT_EQ(Down(), 0);
  for (const char* line : {"pos: unregister POS1 [vrproto350]", "pos: unregister POS2 [pexa2000]",
                           "pos: unregister POS3 [eng]"}) {
    EXPECT_TRUE(log_.WaitFor(line)) << line;
    EXPECT_EQ(log_.Count(line), 1) << line;
  }
  // The recording engine: made twice (start, reload), each activated, deactivated and
  // released once, in that order.
  std::vector<std::string> calls;
  for (const EngineCall& c : ReadEngineCalls(root_.path()))
    calls.push_back(std::to_string(c.engine) + " " + c.call + (c.call == "release" ? " " + c.argument : ""));
  EXPECT_EQ(calls, (std::vector<std::string>{"1 create", "1 init", "1 activate", "1 deactivate", "1 release 0",
                                             "2 create", "2 init", "2 activate", "2 deactivate", "2 release 0"}));
  ExpectEachReleasedOnce(ReadEngineCalls(root_.path()));
}

TEST_F(PosgateHostTest, TheRealTankManagersReloadReachesTheGatewayOnItsFiringThread) {
  std::ifstream seed(zem::test::SourceDir() / "demo" / "tanks.sql");
  ASSERT_TRUE(seed);
  std::stringstream sql;
  sql << seed.rdbuf();
  db_.Exec(sql.str());
  ASSERT_TRUE(StartHost({"DataAccess", "EventUnit", "test_fake_pnethost", "TankUnit", "SensorUnit",
                         "test_fake_lld_manager", "posgate", "test_fake_watchdog", "zem"},
                        {"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                         "TankUnit.TankManager:ITankManager", "SensorUnit.SensorManager:ISensorManager",
                         "LldUnit.LldManager:ILldManager", "Posgate.POS:IPOS"}));
  EXPECT_EQ(log_.TextsStartingWith("pos: activating").size(), 0u);
  {
    Flood vr(vrPort_, kUnknown);
    ASSERT_TRUE(zem::test::WaitUntil([&] { return vr.Replies() > 20; }));
    // TankManager::Reload fires NewConfiguration (0, 0) before it returns, under its own
    // command lock: the gateway's reload runs inside it and must complete.
    EXPECT_EQ(ReloadModule("TankUnit.TankManager"), S_OK);
    EXPECT_TRUE(log_.WaitFor("zem/tnk: reload"));
    EXPECT_TRUE(log_.WaitFor("pos: reload"));
    EXPECT_TRUE(log_.WaitFor("pos: configured", std::chrono::seconds(5), 2));
    const int before = vr.Replies();
    EXPECT_TRUE(zem::test::WaitUntil([&] { return vr.Replies() > before + 20; }));
  }
  EXPECT_EQ(log_.TextsStartingWith("pos: activating").size(), 0u);
  EXPECT_EQ(Ask(pexaPort_, kUnknown), kPexaUnknownReply);
  EXPECT_EQ(Down(), 0);
  EXPECT_TRUE(log_.WaitFor("pos: unregister POS2 [pexa2000]"));
  ExpectEachReleasedOnce(ReadEngineCalls(root_.path()));
}

}  // namespace
}  // namespace zem::posgate::test
