// SalesUnit in the real zem: the probe network host stand-in and the sales manager in its
// Run list, and this test as another process that hands a transaction to the running
// module through InterfaceManager and reads the tank's sales back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "common/interfaces/InterfaceManager.h"
#include "common/interfaces/SalesUnit.h"
#include "platform/com/Activation.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"
#include "sales/SalesStateFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::sales::test {
namespace {

using com::ComPtr;

// Runs the whole path across processes: configure the database, start zem, sell through the
// interface, shut down, then check the file left behind.
TEST(SalesHostTest, AnotherProcessHandsATransactionToTheRunningModule) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  zem::test::TestDatabase db(root);
  root.MakeDir("Disk/ZEM/Tmp");
  zem::test::PrepareHostStorage(root);
  ASSERT_TRUE(zem::test::RegisterModules(root, {"zem", "test_fake_watchdog", "DataAccess", "test_fake_pnethost",
                                                "SalesUnit"}));
  const std::vector<std::string> modules{"Pnethub.PNetHost:IPNetHost", "SalesUnit.SalesManager:ISalesManager"};
  zem::test::WriteServiceList(zem::test::kHostRunListKey, modules);
  // The stop list is the run list reversed, so SalesManager is stopped before the network host it
  // was started after.
  zem::test::WriteServiceList(zem::test::kHostStopListKey, {modules.rbegin(), modules.rend()});
  zem::os::CloseRegistryStore();
  db.Exec(
      "INSERT INTO tb_tank (tnk_id, tnk_groupid) VALUES (1, 0);"
      "INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_limaddr, stp_limline) VALUES (1, 1, 1, 5246976, 0);"
      "INSERT INTO tb_hosemap (hsm_pumpid, hsm_hoseid, hsm_line1, hsm_line2, hsm_useratio) VALUES (1, 1, 1, 0, 'N');");

  zem::test::ChildProcess host("zem", {}, {"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log.WaitFor(" Start SalesUnit.SalesManager service.     PASSED", std::chrono::seconds(30)));
  ISalesManager::Describe();
  ComPtr<IInterfaceManager> interfaces;
  ASSERT_EQ(com::CreateInstance("Zem.InterfaceManager", &interfaces, CLSCTX_LOCAL_SERVER), S_OK);
  ComPtr<IDispatch> dispatch;
  // The lookup is repeated until it succeeds, for up to 30 seconds, instead of relying on the
  // first attempt.
  ASSERT_TRUE(zem::test::WaitUntil(
      [&] { return interfaces->GetInterfaceVB(com::Bstr(kSalesManagerProgId), dispatch.put()) == S_OK; },
      std::chrono::seconds(30)));
  ComPtr<ISalesManager> sales;
  ASSERT_EQ(dispatch->QueryInterface(sales.put()), S_OK);

  ASSERT_EQ(sales->Transaction(3, 1, 1, 12.5, 0.0, NAN, NAN, NAN), S_OK);
  // The identical call is refused, so the volume must not be booked twice: the total has to be
  // 12.5 and not 25.
  EXPECT_EQ(sales->Transaction(3, 1, 1, 12.5, 0.0, NAN, NAN, NAN), DISP_E_BADINDEX);
  double total = 0, comp = 0, sale = 0, saleComp = 0;
  std::int32_t type = -1;
  // S_OK from Transaction does not mean the sale is booked yet, so the total is polled.
  EXPECT_TRUE(zem::test::WaitUntil(
      [&] { return sales->Sale(1, &total, &comp, &sale, &saleComp, &type) == S_OK && total == 12.5; },
      std::chrono::seconds(10)));
  EXPECT_EQ(sale, 12.5);
  EXPECT_EQ(sales->Sale(2, &total, &comp, &sale, &saleComp, &type), S_FALSE);
  // total held 12.5 from tank 1; NaN shows that the call for the unknown tank overwrote it.
  EXPECT_TRUE(std::isnan(total));

  // The writer rule names this process; the running module's presence mutex exists.
  const std::string writer = "ISalesManager::Transaction called by process " + std::to_string(getpid()) + " (";
  zem::test::LogLine line;
  ASSERT_TRUE(log.WaitForPrefix(writer, &line));
  EXPECT_NE(line.text.find("sales_tests"), std::string::npos) << line.text;
  EXPECT_TRUE(log.WaitFor("Sales: Transaction 1/1 rejected"));
  bool existed = false;
  // Creating the mutex under the same name reports existed when another holder has it, here the
  // host process. The handle is dropped again right after the check.
  auto presence = zem::os::NamedMutex::Create("ZEM_EXE_MEM2_CSalesManager", false, &existed);
  EXPECT_TRUE(existed);
  presence.reset();

  // The interface pointers are released before the shutdown message, so this process holds no
  // references into the host while it stops.
  sales = nullptr;
  dispatch = nullptr;
  interfaces = nullptr;
  // The registered message name gives the same number in both processes; a result of at least 1
  // means some window received it.
  ASSERT_GE(BroadcastMessage(RegisterWindowMessage("ZEMDownMessage"), 0, 0), 1);
  // Waiting for the exit first ensures that the final state write is finished before the file is
  // read below.
  EXPECT_EQ(host.Wait(std::chrono::seconds(15)), 0);
  EXPECT_TRUE(log.WaitFor(" Stop SalesUnit.SalesManager service.   PASSED"));
  // Exactly one version line means the module came up once during the whole run.
  EXPECT_EQ(log.TextsStartingWith("sales: version ").size(), 1u);
  EXPECT_TRUE(log.WaitFor("getting up"));
  // CMD_FINI left the stopped flag with the tank's total.
  const auto bytes = ReadStateFile(root.path() / "Disk/ZEM/Tmp/sales.tmp");
  ASSERT_TRUE(bytes);
  SalesState state;
  ASSERT_EQ(ParseSalesState(*bytes, &state), 0);
  // Zero marks an orderly stop, so the file was written again after the running state.
  EXPECT_EQ(state.running, 0);
  ASSERT_EQ(state.tanks.size(), 1u);
  EXPECT_EQ(state.tanks[0].totalizer, 12.5);
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem::sales::test
