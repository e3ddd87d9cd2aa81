// The module commands in every state: results, log lines, NewConfiguration, the CMD_INIT
// order of the loads, the state saves and the TmpFilePath setting.
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/os/Paths.h"
#include "tanks/tests/TankTestSupport.h"

namespace zem::tanks::test {
namespace {

// Moves a tank manager up and down through its states and checks what each command returns, logs,
// announces and calls. CMD_INIT leads from none to initialised and CMD_START to started; CMD_STOP
// and CMD_FINI lead back the same way. Tests take their manager from InState or start it
// themselves, inject failures through hooks_, and read the results from calls_, events_ and log_.
// Those records accumulate, so they must be emptied before the step under test. The last test
// calls the sinks from other threads while the commands build and free the tank list.
class TankManagerStateTest : public TankFixture {
 protected:
  // Brings a fresh manager into `state` through the commands.
  CTankManager& InState(std::int16_t state) {
    CTankManager& m = Manager({{1, 0x100}});
    // The states are ordered numbers, so kStateStarted passes through both branches, CMD_INIT and
    // then CMD_START, while kStateNone takes neither.
    if (state >= kStateInitialised) {
      EXPECT_EQ(m.Start(CMD_INIT), S_OK);
    }
    if (state >= kStateStarted) {
      EXPECT_EQ(m.Start(CMD_START), S_OK);
    }
    EXPECT_EQ(m.State(), state);
    // Drops the NewConfiguration of the CMD_INIT above; otherwise rows that expect no announcement
    // would fail.
    events_->Take();
    return m;
  }
};

TEST_F(TankManagerStateTest, EveryCommandInEveryState) {
  enum Command { kStart, kStop };
  // A row reads as state, call, result. For example {1, kStart, 1, S_OK, 2, ...} means that
  // Start(1) on an initialised manager succeeds, leads to state 2 and logs the thread line.
  // Start(0) in state 1 is allowed too: it stays in state 1 and announces the configuration again.
  struct Case {
    std::int16_t state;
    Command command;
    // For Start, 0 is CMD_INIT and 1 is CMD_START; for Stop, 1 is CMD_STOP and 0 is CMD_FINI. 7 is
    // no command at all.
    std::int32_t arg;
    HRESULT result;
    std::int16_t after;
    // The number in a refusal line is not the argument. A started manager refuses each tested
    // Start with 1, and a manager in state 0 refuses each tested Stop with 1. The unknown argument
    // 7 is logged just in those two situations and is otherwise refused silently.
    const char* line;  // the log line, "" for none
    bool configuration;  // NewConfiguration(0, 1) fired
  } cases[] = {
      {0, kStart, 0, S_OK, 1, "", true},
      {0, kStart, 1, kInvalidOperation, 0, "TNKU: CTankManager::Start invalid operation 2", false},
      {0, kStart, 7, kInvalidOperation, 0, "", false},
      {0, kStop, 1, kInvalidOperation, 0, "TNKU: CTankManager::Stop invalid operation 1", false},
      {0, kStop, 0, kInvalidOperation, 0, "TNKU: CTankManager::Stop invalid operation 1", false},
      {0, kStop, 7, kInvalidOperation, 0, "TNKU: CTankManager::Stop invalid operation 1", false},
      {1, kStart, 0, S_OK, 1, "", true},
      {1, kStart, 1, S_OK, 2, "TNKU: CTankManager::Start thread id:0x", false},
      {1, kStart, 7, kInvalidOperation, 1, "", false},
      {1, kStop, 1, kInvalidOperation, 1, "TNKU: CTankManager::Stop invalid operation 2", false},
      {1, kStop, 0, S_OK, 0, "", false},
      {1, kStop, 7, kInvalidOperation, 1, "", false},
      {2, kStart, 0, kInvalidOperation, 2, "TNKU: CTankManager::Start invalid operation 1", false},
      {2, kStart, 1, kInvalidOperation, 2, "TNKU: CTankManager::Start invalid operation 1", false},
      {2, kStart, 7, kInvalidOperation, 2, "TNKU: CTankManager::Start invalid operation 1", false},
      {2, kStop, 1, S_OK, 1, "", false},
      {2, kStop, 0, kInvalidOperation, 2, "TNKU: CTankManager::Stop invalid operation 3", false},
      {2, kStop, 7, kInvalidOperation, 2, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command == kStart ? "Start(" : "Stop(") + std::to_string(c.arg) + ") in state " +
                 std::to_string(c.state));
    CTankManager& m = InState(c.state);
    // The sync before Clear lets the lines of InState arrive and be dropped. Without it a late
    // thread line from the preparation could be counted for the command under test.
    SyncLog();
    log_->Clear();
    const HRESULT hr = c.command == kStart ? m.Start(c.arg) : m.Stop(c.arg);
    EXPECT_EQ(hr, c.result);
    EXPECT_EQ(m.State(), c.after);
    SyncLog();
    std::vector<std::string> tnku;
    // The prefix covers both Start and Stop. Other lines with it, which are neither refusals nor
    // the thread line, are left out of the comparison.
    for (const std::string& t : log_->TextsStartingWith("TNKU: CTankManager::St")) {
      if (t.find("invalid operation") != std::string::npos) tnku.push_back(t);
      // The thread id differs from run to run, so the line is cut after its first 38 characters,
      // the length of the text up to and including 0x.
      if (t.rfind("TNKU: CTankManager::Start thread id:0x", 0) == 0) tnku.push_back(t.substr(0, 38));
    }
    if (*c.line) {
      // The message is built just when the check fails, and then the list may be empty, hence the
      // guard around tnku[0].
      ASSERT_EQ(tnku.size(), 1u) << (tnku.empty() ? "" : tnku[0]);
      EXPECT_EQ(tnku[0], c.line);
      // PriorityOf is given the whole logged text, which is looked up by prefix because the thread
      // line in the table lacks its id.
      EXPECT_EQ(log_->PriorityOf(log_->TextsStartingWith(c.line)[0]), LOG_PRI_INFO);
    } else {
      EXPECT_TRUE(tnku.empty()) << tnku[0];
    }
    const std::vector<std::string> expected =
        c.configuration ? std::vector<std::string>{"NewConfiguration 0 1"} : std::vector<std::string>{};
    EXPECT_EQ(events_->Starting("NewConfiguration"), expected);
  }
}

// No client copies of the tanks exist yet, so a started manager refuses every tank with
// E_FAIL (a copy that cannot be made); a stopped one answers E_ACCESSDENIED.
TEST_F(TankManagerStateTest, TankByIdVBFailsWithANullTankInEveryState) {
  struct Case {
    std::int16_t state;
    HRESULT result;
  } cases[] = {{kStateNone, E_ACCESSDENIED}, {kStateInitialised, E_ACCESSDENIED}, {kStateStarted, E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    CTankManager& m = InState(c.state);
    // A null out pointer is answered with E_POINTER in each state, ahead of the answer that
    // depends on the state.
    EXPECT_EQ(m.get_TankByIdVB(1, nullptr), E_POINTER);
    // A non-null start value makes the later null check meaningful. The pointer is never
    // dereferenced.
    ITank* tank = reinterpret_cast<ITank*>(&m);  // must be overwritten
    EXPECT_EQ(m.get_TankByIdVB(1, &tank), c.result);
    EXPECT_EQ(tank, nullptr);
  }
}

TEST_F(TankManagerStateTest, InitRunsTheLoadsInOrderAndAFailedLoadStillAnnounces) {
  CTankManager& m = Manager({{1, 0x100}, {2, 0x200}, {3, 0x300}});
  // Tank 2's failing load ends nothing: tank 3 is still reset and loaded, StartupRestore still
  // runs, CMD_INIT returns S_OK and all three tanks stay in the list.
  hooks_->failLoadCalculated = {2};
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  // The configuration is loaded before the tanks, and each tank is reset before its own load, one
  // tank after the other.
  EXPECT_EQ(calls_->Take(), (std::vector<std::string>{
                                "LoadConfiguration", "LoadTanksConfiguration", "ResetCalculated 1 0", "LoadCalculated 1",
                                "ResetCalculated 2 0", "LoadCalculated 2", "ResetCalculated 3 0", "LoadCalculated 3",
                                "StartupRestore 1 3"}));
  EXPECT_EQ(m.TankCount(), 3u);
  ASSERT_EQ(m.Stop(CMD_FINI), S_OK);
  EXPECT_EQ(m.TankCount(), 0u);
  // Removes the announcement of the successful CMD_INIT, so the one checked below must come from
  // the failing one.
  events_->Take();

  hooks_->loadTanksResult = E_OUTOFMEMORY;
  EXPECT_EQ(m.Start(CMD_INIT), E_OUTOFMEMORY);
  EXPECT_EQ(m.State(), kStateNone) << "a failed CMD_INIT leaves the state";
  EXPECT_EQ(events_->Take(), std::vector<std::string>{"NewConfiguration 0 1"});
  // A failed load of the tank list ends the command there: no tank is reset or loaded and
  // StartupRestore does not run, though the configuration is still announced.
  EXPECT_EQ(calls_->Take(), (std::vector<std::string>{"LoadConfiguration", "LoadTanksConfiguration"}));
}

TEST_F(TankManagerStateTest, ReloadAnnouncesTwiceAndSavesOnTheWay) {
  CTankManager& m = InState(kStateStarted);
  calls_->Take();
  ASSERT_EQ(m.Reload(), S_OK);
  EXPECT_EQ(m.State(), kStateStarted);
  // The first announcement is that of the CMD_INIT inside the reload. The second, with 0 0, marks
  // the completed reload and is missing when CMD_INIT fails.
  EXPECT_EQ(events_->Starting("NewConfiguration"),
            (std::vector<std::string>{"NewConfiguration 0 1", "NewConfiguration 0 0"}));
  ASSERT_TRUE(log_->WaitFor("zem/tnk: reload"));
  EXPECT_EQ(log_->PriorityOf("zem/tnk: reload"), LOG_PRI_INFO);
  // CMD_STOP saves with the running mark 0, CMD_FINI has nothing left to save, CMD_START
  // saves with 1.
  EXPECT_EQ(calls_->Starting("SaveCalculated"),
            (std::vector<std::string>{"SaveCalculated 1 0", "SaveCalculated 1 1"}));
  // Waits for two of these lines, one for each save.
  ASSERT_TRUE(log_->WaitFor("TNKU: CTankManager::SaveTanksCalculatedData", std::chrono::seconds(5), 2));

  // A reload whose CMD_INIT fails ends there, without the second announcement.
  hooks_->loadTanksResult = E_FAIL;
  events_->Take();
  EXPECT_EQ(m.Reload(), E_FAIL);
  // The manager had already been stopped and emptied when CMD_INIT failed. It is not brought back
  // to its former state and needs a new CMD_INIT.
  EXPECT_EQ(m.State(), kStateNone);
  EXPECT_EQ(events_->Starting("NewConfiguration"), std::vector<std::string>{"NewConfiguration 0 1"});
}

TEST_F(TankManagerStateTest, AFailedSaveIsRepeatedAtFini) {
  CTankManager& m = InState(kStateStarted);
  hooks_->failSave = {1};
  calls_->Take();
  // The failed save does not fail the command; it shows just in CalculatedDataSaved.
  ASSERT_EQ(m.Stop(CMD_STOP), S_OK);
  EXPECT_FALSE(m.CalculatedDataSaved());
  // Cleared before CMD_FINI so that the second attempt can succeed.
  hooks_->failSave.clear();
  ASSERT_EQ(m.Stop(CMD_FINI), S_OK);
  EXPECT_TRUE(m.CalculatedDataSaved());
  // Both attempts carry the running mark 0. After a successful save at CMD_STOP the second entry
  // would be absent, as the reload test shows.
  EXPECT_EQ(calls_->Starting("SaveCalculated"),
            (std::vector<std::string>{"SaveCalculated 1 0", "SaveCalculated 1 0"}));
}

TEST_F(TankManagerStateTest, TmpFilePathFromTheRegistryBelowTheRoot) {
  struct Case {
    const char* what;
    const char* value;  // nullptr: no key
    // The path to be used after CMD_INIT. A value is rejected as a whole rather than shortened or
    // corrected: \Disk\..\..\etc goes down one level and up two, so the default replaces it.
    std::string expected;
  } cases[] = {
      {"no key", nullptr, kDefaultTmpFilePath},
      {"a value", "\\Disk\\ZEM\\Other", "\\Disk\\ZEM\\Other"},
      {"a value leaving the root", "\\Disk\\..\\..\\etc", kDefaultTmpFilePath},
      {"a value too long", nullptr, kDefaultTmpFilePath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zem::os::RegKey key;
    // Removes the key left by the preceding case, so "no key" holds whatever ran before.
    zem::os::RegKey(zem::os::Hive::LocalMachine).DeleteKey(kTankUnitKey);
    std::string value = c.value ? c.value : "";
    if (std::string(c.what) == "a value too long") value = "\\Disk\\" + std::string(kMaxTmpFilePath, 'x');
    if (!value.empty()) {
      // The key must be written before CMD_INIT, after which the path is expected to be in effect.
      ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kTankUnitKey, key), ERROR_SUCCESS);
      key.SetString("TmpFilePath", value);
    }
    CTankManager& m = Manager({{1, 0x100}});
    ASSERT_EQ(m.Start(CMD_INIT), S_OK);
    EXPECT_EQ(m.TmpFilePath(), c.expected);
    ASSERT_EQ(m.Start(CMD_START), S_OK);  // the save creates the folder
    EXPECT_TRUE(std::filesystem::is_directory(*zem::os::MapPath(c.expected)));
    ASSERT_EQ(m.Stop(CMD_STOP), S_OK);
  }
  EXPECT_FALSE(std::filesystem::exists(root_->path().parent_path() / "etc" / "x"));
}

// Sinks run on the peers' threads while a command rebuilds or frees the tank list: each
// finds its tank or none, never a tank being freed.
TEST_F(TankManagerStateTest, SinksDuringReconfigurationFindATankOrNone) {
  CTankManager& m = Manager({{1, 0x100}, {2, 0x200}, {3, 0x300}});
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::vector<std::thread> peers;
  for (int t = 0; t < 3; ++t)
    peers.emplace_back([&, t] {
      // Peer t uses address 0x100 * (t + 1) and tank id t + 1, so t = 2 asks for 0x300 and tank 3.
      // The list may change between the two calls, and a round counts just when both found their
      // tank.
      while (!stop)
        if (m.onDataProbe(0x100u * static_cast<std::uint32_t>(t + 1), 0x1) == S_OK &&
            m.onSalesStatus(t + 1) == S_OK)
          ++found;
    });
  // On a loaded machine the peers may start late: go on until one has found its tank.
  for (int i = 0; i < 200 || (found.load() == 0 && i < 20000); ++i) {
    // Each round builds the list and frees it again while the three threads keep calling.
    // CMD_START is not given, so no worker takes part.
    ASSERT_EQ(m.Start(CMD_INIT), S_OK);
    ASSERT_EQ(m.Stop(CMD_FINI), S_OK);
  }
  stop = true;
  for (std::thread& p : peers) p.join();
  // Without this check the test would also pass if the sinks had met nothing but empty lists.
  EXPECT_GT(found.load(), 0);
  EXPECT_EQ(m.onDataProbe(0x100, 0x1), E_FAIL);  // no tanks after CMD_FINI
}

}  // namespace
}  // namespace zem::tanks::test
