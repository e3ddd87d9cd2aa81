// The probe network host stand-in inside the real zem, reached from this process through
// the host's InterfaceManager: values and events come from the script file below the
// root, puts and fired events go to the record file.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>

#include "common/PNetDataStatus.h"
#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/fakes/tests/PNetHostSink.h"

namespace zem::test {
namespace {

using zem::com::ComPtr;

// Starts the service host as a child process and checks what crosses the process boundary:
// property reads, events sent to a sink here, and puts left in a record file. The fixture
// registers the modules and lists the one service to run before a test launches the child. The
// test waits for the start line in the log, gets the host through the manager, advises its sink,
// then appends script lines and waits for their effects. Teardown asks the child to close and
// expects exit code 0.
class FakePNetHostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_.Ok());
    PrepareHostStorage(root_);
    ASSERT_TRUE(RegisterModules(root_, {"test_fake_pnethost", "test_fake_watchdog", "zem"}));
    WriteServiceList(kHostRunListKey, {"Pnethub.PNetHost:IPNetHost"});
    WriteServiceList(kHostStopListKey, {"Pnethub.PNetHost:IPNetHost"});
  }
  // host_ is null when the test ended before the launch, and then there is no child to stop.
  void TearDown() override {
    if (host_) {
      const HWND window = FindWindow("ZEM_APP");
      if (window) PostMessage(window, RegisterWindowMessage("ZEMDownMessage"), 0, 0);
      EXPECT_EQ(host_->Wait(std::chrono::seconds(8)), 0);
    }
    zem::os::CloseRegistryStore();
  }
  // Appends, so earlier lines stay in place. The temporary stream is destroyed at the end of the
  // statement, which flushes and closes the file before this returns.
  void Script(const std::string& lines) {
    std::ofstream(root_.path() / "fake-pnethost.txt", std::ios::app) << lines;
  }
  // Compares whole lines and reads the file afresh on each call; a missing file gives false. It
  // does not wait, so the call or event that writes the line must already be over.
  bool Recorded(const std::string& line) {
    std::ifstream file(root_.path() / "fake-calls.txt");
    for (std::string l; std::getline(file, l);)
      if (l == line) return true;
    return false;
  }

  TempRoot root_;
  LogCollector log_;
  std::unique_ptr<ChildProcess> host_;
};

TEST_F(FakePNetHostProcessTest, AnotherProcessReadsValuesGetsEventsAndLeavesPuts) {
  Script("probe 0x561010 serial=P-17 productLevel=120.5 productStatus=0\n"
         "unit 0x501000 stateRegister=0x808\n");
  host_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{},
                                         std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_.WaitFor(" Start Pnethub.PNetHost service.     PASSED", std::chrono::seconds(10)));

  ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(zem::com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  IPNetHost::Describe();
  IRegularProbe::Describe();
  ILMPeripherial::Describe();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(manager->GetInterface(&IPNetHost::kIid, dispatch.put()), S_OK);
  ComPtr<IPNetHost> host;
  ASSERT_EQ(dispatch->QueryInterface(host.put()), S_OK);

  ComPtr<IRegularProbe> probe;
  // The start line in the log does not say that the script has been applied, so the first read is
  // retried until the probe is there.
  ASSERT_TRUE(WaitUntil([&] { return host->get_RegularProbe(0x561010, probe.put()) == S_OK; }));
  double level = 0;
  EXPECT_EQ(probe->get_ProductLevel(0, &level), S_OK);
  EXPECT_EQ(level, 120.5);

  // Events fired in the host reach a sink of this process, which reads the new value back.
  ComPtr<PNetHostSink> sink(new PNetHostSink(nullptr));
  std::vector<double> seen;
  std::mutex seenLock;
  // The sink runs this before it records the event, so once both texts are in, the value has been
  // pushed as well. The lock is needed because the callback does not run on the test's thread.
  sink->onEvent = [&](const char* name, std::int32_t id, std::int32_t) {
    if (std::string(name) != "onDataProbe") return;
    ComPtr<IRegularProbe> now;
    double v = 0;
    if (host->get_RegularProbe(id, now.put()) == S_OK && now->get_ProductLevel(0, &v) == S_OK) {
      std::lock_guard<std::mutex> guard(seenLock);
      seen.push_back(v);
    }
  };
  DWORD cookie = 0;
  ASSERT_EQ(zem::com::AdviseSink(host.get(), sink->Identity(), _IPNetHostEvents::kIid, &cookie), S_OK);
  Script("probe 0x561010 productLevel=121.25\n"
         "fire onDataProbe 0x561010 0x5\n"
         "fire onDataLIM 0x501000 1\n");
  const std::vector<std::string> expected{"onDataProbe 561010 5", "onDataLIM 501000 1"};
  EXPECT_TRUE(WaitUntil([&] { return sink->Texts().size() >= expected.size(); }));
  EXPECT_EQ(sink->Texts(), expected);
  {
    std::lock_guard<std::mutex> guard(seenLock);
    EXPECT_EQ(seen, std::vector<double>{121.25});
  }
  EXPECT_TRUE(Recorded("pnethost fired onDataProbe 561010 5"));

  ComPtr<ILMPeripherial> lim;
  ASSERT_EQ(host->get_LMPeripherial(0x501000, lim.put()), S_OK);
  std::int32_t line = 0;
  EXPECT_EQ(lim->get_LineState(0, &line), S_OK);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(lim->put_RelayState(1, 1), S_OK);
  EXPECT_TRUE(Recorded("pnethost LIM 501000 RelayState 1 1"));

  // A line that does not parse is logged and skipped; the lines after it still run.
  Script("probe 0x561010 productLevel=lots\n"
         "fire onDataLIM 0x501000 0x80000000\n");
  EXPECT_TRUE(log_.WaitFor("fake pnethost: bad script line: probe 0x561010 productLevel=lots"));
  EXPECT_TRUE(WaitUntil([&] { return sink->Texts().size() == 3; }));

  // Delivery ends first, while the locals used by the callback still exist. The pointers into the
  // child are then released before TearDown asks it to exit.
  EXPECT_EQ(zem::com::UnadviseSink(host.get(), _IPNetHostEvents::kIid, cookie), S_OK);
  lim = nullptr;
  probe = nullptr;
  host = nullptr;
  dispatch = nullptr;
  manager = nullptr;
}

}  // namespace
}  // namespace zem::test
