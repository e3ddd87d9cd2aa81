// The manager module: its registration and one object per process, the module commands
// in the orders the host and clients may give them, the ISLDManager members before and
// after the first timed pass, the offline pass, the peers it can do without and those it
// cannot, and the writer rule of ResetAlgorithm.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/os/Registry.h"
#include "zov/tests/ZovManagerTestSupport.h"

namespace zem::zov::test {
namespace {

using SLDManagerTest = ZovManagerTest;

// A key that cannot be opened gives the empty text, so a missing registration shows as a mismatch
// in the caller's EXPECT_EQ and needs no error path of its own.
std::string RegistryText(zem::os::Hive hive, const std::string& key, const std::string& name) {
  zem::os::RegKey k;
  std::string value;
  if (zem::os::RegKey::Open(hive, key, k) == ERROR_SUCCESS) k.GetString(name, value);
  return value;
}

TEST_F(SLDManagerTest, BothProgIdsNameOneFreeThreadedProcessManagerThatRefusesAggregation) {
  const std::string clsid = "{BDE13CE4-2833-4C14-AE72-08BE6E1763B3}";
  EXPECT_EQ(RegistryText(zem::os::Hive::ClassesRoot, "ZOVUnit.ZOVManager\\CLSID", ""), clsid);
  EXPECT_EQ(RegistryText(zem::os::Hive::ClassesRoot, "ZOVUnit.ZOVManager.1\\CLSID", ""), clsid);
  EXPECT_EQ(RegistryText(zem::os::Hive::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"),
            "Free");

  // The three ways to the class: the ProgID without version, the ProgID with version, and the
  // CLSID itself.
  ComPtr<ISLDManager> a, b, c;
  ASSERT_EQ(com::CreateInstance(kZOVManagerProgId, &a), S_OK);
  ASSERT_EQ(com::CreateInstance(kZOVManagerProgIdVersion, &b), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_ZOVManager, nullptr, CLSCTX_SERVER, ISLDManager::kIid, c.put_void()), S_OK);
  // COM promises one fixed pointer per object only for IUnknown, so identity is compared on these
  // and not on the ISLDManager pointers.
  ComPtr<IUnknown> ua, ub, uc;
  a->QueryInterface(IID_IUnknown, ua.put_void());
  b->QueryInterface(IID_IUnknown, ub.put_void());
  c->QueryInterface(IID_IUnknown, uc.put_void());
  EXPECT_EQ(ua.get(), ub.get());
  EXPECT_EQ(ua.get(), uc.get());

  // An outer object may ask only for IID_IUnknown when it aggregates. Asking for just that makes
  // the refusal come from the aggregation rule and not from an unsupported interface.
  ComPtr<IUnknown> inner;
  EXPECT_EQ(CoCreateInstance(CLSID_ZOVManager, ua.get(), CLSCTX_SERVER, IID_IUnknown, inner.put_void()),
            CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(inner);
  EXPECT_TRUE(log_.WaitForPrefix("zov: version ", nullptr));
}

// One call and the state expected after it: `start` picks Start or Stop, and `command` is its
// argument.
struct CommandStep {
  bool start;
  std::int32_t command;
  bool engine;  // the engine is held after the step
  int tanks;    // tanks in the table after the step
};

struct CommandOrder {
  const char* name;
  std::vector<CommandStep> steps;
};

// Expects S_OK from every step, so a wrong order shows only in what the manager holds. CMD_STOP
// lets the engine go and CMD_FINI empties the tank table: CMD_FINI without CMD_STOP therefore
// leaves the engine held with 0 tanks. A second CMD_INIT must leave 2 tanks, not 4, and a
// CMD_START alone loads none.
TEST_F(SLDManagerTest, EveryCommandOrderAnswersSOkAndHoldsThePeersOfItsPhase) {
  AddTank({.id = 1});
  AddTank({.id = 2, .ltMode = 1});
  const CommandOrder orders[] = {
      {"the host's order",
       {{true, CMD_INIT, true, 2}, {true, CMD_START, true, 2}, {false, CMD_STOP, false, 2},
        {false, CMD_FINI, false, 0}}},
      {"CMD_INIT twice loads twice",
       {{true, CMD_INIT, true, 2}, {true, CMD_INIT, true, 2}, {false, CMD_FINI, true, 0}}},
      {"CMD_START without CMD_INIT runs without engine and tanks",
       {{true, CMD_START, false, 0}, {false, CMD_STOP, false, 0}, {false, CMD_FINI, false, 0}}},
      {"a second CMD_FINI", {{true, CMD_INIT, true, 2}, {false, CMD_FINI, true, 0}, {false, CMD_FINI, true, 0}}},
  };
  for (const CommandOrder& order : orders) {
    SCOPED_TRACE(order.name);
    // A fresh object for each order, not the process's one manager, so nothing held at the end of
    // one order reaches the next.
    ComPtr<CSLDManager> manager = com::MakeObject<CSLDManager>();
    for (const CommandStep& s : order.steps) {
      SCOPED_TRACE(std::string(s.start ? "Start(" : "Stop(") + std::to_string(s.command) + ")");
      EXPECT_EQ(s.start ? manager->Start(s.command) : manager->Stop(s.command), S_OK);
      EXPECT_EQ(manager->HasPeer(CSLDManager::Peer::kEngine), s.engine);
      {
        // After CMD_START the worker runs beside this thread, so the table is read only under the
        // manager's lock.
        std::lock_guard lock(manager->ManagerLock());
        EXPECT_EQ(manager->Tanks().Count(), s.tanks);
      }
      // Also checked after the Stop steps: the flag must be down again when the call returns, or a
      // later Start would find the manager still stopping.
      EXPECT_FALSE(manager->Stopping());
    }
    // Two of the orders end with the engine still held. For the others this only repeats commands
    // that have already been given.
    manager->Stop(CMD_STOP);
    manager->Stop(CMD_FINI);
  }
}

TEST_F(SLDManagerTest, PeersLiveFromTheirCommandToTheirEnd) {
  AddTank({.id = 1});
  using P = CSLDManager::Peer;
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  // CMD_INIT brings the event manager, while the tank manager has to wait for CMD_START.
  EXPECT_TRUE(Manager().HasPeer(P::kEventManager));
  EXPECT_FALSE(Manager().HasPeer(P::kTankManager));
  ASSERT_EQ(Manager().Start(CMD_START), S_OK);
  EXPECT_TRUE(Manager().WorkerRunning());
  for (P p : {P::kEventManager, P::kTankManager, P::kEngine, P::kSalesManager, P::kPumpLineControl})
    EXPECT_TRUE(Manager().HasPeer(p)) << static_cast<int>(p);
  // Still offline (the worker's first pass may not have run): CMD_STOP releases the
  // engine and the CMD_START peers but keeps the event manager.
  ASSERT_EQ(Manager().Stop(CMD_STOP), S_OK);
  EXPECT_FALSE(Manager().WorkerRunning());
  for (P p : {P::kTankManager, P::kEngine, P::kSalesManager, P::kPumpLineControl})
    EXPECT_FALSE(Manager().HasPeer(p)) << static_cast<int>(p);
  EXPECT_TRUE(Manager().HasPeer(P::kEventManager));
  // The event manager came with CMD_INIT, so its counterpart CMD_FINI ends it, not CMD_STOP.
  ASSERT_EQ(Manager().Stop(CMD_FINI), S_OK);
  EXPECT_FALSE(Manager().HasPeer(P::kEventManager));
}

// CMD_INIT has already loaded the tanks, yet the data members refuse until a timed pass has ended
// the offline mode. OfflineMode itself answers in both phases, which is how a client learns when
// it may ask for the rest.
TEST_F(SLDManagerTest, DataMembersAnswerOnlyOnceTheWorkersFirstPassHasRun) {
  AddTank({.id = 1, .group = 4});
  AddTank({.id = 2, .ltMode = 1});
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  ISLDManager& m = Manager();
  // Starts at a value no call here returns, so the 0 below shows that a refused call still clears
  // its output.
  std::int32_t n = 7;
  EXPECT_EQ(m.NumberOfTanks(&n), E_ACCESSDENIED);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(m.OfflineMode(&n), S_OK);
  EXPECT_EQ(n, 1);
  ComPtr<IZovTank> tank;
  EXPECT_EQ(m.get_ById(1, tank.put()), E_ACCESSDENIED);
  EXPECT_EQ(m.get_Tank(0, tank.put()), E_ACCESSDENIED);
  EXPECT_EQ(m.IsLCMode(1e9, &n), E_ACCESSDENIED);
  EXPECT_EQ(m.ResetAlgorithm(1), E_ACCESSDENIED);
  EXPECT_EQ(m.ClearOfflineReports(), E_ACCESSDENIED);

  ASSERT_EQ(m.Start(CMD_START), S_OK);
  // The pass runs on the worker's thread at a time this test cannot know, so it polls. Both
  // conditions count: a failed call must not pass for the end of the offline mode.
  ASSERT_TRUE(zem::test::WaitUntil([&] {
    std::int32_t offline = 1;
    return m.OfflineMode(&offline) == S_OK && offline == 0;
  }, std::chrono::seconds(5)));
  EXPECT_EQ(m.NumberOfTanks(&n), S_OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(m.ClearOfflineReports(), S_OK);
  std::int32_t autoReset = -1;
  ASSERT_EQ(engine_->get_StatisticsLeakAutoReset(&autoReset), S_OK);
  EXPECT_EQ(autoReset, 0) << "the pass switches the engine's automatic leak reset off";

  struct IndexCase {
    std::int32_t index;
    HRESULT hr;
    std::int32_t id;
  };
  // Indexes count from 0, so two tanks make 0 and 1 valid. The cases -1 and 2 lie just outside on
  // either side and must leave the pointer null.
  for (const IndexCase& c : {IndexCase{-1, DISP_E_BADINDEX, 0}, IndexCase{2, DISP_E_BADINDEX, 0},
                             IndexCase{0, S_OK, 1}, IndexCase{1, S_OK, 2}}) {
    SCOPED_TRACE(c.index);
    ComPtr<IZovTank> t;
    EXPECT_EQ(m.get_Tank(c.index, t.put()), c.hr);
    EXPECT_EQ(static_cast<bool>(t), c.hr == S_OK);
  }
  EXPECT_EQ(m.get_ById(9, tank.put()), E_INVALIDARG);
  EXPECT_FALSE(tank);
  ASSERT_EQ(m.get_ById(1, tank.put()), S_OK);
  ASSERT_TRUE(tank);
  ComPtr<IDispatch> test;
  EXPECT_EQ(tank->get_CurrentZovTest(test.put()), E_NOTIMPL);
  EXPECT_EQ(tank->get_MaintenanceMode(&n), S_OK);
  EXPECT_EQ(n, 0);

  // The only group given to a tank here is 4 on tank 1. Group 0 and the unknown group 7 both end
  // in E_FAIL with a null pointer, unlike an unknown tank, which gives E_INVALIDARG.
  ComPtr<IDispatch> group;
  EXPECT_EQ(m.get_GroupById(0, group.put()), E_FAIL);
  EXPECT_FALSE(group);
  EXPECT_EQ(m.get_GroupById(7, group.put()), E_FAIL);
  EXPECT_FALSE(group);

  // The limit is read from the engine, so the cases hold for whatever value it is set to. It
  // belongs to the large side: the threshold itself gives 1, and 0.999 of it gives 0.
  double threshold = 0.0;
  ASSERT_EQ(engine_->get_StatisticsLargeCapacityThreshold(&threshold), S_OK);
  struct VolumeCase {
    double volume;
    std::int32_t large;
  };
  for (const VolumeCase& c : {VolumeCase{threshold, 1}, VolumeCase{threshold * 0.999, 0},
                              VolumeCase{threshold * 2, 1}}) {
    SCOPED_TRACE(c.volume);
    std::int32_t large = -1;
    EXPECT_EQ(m.IsLCMode(c.volume, &large), S_OK);
    EXPECT_EQ(large, c.large);
  }

  // Tank 0 and an unknown tank fail with different codes. The start value 5 shows that the failing
  // calls set the output to 0.
  std::int32_t state = 5;
  EXPECT_EQ(m.AlgorithmState(0, &state), E_FAIL);
  EXPECT_EQ(m.AlgorithmState(42, &state), E_INVALIDARG) << "the engine does not know tank 42";
  EXPECT_EQ(state, 0);
  EXPECT_EQ(m.AlgorithmState(1, &state), S_OK);

  EXPECT_EQ(m.ResetAlgorithm(9), E_INVALIDARG);
  EXPECT_EQ(m.ResetAlgorithm(1), S_OK);
}

// CMD_START without CMD_INIT leaves the manager without engine and tanks. The pass run by hand is
// needed to end the offline mode: before it the members would answer E_ACCESSDENIED and never get
// as far as the missing engine.
TEST_F(SLDManagerTest, WithoutAnEngineTheEngineMembersFail) {
  ASSERT_EQ(Manager().Start(CMD_START), S_OK);
  Manager().Stop(CMD_STOP);
  Manager().TimeoutPass();  // the worker has stopped: the pass runs here
  std::int32_t v = 3;
  EXPECT_EQ(Manager().IsLCMode(1.0, &v), E_FAIL);
  EXPECT_EQ(Manager().AlgorithmState(1, &v), E_FAIL);
  // Counting tanks needs no engine, so it succeeds with the empty table.
  EXPECT_EQ(Manager().NumberOfTanks(&v), S_OK);
  EXPECT_EQ(v, 0);
}

// Records the folders it is asked to replay; the folder named `withFiles` holds files.
class RecordingReplay final : public COfflineReplay {
 public:
  // The list is borrowed and must outlive the replay, which the manager owns through the
  // unique_ptr its factory returns.
  RecordingReplay(std::vector<std::string>* folders, std::string withFiles)
      : folders_(folders), withFiles_(std::move(withFiles)) {}
  // A result of 0 ends the search for a card, while kNoCollectedFiles sends the pass on to the
  // next folder. With an empty `withFiles` no folder matches, and all three are tried.
  int Run(const std::string& folder) override {
    folders_->push_back(folder);
    return folder == withFiles_ ? 0 : kNoCollectedFiles;
  }
  void Stop() override {}

 private:
  std::vector<std::string>* folders_;
  std::string withFiles_;
};

TEST_F(SLDManagerTest, OfflinePassTriesTheCardsInOrderAndResetsTheEngineOnlyAfterReplayedFiles) {
  // `tried` ends with the first folder that has files: with files on Disk4, Disk3 is asked first
  // and Disk2 not at all.
  struct PassCase {
    const char* withFiles;
    std::vector<std::string> tried;
    bool engineReset;
  };
  const PassCase cases[] = {
      {"", {"Disk3/SLDDCin", "Disk4/SLDDCin", "Disk2/SLDDCin"}, false},
      {"Disk4/SLDDCin", {"Disk3/SLDDCin", "Disk4/SLDDCin"}, true},
      {"Disk3/SLDDCin", {"Disk3/SLDDCin"}, true},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.withFiles);
    // The engine is shared by the cases, and each pass leaves the automatic reset at 0. Setting it
    // to 1 first makes the 0 checked below the work of this case's pass.
    engine_->Destroy();
    engine_->put_StatisticsLeakAutoReset(1);
    ComPtr<CSLDManager> manager = com::MakeObject<CSLDManager>();
    std::vector<std::string> tried;
    // The lambda refers to `tried` and the case by reference, so it may be called only within this
    // turn of the loop.
    manager->SetReplayFactory([&] { return std::make_unique<RecordingReplay>(&tried, c.withFiles); });
    // There is no CMD_START, hence no worker: the passes run in this thread, and `tried` needs no
    // lock.
    ASSERT_EQ(manager->Start(CMD_INIT), S_OK);
    ASSERT_EQ(engine_->CreateTank(77), S_OK);  // a tank only a reset removes
    manager->TimeoutPass();
    // Another replay would append its folders again, so the comparison of `tried` also proves that
    // this call replayed nothing.
    manager->TimeoutPass();  // within 5 s: no second pass
    EXPECT_EQ(tried, c.tried);
    EXPECT_FALSE(manager->Offline().Active());
    EXPECT_EQ(static_cast<bool>(EngineTank(77)), !c.engineReset);
    std::int32_t autoReset = -1;
    engine_->get_StatisticsLeakAutoReset(&autoReset);
    EXPECT_EQ(autoReset, 0);
    manager->Stop(CMD_STOP);
    manager->Stop(CMD_FINI);
  }
}

// Each test registers the peers it names.
class SLDManagerPeersTest : public ZovManagerTest {
 protected:
  // Replaces the base SetUp without calling it, so a test must call Peers before its first command
  // to the manager.
  void SetUp() override {}
  // Compares whole names: a name that is not in kZovPeerModules removes nothing and gives the full
  // list.
  std::vector<std::string> Without(const std::string& module) {
    std::vector<std::string> modules;
    for (const std::string& m : kZovPeerModules)
      if (m != module) modules.push_back(m);
    return modules;
  }
};

TEST_F(SLDManagerPeersTest, StartsWithoutThePumpLineControl) {
  Peers(Without("Vorn"));
  // Both commands must succeed: the pump line control is optional, and its absence costs the
  // manager neither the tank manager nor the sales manager.
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  ASSERT_EQ(Manager().Start(CMD_START), S_OK);
  EXPECT_FALSE(Manager().HasPeer(CSLDManager::Peer::kPumpLineControl));
  EXPECT_TRUE(Manager().HasPeer(CSLDManager::Peer::kTankManager));
  EXPECT_TRUE(Manager().HasPeer(CSLDManager::Peer::kSalesManager));
  EXPECT_EQ(Manager().Stop(CMD_STOP), S_OK);
}

// The root registers every peer but `missing` (one root per case: a class once registered
// stays so).
class SLDManagerInitTest : public SLDManagerPeersTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SLDManagerInitTest, InitFailsAndNamesThePeerItCannotCreate) {
  const std::string missing = GetParam();
  Peers(Without(missing));
  // Maps the module left out to the ProgID in the log line. Any name but LeakStat counts as the
  // event manager, so a further parameter needs its own mapping here.
  const std::string progId = missing == "LeakStat" ? kAlgorithmProgId : kEventManagerProgId;
  EXPECT_TRUE(FAILED(Manager().Start(CMD_INIT)));
  zem::test::LogLine line;
  ASSERT_TRUE(log_.WaitForPrefix("zov: cannot create " + progId, &line));
  EXPECT_EQ(line.priority, LOG_PRI_ERR);
  // Neither peer may be held, whichever of the two was missing: a failed CMD_INIT does not keep
  // the one it could create.
  EXPECT_FALSE(Manager().HasPeer(CSLDManager::Peer::kEngine));
  EXPECT_FALSE(Manager().HasPeer(CSLDManager::Peer::kEventManager));
  // The later commands still answer S_OK, so the host can go through its usual order after a
  // failed CMD_INIT.
  EXPECT_EQ(Manager().Start(CMD_START), S_OK);
  EXPECT_EQ(Manager().Stop(CMD_STOP), S_OK);
  EXPECT_EQ(Manager().Stop(CMD_FINI), S_OK);
}

INSTANTIATE_TEST_SUITE_P(MissingPeer, SLDManagerInitTest, ::testing::Values("LeakStat", "EventUnit"));

TEST_F(SLDManagerTest, ResetAlgorithmLogsItsCallerAndFollowsTheWritersSetting) {
  AddTank({.id = 1});
  InitAndPass();
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(Manager().ResetAlgorithm(1), S_OK);
  EXPECT_TRUE(log_.WaitForPrefix("ISLDManager::ResetAlgorithm called by process " + pid, nullptr));
  // The call only queues the reset and returns. It is the next timed pass that carries it out and
  // empties the queue.
  EXPECT_EQ(Manager().QueuedRecords(), 1u);
  Manager().TimeoutPass();
  EXPECT_EQ(Manager().QueuedRecords(), 0u) << "the worker carried the reset out";

  ComPtr<IZovTank> tank;
  ASSERT_EQ(Manager().get_ById(1, tank.put()), S_OK);
  EXPECT_EQ(tank->ResetAlgorithm(), S_OK);
  EXPECT_TRUE(log_.WaitForPrefix("IZovTank::ResetAlgorithm called by process " + pid, nullptr));
  {
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kZovSettingsKey, key), ERROR_SUCCESS);
    // The setting now names a process other than this one, so the calls accepted above must be
    // refused from here on.
    ASSERT_EQ(key.SetString("Writers", "someengine"), ERROR_SUCCESS);
  }
  Manager().TimeoutPass();
  EXPECT_EQ(Manager().ResetAlgorithm(1), E_ACCESSDENIED);
  EXPECT_EQ(tank->ResetAlgorithm(), E_ACCESSDENIED);
  // A refusal comes before the queue: neither of the two refused calls has left a record for the
  // worker.
  EXPECT_EQ(Manager().QueuedRecords(), 0u);
  EXPECT_TRUE(log_.WaitForPrefix("ISLDManager::ResetAlgorithm refused for process " + pid, nullptr));

  // Let go by the table, the tank reaches no manager.
  ASSERT_EQ(Manager().Stop(CMD_FINI), S_OK);
  // S_FALSE passes SUCCEEDED(), so a caller must compare with S_OK to know that the reset was
  // taken. The ComPtr held here keeps the tank object alive beyond the table.
  EXPECT_EQ(tank->ResetAlgorithm(), S_FALSE);
}

// The overdue check runs on every 5-second tick: with a daily test, an hour's grace and no
// report yet, the tank is overdue an hour after a day from its engine creation.
TEST_F(SLDManagerTest, TimedPassRaisesTheOverdueAlarmOnceTheGraceHasPassed) {
  AddTank({.id = 1});
  AddLeakDetect(1, 0, 86400, 3600);
  InitAndPass();
  // Takes the lock the passes share and expects tank 1 in the table, since the result of ById is
  // used unchecked.
  auto overdue = [&] {
    std::lock_guard lock(Manager().ManagerLock());
    return Manager().Tanks().ById(1)->Alarm(CZovTank::kOverdue).State();
  };
  // The limit is 86400 + 3600 = 90000 s. Exactly there the alarm stays normal, and one tick later,
  // at 90005 s, it is active.
  clock_.AdvanceMs((86400 + 3600) * 1000LL);
  Manager().TimeoutPass();
  EXPECT_EQ(overdue(), AlarmBase::kNormal) << "at the limit, not after it";
  clock_.AdvanceMs(5000);
  Manager().TimeoutPass();
  EXPECT_EQ(overdue(), AlarmBase::kActive);
  // The alarm must also have its row in the database, not just its state in memory.
  EXPECT_EQ(Scalar("SELECT alm_class FROM tb_alarm WHERE alm_signal = 26 AND alm_objectid = 1 AND alm_state = 1"),
            "6");
}

// `overdue` is the argument that picks which question IsDue answers; `due` is the answer expected.
struct DueCase {
  const char* name;
  ZovTestSchedule schedule;
  double date;
  bool overdue;
  bool due;
};

// 45296 is Friday 5 January 2024; 45299 Monday the 8th.
TEST(ZovTestScheduleTest, IsDueByIntervalWeekdayAndDay) {
  auto schedule = [](double last, std::uint32_t howOften, std::uint32_t noSeldom, std::uint32_t time,
                     std::uint32_t wday, double base = 0.0) {
    ZovTestSchedule s;
    s.lastComplianceDate = last;
    s.howOften = howOften;
    s.noSeldom = noSeldom;
    s.timeOfDay = time;
    s.weekDay = wday;
    s.baseDate = base;
    return s;
  };
  // Dates count days, so .5 is noon and one second is 1/86400.
  const double second = 1.0 / 86400;
  // An interval must be exceeded, but a time of day or weekday counts from its first moment. After
  // Monday noon, 45299.5, the next Monday starts at 45299 + 7 = 45306.0; after Sunday noon,
  // 45298.5, it starts at 45299.0, only half a day later. A last report later than the date asked
  // for is due at once. Overdue needs a grace, and without a report it counts from the base date:
  // 45296.5 plus a day plus 3600 s, so 3599 s is too early and 3601 s is overdue.
  const DueCase cases[] = {
      {"interval: exactly a day later", schedule(45296.5, 86400, 0, 0, 0), 45297.5, false, false},
      {"interval: a second more", schedule(45296.5, 86400, 0, 0, 0), 45297.5 + second, false, true},
      {"weekly Monday after a Monday: next Monday", schedule(45299.5, 0, 0, 0, 1), 45305.99, false, false},
      {"weekly Monday after a Monday: from 00:00", schedule(45299.5, 0, 0, 0, 1), 45306.0, false, true},
      {"weekly Monday after a Sunday: the next day", schedule(45298.5, 0, 0, 0, 1), 45299.0, false, true},
      {"daily 02:00: at 01:59", schedule(45296.5, 0, 0, 7200, 0), 45297.0 + 119 * 60 * second, false, false},
      {"daily 02:00: at 02:00", schedule(45296.5, 0, 0, 7200, 0), 45297.0 + 7200 * second, false, true},
      {"clock set back three days", schedule(45299.5, 1209600, 0, 0, 0), 45296.5, false, true},
      {"no report yet", schedule(0.0, 1209600, 0, 0, 0), 45296.5, false, true},
      {"overdue never without grace", schedule(45200.0, 86400, 0, 0, 0), 45296.5, true, false},
      {"overdue from the base date", schedule(0.0, 86400, 3600, 0, 0, 45296.5), 45297.5 + 3601 * second, true, true},
      {"overdue not yet", schedule(0.0, 86400, 3600, 0, 0, 45296.5), 45297.5 + 3599 * second, true, false},
  };
  for (const DueCase& c : cases) EXPECT_EQ(c.schedule.IsDue(c.date, c.overdue), c.due) << c.name;
}

}  // namespace
}  // namespace zem::zov::test
