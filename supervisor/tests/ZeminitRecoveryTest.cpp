// The real zeminit with the demo's description in a temporary root: the host and the log
// server killed again and again come back, the console with them, and the database
// keeps every committed row.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/tests/ConsoleRecords.h"
#include "supervisor/tests/DemoRootFixture.h"
#include "tests/support/HostRoot.h"

namespace {

using zem::supervisor::test::ProcessesOf;
using ZeminitRecoveryTest = zem::supervisor::test::DemoRootFixture;

constexpr int kCommittedRows = 50;
// The host's watchdog time-out in the test, shorter than the loop: the supervisor would
// go down unless each new host's registration replaced the killed one's.
constexpr const char* kHostWatchdogSeconds = "10";

// Kills of each program: ZEM_RECOVERY_KILLS (20 for the full count, about 50 s), else 8,
// whose rounds (about 2 s each) still outlast the host's watchdog time-out.
int KillsPerProgram() {
  const char* env = std::getenv("ZEM_RECOVERY_KILLS");
  const int kills = env != nullptr ? std::atoi(env) : 0;
  return kills > 0 ? kills : 8;
}

// The one process of the program other than `before` (0: none yet).
pid_t NewProcessOf(const std::filesystem::path& program, pid_t before) {
  const std::vector<pid_t> running = ProcessesOf(program);
  return running.size() == 1 && running[0] != before ? running[0] : 0;
}

TEST_F(ZeminitRecoveryTest, KilledHostAndLogServerComeBackWithTheConsoleAndTheData) {
  LayOutDemoRoot();
  const std::string zem = "<FILE>\\Disk\\ZEM\\Bin\\zem</FILE>";
  std::string xml = zem::test::ReadFile(root_->path() / "Disk/ZEM/Init/init.xml");
  const std::size_t at = xml.find(zem, xml.find("<LOAD_APPLICATION>"));
  ASSERT_NE(at, std::string::npos);
  xml.insert(at + zem.size(), std::string("<PARAMETERS>") + kHostWatchdogSeconds + "</PARAMETERS>");
  root_->WriteFile("Disk/ZEM/Init/init.xml", xml);
  zem::test::PrepareHostStorage(*root_);
  for (int i = 0; i < kCommittedRows; ++i)
    db_->Exec("INSERT INTO tb_inventory (inv_tankid, inv_prd_volume) VALUES (1, " + std::to_string(1000 + i) + ")");
  const std::string lastRow = db_->Scalar("SELECT max(inv_id) FROM tb_inventory").value_or("0");
  zem::os::CloseRegistryStore();

  StartSupervisor();
  const zem::supervisor::test::ConsoleRecords console(ConsoleFile());
  const auto consoleRunning = [&] {
    int n = 0;
    for (const std::string& text : console.Texts()) n += text.ends_with(" COM server(s) running.") ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(log_->WaitFor("System is running.", std::chrono::seconds(60))) << zem::test::ReadFile(console.file());
  // The first power check of the running state opens the board and lets it settle for 2 s
  // on the supervisor thread, which holds back the respawn pass meanwhile.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return consoleRunning() == 1; }, std::chrono::seconds(30)))
      << zem::test::ReadFile(console.file());

  const std::filesystem::path host = root_->path() / "Disk/ZEM/Bin/zem";
  const std::filesystem::path logServer = root_->path() / "Disk/ZEM/Bin/logkeeper";
  std::this_thread::sleep_until(settled);
  const int kills = KillsPerProgram();
  const auto started = std::chrono::steady_clock::now();
  for (int round = 1; round <= kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The log server first: the host's records of its new start then show that the
    // console is back as well.
    for (const auto* program : {&logServer, &host}) {
      const std::vector<pid_t> before = ProcessesOf(*program);
      ASSERT_EQ(before.size(), 1u) << *program;
      ASSERT_EQ(::kill(before[0], SIGKILL), 0);
      ASSERT_TRUE(zem::test::WaitUntil([&] { return NewProcessOf(*program, before[0]) != 0; }, std::chrono::seconds(2)))
          << *program << " not running again within 2 s";
    }
    ASSERT_TRUE(zem::test::WaitUntil([&] { return consoleRunning() == round + 1; }, std::chrono::seconds(30)))
        << zem::test::ReadFile(console.file());
    EXPECT_EQ(db_->Scalar("PRAGMA integrity_check").value_or(""), "ok");
    EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_inventory WHERE inv_id <= " + lastRow).value_or(""),
              std::to_string(kCommittedRows));
  }
  std::printf("%d rounds of kills took %lld ms\n", kills,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));
  EXPECT_EQ(log_->Count("Respwan process \\Disk\\ZEM\\Bin\\zem."), kills);
  EXPECT_EQ(log_->Count("Respwan process \\Disk\\ZEM\\Bin\\logkeeper."), kills);
  // The system never went down: each new host's watchdog client replaced the killed one's.
  EXPECT_EQ(log_->Count("System is running."), 1);
  EXPECT_TRUE(log_->TextsStartingWith("System down").empty());

  StopSupervisor();
  EXPECT_TRUE(ProcessesOf(host).empty());
}

}  // namespace
