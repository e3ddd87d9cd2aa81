// sys:// against the real host: zem runs EventUnit, the probe network stand-in and
// TankUnit on the demo's tanks in a temporary root, and a template variable of this
// process reads a tank's name through the host's InterfaceManager.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"
#include "reports/VariableManager.h"
#include "reports/tests/ReportTestSupport.h"
#include "tests/support/HostRoot.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::reports::test {
namespace {

class SysSourceProcessTest : public ReportRootTest {
 protected:
  void SetUp() override {
    ReportRootTest::SetUp();
    zem::test::PrepareHostStorage(root_);
    db_ = std::make_unique<zem::test::TestDatabase>(root_);
    std::ifstream seed(zem::test::SourceDir() / "demo" / "tanks.sql");
    ASSERT_TRUE(seed);
    std::stringstream sql;
    sql << seed.rdbuf();
    db_->Exec(sql.str());
    db_->Exec("UPDATE tb_tankex SET tnk_name = 'Diesel North' WHERE tnk_id = 1");
    ASSERT_TRUE(zem::test::RegisterModules(
        root_, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "test_fake_pnethost", "test_fake_sales_manager",
                "test_fake_lld_manager", "test_fake_site", "TankUnit"}));
    zem::test::WriteRunAndStopLists({"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                                     "SalesUnit.SalesManager:ISalesManager", "LldUnit.LldManager:ILldManager",
                                     "SiteUnit.Site:ISite", "TankUnit.TankManager:ITankManager"});
    root_.WriteFile("fake-pnethost.txt", "");
    host_ = zem::test::StartHost({"30"});
    ASSERT_TRUE(log_->WaitFor(" Start TankUnit.TankManager service.     PASSED", std::chrono::seconds(30)));
    // The host hands out its modules once it runs.
    ASSERT_TRUE(zem::test::WaitUntil(
        [] {
          com::ComPtr<IDispatch> module;
          return SUCCEEDED(zem::test::GetHostModule("TankUnit.TankManager", &module));
        },
        std::chrono::seconds(20)));
  }
  void TearDown() override {
    if (host_ && host_->Running()) {
      EXPECT_EQ(zem::test::StopHost(*host_, std::chrono::seconds(20)), 0);
    }
    host_.reset();
    db_.reset();
    zem::os::CloseRegistryStore();
  }

  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<zem::test::ChildProcess> host_;
};

TEST_F(SysSourceProcessTest, ATankNameIsReadThroughTheHost) {
  VariableManager variables;
  ASSERT_EQ(variables.AddVariable(u"t", u"sys://TankUnit.TankManager", u""), 0);
  ASSERT_EQ(variables.AddVariable(u"p", u"sys://TankUnit.TankManager/TankByIdVB(1)", u""), 0);
  ASSERT_EQ(variables.AddVariable(u"n", u"sys://Nope.Manager", u""), 0);
  ASSERT_EQ(variables.AddVariable(u"d", u"sys://TankUnit", u""), 0);
  const auto resolved = [&](std::u16string_view reference) {
    com::Variant value;
    return variables.Resolve(reference, &value) == 0 && value.vt() == VT_BSTR ? value.bstr().str() : "<failed>";
  };
  EXPECT_EQ(resolved(u"t.TankByIdVB(1)/ConfName"), "Diesel North");
  EXPECT_EQ(resolved(u"p.ConfName"), "Diesel North");  // the member along the variable's path
  EXPECT_EQ(resolved(u"t.TankByIdVB(1)"), "<failed>");  // an object with nothing left to read
  EXPECT_EQ(resolved(u"t.NumberOfTanks"), "<failed>");  // a method only: never called
  EXPECT_EQ(resolved(u"t.Reload"), "<failed>");
  EXPECT_EQ(resolved(u"n.ConfName"), "<failed>");  // a ProgID that is not registered
  EXPECT_EQ(resolved(u"d.ConfName"), "<failed>");  // a ProgID without a dot
  EXPECT_EQ(log_->Count("zem/tnk: reload"), 0);
}

}  // namespace
}  // namespace zem::reports::test
