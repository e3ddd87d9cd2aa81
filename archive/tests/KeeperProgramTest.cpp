// The real dbguard in a temporary root beside the real zem with EventUnit and TankUnit,
// which writes alarms into the live database while the keeper's passes run.
#include <fstream>
#include <sstream>
#include <thread>

#include "archive/KeeperSettings.h"
#include "archive/KeeperWindow.h"
#include "common/interfaces/EventManager.h"
#include "platform/os/Registry.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::archive::test {
namespace {

using zem::test::ChildProcess;

void SetKeeperTiming() {
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kKeeperSettingsKey, key), ERROR_SUCCESS);
  key.SetDword("StepMs", 20);
  key.SetDword("RestMs", 200);
  key.SetDword("RowPauseMs", 1);
  key.SetDword("FullCopyPauseMs", 0);
  zem::os::CloseRegistryStore();
}

// One alarm raised and ended by the host's event manager: two writes into tb_alarm.
bool RaiseAndEndAlarm(IEventManager* events, int source) {
  com::ComPtr<IEvent> e;
  if (FAILED(events->Create(0, e.put())) || !e) return false;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  double date = 0;
  FileTimeToVariantDate(now.user.Value(), &date);
  e->put_Class(1);
  e->put_Type(48);
  e->put_SourceType(0);
  e->put_SourceId(source);
  e->put_StartTimeSystem(static_cast<std::int64_t>(now.system.Value()));
  e->put_StartTimeUser(com::Variant::Date(date));
  return SUCCEEDED(e->Begin()) && SUCCEEDED(e->End());
}

TEST(KeeperProgramTest, PassesRunBesideTheHostsWritesAndTheProgramEndsOnItsStopMessage) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  zem::test::TestDatabase live(root);
  std::ifstream seed(zem::test::SourceDir() / "demo" / "tanks.sql");
  std::stringstream sql;
  sql << seed.rdbuf();
  live.Exec(sql.str());
  zem::test::PrepareHostStorage(root);
  ASSERT_TRUE(zem::test::RegisterModules(root, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "TankUnit"}));
  zem::test::WriteRunAndStopLists({"EventUnit.EventManager:IEventManager", "TankUnit.TankManager:ITankManager"});
  SetKeeperTiming();
  // Too small to be an archive: deleted at the start, made anew by the first pass.
  const std::filesystem::path archive = root.WriteFile("Disk/ZEM/Db/system.dbw", std::string(500, 'x'));
  zem::test::LogCollector log;

  std::unique_ptr<ChildProcess> host = zem::test::StartHost({"30"});
  ASSERT_TRUE(log.WaitFor(" Start TankUnit.TankManager service.     PASSED", std::chrono::seconds(30)));
  ChildProcess keeper("dbguard", {});
  ASSERT_TRUE(zem::test::WaitUntil([] { return bool(FindWindow(kKeeperWindowClass)); }));

  com::ComPtr<IEventManager> events;
  ASSERT_EQ(zem::test::GetHostModule(kEventManagerProgId, &events), S_OK);
  // Every alarm with its state, end and change stamp, in id order.
  constexpr const char* kAlarms =
      "SELECT count(*) || ':' || ifnull(group_concat(a, ','), '') FROM (SELECT alm_id || '/' || alm_state || '/' || "
      "ifnull(alm_ends, '-') || '/' || ts AS a FROM tb_alarm ORDER BY alm_id)";
  const auto archived = [&] { return zem::test::TestDatabase::Scalar(archive, kAlarms).value_or("-"); };

  // The host writes while passes run: each alarm is two writes a few milliseconds apart.
  int raised = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(RaiseAndEndAlarm(events.get(), ++raised % 16));
  }
  events = nullptr;
  ASSERT_EQ(live.Scalar("SELECT count(*) FROM tb_alarm"), std::to_string(raised));
  const std::string written = live.Scalar(kAlarms).value_or("");
  EXPECT_TRUE(zem::test::WaitUntil([&] { return archived() == written; }, std::chrono::seconds(30)))
      << archived().substr(0, 200) << "\n" << written.substr(0, 200);
  // Neither process met a locked database or a statement lock it could not take.
  for (const std::string& text : log.Texts()) {
    EXPECT_EQ(text.find("locked"), std::string::npos) << text;
    EXPECT_NE(text.rfind("dataaccess: rowset busy", 0), 0u) << text;
    EXPECT_NE(text.rfind("dataaccess: mutex error", 0), 0u) << text;
    EXPECT_EQ(text.find("arch copy failed"), std::string::npos) << text;
  }

  // A second start tells the running one and ends at once.
  ChildProcess second("dbguard", {"C"});
  EXPECT_EQ(second.Wait(std::chrono::seconds(5)), 0);
  EXPECT_TRUE(keeper.Running());

  ASSERT_TRUE(PostMessage(FindWindow(kKeeperWindowClass), WM_APP, kCloseKeeper, 0));
  EXPECT_EQ(keeper.Wait(std::chrono::seconds(10)), 0);
  // The worker ended under the keeper's identity, at its facility (daemon, 24).
  bool workerEnded = false;
  for (const zem::test::LogLine& line : log.Lines())
    workerEnded = workerEnded || (line.identity == "dbguard" && line.text == "shutting down");
  EXPECT_TRUE(workerEnded);
  EXPECT_EQ(zem::test::StopHost(*host, std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace zem::archive::test
