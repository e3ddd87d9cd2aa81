// The host state machine in-process: the service thread runs against the registered test
// modules with a stand-in time library and watchdog and short waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

#include "host/HostAlarms.h"
#include "host/InterfaceManager.h"
#include "host/ServiceThread.h"
#include "host/tests/HostTestSupport.h"
#include "host/tests/TestModules.h"
#include "platform/os/WindowMessages.h"

namespace zem::host {
namespace {

using test::LogCollector;
using zem::com::Bstr;
using zem::com::ComPtr;
using zem::test::WaitUntil;

// Calls arrive on the service thread while the test reads them, so the list is guarded by lock.
// Resume and Suspend are kept as text in order of arrival; Ping is only counted, in an atomic that
// can be read without the lock.
class RecordingWatchdog : public zem::com::Object<RecordingWatchdog, IWatchdog> {
 public:
  HRESULT Resume(std::int32_t cookie, std::int32_t tmout) override {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back("Resume " + std::to_string(cookie) + " " + std::to_string(tmout));
    return S_OK;
  }
  HRESULT Suspend(std::int32_t cookie) override {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back("Suspend " + std::to_string(cookie));
    return S_OK;
  }
  HRESULT Ping(std::int32_t) override {
    ++pings;
    return S_OK;
  }
  std::mutex lock;
  std::vector<std::string> calls;
  std::atomic<int> pings{0};
};

// LOG storage stand-in whose answers a test sets.
class TestStorage final : public LogStorage {
 public:
  // Atomics, because a test changes the answers while the service thread is asking for them.
  std::atomic<std::int32_t> state{0};
  std::atomic<bool> full{false};
  void Start() override {}
  // The full flag overrides state: with state 0 and full set, State() gives 5 and CheckSpace()
  // gives 0, so one store by a test changes both answers together.
  std::int32_t State() const override { return full ? 5 : state.load(); }
  int CheckSpace() override { return full ? 0 : 1; }
  void EndStorageRemovedAlarm() override { ++endRemoved; }
  void OnDeviceChange(std::uint32_t, const char*) override {}
  std::atomic<int> endRemoved{0};
};

std::int32_t InitialTimeOk() { return 0; }
// The literal does not fit a positive int32, so the cast makes it negative; printed in hex it
// reads 80040101 again, which is the text the failure test looks for.
std::int32_t InitialTimeFails() { return static_cast<std::int32_t>(0x80040101u); }

class StateMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    log_ = std::make_unique<LogCollector>();
    ASSERT_TRUE(log_->Ok());
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"host_test_modules", "test_fake_event_manager"}));
    // The host takes ownership of the storage in the move below, so the raw pointer has to be
    // taken first. It is valid only as long as host_ keeps this storage.
    auto storage = std::make_unique<TestStorage>();
    storage_ = storage.get();
    host_.SetStorage(std::move(storage));
    host_.SetWatchdogTimeoutMs(30000);
    // Counting replaces the real end of the process, which would otherwise take the test run with
    // it.
    host_.SetPostQuit([this] { ++quits_; });
    SetCurrentHost(&host_);
    ASSERT_EQ(RegisterInterfaceManagerClass(&cookie_), S_OK);
    wdt_ = zem::com::MakeObject<RecordingWatchdog>();

    options_.loadTimeLibrary = [] {
      TimeLibrary lib;
      lib.handle = reinterpret_cast<void*>(1);
      lib.initial = &InitialTimeOk;
      return lib;
    };
    options_.freeTimeLibrary = [](TimeLibrary& lib) { lib = TimeLibrary{}; };
    // The fixture keeps its own reference in wdt_, so the recorded calls can still be read after
    // the machine has ended.
    options_.createWatchdog = [this](ComPtr<IWatchdog>* out) {
      *out = static_cast<IWatchdog*>(wdt_.get());
      return S_OK;
    };
    // One wait is 20 ms, so a grace of 20 counted time-outs is over at the 21st wait, after about
    // 420 ms.
    options_.waitMs = 20;
    options_.exitDelayMs = 0;
  }
  void TearDown() override {
    // Ends the thread for tests that leave it running or stop early on a failed ASSERT. The state
    // is set before the wake so that the woken thread finds the request, and the join comes first
    // because the thread uses host_ and options_; destroying a joinable std::thread would
    // terminate the process.
    if (thread_.joinable()) {
      host_.SetState(kStateShutdown);
      host_.Wake();
      thread_.join();
    }
    // Modules the host leaves alone (created before a creation error, or not in the stop
    // list) are still held by the run array.
    for (ServiceEntry& e : host_.Run())
      if (e.object) std::exchange(e.object, nullptr)->Release();
    RevokeInterfaceManagerClass(cookie_);
    SetCurrentHost(nullptr);
    log_.reset();
    zem::os::CloseRegistryStore();
    root_.reset();
  }

  // Call it before the machine starts, since the run list is read early in the load. Entries have
  // the form "ProgID:interface", and the stop list sets its own order.
  void Lists(const std::vector<std::string>& run, const std::vector<std::string>& stop) {
    test::WriteList(kRunListKey, run);
    test::WriteList(kStopListKey, stop);
  }
  // The machine is built on the new thread from options_, so a test must finish changing the
  // options before this call. exitCode_ is a plain integer: it is written before the atomic ended_
  // is set, and a reader that has seen ended_ or joined the thread gets the final value.
  void StartThread() {
    thread_ = std::thread([this] {
      ServiceMachine machine(host_, options_);
      exitCode_ = machine.Run();
      ended_ = true;
    });
  }
  // Suited to states in which the machine rests; one that it merely passes through could be gone
  // before the condition is looked at again.
  bool WaitState(std::int32_t state) {
    return WaitUntil([&] { return host_.State() == state; }, std::chrono::seconds(5));
  }
  // On success the thread is joined, so exitCode_ may be read and TearDown has no thread left to
  // end. On a time-out the thread stays joinable and TearDown shuts it down.
  bool WaitEnd() {
    if (!WaitUntil([&] { return ended_.load(); }, std::chrono::seconds(5))) return false;
    thread_.join();
    return true;
  }
  std::vector<std::string> ModuleCalls() { return log_->TextsStartingWith("module "); }
  // Goes through CoCreateInstance as a client would, so the result can come from the creation or
  // from the look-up itself. out is left untouched if the creation fails, but is assigned after a
  // refused look-up.
  HRESULT LookUp(const char* progId, ComPtr<IDispatch>* out = nullptr) {
    ComPtr<IInterfaceManager> mgr;
    HRESULT hr = CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager,
                                  mgr.put_void());
    if (FAILED(hr)) return hr;
    ComPtr<IDispatch> module;
    hr = mgr->GetInterfaceVB(Bstr(progId), module.put());
    if (out) *out = module;
    return hr;
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<LogCollector> log_;
  HostContext host_;
  TestStorage* storage_ = nullptr;
  DWORD cookie_ = 0;
  ComPtr<RecordingWatchdog> wdt_;
  ServiceMachine::Options options_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::atomic<int> quits_{0};
  // Starts at -1 so that an expected 0 proves that Run() returned.
  std::int32_t exitCode_ = -1;
};

const std::vector<std::string> kRun = {"HostTest.Alpha:IHostTestModule", "HostTest.Failing:IHostTestModule",
                                       "HostTest.Beta:IHostTestOther"};
// The reverse of the run list, so a stop in this order can be told from one that merely walks the
// run list.
const std::vector<std::string> kStop = {"HostTest.Beta:IHostTestOther", "HostTest.Failing:IHostTestModule",
                                        "HostTest.Alpha:IHostTestModule"};
// Two rounds: Start(0) for all three modules, then Start(1) for those that passed.
// HostTest.Failing refuses the first, so there are five calls and not six.
const std::vector<std::string> kStartCalls = {
    "module HostTest.Alpha Start(0)", "module HostTest.Failing Start(0)", "module HostTest.Beta Start(0)",
    "module HostTest.Alpha Start(1)", "module HostTest.Beta Start(1)"};
// Again two rounds, Stop(1) before Stop(0). The failed start does not exempt HostTest.Failing, so
// here there are six calls.
const std::vector<std::string> kStopCalls = {
    "module HostTest.Beta Stop(1)", "module HostTest.Failing Stop(1)", "module HostTest.Alpha Stop(1)",
    "module HostTest.Beta Stop(0)", "module HostTest.Failing Stop(0)", "module HostTest.Alpha Stop(0)"};

// Joins the expected calls of successive phases, for tests that do not clear the log between them.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(StateMachineTest, LoadsStartsReloadsAndShutsDown) {
  Lists(kRun, kStop);
  // The class is already registered by SetUp, so this refusal comes from the host's state and not
  // from a missing manager.
  EXPECT_EQ(LookUp("HostTest.Alpha"), E_ACCESSDENIED);
  StartThread();
  ASSERT_TRUE(WaitState(kStateRunning));
  // The state can change before the log lines have been collected. The line that closes the start
  // summary comes after the module calls, so once it is here the calls can be compared.
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  EXPECT_EQ(ModuleCalls(), kStartCalls);
  for (const char* line : {"running.", "Time initialized.", "start with WDT timeout = 30000 ms.",
                           "Watchdog initialized.", "3 COM server(s) to run.", "3 COM server(s) to close.",
                           "3 COM server(s) running.", "3 COM server(s) copy to close list.",
                           " Start HostTest.Failing service.     FAILED"})
    EXPECT_GE(log_->Count(line), 1) << line;
  EXPECT_EQ(storage_->endRemoved.load(), 1);

  // Running: modules are handed out by ProgID in any case.
  ComPtr<IDispatch> beta;
  EXPECT_EQ(LookUp("hosttest.beta", &beta), S_OK);
  ComPtr<test::IHostTestOther> typed;
  // Only HostTest.Beta has this interface, so the query proves that the look-up gave the right
  // module.
  EXPECT_EQ(beta.As(&typed), S_OK);
  // Both references go before the reload; otherwise the test itself would keep the old module
  // alive past its release.
  beta = nullptr;
  typed = nullptr;

  // Reload: every module is stopped, released, created and started anew.
  log_->Clear();
  ComPtr<IInterfaceManager> mgr;
  ASSERT_EQ(CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager, mgr.put_void()),
            S_OK);
  ASSERT_EQ(mgr->Reload(), S_OK);
  // The log was cleared, so this line can only come from the second start. Waiting for the state
  // alone would succeed at once if the old running state were still seen.
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  ASSERT_TRUE(WaitState(kStateRunning));
  EXPECT_EQ(ModuleCalls(), Concat({kStopCalls, kStartCalls}));
  EXPECT_EQ(log_->Count("3 COM server(s) release."), 1);
  EXPECT_EQ(log_->Count(" Stop HostTest.Failing service.   PASSED"), 1);

  // Shutdown request: stop, release, then the thread ends the process.
  log_->Clear();
  host_.SetState(kStateShutdown);
  host_.Wake();
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(exitCode_, 0);
  EXPECT_EQ(quits_.load(), 1);
  EXPECT_EQ(host_.State(), kStateExit);
  ASSERT_TRUE(log_->WaitFor("Sayonara."));
  EXPECT_EQ(ModuleCalls(), kStopCalls);
  EXPECT_EQ(log_->PriorityOf("SYSTEM shutdown"), LOG_PRI_WARNING);
  std::lock_guard<std::mutex> g(wdt_->lock);
  // One Resume and one Suspend with the same cookie span the whole run, so the reload in between
  // leaves the watchdog active. The 30000 is the time-out given to the host in SetUp.
  EXPECT_EQ(wdt_->calls, (std::vector<std::string>{"Resume 6385776 30000", "Suspend 6385776"}));
  // The number of pings depends on timing, hence a lower bound.
  EXPECT_GT(wdt_->pings.load(), 20);
}

// Calls Begin() directly on the test thread. A null load keeps the fixture's time library, and
// watchdog false puts in a creator that fails. The error of the time initialisation is passed on
// unchanged as 80040101, whereas the watchdog's REGDB_E_CLASSNOTREG is reported as the host's own
// ffff5000.
TEST_F(StateMachineTest, StartFailuresEndTheThread) {
  struct Case {
    const char* name;
    std::function<TimeLibrary()> load;
    bool watchdog;
    std::string line;
    std::int32_t code;
  } cases[] = {
      {"no library", [] { return TimeLibrary{}; }, true, "ZEM Time DLL file not found. Error ffff6001",
       static_cast<std::int32_t>(0xFFFF6001u)},
      {"no export", [] { return TimeLibrary{reinterpret_cast<void*>(1), nullptr}; }, true,
       "ZEM Time DLL file format error. Error ffff6002", static_cast<std::int32_t>(0xFFFF6002u)},
      {"time not initialised", [] { return TimeLibrary{reinterpret_cast<void*>(1), &InitialTimeFails}; }, true,
       "Init ZEM Time error. Error 80040101", static_cast<std::int32_t>(0x80040101u)},
      {"no watchdog", nullptr, false, "Init watchdog error. Error ffff5000", static_cast<std::int32_t>(0xFFFF5000u)},
  };
  Lists(kRun, kStop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    quits_ = 0;
    // A fresh copy per case, so one case's replaced loader does not reach the next.
    ServiceMachine::Options options = options_;
    if (c.load) options.loadTimeLibrary = c.load;
    if (!c.watchdog) options.createWatchdog = [](ComPtr<IWatchdog>*) { return REGDB_E_CLASSNOTREG; };
    ServiceMachine machine(host_, options);
    std::int32_t code = 0;
    EXPECT_FALSE(machine.Begin(&code));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(quits_.load(), 1);
    ASSERT_TRUE(log_->WaitFor(c.line));
    EXPECT_EQ(log_->PriorityOf(c.line), LOG_PRI_ERR);
    // A failed Begin() must not get as far as reading the run list.
    EXPECT_EQ(log_->Count("3 COM server(s) to run."), 0);
    host_.SetState(kStateExit);
  }
  // The real time library of the build is found and initialises.
  ServiceMachine::Options real = options_;
  // With no loader set the machine falls back to its own, so this part depends on the built
  // library being present.
  real.loadTimeLibrary = nullptr;
  real.freeTimeLibrary = nullptr;
  ServiceMachine machine(host_, real);
  std::int32_t code = -1;
  EXPECT_TRUE(machine.Begin(&code));
  EXPECT_TRUE(log_->WaitFor("Time initialized."));
  host_.SetState(kStateExit);
}

// A storage state other than 0 lets the modules be created but not started: look-ups stay refused,
// and the shutdown releases three modules without a single Stop call.
TEST_F(StateMachineTest, StorageNotInOrderSuspendsAfterLoading) {
  storage_->state = 4;
  Lists(kRun, kStop);
  StartThread();
  ASSERT_TRUE(WaitState(kStateSuspended));
  ASSERT_TRUE(log_->WaitFor("SYSTEM suspended."));
  EXPECT_EQ(LookUp("HostTest.Alpha"), E_ACCESSDENIED);
  ComPtr<IInterfaceManager> mgr;
  ASSERT_EQ(CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager, mgr.put_void()),
            S_OK);
  mgr->Reload();  // acts only while running, but wakes the thread
  // Waits for two occurrences in all; the log was not cleared, so the first entry counts as one
  // and the wake must bring the second.
  ASSERT_TRUE(log_->WaitFor("SYSTEM suspended.", std::chrono::seconds(5), 2));
  EXPECT_EQ(host_.State(), kStateSuspended);

  host_.SetState(kStateShutdown);
  host_.Wake();
  ASSERT_TRUE(WaitEnd());
  ASSERT_TRUE(log_->WaitFor("Sayonara."));
  EXPECT_TRUE(ModuleCalls().empty()) << "modules never started are only released";
  EXPECT_EQ(log_->Count("3 COM server(s) release."), 1);
}

TEST_F(StateMachineTest, FullStorageStopsRunningModules) {
  Lists(kRun, kStop);
  StartThread();
  ASSERT_TRUE(WaitState(kStateRunning));
  log_->Clear();
  // No wake follows: the machine has to notice the full storage by its own regular check.
  storage_->full = true;
  ASSERT_TRUE(WaitState(kStateSuspended));
  ASSERT_TRUE(log_->WaitFor("SYSTEM suspended."));
  EXPECT_EQ(ModuleCalls(), kStopCalls);
}

// With 20 ms waits the stop is due after about 420 ms, so the look at 200 ms falls well inside the
// grace. Nobody requests a shutdown here: the lost storage alone must bring the thread to its end.
TEST_F(StateMachineTest, StorageLostStopsAfterTheGraceCount) {
  Lists(kRun, kStop);
  StartThread();
  ASSERT_TRUE(WaitState(kStateRunning));
  log_->Clear();
  host_.SetState(kStateStorageLost);
  host_.Wake();
  EXPECT_EQ(LookUp("HostTest.Alpha"), S_OK) << "modules are handed out while the storage is lost";
  // 20 counted time-outs, then the stop; nothing stops before.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(ModuleCalls().empty());
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(ModuleCalls(), kStopCalls);
  EXPECT_EQ(log_->Count("3 COM server(s) release."), 1);
}

TEST_F(StateMachineTest, ShutdownDuringStorageLostStopsAtOnce) {
  // Must be set before StartThread(), which hands the options to the machine.
  options_.waitMs = 1000;  // the grace would take 21 s
  Lists(kRun, kStop);
  StartThread();
  ASSERT_TRUE(WaitState(kStateRunning));
  host_.SetState(kStateStorageLost);
  host_.Wake();
  host_.SetState(kStateShutdown);
  host_.Wake();
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitEnd());
  // Four seconds leave room for a few one-second waits, yet lie far below the full grace, so
  // passing shows that the grace was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
  EXPECT_EQ(ModuleCalls(), Concat({kStartCalls, kStopCalls}));
}

TEST_F(StateMachineTest, FullCardWhileSuspendedIsReportedOncePerEntry) {
  // Set before the thread starts, so the host goes from loading straight to suspended.
  storage_->full = true;
  Lists(kRun, kStop);
  StartThread();
  ASSERT_TRUE(WaitState(kStateSuspended));
  ASSERT_TRUE(log_->WaitFor("SYSTEM suspended."));
  // Some 15 one-second checks find the card full, none logs again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(log_->Count("SYSTEM suspended."), 1);
  EXPECT_EQ(host_.State(), kStateSuspended);
}

// Steps the machine by hand on the test thread, because the storage has to vanish at one exact
// point: after the run list is read and before any module is created. A free-running thread could
// not be caught there reliably.
TEST_F(StateMachineTest, StorageBackWhileLoadingResumesTheLoad) {
  Lists(kRun, kStop);
  ServiceMachine machine(host_, options_);
  std::int32_t code = 0;
  ASSERT_TRUE(machine.Begin(&code));
  ASSERT_TRUE(machine.Pass());  // the run list
  ASSERT_EQ(machine.LoadStep(), 1);
  // The card goes and comes back before the modules are created.
  ASSERT_TRUE(host_.EnterStorageLost());
  ASSERT_TRUE(machine.Pass());
  EXPECT_EQ(machine.StorageLostCounter(), 20);
  ASSERT_TRUE(host_.LeaveStorageLost());
  host_.Wake();
  // The limit of ten passes turns a load that never resumes into a failed expectation instead of
  // an endless loop.
  for (int i = 0; i < 10 && host_.State() != kStateRunning; ++i) ASSERT_TRUE(machine.Pass());
  EXPECT_EQ(host_.State(), kStateRunning);
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  EXPECT_EQ(ModuleCalls(), kStartCalls) << "running means started";
  host_.SetState(kStateShutdown);
  host_.Wake();
  // Pass() returns false once the machine has ended; running it out stops and releases the modules
  // before the machine is destroyed.
  while (machine.Pass()) {
  }
}

TEST_F(StateMachineTest, TheGraceIsASetting) {
  options_.storageLostTimeouts = 2;
  Lists(kRun, kStop);
  ServiceMachine machine(host_, options_);
  std::int32_t code = 0;
  ASSERT_TRUE(machine.Begin(&code));
  for (int i = 0; i < 10 && host_.State() != kStateRunning; ++i) ASSERT_TRUE(machine.Pass());
  ASSERT_EQ(host_.State(), kStateRunning);
  host_.SetState(kStateStorageLost);
  host_.Wake();
  // This pass answers the wake and only sets the counter to 2; no time-out is counted yet. The
  // next two passes time out and stay in the lost state, and the third stops, so a setting of n
  // allows n + 1 waits.
  ASSERT_TRUE(machine.Pass());
  EXPECT_EQ(machine.StorageLostCounter(), 2);
  for (int timeouts = 1; timeouts <= 2; ++timeouts) {
    ASSERT_TRUE(machine.Pass());
    EXPECT_EQ(host_.State(), kStateStorageLost) << timeouts;
  }
  ASSERT_TRUE(machine.Pass());  // the third time-out stops the modules
  EXPECT_EQ(host_.State(), kStateStop);
  // The shutdown replaces the stop state before a pass has acted on it. The modules must still get
  // one complete round of stops, as the calls compared below show.
  host_.SetState(kStateShutdown);
  host_.Wake();
  while (machine.Pass()) {
  }
  ASSERT_TRUE(log_->WaitFor("Sayonara."));
  EXPECT_EQ(ModuleCalls(), Concat({kStartCalls, kStopCalls}));
}

TEST_F(StateMachineTest, EmptyRunListRuns) {
  Lists({}, {});
  StartThread();
  ASSERT_TRUE(WaitState(kStateRunning));
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  const std::vector<std::string> texts = log_->Texts();
  // A text that is missing gives the size of the list. With the header last and no closing line,
  // both sides below would be equal, so the wait above for the closing line is needed.
  auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
  EXPECT_EQ(at(" ========== START SUMMARY  ==========") + 1, at(" ===================================="));
  EXPECT_EQ(log_->Count("0 COM server(s) to run."), 1);
}

// Lists() is left out on purpose: a missing key is an error, unlike the empty list, with which the
// host runs.
TEST_F(StateMachineTest, ListErrorGoesThroughTheStopToTheEnd) {
  StartThread();  // no Run key at all
  ASSERT_TRUE(WaitEnd());
  // The record comes through the log socket: it may not be collected yet.
  ASSERT_TRUE(log_->WaitFor("Read COM server(s) to run list error. Error ffff7000"));
  EXPECT_EQ(log_->PriorityOf("Read COM server(s) to run list error. Error ffff7000"), LOG_PRI_ERR);
  ASSERT_TRUE(log_->WaitFor("Sayonara."));
  EXPECT_EQ(log_->Count("0 COM server(s) release."), 1);
  EXPECT_EQ(log_->Count(" ========== STOP SUMMARY  =========="), 0);
}

TEST_F(StateMachineTest, CreationErrorLeavesCreatedModulesAlone) {
  // The second entry cannot be created, so HostTest.Alpha exists by then but has not been started.
  // It stays in the run array, and TearDown releases it.
  Lists({"HostTest.Alpha:IHostTestModule", "No.Such:IX", "HostTest.Beta:IHostTestOther"}, kStop);
  StartThread();
  ASSERT_TRUE(WaitEnd());
  ASSERT_TRUE(log_->WaitFor("Sayonara."));
  EXPECT_EQ(log_->PriorityOf("Create COM server(s) instance error. Error ffff7010"), LOG_PRI_ERR);
  EXPECT_TRUE(ModuleCalls().empty());
  // The stop list was never matched: modules created before the failure are left as they are.
  EXPECT_EQ(log_->Count("0 COM server(s) release."), 1);
  EXPECT_EQ(log_->Count(" ========== STOP SUMMARY  =========="), 0);
}

TEST_F(StateMachineTest, LowMemoryIsBroadcast) {
  Lists({}, {});
  std::atomic<int> checks{0};
  std::atomic<std::uint64_t> available{kLowMemoryBytes};
  options_.availableMemory = [&] {
    ++checks;
    return available.load();
  };
  zem::os::MessageWindow window("HOST_TEST_MEM");
  const UINT msg = RegisterWindowMessage("WM_PROCESSMEMORY_STATUS");
  StartThread();
  // Without a first completed check, the silence expected next could simply mean that memory had
  // not been looked at yet.
  ASSERT_TRUE(WaitUntil([&] { return checks.load() >= 1; }));
  zem::os::WindowMessage m;
  EXPECT_FALSE(window.Receive(m, 100)) << "exactly 8 MB is not low";
  // One byte below the limit is the largest value that counts as low; the same number must arrive
  // in lParam.
  available = kLowMemoryBytes - 1;
  ASSERT_TRUE(window.Receive(m, 3000));
  EXPECT_EQ(m.msg, msg);
  EXPECT_EQ(m.wParam, kHostProcessTag);
  EXPECT_EQ(static_cast<std::uint64_t>(m.lParam), kLowMemoryBytes - 1);
}

TEST_F(StateMachineTest, PowerNoticesWaitForTheRunningHost) {
  // The event manager has to be among the running modules, as the alarms are raised through it. It
  // is last in the stop list, so it outlasts the other module.
  Lists({"EventUnit.EventManager:IEventManager", "HostTest.Alpha:IHostTestModule"},
        {"HostTest.Alpha:IHostTestModule", "EventUnit.EventManager:IEventManager"});
  // On battery before the modules run: kept until the start summary.
  host_.Alarms().OnPowerNotify(1);
  host_.Alarms().OnPowerNotify(3);
  StartThread();
  ASSERT_TRUE(WaitState(kStateRunning));
  ASSERT_TRUE(log_->WaitFor("event Begin 100 8 48 0 1 0 timed"));
  ASSERT_TRUE(log_->WaitFor("event Begin 101 8 1 12 1 0 timed"));
  EXPECT_EQ(host_.Alarms().PowerAlarmId(), 100);
  EXPECT_EQ(host_.Alarms().BatteryAlarmId(), 101);

  host_.Alarms().OnPowerNotify(1);  // already open: nothing new
  host_.Alarms().OnPowerNotify(0);
  ASSERT_TRUE(log_->WaitFor("event End 100 timed"));
  host_.Alarms().OnPowerNotify(0);  // none open: nothing
  host_.Alarms().OnPowerNotify(7);  // unknown: nothing
  host_.Alarms().OnPowerNotify(2);
  ASSERT_TRUE(log_->WaitFor("event End 101 timed"));
  // Two begins and two ends. The repeated and unknown notices were sent before the last valid one,
  // so a record caused by them would already be included.
  EXPECT_EQ(log_->TextsStartingWith("event ").size(), 4u);
  EXPECT_EQ(host_.Alarms().PowerAlarmId(), 0);
}

// Uses its own empty root without the fixture, so no event manager is registered. Results tell
// "could not be reached" from "no need to try": an open record (id 5) or one without a source
// returns before the manager is sought, and a failed end keeps the id, leaving the alarm open.
TEST(HostAlarmRecord, NothingWithoutAnEventManager) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  AlarmRecord record;
  EXPECT_EQ(RaiseHostAlarm(record, kPowerAlarm), AlarmResult::kUnreachable);
  EXPECT_EQ(record.id, 0);
  record.id = 5;
  EXPECT_EQ(RaiseHostAlarm(record, kPowerAlarm), AlarmResult::kNothingToDo);
  EXPECT_EQ(EndHostAlarm(record), AlarmResult::kUnreachable);
  EXPECT_EQ(record.id, 5);
  AlarmRecord noSource{0, 0, 0};
  EXPECT_EQ(RaiseHostAlarm(noSource, kPowerAlarm), AlarmResult::kNothingToDo);
  EXPECT_EQ(FindOpenAlarm(kPowerAlarm, AlarmRecord{}), 0);
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem::host
