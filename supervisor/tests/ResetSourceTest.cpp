/*
 * Checks how the supervisor turns codes, window messages and debug keys into its status, and how
 * it reads its command line and labels its version. Pure functions run against tables of input and
 * expected result. Window tests share a fixture whose window class hands its messages to a
 * SupervisorWindow, which writes into the fixture's SupervisorStatus; results are read from that
 * status, from the captured log and from a fake System object. Taking the captured records also
 * empties them, so a check sees what was logged since the previous take. The log binding is shared
 * by the whole process, so the test that unbinds it binds it again at its end.
 */
#include "supervisor/ResetSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/CommandLine.h"
#include "supervisor/SupervisorWindow.h"
#include "supervisor/tests/BoundLog.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace zem::supervisor;
using zem::supervisor::test::LogCapture;
using zem::supervisor::test::Logged;

// Codes without an entry give flag 0, such as 0xE008, which lies just past the run 0xE000 to
// 0xE007. The table holds the codes unsigned for reading; the function takes them signed, so
// 0xFFFFEFFF goes in as -4097 and comes back as flag 0x10.
TEST(ResetSource, EachCodeLeavesItsFlag) {
  const struct {
    std::uint32_t code;
    std::uint32_t flag;
  } cases[] = {{0xE000, 0x1},       {0xE001, 0x1},       {0xE002, 0x4},      {0xE003, 0x4},   {0xE004, 0x1},
               {0xE005, 0x8},       {0xE006, 0x100},     {0xE007, 0x1},      {0xE021, 0x100}, {0xE022, 0x1},
               {0xFFFF1FFF, 0x1000}, {0xFFFFEFFF, 0x10}, {0xFFFFEFFE, 0x2},  {0xFFFFEFFD, 0x40},
               {0xFFFFEFFC, 0x20},  {0xFFFFF0FC, 0},     {0xE008, 0},        {1, 0}};
  for (const auto& c : cases) EXPECT_EQ(ResetSourceFlagFor(static_cast<std::int32_t>(c.code)), c.flag) << std::hex << c.code;
}

// A later source replaces an earlier one, as kDownMessage does with kDownByClose, until
// kDiskFailure is set. From then on neither a down message nor a watchdog timeout replaces it.
TEST(ResetSource, ADiskFailureIsNeverOverwritten) {
  SupervisorStatus status;
  status.SetResetSource(kDownByClose);
  status.SetResetSource(kDownMessage);
  EXPECT_EQ(status.ResetSourceCode(), kDownMessage);
  status.SetResetSource(kDiskFailure);
  status.SetResetSource(kDownMessage);
  status.SetResetSource(kWatchdogTimeout);
  EXPECT_EQ(status.ResetSourceCode(), kDiskFailure);
}

// A value carries a changed flag beside its number. Take returns the number and clears the flag,
// Read leaves the flag alone, Set raises it when the number differs, and Force raises it even for
// an equal number. It starts raised, so the initial 0 is reported once too.
TEST(ResetSource, StatusValuesStartChangedAndFlagOnlyNewValues) {
  SupervisorStatus status;
  EXPECT_TRUE(status.externalPower.Changed());
  EXPECT_EQ(status.externalPower.Take(), 0u);
  EXPECT_FALSE(status.externalPower.Changed());
  status.externalPower.Set(0);
  EXPECT_FALSE(status.externalPower.Changed());
  status.externalPower.Set(1);
  EXPECT_TRUE(status.externalPower.Changed());
  EXPECT_EQ(status.externalPower.Read(), 1u);
  EXPECT_TRUE(status.externalPower.Changed());  // reading does not take
  status.externalPower.Take();
  status.externalPower.Force(1);
  EXPECT_TRUE(status.externalPower.Changed());
}

// The two kinds of switch are matched differently. The server switches ignore case and must fill
// the rest of the line, so "-other -fin:... -RegServer" stays kRun. "fin:" is found further along
// the line, and its path is the text between the first quote after it and the next quote, or the
// end of the line. Without a quote there is no alternative path.
TEST(CommandLine, FindsTheFirstSwitchAndTheQuotedPath) {
  const struct {
    const char* line;
    SupervisorCommand::Kind kind;
    bool alternative;
    const char* path;
  } cases[] = {
      {"", SupervisorCommand::kRun, false, ""},
      {"-RegServer", SupervisorCommand::kRegServer, false, ""},
      {"/rEGsERVER", SupervisorCommand::kRegServer, false, ""},
      {"-UnregServer", SupervisorCommand::kUnregServer, false, ""},
      {"-RegServer x", SupervisorCommand::kRun, false, ""},  // the token runs to the end of the line
      {"-fin:\"\\Disk\\other.xml\"", SupervisorCommand::kRun, true, "\\Disk\\other.xml"},
      {"-fin: x \"a b.xml\" rest", SupervisorCommand::kRun, true, "a b.xml"},
      {"-fin:\"open", SupervisorCommand::kRun, true, "open"},
      {"-fin:no-quotes", SupervisorCommand::kRun, false, ""},
      {"-FIN:\"a.xml\"", SupervisorCommand::kRun, false, ""},  // "fin:" keeps its case
      {"-other -fin:\"a.xml\" -RegServer", SupervisorCommand::kRun, true, "a.xml"},
  };
  for (const auto& c : cases) {
    const SupervisorCommand command = ParseCommandLine(c.line);
    EXPECT_EQ(command.kind, c.kind) << c.line;
    EXPECT_EQ(command.alternativePath, c.alternative) << c.line;
    EXPECT_EQ(command.path, c.path) << c.line;
  }
  // A path longer than 255 characters is cut, not refused: 300 go in and the first limit's worth
  // comes out.
  EXPECT_EQ(ParseCommandLine("-fin:\"" + std::string(300, 'p') + "\"").path.size(), 255u);
}

// The limit is 19 characters: that many are shown as they are, while 20 give the same placeholder
// as a null version.
TEST(VersionLabel, ShortVersionsOnly) {
  EXPECT_EQ(VersionLabelFor("1.2.3.4"), "ver 1.2.3.4");
  EXPECT_EQ(VersionLabelFor("1234567890123456789"), "ver 1234567890123456789");
  EXPECT_EQ(VersionLabelFor("12345678901234567890"), "ver ?.?.?.?");
  EXPECT_EQ(VersionLabelFor(nullptr), "ver ?.?.?.?");
}

// Stands in for the System object and writes down each call with its argument, in one list, so
// that a test can compare order and values together.
class FakeSystem final : public SystemObject {
 public:
  void FireSystemDown(std::uint32_t v) override { calls.push_back("down " + std::to_string(v)); }
  void FireNewPowerStatus(std::uint32_t v) override { calls.push_back("power " + std::to_string(v)); }
  void FireNewUpsStatus(std::uint32_t v) override { calls.push_back("ups " + std::to_string(v)); }
  void FireNewUpdateStatus(std::uint32_t v) override { calls.push_back("update " + std::to_string(v)); }
  long Reset(int command) override {
    calls.push_back("reset " + std::to_string(command));
    return 0;
  }
  std::vector<std::string> calls;
};

// The procedure is built from status and messages, so both must be declared before it. The window
// comes last and would also be destroyed before the procedure that its messages reach.
struct WindowFixture : ::testing::Test {
  zem::test::TempRoot root;
  SupervisorStatus status;
  SupervisorMessages messages = SupervisorMessages::Register();
  SupervisorWindow procedure{status, messages, nullptr};
  std::unique_ptr<zem::AppWindow> window;

  void SetUp() override {
    // The class must be registered before the window is created, because creation already sends
    // messages through this callback. It captures the fixture, which therefore has to outlive the
    // window.
    ASSERT_NE(zem::RegisterAppWindowClass(nullptr, "zeminit-test",
                                     [this](zem::AppWindow& w, const zem::os::WindowMessage& m) {
                                       return procedure.Procedure(w, m);
                                     }),
              0);
    window = zem::AppWindow::Create("zeminit-test", kWindowCaption);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // The window goes before its class, while the procedure behind it still exists.
    window.reset();
    zem::UnregisterAppWindowClass("zeminit-test");
  }
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return window->Send(msg, w, l); }
};

TEST_F(WindowFixture, RegisteredMessagesFollowTheResetSourceTable) {
  LogCapture log;
  // An unknown parameter leaves the source at 0 and is logged at priority 3, so it cannot bring
  // the supervisor down.
  Send(messages.initDown, 0, 0x1234);
  EXPECT_EQ(status.ResetSourceCode(), 0);
  EXPECT_TRUE(Logged(log.Take(), "Received unrecognized command in _WM_ZEMINIT_CLOSE message", 3));
  Send(messages.initDown, 0, kStopParam);
  EXPECT_EQ(status.ResetSourceCode(), kStopMessage);
  Send(messages.initDown, 0, kDownParam);
  EXPECT_EQ(status.ResetSourceCode(), kDownMessage);
  Send(WM_CLOSE);
  EXPECT_EQ(status.ResetSourceCode(), kDownByClose);
  EXPECT_FALSE(window->Destroyed());  // a close asks for a down, nothing more
  Send(messages.diskFailure);
  EXPECT_TRUE(Logged(log.Take(), "Received message _WM_DISK_FAILURE", 6));
  // Both the down message and the Q key come after the disk failure and must leave its code in
  // place.
  Send(messages.initDown, 0, kDownParam);
  Send(WM_KEYDOWN, 'Q');
  EXPECT_EQ(status.ResetSourceCode(), kDiskFailure);
}

TEST_F(WindowFixture, TheKeyboardRingKeepsTheLast32Characters) {
  // The added 0x100 shows that the ring keeps just the low byte of a character. The last turn has
  // i = 32, and 32 % 26 = 6, so 'g' lands in slot 0 and the index moves on to 1.
  for (int i = 0; i < 33; ++i) Send(WM_CHAR, 0x100 + 'a' + i % 26);
  const auto bytes = status.keyboard.Bytes();
  EXPECT_EQ(bytes[0], 'a' + 32 % 26);  // the 33rd overwrote the first
  EXPECT_EQ(bytes[1], 'b');
  EXPECT_EQ(status.keyboard.Index(), 1u);
}

TEST_F(WindowFixture, DebugKeysSetValuesAndReachTheSystemObjectOnlyWhenItExists) {
  LogCapture log;
  Send(WM_KEYDOWN, '2');
  EXPECT_TRUE(Logged(log.Take(), "Reset source = RESET_SOURCE_POWER = 0x2", 6));
  // Clears the flag raised by the first key; otherwise the check after the second key could not
  // tell whether an equal value raises it.
  status.resetSource.Take();
  Send(WM_KEYDOWN, '2');
  EXPECT_FALSE(status.resetSource.Changed());  // the same value leaves the flag
  Send(WM_KEYDOWN, 'O');
  EXPECT_EQ(status.externalPower.Read(), EXT_PWR_BROKEN);
  Send(WM_KEYDOWN, 'r');  // no System object: nothing called, nothing logged
  EXPECT_TRUE(zem::supervisor::test::TextsWith(log.Take(), "Call").empty());

  FakeSystem system;
  procedure.SetSystemObject(&system);
  // Upper and lower case letters are mixed because the keys arrive as typed here. The calls are
  // compared as one list, so a missing, extra or misplaced call fails the test.
  Send(WM_KEYDOWN, 'i');
  Send(WM_KEYDOWN, 'U');
  Send(WM_KEYDOWN, '0');
  Send(WM_KEYDOWN, 'B');
  Send(WM_KEYDOWN, 'd');
  Send(WM_KEYDOWN, 'p');
  EXPECT_EQ(system.calls, (std::vector<std::string>{"power 0", "ups 2", "down 2", "reset 2", "reset 4", "update 0"}));
  // Taken once into a variable, since a second take would no longer hold these records.
  const auto records = log.Take();
  EXPECT_TRUE(Logged(records, "Call  NewPowerStatus(0x0)", 6));
  EXPECT_TRUE(Logged(records, "Call Reset(0x4) = power down", 6));
  EXPECT_TRUE(Logged(records, "Call EventSystemDown(0x2)", 6));
  EXPECT_FALSE(status.externalPower.Changed());  // firing takes the value
}

TEST_F(WindowFixture, CreationTakesTheInstanceMutexAndLogsTheLabel) {
  // The fixture's window holds the mutex: a second window of the process finds it.
  LogCapture log;
  // The capture begins after the fixture's own window was created, so the records below come from
  // this second creation.
  SupervisorWindow second(status, messages, nullptr);
  ASSERT_NE(zem::RegisterAppWindowClass(nullptr, "zeminit-second",
                                   [&](zem::AppWindow& w, const zem::os::WindowMessage& m) { return second.Procedure(w, m); }),
            0);
  auto window2 = zem::AppWindow::Create("zeminit-second", "");
  const auto records = log.Take();
  EXPECT_TRUE(Logged(records, "ERROR. ZEMINIT_MUTEX already existing.", 3));
  EXPECT_TRUE(Logged(records, "Called un-created WDT object WDTSETS(40).", 3));
  EXPECT_TRUE(Logged(records, second.VersionLabel(), 6));
  EXPECT_EQ(second.VersionLabel().rfind("ver ", 0), 0u);
  // The callback refers to the local procedure, so the window is destroyed while that still
  // exists, and before its class is unregistered.
  window2.reset();
  zem::UnregisterAppWindowClass("zeminit-second");
}

}  // namespace

namespace {

// Unbound logging is silently dropped, and a library that cannot be loaded makes binding return
// false. The final bind must stay last, or later tests in the same process would log nothing.
TEST(SupervisorLog, BindsBothFunctionsByName) {
  EXPECT_TRUE(zem::supervisor::LogFunctionsBound());
  zem::supervisor::test::LogCapture log;
  zem::supervisor::Log(6, "bound %d", 1);
  zem::supervisor::LogW(3, "wide %s", "too");
  const auto records = log.Take();
  EXPECT_TRUE(zem::supervisor::test::Logged(records, "bound 1", 6));
  EXPECT_TRUE(zem::supervisor::test::Logged(records, "wide too", 3));
  zem::supervisor::UnbindLogLibrary();
  zem::supervisor::Log(6, "unbound");
  EXPECT_TRUE(log.Take().empty());
  EXPECT_FALSE(zem::supervisor::BindLogLibrary("libzem_no_such_library.so"));
  EXPECT_TRUE(zem::supervisor::BindLogLibrary());
}

}  // namespace
