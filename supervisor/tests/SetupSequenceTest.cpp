// The order, summaries and stops of the main set-up sequence over a recording step set.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "supervisor/SetupSequence.h"
#include "supervisor/tests/BoundLog.h"

namespace zem::supervisor::test {
namespace {

// Records each call by name; a call returns its entry of `results` (default 1) and runs
// its entry of `during`.
class RecordingSteps final : public SetupStepSet {
 public:
  int WriteVersionList() override { return Call("versions"); }
  // Removal serves both set-up and teardown, so the phase goes into the name to tell the two apart
  // in the call list.
  int RemoveRegistrySettings(std::int32_t phase) override { return Call(phase == 0 ? "remove0" : "remove1"); }
  int ApplyRegistrySettings() override { return Call("apply"); }
  int CopyFiles() override { return Call("copy"); }
  int LoadDrivers() override { return Call("load"); }
  int RegisterComServers(bool registering) override { return Call(registering ? "register" : "unregister"); }
  int WriteServiceRunList() override { return Call("run"); }
  int WriteServiceStopList() override { return Call("stop"); }
  int UpdateDatabases() override { return Call("update"); }
  int CheckDatabaseVersions() override { return Call("check"); }
  int SaveGlobalInfo() override { return Call("global"); }
  int StartApplications() override { return Call("apps"); }
  int UnloadDrivers() override { return Call("unload"); }

  std::vector<std::string> calls;
  std::map<std::string, int> results;
  // Hooks that run inside a step, used to raise a down request while the sequence is under way.
  std::map<std::string, std::function<void()>> during;

 private:
  // The call is noted first, then the hook runs, and the result is looked up last, so a hook can
  // still change what its own step returns. An unlisted step returns 1, which the sequence takes
  // as success with a count of one.
  int Call(const std::string& name) {
    calls.push_back(name);
    if (auto d = during.find(name); d != during.end()) d->second();
    auto r = results.find(name);
    return r == results.end() ? 1 : r->second;
  }
};

using Calls = std::vector<std::string>;

class SetupSequenceTest : public ::testing::Test {
 protected:
  // The texts of the records at the priority, in order.
  std::vector<std::string> Lines(int priority) {
    std::vector<std::string> out;
    // Taking empties the log for all priorities, so records of other priorities are lost to a
    // later call. Tests that need a clean start take the log once and discard it.
    for (const LogRecord& r : log_.Take())
      if (r.priority == priority) out.push_back(r.text);
    return out;
  }
  RecordingSteps steps_;
  SupervisorStatus status_;
  LogCapture log_;
};

// Four step numbers lead to five calls, so the numbers and the calls don't match one to one. A
// count of 0, as from remove0, is no failure: its summary is written and the next step runs. The
// sequence itself returns 1, not a count.
TEST_F(SetupSequenceTest, TheFirstHalfRunsFourStepsWithFiveSummaries) {
  steps_.results = {{"versions", 4}, {"remove0", 0}, {"apply", 6}, {"copy", 1}, {"load", 2}};
  EXPECT_EQ(RunSetupSequence(steps_, status_, 1, 4), 1);
  EXPECT_EQ(steps_.calls, (Calls{"versions", "remove0", "apply", "copy", "load"}));
  EXPECT_EQ(Lines(6), (Calls{"Checked version for 4 file(s).", "0 system registry keys deleted",
                             "Updated 6 key(s) in system registry.", "1 file(s) copied.", "2 driver(s) loaded"}));
}

TEST_F(SetupSequenceTest, TheSecondHalfWritesEverySummaryAndStopsBeforeTheApplications) {
  steps_.results = {{"register", 9}, {"run", 8}, {"stop", 8}, {"update", 0}, {"check", 1}, {"global", 1}};
  EXPECT_EQ(RunSetupSequence(steps_, status_, 5, 10), 1);
  EXPECT_EQ(steps_.calls, (Calls{"register", "run", "stop", "update", "check", "global"}));
  EXPECT_EQ(Lines(6), (Calls{"9 COM server(s) registered.", "8 COM server(s) to run in System Registry.",
                             "8 COM server(s) to close in System Registry.", "Database updated. 0 scripts(s).",
                             "Version checked for database. 1 record(s).",
                             " 1 global information(s) saved in system registry."}));
  // The recorder keeps adding to its list, so it is cleared before the applications are started as
  // a separate run of step 11.
  steps_.calls.clear();
  steps_.results = {{"apps", 3}};
  EXPECT_EQ(RunSetupSequence(steps_, status_, 11, 11), 1);
  EXPECT_EQ(steps_.calls, (Calls{"apps"}));
  EXPECT_EQ(Lines(6), (Calls{"3 processes was running."}));
}

// The request arrives inside step 6. That step still finishes and writes its summary, then steps 7
// to 11 are left out. The return value is 1, so the caller cannot tell an early end from a full
// run by it.
TEST_F(SetupSequenceTest, ADownRequestedDuringAStepEndsTheSequenceAfterIt) {
  steps_.during["run"] = [this] { status_.SetResetSource(kDownMessage); };
  EXPECT_EQ(RunSetupSequence(steps_, status_, 5, 11), 1);
  EXPECT_EQ(steps_.calls, (Calls{"register", "run"}));
  EXPECT_EQ(Lines(6).back(), "1 COM server(s) to run in System Registry.");
}

// A down request is pending from the start, yet the teardown steps 12 to 14 run on. Their order is
// not numeric: 14 is followed by 12 and then 13, so a range from 14 to 13 is valid and covers all
// three. Starting at 11 differs, since the pending request ends the run after the applications.
TEST_F(SetupSequenceTest, EachTeardownRunsInItsOrderWhateverIsPending) {
  status_.SetResetSource(kDownByClose);
  const struct {
    std::uint32_t first, last;
    Calls calls;
  } cases[] = {
      {14, 14, {"unregister"}},
      {12, 13, {"unload", "remove1"}},
      {13, 13, {"remove1"}},
      {14, 13, {"unregister", "unload", "remove1"}},
      {11, 13, {"apps"}},                                  // the down request ends it after 11
      {0x1000E, 0x5000E, {"unregister"}},                  // only the low 16 bits count
  };
  // For the last row, 0x1000E and 0x5000E both reduce to 0xE, which is 14, so the range is that
  // one step.
  for (const auto& c : cases) {
    steps_.calls.clear();
    EXPECT_EQ(RunSetupSequence(steps_, status_, c.first, c.last), 1) << c.first;
    EXPECT_EQ(steps_.calls, c.calls) << c.first << "-" << c.last;
  }
  steps_.calls.clear();
  steps_.results = {{"unregister", 2}, {"unload", 1}, {"remove1", 0}};
  // Discards the summaries of the runs above, so that the check below sees one full teardown.
  log_.Take();
  RunSetupSequence(steps_, status_, 14, 13);
  EXPECT_EQ(Lines(6), (Calls{"2 COM servers unregistered.", "1 drivers unloaded", "0 system registry keys deleted"}));
}

// 0x10000 reduces to 0 in its low 16 bits and so counts as outside too. Such a start returns 1,
// the same as a completed run.
TEST_F(SetupSequenceTest, AFirstStepOutsideTheTableDoesNothing) {
  for (std::uint32_t first : {0u, 15u, 0x10000u}) {
    EXPECT_EQ(RunSetupSequence(steps_, status_, first, 13), 1) << first;
  }
  EXPECT_TRUE(steps_.calls.empty());
}

// A negative result is a failure: it is returned unchanged and nothing after that step runs, in
// teardown as well, where a failed unregister keeps the drivers loaded and the registry settings
// in place. The expired start watchdog is the one code here that ends the sequence without a
// critical line.
TEST_F(SetupSequenceTest, AFailingStepWritesItsCriticalLineAndEndsTheSequence) {
  const struct {
    std::uint32_t first;
    const char* failing;
    int code;
    Calls calls;
    const char* line;  // nullptr: none
  } cases[] = {
      {1, "copy", -785, {"versions", "remove0", "apply", "copy"}, "Copy files error."},
      {1, "remove0", -769, {"versions", "remove0"}, "Delete system registry error."},
      {2, "apply", -771, {"remove0", "apply"}, "Update system registry error."},
      {5, "global", -998, {"register", "run", "stop", "update", "check", "global"}, "Checking global info error."},
      {9, "check", -984, {"check"}, "Checking database version error."},
      {11, "apps", -5, {"apps"}, "Run processes error."},
      {11, "apps", kErrStartWatchdogExpired, {"apps"}, nullptr},
      {14, "unregister", -946, {"unregister"}, "Unregistering COM servers error."},
      {12, "unload", -818, {"unload"}, "Unload drivers error."},
  };
  for (const auto& c : cases) {
    // A new recorder for each case, so that the failure set for one case doesn't stop the next one
    // early.
    RecordingSteps steps;
    steps.results[c.failing] = c.code;
    log_.Take();
    EXPECT_EQ(RunSetupSequence(steps, status_, c.first, 13), c.code) << c.failing;
    EXPECT_EQ(steps.calls, c.calls) << c.failing;
    // Critical lines are logged at priority 2, apart from the summaries at 6, so steps that
    // succeeded before the failure don't appear here.
    const std::vector<std::string> critical = Lines(2);
    if (c.line) {
      EXPECT_EQ(critical, (Calls{c.line})) << c.failing;
    } else {
      EXPECT_TRUE(critical.empty()) << c.failing;
    }
  }
}

}  // namespace
}  // namespace zem::supervisor::test
