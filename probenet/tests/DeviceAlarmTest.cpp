// The connection alarm of a probe with the real EventUnit on a schema database, reached
// through the InterfaceManager stand-in as the host hands it out.
#include <gtest/gtest.h>

#include <memory>
#include "common/interfaces/EventManager.h"
#include "platform/com/Activation.h"
#include "probenet/tests/DeviceTestSupport.h"
#include "probenet/tests/PtyFixture.h"
#include "tests/support/fakes/FakeInterfaceManager.h"

namespace zem::pnet::test {
namespace {

using zem::com::ComPtr;

// Keeps one event manager running for the whole test while hosts and connectors come and go.
// Alarms pass through that manager into tb_alarm, where Active() and All() count them, so a test
// checks the database as well as the probe's own Alarm().Id().
class DeviceAlarmTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"EventUnit"}));
    ASSERT_EQ(zem::com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(events_->Start(CMD_START), S_OK);
    interfaces_ = std::make_unique<zem::test::FakeInterfaceManager>();
    // Offered only after both Start calls, so a probe that asks for the manager gets a running
    // one.
    interfaces_->Offer(kEventManagerProgId, events_.get());
    ASSERT_TRUE(interfaces_->Register());
    // Not deleted by the fixture: the connector goes with its last device, so a test has to
    // register a probe on it.
    connector_ = new CNativeProbeConnector();
    FillIdentity(*connector_);
  }
  void TearDown() override {
    // The devices go first, and the connector with them, while the event manager still runs; only
    // then is it stopped.
    host_.reset();
    interfaces_.reset();
    if (events_) {
      events_->Stop(CMD_STOP);
      events_->Stop(CMD_FINI);
    }
    events_ = nullptr;
    DatabaseFixture::TearDown();
  }
  int Active(std::uint32_t id) {
    // The id is compared in decimal, 5640464 for 0x561110. A query that yields no value counts as
    // 0.
    return std::stoi(db_->Scalar("SELECT count(*) FROM tb_alarm WHERE alm_state = 1 AND alm_class = 9 AND alm_signal = 1 "
                                 "AND alm_object = 10 AND alm_objectid = " + std::to_string(id) +
                                 " AND alm_objectsubid = 0")
                         .value_or("0"));
  }
  // Counts rows in whatever state, so an ended alarm still shows here.
  int All() { return std::stoi(db_->Scalar("SELECT count(*) FROM tb_alarm").value_or("0")); }
  CProbeDevice* Probe(std::uint32_t id = 0x561110) { return RegisterProbe(*host_, *connector_, id); }

  ComPtr<IEventManager> events_;
  // Hands out the event manager; refuses with E_FAIL.
  std::unique_ptr<zem::test::FakeInterfaceManager> interfaces_;
  std::unique_ptr<TestDeviceHost> host_ = std::make_unique<TestDeviceHost>();
  CNativeProbeConnector* connector_ = nullptr;
};

TEST_F(DeviceAlarmTest, ALostConnectionRaisesTheProbesAlarmAndTheResumeEndsIt) {
  Probe();
  connector_->SetLinkState(1);
  connector_->Notify(PNET_DATA_IDENTITY);
  EXPECT_EQ(All(), 0);
  // The change of link state raises the alarm by itself; no Notify follows before the checks.
  connector_->SetLinkState(0);
  EXPECT_TRUE(Logged("lost connection with probe: 561110 SN: 1234567"));
  EXPECT_EQ(Active(0x561110), 1);
  EXPECT_NE(host_->Probe(0x561110)->Alarm().Id(), 0);
  connector_->SetLinkState(1);
  connector_->Notify(PNET_DATA_IDENTITY);
  EXPECT_TRUE(Logged("resume connection with probe: 561110 SN: 1234567"));
  EXPECT_EQ(Active(0x561110), 0);
  // The row is ended, not deleted: none active, one in all, and the probe's alarm id is back to 0.
  EXPECT_EQ(All(), 1);
  EXPECT_EQ(host_->Probe(0x561110)->Alarm().Id(), 0);
}

TEST_F(DeviceAlarmTest, AnAlarmLeftActiveIsFoundAtSetPNetIDAndEndedByTheFirstResume) {
  Probe();
  connector_->Notify(PNET_DATA_IDENTITY);
  connector_->SetLinkState(1);
  connector_->SetLinkState(-1);
  ASSERT_EQ(Active(0x561110), 1);
  const std::int32_t raised = host_->Probe(0x561110)->Alarm().Id();
  host_.reset();  // a restart: the alarm stays open
  EXPECT_EQ(Active(0x561110), 1);

  host_ = std::make_unique<TestDeviceHost>();
  connector_ = new CNativeProbeConnector();
  FillIdentity(*connector_);
  // Registering calls SetPNetID, which picks the open row up again. The same id here and a total
  // of 1 at the end show that no second row is raised.
  CProbeDevice* again = Probe();
  EXPECT_EQ(again->Alarm().Id(), raised);
  // The new connector was never given a link state: the identity word alone counts as the resume.
  connector_->Notify(PNET_DATA_IDENTITY);
  EXPECT_EQ(Active(0x561110), 0);
  EXPECT_EQ(All(), 1);
}

TEST_F(DeviceAlarmTest, SourceIdZeroRaisesNothingAndAResumeWithoutAnAlarmOnlyLogs) {
  CProbeDevice* probe = Probe();
  // Only the device's own id changes; the host's map still holds it under 0x561110.
  probe->SetPNetID(0);
  connector_->Notify(PNET_DATA_IDENTITY);
  EXPECT_TRUE(Logged("resume connection with probe: 0 SN: 1234567"));
  connector_->SetLinkState(1);
  connector_->SetLinkState(0);
  EXPECT_TRUE(Logged("lost connection with probe: 0 SN: 1234567"));
  EXPECT_EQ(All(), 0);
}

TEST_F(DeviceAlarmTest, AFailedRaiseIsRetriedOnceTheEventManagerIsBack) {
  Probe();
  connector_->Notify(PNET_DATA_IDENTITY);
  // The manager itself keeps running and only the way to it is closed, so the raise fails while
  // the database stays usable.
  interfaces_->Withhold(kEventManagerProgId);
  connector_->SetLinkState(1);
  connector_->SetLinkState(0);
  EXPECT_EQ(All(), 0);
  EXPECT_TRUE(Logged("pnethub: connection alarm of 561110 not raised, error 80004002"));
  connector_->Notify(PNET_DATA_FIRST);  // still lost: no retry chance is missed
  EXPECT_EQ(All(), 0);
  interfaces_->Withhold(kEventManagerProgId, false);
  // The link state is not touched again: a data word is enough to retry the pending raise.
  connector_->Notify(PNET_DATA_FIRST);
  EXPECT_EQ(Active(0x561110), 1);
  connector_->Notify(PNET_DATA_FIRST);
  EXPECT_EQ(All(), 1);  // raised once

  // An end that fails the same way is retried while connected.
  interfaces_->Withhold(kEventManagerProgId);
  // The raise got through before, yet the end fails now, so the manager has to be reachable again
  // for the end.
  connector_->SetLinkState(1);
  connector_->Notify(PNET_DATA_IDENTITY);
  EXPECT_EQ(Active(0x561110), 1);
  interfaces_->Withhold(kEventManagerProgId, false);
  connector_->Notify(PNET_DATA_FIRST);
  EXPECT_EQ(Active(0x561110), 0);
}

}  // namespace
}  // namespace zem::pnet::test
