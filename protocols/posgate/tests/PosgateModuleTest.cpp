// The gateway as the host meets it: created by ProgID, driven by the module commands, on
// a schema database with test engine libraries in \Disk\ZEM\Lib\POS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/interfaces/ErrorInfo.h"
#include "protocols/posgate/tests/PosgateTestSupport.h"

namespace zem::posgate::test {
namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// Drives whole gateway objects through Start, Stop and Reload and checks three traces of each
// step: the calls the test engines recorded, the log lines, and the probed state. Service rows are
// written before the command that is to read them, since the gateway reads the table only while it
// initialises or reloads. The engine record grows through a whole test, even across several
// gateway objects, so counts and lists of calls cover everything since the test began.
class PosgateModule : public PosgateFixture {};

TEST_F(PosgateModule, RegistersAsAFreeThreadedModuleWithErrorInfo) {
  auto pos = NewPos();
  ASSERT_TRUE(pos);
  zem::com::ComPtr<ISupportErrorInfo> info;
  ASSERT_EQ(pos.As(&info), S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IPOS::kIid), S_OK);
  // S_FALSE is a success code too, so the exact value is compared; a check for success alone could
  // not tell the two interfaces apart.
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IDispatch::kIid), S_FALSE);
  EXPECT_TRUE(log_->WaitForPrefix("pos: version ", nullptr));
  zem::test::LogLine banner;
  ASSERT_TRUE(log_->WaitForPrefix("pos: version ", &banner));
  EXPECT_EQ(banner.priority, LOG_PRI_INFO);
  EXPECT_NE(banner.text.find(" - 2016.01.12"), std::string::npos) << banner.text;
}

// Every command in every state: the result and the state after it. 4317 changes nothing
// (no engine call, the state probed afterwards is the one before).
TEST_F(PosgateModule, StateTable) {
  // One usable row gives each accepted command an engine to act on, so a refused command that did
  // reach an engine would show in the record.
  AddRow(ServiceRow());
  using Command = std::function<HRESULT(IPOS*)>;
  // The order here is the column order of the result table below; a command added or moved needs
  // the same change in all three table rows.
  const struct {
    const char* name;
    Command run;
  } commands[] = {
      {"Start(0)", [](IPOS* p) { return p->Start(CMD_INIT); }},
      {"Start(1)", [](IPOS* p) { return p->Start(CMD_START); }},
      {"Stop(1)", [](IPOS* p) { return p->Stop(CMD_STOP); }},
      {"Stop(0)", [](IPOS* p) { return p->Stop(CMD_FINI); }},
      {"Reload", [](IPOS* p) { return p->Reload(); }},
      {"Start(7)", [](IPOS* p) { return p->Start(7); }},
      {"Stop(7)", [](IPOS* p) { return p->Stop(7); }},
  };
  const HRESULT W = POS_E_WRONG_STATE;
  // Per state 0, 1, 2: {result, state after} for each command in the order above.
  const std::pair<HRESULT, int> table[3][7] = {
      {{S_OK, 1}, {W, 0}, {W, 0}, {S_OK, 0}, {S_OK, 0}, {W, 0}, {W, 0}},
      {{S_OK, 1}, {S_OK, 2}, {W, 1}, {S_OK, 0}, {S_OK, 1}, {W, 1}, {W, 1}},
      {{W, 2}, {W, 2}, {S_OK, 1}, {W, 2}, {S_OK, 2}, {W, 2}, {W, 2}},
  };
  for (int state = 0; state < 3; ++state) {
    for (std::size_t c = 0; c < std::size(commands); ++c) {
      SCOPED_TRACE(std::string("state ") + std::to_string(state) + ", " + commands[c].name);
      // Each pair of state and command gets its own object, so an earlier pair cannot influence
      // the result. The object is first brought to the wanted state: no command for 0, Start(0)
      // for 1, Start(0) then Start(1) for 2.
      auto pos = NewPos();
      if (state >= 1) {
        ASSERT_EQ(pos->Start(CMD_INIT), S_OK);
      }
      if (state == 2) {
        ASSERT_EQ(pos->Start(CMD_START), S_OK);
      }
      // Counted after the setup commands, so that only calls caused by the command under test can
      // change the number.
      const std::size_t before = Calls().size();
      EXPECT_EQ(commands[c].run(pos.get()), table[state][c].first);
      if (table[state][c].first == W) {
        EXPECT_EQ(Calls().size(), before);
      }
      EXPECT_EQ(ProbeState(pos.get()), table[state][c].second);
      // The order matters: Stop(0) is refused in state 2, so the running state must be left first.
      // In a lower state the first call is the refused one, which is why neither result is
      // checked.
      pos->Stop(CMD_STOP);
      pos->Stop(CMD_FINI);
    }
  }
  ExpectEachReleasedOnce();
}

// A row is in use only if its visible text begins with a capital Y: "Yes" passes, "y" and the
// empty text do not. Unused rows still advance the row counter, so the fourth row becomes POS4.
// The row named "other" is not selected by the query at all.
TEST_F(PosgateModule, RowsInUseAndChannelNumbersFollowEveryRowRead) {
  AddRow(ServiceRow().Visible("Y").Iface("NET1").Listen(":2001").Units("u1").Extras("x1"));
  AddRow(ServiceRow().Visible("y").Iface("NET2"));
  AddRow(ServiceRow().Visible("").Iface("NET3"));
  AddRow(ServiceRow().Visible("Yes").Iface("NET4").Listen(":2004").Name("cons"));
  AddRow(ServiceRow().Visible("Y").Iface("NET5").Name("other"));
  auto pos = NewPos();
  Run(pos.get());
  // The number after # counts engines made, while index is the row number, hence engine 2 with
  // index 4.
  EXPECT_THAT(CallsOf("init"), ElementsAre("eng.so#1 index=1 iface=NET1 listen=:2001 units=u1 extras=x1",
                                           "eng.so#2 index=4 iface=NET4 listen=:2004 units= extras="));
  EXPECT_THAT(CallsOf("activate"), ElementsAre("eng.so#1", "eng.so#2"));
  ASSERT_TRUE(log_->WaitFor("pos: configured"));
  EXPECT_EQ(log_->PriorityOf("pos: register POS1 [eng] on NET1 :2001"), LOG_PRI_INFO);
  EXPECT_EQ(log_->PriorityOf("pos: register POS4 [eng] on NET4 :2004"), LOG_PRI_INFO);
  EXPECT_EQ(log_->PriorityOf("pos: configured"), LOG_PRI_INFO);
  EXPECT_EQ(log_->TextsStartingWith("pos: register").size(), 2u);
  Finish(pos.get());
  EXPECT_THAT(CallsOf("deactivate"), ElementsAre("eng.so#1", "eng.so#2"));
  EXPECT_THAT(CallsOf("release"), ElementsAre("eng.so#1 0", "eng.so#2 0"));
  ASSERT_TRUE(log_->WaitFor("pos: unregister POS4 [eng]"));
  EXPECT_EQ(log_->PriorityOf("pos: unregister POS1 [eng]"), LOG_PRI_INFO);
  ExpectEachReleasedOnce();
}

// The alias is case-sensitive: "block" loads mosk, "Block" a library of its own name. "abc.dll"
// and "abc" lead to the same file, yet each gets a channel.
TEST_F(PosgateModule, LibraryNamesAliasAndRefusedNames) {
  const struct {
    std::string proto;
    std::string file;  // the library that made the engine; empty: none
  } cases[] = {
      {"block", "mosk.so"},   {"Block", "Block.so"},  {"abc.dll", "abc.so"},  {"abc", "abc.so"},
      {"noexport", ""},       {"missing", ""},        {"../POS/abc", ""},     {"/tmp/abc", ""},
      {"abc.dll.dll", ""},    {"ab c", ""},           {"abc.so", ""},
  };
  int row = 0;
  // A separate interface for each case keeps the rows from matching an earlier channel, so the
  // channel number equals the row number, also after rows that failed.
  for (const auto& c : cases) AddRow(ServiceRow().Iface("NET" + std::to_string(++row)).Proto(c.proto));
  auto pos = NewPos();
  Run(pos.get());
  Strings expected;
  row = 0;
  for (const auto& c : cases) {
    ++row;
    const std::string iface = "NET" + std::to_string(row);
    if (c.file.empty()) {
      // A refused name, a missing file and a library without the export all end in E_FAIL, printed
      // as 80004005, and the following rows are still processed.
      const std::string line = "pos: create POS" + std::to_string(row) + " [" + c.proto + "] on " + iface + ", error 80004005";
      EXPECT_TRUE(log_->WaitFor(line)) << line;
      EXPECT_EQ(log_->PriorityOf(line), LOG_PRI_ERR);
    } else {
      expected.push_back(c.file + " index=" + std::to_string(row) + " iface=" + iface);
      EXPECT_TRUE(log_->WaitFor("pos: register POS" + std::to_string(row) + " [" + c.proto + "] on " + iface + " :2374"));
    }
  }
  Strings made;
  // Cuts the argument before the listen field, so "index=1 iface=NET1 listen=:2374 ..." is
  // compared as "index=1 iface=NET1".
  for (const EngineCall& call : Calls())
    if (call.call == "init") made.push_back(call.file + " " + call.argument.substr(0, call.argument.find(" listen=")));
  EXPECT_EQ(made, expected);
  Finish(pos.get());
  ExpectEachReleasedOnce();
}

// Channels are matched by interface and protocol together, so the second row, on the same
// interface with another protocol, gets its own channel. The third row matches the first one's
// channel, whose engine is unloaded and replaced.
TEST_F(PosgateModule, TwoRowsOfOneInterfaceAndProtocolShareTheFirstChannel) {
  AddRow(ServiceRow().Iface("NET1").Extras("first"));
  AddRow(ServiceRow().Iface("NET1").Proto("second").Extras("other"));
  AddRow(ServiceRow().Iface("NET1").Extras("last"));
  auto pos = NewPos();
  Run(pos.get());
  // The third engine is told index 3, the number of its row, although it runs on channel POS1.
  EXPECT_THAT(CallsOf("init"), ElementsAre("eng.so#1 index=1 iface=NET1 listen=:2374 units= extras=first",
                                           "second.so#2 index=2 iface=NET1 listen=:2374 units= extras=other",
                                           "eng.so#3 index=3 iface=NET1 listen=:2374 units= extras=last"));
  // The first engine gave way to the third row's, on the channel of the first row.
  EXPECT_THAT(CallsOf("release"), ElementsAre("eng.so#1 0"));
  // Activation follows the channel list, not the order of creation: engine 3 sits on the first
  // channel and therefore comes before engine 2.
  EXPECT_THAT(CallsOf("activate"), ElementsAre("eng.so#3", "second.so#2"));
  // Waits for the second such line, since both the first and the third row register on POS1.
  ASSERT_TRUE(log_->WaitFor("pos: register POS1 [eng] on NET1 :2374", std::chrono::seconds(5), 2));
  EXPECT_EQ(log_->Count("pos: register POS3 [eng] on NET1 :2374"), 0);
  Finish(pos.get());
  ExpectEachReleasedOnce();
}

TEST_F(PosgateModule, OldTableAndNeitherTable) {
  // Without this table the service query fails, which is what makes the gateway warn and turn to
  // the old table with its "pos_" columns.
  db_->Exec("DROP TABLE tb_zemservice");
  db_->Exec("INSERT INTO tb_pos (pos_proto, pos_visible, pos_iface, pos_listen, pos_units, pos_extras) "
            "VALUES ('eng', 'Y', 'COM2:', '', 'U', 'E'), ('eng', 'N', 'COM3:', '', '', '')");
  {
    auto pos = NewPos();
    Run(pos.get());
    EXPECT_THAT(CallsOf("init"), ElementsAre("eng.so#1 index=1 iface=COM2: listen= units=U extras=E"));
    const std::string warning = "pos: SYSTEM.DB 3.04 or higher required, try to use old config";
    ASSERT_TRUE(log_->WaitFor(warning));
    EXPECT_EQ(log_->PriorityOf(warning), LOG_PRI_WARNING);
    Finish(pos.get());
  }
  db_->Exec("DROP TABLE tb_pos");
  // Removes the first object's lines, so that the "configured" line awaited below can only come
  // from the second.
  log_->Clear();
  auto pos = NewPos();
  // When both queries fail, no row is applied and the read still returns S_OK: the gateway runs
  // with no channels.
  EXPECT_EQ(pos->Start(CMD_INIT), S_OK);
  EXPECT_TRUE(log_->WaitFor("pos: configured"));
  EXPECT_EQ(pos->Start(CMD_START), S_OK);
  // The single creation belongs to the first object, as the call record was not cleared with the
  // log.
  EXPECT_EQ(CallsOf("create").size(), 1u);
  Finish(pos.get());
  ExpectEachReleasedOnce();
}

TEST_F(PosgateModule, ReloadKeepsReplacesAndDropsChannels) {
  AddRow(ServiceRow().Iface("NET1").Extras("a"));  // kept, with a new record
  AddRow(ServiceRow().Iface("NET2").Extras("b"));  // no longer in use
  AddRow(ServiceRow().Iface("NET3").Extras("c"));  // gone
  auto pos = NewPos();
  Run(pos.get());
  ClearRows();
  AddRow(ServiceRow().Iface("NET1").Extras("a2"));
  AddRow(ServiceRow().Visible("N").Iface("NET2").Extras("b"));
  AddRow(ServiceRow().Iface("NET4").Extras("d"));  // new
  // Running, the gateway deactivates its engines, marks all channels stale and rereads the rows.
  // NET1 matches and gets a new engine, NET2 matches but is not in use and is removed, NET3 is
  // confirmed by no row and goes as stale, NET4 is added.
  EXPECT_EQ(pos->Reload(), S_OK);
  // Row numbers restart at 1 with each read. NET4 is the third row of the new table and so takes
  // index 3, the number NET3 had before.
  EXPECT_THAT(CallsOf("init"), ElementsAre("eng.so#1 index=1 iface=NET1 listen=:2374 units= extras=a",
                                           "eng.so#2 index=2 iface=NET2 listen=:2374 units= extras=b",
                                           "eng.so#3 index=3 iface=NET3 listen=:2374 units= extras=c",
                                           "eng.so#4 index=1 iface=NET1 listen=:2374 units= extras=a2",
                                           "eng.so#5 index=3 iface=NET4 listen=:2374 units= extras=d"));
  // Reloaded and unused rows release with the flag cleared; a channel left stale with it set.
  EXPECT_THAT(CallsOf("release"), ElementsAre("eng.so#1 0", "eng.so#2 0", "eng.so#3 1"));
  EXPECT_THAT(CallsOf("activate"), ElementsAre("eng.so#1", "eng.so#2", "eng.so#3", "eng.so#4", "eng.so#5"));
  // Only the three engines of the first read are deactivated; the two new ones are still active
  // here.
  EXPECT_THAT(CallsOf("deactivate"), ElementsAre("eng.so#1", "eng.so#2", "eng.so#3"));
  ASSERT_TRUE(log_->WaitFor("pos: unregister POS3 [eng]"));
  EXPECT_EQ(log_->PriorityOf("pos: reload"), LOG_PRI_INFO);
  EXPECT_EQ(log_->Count("pos: unregister POS2 [eng]"), 1);
  EXPECT_EQ(log_->Count("pos: register POS1 [eng] on NET1 :2374"), 2);
  EXPECT_EQ(log_->Count("pos: register POS3 [eng] on NET4 :2374"), 1);
  EXPECT_EQ(ProbeState(pos.get()), 2);
  pos->Stop(CMD_FINI);
  EXPECT_THAT(CallsOf("release"), ElementsAre("eng.so#1 0", "eng.so#2 0", "eng.so#3 1", "eng.so#4 0", "eng.so#5 0"));
  ExpectEachReleasedOnce();
}

// The table is empty at initialisation, so the engine can only come from the reload. A reload
// returns to the state it began in, here 1, and must therefore create the engine without
// activating it.
TEST_F(PosgateModule, ReloadWhileInitialisedActivatesNothing) {
  auto pos = NewPos();
  ASSERT_EQ(pos->Start(CMD_INIT), S_OK);
  AddRow(ServiceRow());
  EXPECT_EQ(pos->Reload(), S_OK);
  EXPECT_EQ(CallsOf("init").size(), 1u);
  EXPECT_TRUE(CallsOf("activate").empty());
  EXPECT_EQ(pos->Stop(CMD_FINI), S_OK);
  ExpectEachReleasedOnce();
}

TEST_F(PosgateModule, NewConfigurationStatusZeroReloadsAndOthersDoNot) {
  AddRow(ServiceRow());
  auto pos = NewPos();
  Run(pos.get());
  // The second argument is the status; with 1 neither manager's event may cause a reload.
  fakeTanks_->FireNewConfiguration(0, 1);
  // The tank events have to be waited for before the calls are read, whereas the sensor manager's
  // fire returns the number of sinks it reached.
  ASSERT_TRUE(fakeTanks_->WaitIdle());
  EXPECT_EQ(sensorManager_->FireNewConfiguration(0, 1), 1u);
  EXPECT_EQ(CallsOf("create").size(), 1u);

  fakeTanks_->FireNewConfiguration(0, 0);
  ASSERT_TRUE(fakeTanks_->WaitIdle());
  EXPECT_EQ(CallsOf("create").size(), 2u);
  EXPECT_EQ(sensorManager_->FireNewConfiguration(0, 0), 1u);
  // With one row, each reload makes exactly one new engine: one from the start, one from the tank
  // event, one from the sensor event.
  EXPECT_EQ(CallsOf("create").size(), 3u);
  EXPECT_THAT(CallsOf("activate"), ElementsAre("eng.so#1", "eng.so#2", "eng.so#3"));
  ASSERT_TRUE(log_->WaitFor("pos: reload", std::chrono::seconds(5), 2));
  // Stopped, the sinks are gone.
  EXPECT_EQ(pos->Stop(CMD_STOP), S_OK);
  EXPECT_EQ(sensorManager_->FireNewConfiguration(0, 0), 0u);
  EXPECT_EQ(pos->Stop(CMD_FINI), S_OK);
  ExpectEachReleasedOnce();
}

// The words in the extras text tell the test engine which step to fail, so each row sets its own
// failure.
TEST_F(PosgateModule, FailedStepsOfEngines) {
  AddRow(ServiceRow().Iface("NET1").Extras("fail-activate fail-deactivate"));
  AddRow(ServiceRow().Iface("NET2").Extras("fail-init"));
  AddRow(ServiceRow().Iface("NET3"));
  auto pos = NewPos();
  ASSERT_EQ(pos->Start(CMD_INIT), S_OK);
  const std::string created = "pos: create POS2 [eng] on NET2, error 80004005";
  ASSERT_TRUE(log_->WaitFor(created));
  EXPECT_EQ(log_->PriorityOf(created), LOG_PRI_ERR);
  // The engine that failed its initialisation is released at once, during CMD_INIT, and its row
  // leaves no channel behind.
  EXPECT_THAT(CallsOf("release"), ElementsAre("eng.so#2 0"));
  // One failing activation does not end the pass: NET3 is still activated, the failure is
  // returned, and the gateway counts as running nevertheless.
  EXPECT_EQ(pos->Start(CMD_START), E_FAIL);
  const std::string activating = "pos: activating POS1 [eng] on NET1, error 80004005";
  ASSERT_TRUE(log_->WaitFor(activating));
  EXPECT_EQ(log_->PriorityOf(activating), LOG_PRI_ERR);
  EXPECT_THAT(CallsOf("activate"), ElementsAre("eng.so#1", "eng.so#3"));
  EXPECT_EQ(pos->Stop(CMD_STOP), E_FAIL);  // the state was 2
  // Engine 1 is deactivated although its activation failed, and its failure again does not keep
  // engine 3 from its turn.
  EXPECT_THAT(CallsOf("deactivate"), ElementsAre("eng.so#1", "eng.so#3"));
  EXPECT_EQ(pos->Stop(CMD_FINI), S_OK);
  ExpectEachReleasedOnce();
}

TEST_F(PosgateModule, InitialisationNeedsTheHostAndBothManagers) {
  AddRow(ServiceRow());
  {
    RevokeHost();
    auto pos = NewPos();
    const HRESULT hr = pos->Start(CMD_INIT);
    EXPECT_NE(hr, S_OK);
    char line[96];
    // The code depends on how the activation fails, so the expected line is built from the
    // returned result, in capital hex digits as logged.
    std::snprintf(line, sizeof line, "pos: can not open InterfaceManager. error %X", static_cast<unsigned>(hr));
    ASSERT_TRUE(log_->WaitFor(line)) << line;
    EXPECT_EQ(log_->PriorityOf(line), LOG_PRI_WARNING);
    EXPECT_EQ(ProbeState(pos.get()), 0);
    // The host has to be back before the next blocks, which otherwise would fail at this step and
    // never reach the managers.
    RegisterHost();
  }
  interfaces_->Withhold(kTankManagerProgId);
  {
    auto pos = NewPos();
    EXPECT_EQ(pos->Start(CMD_INIT), E_ACCESSDENIED);
    ASSERT_TRUE(log_->WaitFor("pos: Tank interface error 80070005"));
    EXPECT_EQ(log_->PriorityOf("pos: Tank interface error 80070005"), LOG_PRI_ERR);
    EXPECT_EQ(ProbeState(pos.get()), 0);
  }
  // Gives the tank manager back, so that the sensor manager is the only thing withheld.
  interfaces_->Withhold(kTankManagerProgId, false);
  interfaces_->Withhold(kSensorManagerProgId);
  {
    auto pos = NewPos();
    EXPECT_EQ(pos->Start(CMD_INIT), E_ACCESSDENIED);
    ASSERT_TRUE(log_->WaitFor("pos: Sensor interface error 80070005"));
    EXPECT_EQ(log_->PriorityOf("pos: Sensor interface error 80070005"), LOG_PRI_ERR);
    EXPECT_EQ(ProbeState(pos.get()), 0);
  }
  // The table holds a usable row, so an empty record shows that initialisation stopped before any
  // engine was loaded.
  EXPECT_TRUE(Calls().empty());
}

// A database that cannot be opened fails the read with the open's result and no line of
// its own; CMD_INIT then leaves the state as it was.
TEST_F(PosgateModule, ADatabaseThatCannotBeOpenedFailsInitialisationSilently) {
  AddRow(ServiceRow());
  std::filesystem::remove(db_->path());
  // A directory in the file's place cannot be opened as a database, and it also keeps a new, empty
  // file from being created under that name.
  std::filesystem::create_directory(db_->path());
  auto pos = NewPos();
  const HRESULT hr = pos->Start(CMD_INIT);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(ProbeState(pos.get()), 0);
  // Reload is accepted in state 0, where it normally gives S_OK; here it passes on the same
  // failure as the initialisation.
  EXPECT_EQ(pos->Reload(), hr);
  EXPECT_EQ(ProbeState(pos.get()), 0);
  EXPECT_TRUE(log_->WaitFor("pos: reload"));
  EXPECT_TRUE(log_->TextsStartingWith("pos: configured").empty());
  // That line belongs to a failed creation of the session, so its absence shows that the open was
  // the step that failed.
  EXPECT_TRUE(log_->TextsStartingWith("pos: DB access error").empty());
  EXPECT_TRUE(Calls().empty());
}

TEST_F(PosgateModule, ReleasingTheObjectReleasesEveryEngine) {
  AddRow(ServiceRow().Iface("NET1"));
  AddRow(ServiceRow().Iface("NET2").Proto("second"));
  auto pos = NewPos();
  Run(pos.get());
  EXPECT_EQ(pos->Stop(CMD_STOP), S_OK);
  // Dropped in state 1 without CMD_FINI, while both engines are still loaded: destruction alone
  // has to release them, in channel order and with the stale flag clear.
  pos = nullptr;
  EXPECT_THAT(CallsOf("release"), ElementsAre("eng.so#1 0", "second.so#2 0"));
  ExpectEachReleasedOnce();
}

}  // namespace
}  // namespace zem::posgate::test
