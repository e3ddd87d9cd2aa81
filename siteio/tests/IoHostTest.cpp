// The input and output modules in the real zem: EventUnit, the probe network host
// stand-in, InputUnit and OutputUnit in its Run list. An input toggled on the board opens
// its event, whose action rules switch a board relay and an output unit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/board/Board.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::siteio::test {
namespace {

void WriteHostList(const char* keyPath, const std::vector<std::string>& values) {
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, keyPath, key), ERROR_SUCCESS);
  // Value names count from 1: the first of the four modules is stored as "1", the last as "4".
  for (std::size_t i = 0; i < values.size(); ++i) key.SetString(std::to_string(i + 1), values[i]);
}

TEST(IoHostTest, ABoardInputsEventSwitchesARelayAndAnOutputUnitThroughItsActionRules) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  // Has to be listening before the host starts, since the version lines counted at the end are
  // written while it runs.
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  zem::test::TestDatabase db(root);
  root.MakeDir("Disk/ZEM/Tmp");
  const std::filesystem::path demo = ZEM_DEMO_DIR;
  root.MakeDir("LogCard/ZEM/Init");
  root.WriteFile(zem::board::kSerialNumberFile, zem::test::ReadFile(demo / "board/serial-number"));
  std::filesystem::copy_file(demo / "LogCard/ZEM/Init/Kelda.sys", root.path() / "LogCard/ZEM/Init/Kelda.sys");
  root.WriteFile("storage-cards", "LogCard\n");
  root.WriteFile(zem::board::kInputsFile, "0 0 0\n");
  ASSERT_TRUE(zem::test::RegisterModules(root, {"DataAccess", "EventUnit", "test_fake_pnethost", "InputUnit",
                                                "OutputUnit", "test_fake_watchdog", "zem"}));
  const std::vector<std::string> modules = {"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                                            "InputUnit.InputManager:IInputManager",
                                            "OutputUnit.OutputManager:IOutputManager"};
  WriteHostList("Software\\Brevik\\Services\\Run", modules);
  // The run list reversed: OutputManager comes first and EventManager last, so the modules that
  // depend on events are listed ahead of the one that supplies them.
  WriteHostList("Software\\Brevik\\Services\\Stop", {modules.rbegin(), modules.rend()});
  // Id 40 sits at address 64, which is 0x40, so the same digits mean the id in decimal and the
  // address in hex.
  db.Exec("INSERT INTO tb_output (out_id, out_addr, out_visible, out_autooff, out_offdelay) VALUES (40, 64, 'Y', 'N', 0)");
  // Board input 1 begun: output 2 on and output unit 40 on; ended: output 2 off.
  db.Exec("INSERT INTO tb_action (act_id, act_signal, act_object, act_objectid, act_objectsubid, act_onstate, act_delay, "
          "act_ackcancel, act_code, act_actionid) VALUES (1, 8, 6, 1, 0, 'B', 0, 'N', 2, 11), "
          "(2, 8, 6, 1, 0, 'B', 0, 'N', 2, 12), (3, 8, 6, 1, 0, 'E', 0, 'N', 2, 13)");
  // The first argument is the output id, the second the request, 1 for on and 2 for off. Action 13
  // switches off output 2 alone, so nothing switches unit 40 off when the event ends.
  db.Exec("INSERT INTO tb_actionarg (arg_actionid, arg_arg1, arg_arg2) VALUES (11, 2, 1), (12, 40, 1), (13, 2, 2)");
  root.WriteFile("fake-pnethost.txt", "output 64 state=0\n");

  // Declared after root, log and db and so destroyed before them, also when an ASSERT leaves the
  // test early.
  zem::test::ChildProcess host("zem", {}, {"ZEM_HOST_EXIT_DELAY_MS=0"});
  const auto relays = [&] { return zem::test::ReadFile(root.path() / zem::board::kRelaysFile); };
  const auto inputEvent = [&] {
    return db.Scalar("SELECT alm_state FROM tb_alarm WHERE alm_signal = 8 AND alm_object = 6 AND alm_objectid = 1")
        .value_or("none");
  };
  // OutputManager is last in the run list, so its first relay write shows that startup has come
  // that far. The input changes only after this.
  ASSERT_TRUE(zem::test::WaitUntil([&] { return relays() == "0 0 0 0\n"; }, std::chrono::seconds(30)))
      << "the output module ticks";
  // The demo's way: an edit of the board's inputs file.
  root.WriteFile(zem::board::kInputsFile, "1 0 0\n");
  EXPECT_TRUE(zem::test::WaitUntil([&] { return inputEvent() == "1"; }, std::chrono::seconds(10)));
  EXPECT_TRUE(zem::test::WaitUntil([&] { return relays() == "0 1 0 0\n"; }, std::chrono::seconds(10)));
  // The 40 in this text is the unit's address in hex.
  EXPECT_TRUE(zem::test::WaitUntil(
      [&] { return zem::test::ReadFile(root.path() / "fake-calls.txt").find("pnethost output 40 State 1") != std::string::npos; },
      std::chrono::seconds(10)));
  root.WriteFile(zem::board::kInputsFile, "0 0 0\n");
  EXPECT_TRUE(zem::test::WaitUntil([&] { return inputEvent() == "2"; }, std::chrono::seconds(10)));
  EXPECT_TRUE(zem::test::WaitUntil([&] { return relays() == "0 0 0 0\n"; }, std::chrono::seconds(10)));

  const HWND window = FindWindow("ZEM_APP");
  // A null window must not reach PostMessage, which in Win32 would then post to the calling thread
  // and still report success.
  ASSERT_TRUE(window && PostMessage(window, RegisterWindowMessage("ZEMDownMessage"), 0, 0));
  EXPECT_EQ(host.Wait(std::chrono::seconds(15)), 0);
  // Counted after the exit, so the figure covers the whole run: a unit that logged its version
  // twice would fail here.
  EXPECT_EQ(log.TextsStartingWith("inp: version ").size(), 1u);
  EXPECT_EQ(log.TextsStartingWith("out: version ").size(), 1u);
  // Done while root still exists; the temporary directory goes when the locals are destroyed.
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem::siteio::test
