// pnethub in the real zem with EventUnit, a COM line on a pty served by pnetsim: the
// start summary, IPNetHost and its events in another process through InterfaceManager,
// the lost alarm of a unit that pnetsim unplugs (ended when it returns), and the writer
// rule of Discover, Reload and MeasureTimeSync called from outside; a probe of V1 read
// from here through onDataProbe and RegularProbe, unplugged (its alarm) and found again,
// and every probe's lost event while its unit is silent.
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

  static constexpr const char* kWithV1 = "unit V1\nfirmware 210\n";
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

TEST_F(PNetHostProcessTest, ProbeReadingsReachAnotherProcessAndUnpluggingRaisesTheAlarms) {
  const std::string probe = "probe 0 1 serial 1234567 floats 2 level 150.25 water 5.5 temp 15.5";
  const std::string withProbe = "unit V1\nfirmware 210\n" + probe + "\n";
  WriteScene(withProbe);
  db_->Exec("INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_fprio, prb_tprio, prb_visible) "
            "VALUES (5640208, 'R', '1234567', 5, 5, 'Y')");
  zem_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{},
                                        std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor(" Start Pnethub.PNetHost service.     PASSED", std::chrono::seconds(30)));
  ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  IPNetHost::Describe();
  IRegularProbe::Describe();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(manager->GetInterfaceVB(com::Bstr(kPNetHostProgId), dispatch.put()), S_OK);
  ASSERT_EQ(dispatch->QueryInterface(host_.put()), S_OK);
  ComPtr<zem::test::PNetHostSink> sink(new zem::test::PNetHostSink(nullptr));
  DWORD cookie = 0;
  ASSERT_EQ(com::AdviseSink(host_.get(), sink->Identity(), _IPNetHostEvents::kIid, &cookie), S_OK);
  const auto fired = [&](const std::string& prefix) {
    for (const std::string& t : sink->Texts())
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  };
  const auto probeAlarm = [&] {
    return db_->Scalar("SELECT alm_id FROM tb_alarm WHERE alm_state = 1 AND alm_object = 10 AND alm_objectid = 5640208")
        .value_or("");
  };

  // Its readings, read here.
  ASSERT_TRUE(zem::test::WaitUntil([&] { return fired("onDataProbe 561010 "); }, std::chrono::seconds(30)));
  double product = 0, water = 0, temperature = 0;
  ComPtr<IRegularProbe> regular;
  ASSERT_TRUE(zem::test::WaitUntil([&] {
    regular = nullptr;
    return host_->get_RegularProbe(0x561010, regular.put()) == S_OK && regular &&
           regular->get_ProductLevel(0, &product) == S_OK && product > 0;
  }));
  ASSERT_EQ(regular->get_WaterLevel(&water), S_OK);
  ASSERT_EQ(regular->get_Temperature(0, &temperature), S_OK);
  EXPECT_DOUBLE_EQ(product, 150.25);
  EXPECT_DOUBLE_EQ(water, 5.5);
  EXPECT_DOUBLE_EQ(temperature, 15.5);
  regular = nullptr;

  // Unplugged: the probe is lost with its alarm; a forced find brings it back.
  WriteScene("unit V1\nfirmware 210\n" + probe + " missing\n");
  ASSERT_TRUE(zem::test::WaitUntil([&] { return !probeAlarm().empty(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(zem::test::WaitUntil([&] { return fired("onDataProbe 561010 80000000"); }));
  WriteScene(withProbe);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return host_->Discover(0x561000) == S_OK; }, std::chrono::seconds(30)));
  ASSERT_TRUE(zem::test::WaitUntil([&] { return probeAlarm().empty(); }, std::chrono::seconds(30)));

  // The unit goes silent: its alarm, and the probe's lost event with the link reset.
  WriteScene("unit W1\n");
  ASSERT_TRUE(zem::test::WaitUntil([&] { return !ActiveAlarm(1).empty(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(zem::test::WaitUntil([&] { return fired("onDataProbe 561010 88000000"); }));
  // Back: the unit's alarm ends, it is configured and finds its probe again.
  const std::size_t before = sink->Texts().size();
  WriteScene(withProbe);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return ActiveAlarm(1).empty(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(zem::test::WaitUntil([&] {
    const auto texts = sink->Texts();
    for (std::size_t i = before; i < texts.size(); ++i)
      if (texts[i].rfind("onDataProbe 561010 4", 0) == 0) return true;  // the identity again
    return false;
  }, std::chrono::seconds(30)));
  EXPECT_TRUE(probeAlarm().empty());
  EXPECT_EQ(com::UnadviseSink(host_.get(), _IPNetHostEvents::kIid, cookie), S_OK);
  dispatch = nullptr;
  manager = nullptr;
}

}  // namespace
}  // namespace zem::pnethub::test
