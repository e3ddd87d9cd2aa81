// Connectors and devices driven directly, as a unit fills a connector: the device list,
// link states and retry intervals, the status words and events the devices see, and the
// snapshot rule that keeps client objects unchanged while the map's device moves on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "probenet/tests/DeviceTestSupport.h"

namespace zem::pnet::test {
namespace {

using com::ComPtr;

// Counts the destructions of its objects.
class CountedConnector final : public CConnector {
 public:
  // Static, so it can be read after the connector is gone; a test sets it to 0 before it counts.
  static inline std::atomic<int> destroyed{0};
  ~CountedConnector() override { ++destroyed; }
};

// A probe device that only counts its readings (the framework's view of a device).
class NullDevice final : public CPNetDevice {
 public:
  // Empty because the tests using this device only attach, replace and detach it; none of them
  // notifies.
  void ProcessReading(std::uint32_t) override {}

 protected:
  CPNetDevice* Clone() const override { return nullptr; }
};

// Follows the list through a double attach, a replacement and a detach, then drops the last
// references. The test holds one reference on each device itself, so it decides when each
// destructor runs.
TEST(DeviceConnector, AttachDetachAndReplaceKeepTheListAndTheConnectorGoesWithItsLastDevice) {
  CountedConnector::destroyed = 0;
  ConnectorOwner owner;
  auto* connector = new CountedConnector();
  connector->SetOwner(&owner);
  auto* a = new NullDevice();
  auto* b = new NullDevice();
  a->AddRef();
  b->AddRef();
  connector->Attach(a);
  // A second attach of the same device adds no entry: the count below is 2, not 3.
  connector->Attach(a);
  connector->Attach(b);
  EXPECT_EQ(connector->DeviceCount(), 2);
  EXPECT_EQ(a->Connector(), connector);
  EXPECT_EQ(a->Class(), 1);  // native connector

  auto* copy = new NullDevice();
  copy->AddRef();
  // The copy takes over the list position, while the caller's reference on the replaced device
  // stays and is released separately below.
  connector->ReplaceDevice(a, copy);
  EXPECT_EQ(connector->Devices(), (std::vector<CPNetDevice*>{copy, b}));  // the copy keeps a's place
  EXPECT_EQ(a->Connector(), nullptr);
  EXPECT_TRUE(a->IsStale());
  EXPECT_EQ(copy->Connector(), connector);
  a->Release();  // unattached: touches no connector

  // Cleared first, so that the stale flag seen afterwards can only come from Detach.
  b->ClearStale();
  connector->Detach(b);
  EXPECT_EQ(b->Connector(), nullptr);
  EXPECT_TRUE(b->IsStale());
  EXPECT_EQ(CountedConnector::destroyed, 0);
  // This device is off the list already, so its end leaves the connector alive for the copy.
  b->Release();
  copy->Release();  // the last device detaches in its destructor
  EXPECT_EQ(CountedConnector::destroyed, 1);
  // The connector no longer exists here; only the pointer's value is compared, and a single entry
  // shows that the owner was told once.
  EXPECT_EQ(owner.emptied, (std::vector<CConnector*>{connector}));
}

// The opposite order of destruction: the connector goes first and the device outlives it. The
// owner is not told, since ConnectorEmptied reports a connector that lost its last device, not one
// deleted from outside.
TEST(DeviceConnector, AConnectorDestroyedByItsUnitDetachesItsDevicesAndIsDeletedOnce) {
  CountedConnector::destroyed = 0;
  ConnectorOwner owner;
  auto* connector = new CountedConnector();
  connector->SetOwner(&owner);
  auto* a = new NullDevice();
  a->AddRef();
  connector->Attach(a);
  delete connector;
  EXPECT_EQ(CountedConnector::destroyed, 1);
  EXPECT_EQ(a->Connector(), nullptr);
  EXPECT_TRUE(owner.emptied.empty());
  // The device's pointer to the connector was cleared, so its destructor finds nothing to detach
  // from and the count stays 1.
  a->Release();
  EXPECT_EQ(CountedConnector::destroyed, 1);
}

TEST(DeviceConnector, RetryIntervalDoublesOnNoAnswerUpToThirtyTwoAndResetsOnAnyOtherState) {
  auto* connector = new CNativeProbeConnector();
  struct Step {
    std::int32_t state;
    int interval;
  };
  // The steps run on one connector, so each starts from the interval the last one left. State -1
  // doubles it, 2, 4, 8, 16, 32, and a further -1 stays at 32; 1, 0, -2 and -3 each set it back to
  // 2.
  const Step steps[] = {{1, 2}, {-1, 4}, {-1, 8}, {1, 2}, {-1, 4}, {-1, 8}, {-1, 16}, {-1, 32}, {-1, 32},
                        {-2, 2}, {-1, 4}, {0, 2}, {-3, 2}};
  for (const Step& s : steps) {
    connector->SetLinkState(s.state);
    EXPECT_EQ(connector->RetryInterval(), s.interval) << "state " << s.state;
    EXPECT_EQ(connector->LinkState(), s.state);
  }
  // No device was ever attached, so nothing else would delete it.
  delete connector;
}

// Supplies a connector with a known identity and an owner that records its end. Probes registered
// on it belong to the host, whose destruction after TearDown releases them and lets the connector
// go.
class DeviceFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    connector_ = new CNativeProbeConnector();
    connector_->SetOwner(&owner_);
    FillIdentity(*connector_);
  }
  // A connector that never had a device does not delete itself.
  void TearDown() override {
    // The owner's record is searched first because the connector may be gone already, and
    // DeviceCount() must not be called on it then. With devices still attached it is left to the
    // host's destructor.
    if (std::find(owner_.emptied.begin(), owner_.emptied.end(), connector_) == owner_.emptied.end() &&
        connector_->DeviceCount() == 0)
      delete connector_;
  }
  ConnectorOwner owner_;  // outlives the host, whose devices empty the connector
  TestDeviceHost host_;
  CNativeProbeConnector* connector_ = nullptr;
};

TEST_F(DeviceFramework, LeavingTheConnectedStateReachesEveryDeviceWithTheLinkBitsInTheirEvents) {
  CProbeDevice* a = RegisterProbe(host_, *connector_, 0x561110);
  RegisterProbe(host_, *connector_, 0x561120);
  connector_->SetLinkState(1);
  connector_->Notify(PNET_DATA_IDENTITY);
  EXPECT_EQ(a->ConnectState(), 1);
  host_.Clear();

  struct Case {
    std::int32_t from, to;
    std::vector<std::uint32_t> reported;  // per device, empty when nothing is delivered
    std::int32_t connectState;
  };
  // From 1 or -3 a change to a lost state is reported once per device. State -3 gives 0x88000000
  // and connect state -1; the other lost states give 0x80000000 and 0. Between 0 and -1 nothing is
  // delivered, and the 1 set by the identity word stays.
  const Case cases[] = {
      {1, -3, {0x88000000u}, -1},
      {1, 0, {0x80000000u}, 0},
      {1, -1, {0x80000000u}, 0},
      {-3, -2, {0x80000000u}, 0},
      {0, -1, {}, 1},   // lost already: nothing new
      {-1, 0, {}, 1},
      {1, 1, {}, 1},
  };
  for (const Case& c : cases) {
    // This change can fire events of its own, and the identity word does too; the Clear below
    // removes them so that only the step to c.to is compared.
    connector_->SetLinkState(c.from);
    connector_->Notify(PNET_DATA_IDENTITY);  // connected again
    host_.Clear();
    connector_->SetLinkState(c.to);
    std::vector<FiredEvent> expected;
    // The events come in the order of attachment, 0x561110 before 0x561120.
    for (std::uint32_t status : c.reported)
      for (std::uint32_t id : {0x561110u, 0x561120u}) expected.push_back({DISPID_PNET_ONDATAPROBE, id, status});
    EXPECT_EQ(host_.Events(), expected) << c.from << " -> " << c.to;
    EXPECT_EQ(host_.Probe(0x561110)->ConnectState(), c.connectState) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(connector_->DeviceCount(), 2);
}

TEST_F(DeviceFramework, NotifyWithStatusZeroDoesNothing) {
  RegisterProbe(host_, *connector_, 0x561110);
  connector_->Notify(0);
  EXPECT_TRUE(host_.Events().empty());
  // -1 is the state of a probe that has not been identified yet, so the call left it untouched.
  EXPECT_EQ(host_.Probe(0x561110)->ConnectState(), -1);
}

// Covers both sides of the snapshot rule. With only the map's reference a device is updated in
// place; with a client's reference on it, the new values go to a copy that takes its place in the
// map and on the connector.
TEST_F(DeviceFramework, AnOutstandingObjectKeepsItsValuesWhileTheMapGetsTheNewOnes) {
  CProbeDevice* original = RegisterProbe(host_, *connector_, 0x561110);
  connector_->Notify(PNET_DATA_IDENTITY);
  FillReadings(*connector_, 10000000);
  connector_->Notify(kReadings);
  EXPECT_EQ(host_.Probe(0x561110), original);  // nobody else held it: updated in place
  EXPECT_EQ(original->RefCount(), 1u);

  ComPtr<IRegularProbe> object = host_.Object(0x561110);
  ASSERT_TRUE(object);
  // One reference is the map's and one the client object's; the second is what forces a copy at
  // the next Notify.
  EXPECT_EQ(original->RefCount(), 2u);
  FillReadings(*connector_, 20000000);
  connector_->Notify(kReadings);

  CProbeDevice* current = host_.Probe(0x561110);
  ASSERT_NE(current, original);
  EXPECT_EQ(current->RefCount(), 1u);    // the map's
  EXPECT_EQ(original->RefCount(), 1u);   // the object's
  // Without host and connector the old device can neither fire events nor receive further words.
  EXPECT_EQ(original->Host(), nullptr);
  EXPECT_EQ(original->Connector(), nullptr);
  EXPECT_EQ(connector_->Devices(), (std::vector<CPNetDevice*>{current}));
  double level = 0;
  ASSERT_EQ(object->get_ProductLevel(0, &level), S_OK);
  // Levels are stored in ten-thousandths of a centimetre: 10000000 reads as 1000.0 and 20000000 as
  // 2000.0.
  EXPECT_DOUBLE_EQ(level, 1000.0);
  EXPECT_DOUBLE_EQ(current->productLevel, 2000.0);
  EXPECT_EQ(current->Class(), 1);
  EXPECT_EQ(current->Serial(), "1234567");
  EXPECT_EQ(host_.Events().back(), (FiredEvent{DISPID_PNET_ONDATAPROBE, 0x561110, kReadings}));
  // One event for each Notify, the identity and two readings, although kReadings joins three bits.
  EXPECT_EQ(host_.Events().size(), 3u);  // the replaced device fired nothing itself

  // The old object goes with the client's last reference; the copy stays attached.
  object = nullptr;
  EXPECT_EQ(connector_->DeviceCount(), 1);
  EXPECT_EQ(current->Connector(), connector_);
}

TEST_F(DeviceFramework, ACopyKeepsTheClassOfAForeignProbeOfMakerE) {
  auto* foreign = new CForeignProbeConnector();
  CProbeDevice* probe = RegisterProbe(host_, *foreign, 0x561210);
  probe->SetModel("M3150-4100");
  EXPECT_EQ(probe->Class(), 2);
  // Holding the object makes the identity word go to a copy, which must take over class and model.
  ComPtr<IRegularProbe> object = host_.Object(0x561210);
  foreign->Notify(PNET_DATA_IDENTITY);
  CProbeDevice* copy = host_.Probe(0x561210);
  ASSERT_NE(copy, probe);
  EXPECT_EQ(copy->Class(), 2);
  EXPECT_EQ(copy->Model(), "M3150-4100");
  std::int32_t c = -1;
  // The old device has been replaced by now and still answers with its class.
  EXPECT_EQ(object->get_Class(&c), S_OK);
  EXPECT_EQ(c, 2);
}

TEST_F(DeviceFramework, EachDeviceGetsEachWordOnceAndAReplacedDeviceKeepsItsPlace) {
  CProbeDevice* first = RegisterProbe(host_, *connector_, 0x561110);
  RegisterProbe(host_, *connector_, 0x561120);
  CProbeDevice* third = RegisterProbe(host_, *connector_, 0x561130);
  connector_->Notify(PNET_DATA_IDENTITY);
  // Holds the middle device, so the list entry is replaced while Notify is walking the list;
  // neither neighbour may be skipped or served twice.
  ComPtr<IRegularProbe> held = host_.Object(0x561120);
  host_.Clear();
  connector_->Notify(PNET_DATA_FIRST);
  EXPECT_EQ(host_.Events(), (std::vector<FiredEvent>{{DISPID_PNET_ONDATAPROBE, 0x561110, 1},
                                                    {DISPID_PNET_ONDATAPROBE, 0x561120, 1},
                                                    {DISPID_PNET_ONDATAPROBE, 0x561130, 1}}));
  // The outer two were not held and keep their pointers; the middle one is looked up again because
  // its pointer changed.
  EXPECT_EQ(connector_->Devices(),
            (std::vector<CPNetDevice*>{first, host_.Probe(0x561120), third}));
}

TEST_F(DeviceFramework, AnUnregisteredDeviceProcessesNothingAndIsNeverStoredBack) {
  CProbeDevice* probe = RegisterProbe(host_, *connector_, 0x561110);
  RegisterProbe(host_, *connector_, 0x561120);
  probe->AddRef();  // a client still holds it
  host_.Unregister(probe);
  EXPECT_EQ(probe->Connector(), nullptr);
  EXPECT_EQ(connector_->DeviceCount(), 1);
  // Called directly, as if a notification were still under way when the device was unregistered:
  // it must change no state, fire nothing and not return to the map.
  probe->ProcessReading(PNET_DATA_IDENTITY);
  EXPECT_EQ(probe->ConnectState(), -1);
  EXPECT_EQ(host_.Probe(0x561110), nullptr);
  EXPECT_TRUE(host_.Events().empty());
  probe->Release();
}

TEST_F(DeviceFramework, ACopyUnregisteredBeforeItReachesTheConnectorIsDroppedCleanly) {
  RegisterProbe(host_, *connector_, 0x561110);
  CProbeDevice* other = RegisterProbe(host_, *connector_, 0x561120);
  connector_->Notify(PNET_DATA_IDENTITY);
  ComPtr<IRegularProbe> held = host_.Object(0x561110);
  // The hook stops at the gap between the swap in the map and the replacement on the connector, a
  // moment that is otherwise hard to hit.
  host_.afterSwap = [this](CPNetDeviceNode* copy) {
    host_.afterSwap = nullptr;
    // SwapDevice has given up the host's lock before it calls the hook, so Unregister can take it
    // here.
    host_.Unregister(static_cast<CPNetDevice*>(copy));
  };
  host_.Clear();
  connector_->Notify(PNET_DATA_FIRST);
  EXPECT_EQ(host_.Probe(0x561110), nullptr);
  // Neither the dropped copy nor the device it came from remains on the connector; only the other
  // probe is left, and only it gets the event.
  EXPECT_EQ(connector_->Devices(), (std::vector<CPNetDevice*>{other}));
  EXPECT_EQ(host_.Events(), (std::vector<FiredEvent>{{DISPID_PNET_ONDATAPROBE, 0x561120, 1}}));
  double level = 0;
  EXPECT_EQ(held->get_ProductLevel(0, &level), S_OK);  // the object's device is untouched
}

// Client threads create and release objects while the interface thread notifies: each
// notification reaches each device once, and every object keeps consistent values.
TEST_F(DeviceFramework, ClientsTakingObjectsDuringNotificationsSeeOneEventPerDeviceAndWord) {
  const std::uint32_t ids[] = {0x561110, 0x561120, 0x561130};
  for (std::uint32_t id : ids) RegisterProbe(host_, *connector_, id);
  connector_->Notify(PNET_DATA_IDENTITY);
  host_.Clear();
  std::atomic<bool> stop{false};
  std::atomic<int> inconsistent{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it; with four
    // threads on three ids, threads 0 and 3 compete for the same probe.
    clients.emplace_back([&, t] {
      while (!stop) {
        ComPtr<IRegularProbe> object = host_.Object(ids[t % 3]);
        double product = 0, second = 0;
        // FillReadings sets the second level 100 units above the first, which is 0.01 cm.
        // Successive notifications differ by 1000 units, or 0.1 cm, so levels mixed from two of
        // them would break the difference. NaN levels are not counted.
        if (object && object->get_ProductLevel(0, &product) == S_OK && object->get_ProductLevel(1, &second) == S_OK &&
            !std::isnan(product) && std::abs(second - product - 0.01) > 1e-6)
          ++inconsistent;
      }
    });
  }
  constexpr int kNotifications = 300;
  for (int n = 1; n <= kNotifications; ++n) {
    FillReadings(*connector_, n * 1000);
    connector_->Notify(PNET_DATA_FIRST);
  }
  stop = true;
  // The clients must have dropped their objects before the reference counts below can be 1.
  for (auto& t : clients) t.join();
  std::map<std::uint32_t, int> perDevice;
  // 300 notifications to three devices make 900 events; a lost or doubled one shows in the count
  // of its id.
  for (const FiredEvent& e : host_.Events()) ++perDevice[e.id];
  for (std::uint32_t id : ids) EXPECT_EQ(perDevice[id], kNotifications) << std::hex << id;
  EXPECT_EQ(inconsistent, 0);
  EXPECT_EQ(connector_->DeviceCount(), 3);
  for (std::uint32_t id : ids) EXPECT_EQ(host_.Probe(id)->RefCount(), 1u);
}

}  // namespace
}  // namespace zem::pnet::test
