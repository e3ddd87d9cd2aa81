// pnethub in the real zem with EventUnit, a COM line on a pty served by pnetsim: the
// start summary, IPNetHost and its events in another process through InterfaceManager,
// the lost alarm of a unit that pnetsim unplugs (ended when it returns), and the writer
// rule of Discover, Reload and MeasureTimeSync called from outside.
#include <unistd.h>

#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/os/WindowMessages.h"
#include "pnethub/tests/HostTestSupport.h"
#include "tests/support/HostRoot.h"

namespace zem::pnethub::test {
namespace {

using pnet::test::SetSetting;
using pnet::test::SetSettingDword;
using zem::test::ChildProcess;

class PNetHostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    zem::test::PrepareHostStorage(*root_);
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    log_ = std::make_unique<zem::test::LogCollector>();
    ASSERT_TRUE(log_->Ok());
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "pnethub"}));
    const std::vector<std::string> modules{"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost"};
    zem::test::WriteServiceList(zem::test::kHostRunListKey, modules);
    zem::test::WriteServiceList(zem::test::kHostStopListKey, {modules.rbegin(), modules.rend()});
    db_->Exec("INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto) VALUES ('pnet', 'Y', 'COM1:', 'pnet')");
    db_->Exec("INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('COM1:', 115200, 8, 1, 'N')");
    db_->Exec("INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('COM1:', 'V', '1', 1, 'Y')");
    SetSettingDword("AnswerDeadline", 1500);
    SetSettingDword("ReconnectInterval", 500);
    WriteScene(kWithV1);
    std::string error;
    sim_ = pnetsim::Simulator::StartPty({(root_->path() / "scene.txt").string(), false}, &error);
    ASSERT_TRUE(sim_) << error;
    SetSetting("Ports", "COM1:", sim_->Where());
    zem::os::CloseRegistryStore();
  }
  void TearDown() override {
    host_ = nullptr;
    if (zem_) {
      BroadcastMessage(RegisterWindowMessage("ZEMDownMessage"), 0, 0);
      EXPECT_EQ(zem_->Wait(std::chrono::seconds(20)), 0);
    }
    zem_.reset();
    sim_.reset();
    log_.reset();
    zem::os::CloseRegistryStore();
    db_.reset();
    root_.reset();
  }
  void WriteScene(const std::string& text) {
    const int loads = sim_ ? sim_->SceneLoads() : 0;
    root_->WriteFile("scene.txt", text);
    if (sim_) {
      ASSERT_TRUE(sim_->WaitForSceneLoads(loads + 1));
    }
  }
  std::string ActiveAlarm(int digit) {
    return db_->Scalar("SELECT alm_id FROM tb_alarm WHERE alm_state = 1 AND alm_signal = 1 AND alm_object = 9 AND "
                       "alm_objectid = 86 AND alm_objectsubid = " + std::to_string(digit)).value_or("");
  }

  static constexpr const char* kWithV1 = "unit V1\nanswer V1,1,2\n";
  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::unique_ptr<pnetsim::Simulator> sim_;
  std::unique_ptr<ChildProcess> zem_;
  ComPtr<IPNetHost> host_;
};

TEST_F(PNetHostProcessTest, TheRealHostRunsItAndAnotherProcessUsesIt) {
  zem_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{},
                                        std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor(" Start Pnethub.PNetHost service.     PASSED", std::chrono::seconds(30)));
  EXPECT_TRUE(log_->WaitFor("pnethub: register PNET0 on COM1: [pnet]"));

  ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  IPNetHost::Describe();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(manager->GetInterfaceVB(com::Bstr(kPNetHostProgId), dispatch.put()), S_OK);
  ASSERT_EQ(dispatch->QueryInterface(host_.put()), S_OK);
  com::Variant list;
  ASSERT_EQ(host_->get_PeripherialList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x561000}));

  // A unit added to the database and a Reload from here: this process gets onChange, and
  // the host logs who asked.
  ComPtr<zem::test::PNetHostSink> sink(new zem::test::PNetHostSink(nullptr));
  DWORD cookie = 0;
  ASSERT_EQ(com::AdviseSink(host_.get(), sink->Identity(), _IPNetHostEvents::kIid, &cookie), S_OK);
  db_->Exec("INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('COM1:', 'V', '2', 0, 'Y')");
  EXPECT_EQ(host_->Reload(), S_OK);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return !sink->Texts().empty(); }));
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"onChange 0 562000"});
  const std::string caller = " called by process " + std::to_string(::getpid()) + " (pnethub_tests)";
  EXPECT_TRUE(log_->WaitFor("IPNetHost::Reload" + caller));

  // V1 answers, then pnetsim unplugs it: its lost alarm is raised, and ended when it is back.
  ASSERT_TRUE(log_->WaitFor("resume connection with unit: V1", std::chrono::seconds(20)));
  WriteScene("unit W1\n");
  ASSERT_TRUE(zem::test::WaitUntil([&] { return !ActiveAlarm(1).empty(); }, std::chrono::seconds(30)));
  const std::string alarm = ActiveAlarm(1);
  EXPECT_TRUE(log_->WaitFor("lost connection to unit V1"));
  WriteScene(kWithV1);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return ActiveAlarm(1).empty(); }, std::chrono::seconds(30)));
  EXPECT_NE(db_->Scalar("SELECT alm_state FROM tb_alarm WHERE alm_id = " + alarm).value_or("1"), "1");
  // V2, configured but never plugged in, stays registered with its lost alarm.
  EXPECT_TRUE(zem::test::WaitUntil([&] { return !ActiveAlarm(2).empty(); }, std::chrono::seconds(30)));
  ASSERT_EQ(host_->get_PeripherialList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x561000, 0x562000}));

  // The writer rule: an outside Discover is logged; a Writers list can refuse a caller.
  EXPECT_EQ(host_->Discover(0), S_OK);
  EXPECT_TRUE(log_->WaitFor("IPNetHost::Discover" + caller));
  SetSetting("", "Writers", "zeminit");
  zem::os::CloseRegistryStore();
  EXPECT_EQ(host_->MeasureTimeSync(5), E_ACCESSDENIED);
  EXPECT_TRUE(log_->WaitFor("IPNetHost::MeasureTimeSync refused for process " + std::to_string(::getpid()) +
                            " (pnethub_tests)"));
  EXPECT_EQ(com::UnadviseSink(host_.get(), _IPNetHostEvents::kIid, cookie), S_OK);
  dispatch = nullptr;
  manager = nullptr;
}

}  // namespace
}  // namespace zem::pnethub::test
