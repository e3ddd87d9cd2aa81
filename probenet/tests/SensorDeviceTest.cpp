// Sensors and line-leak sensors from their connector records: identity and readings of
// an own-make sensor, the dual-zone rule, two-float level sensors on a probe connector,
// the words of onDataSensor and onDataVLLD, and the SensorDevice, SensorDeviceData,
// VLLDSensor and VLLDData objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "probenet/SensorDevice.h"
#include "probenet/VlldDevice.h"
#include "probenet/tests/DeviceTestSupport.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::pnet::test {
namespace {

using com::ComPtr;

// Device id shared by the tests below, published for a sensor as well as for a line-leak sensor. A
// loop that registers a device per case therefore unregisters it at the end of the pass, or the
// next one would meet the id still in use. The log lines show the id in hex, as 562300.
constexpr std::uint32_t kSensorId = 0x562300;

// A record as a unit fills it: level and zones x 10000.
SensorChannelReading Record(std::uint8_t status, std::int32_t level, std::uint16_t zones = 0) {
  SensorChannelReading r;
  r.status = status;
  r.errorCount = status == 0 ? 0 : 3;
  r.measureTime = 700;
  r.level = level;
  r.measureUnit = 2;
  r.type = 5;
  r.rawValue = 17;
  // Not scaled like the level: the 25 is expected back as 25.0, while a level of 123456 comes back
  // as 12.3456.
  r.tolerance = 25;
  r.zoneCount = zones;
  // The values rise with the index so that a test can tell how many zones a record brought: with
  // seven zones the last is 70000, while a record of three stops at 30000.
  for (std::uint16_t z = 0; z < zones; ++z) r.zones[z] = 10000u * (z + 1);
  r.zoneMap = "1234";
  return r;
}

// The tests write raw records into a connector, register a device item on it and call Notify. What
// comes out is read from host_, either as the published device or as its events. After a Notify
// the device is looked up again, because new readings may be published in a new snapshot and an
// earlier pointer must not be relied on.
class SensorDeviceTest : public ::testing::Test {
 protected:
  // The search in the emptied list has to come before DeviceCount: a connector that lost its last
  // device deletes itself, so its pointer may only be compared, not used. A connector that still
  // has devices is left to them; the rest have no other owner and are deleted here.
  void TearDown() override {
    for (CConnector* c : made_)
      if (std::find(owner_.emptied.begin(), owner_.emptied.end(), c) == owner_.emptied.end() && c->DeviceCount() == 0)
        delete c;
  }
  template <class C>
  C* Connector() {
    // The owner is set before a device can be attached, so that the connector can be found in the
    // emptied list once its last device has gone. TearDown depends on that.
    auto* c = new C();
    c->SetOwner(&owner_);
    made_.push_back(c);
    return c;
  }
  // An own-make sensor connector with the model and records.
  CNativeSensorConnector* Native(const std::string& model, std::vector<SensorChannelReading> records) {
    auto* c = Connector<CNativeSensorConnector>();
    // Held to the end of the function, so the identity, the records and the link state change as
    // one step for another thread. The mutex is recursive, so a call made from here may take it
    // again on this thread.
    std::lock_guard<std::recursive_mutex> guard(c->Lock());
    c->SetModel(model);
    c->SetSerial("4711");
    c->channels = std::move(records);
    c->description = "MAG sump";
    // The same number as the unit temperature below, but with another scale: the firmware is read
    // back as the text 2.15, the temperature as 21.5.
    c->firmware = 215;
    c->buildDate = 3152024;  // MMDDYYYY
    // Scaled by 10000 like a level: the second value is expected as an inductance of 2.5 and the
    // third as a capacitance of 0.75.
    c->unitValues = {10000, 25000, 7500};
    c->unitTemperature = 215;
    c->SetLinkState(CConnector::kConnected);
    return c;
  }
  // The cast is unchecked, so D must be the class that was registered for this kind and id.
  template <class D>
  D* Published(DeviceKind kind, std::uint32_t id = kSensorId) {
    return static_cast<D*>(host_.Device(kind, id));
  }
  // Keeps the order of firing, so a comparison with a list also checks the sequence and that no
  // further event came.
  std::vector<FiredEvent> EventsOf(DISPID dispid) {
    std::vector<FiredEvent> kept;
    for (const FiredEvent& e : host_.Events())
      if (e.dispid == dispid) kept.push_back(e);
    return kept;
  }

  zem::test::TempRoot root_;
  zem::test::LogCollector log_;
  // Declared before host_ and so destroyed after it: a connector that loses its device while the
  // host goes away still has its owner.
  ConnectorOwner owner_;
  TestDeviceHost host_;
  std::vector<CConnector*> made_;
};

TEST_F(SensorDeviceTest, AnOwnMakeSensorTakesItsIdentityAndReadingsAndNeverReportsTheIdentityBit) {
  CNativeSensorConnector* c = Native("47-5800-01", {Record(0, 123456, 2)});
  RegisterAs(host_, *c, new CSensorDeviceItem(), kSensorId, "4711");
  c->Notify(PNET_DATA_IDENTITY | PNET_DATA_FIRST);
  auto* s = Published<CSensorDeviceItem>(DeviceKind::kSensor);
  EXPECT_EQ(s->Class(), 1);
  EXPECT_EQ(s->Model(), "47-5800-01");
  EXPECT_EQ(s->UnitDescription(), "MAG sump");
  EXPECT_DOUBLE_EQ(s->unitInductance, 2.5);
  EXPECT_DOUBLE_EQ(s->unitCapacitance, 0.75);
  EXPECT_DOUBLE_EQ(s->unitTemperature, 21.5);
  ASSERT_EQ(s->channels.size(), 1u);
  EXPECT_DOUBLE_EQ(s->channels[0].level, 12.3456);
  EXPECT_EQ(s->channels[0].status, 0);
  EXPECT_EQ(s->channels[0].zoneCount, 2);
  EXPECT_DOUBLE_EQ(s->channels[0].tolerance, 25.0);
  EXPECT_EQ(s->ConnectState(), 1);

  // Readings before an identity are not taken; a link reset and a loss carry the lost bit.
  c->SetLinkState(CConnector::kNeverAnswered);
  {
    std::lock_guard<std::recursive_mutex> guard(c->Lock());
    c->channels[0].level = 99999;
  }
  // The link state was set back and no identity has come since, so the 99999 written above must
  // not reach the published channel, which keeps 12.3456. The event is fired all the same.
  c->Notify(PNET_DATA_FIRST);
  EXPECT_DOUBLE_EQ(Published<CSensorDeviceItem>(DeviceKind::kSensor)->channels[0].level, 12.3456);
  c->SetLinkState(CConnector::kConnected);
  c->Notify(PNET_DATA_IDENTITY);
  c->SetLinkState(CConnector::kLost);
  const auto S = [](std::uint32_t word) { return FiredEvent{DISPID_PNET_ONDATASENSOR, kSensorId, word}; };
  // In order: the first Notify without its identity bit, the reset of the link, the reading that
  // was not taken, the identity alone, which leaves the word 0, and the loss. Setting the link to
  // connected adds no event of its own.
  EXPECT_EQ(EventsOf(DISPID_PNET_ONDATASENSOR),
            (std::vector<FiredEvent>{S(PNET_DATA_FIRST), S(PNET_DATA_LOST | PNET_DATA_LINK_RESET), S(PNET_DATA_FIRST),
                                     S(0), S(PNET_DATA_LOST)}));
  EXPECT_TRUE(log_.WaitFor("lost connection with sensor: 562300 SN: 4711"));
  EXPECT_TRUE(log_.WaitFor("resume connection with sensor: 562300 SN: 4711"));
}

TEST_F(SensorDeviceTest, ADualZoneSensorReversesItsRecordsAndSwapsItsStatuses) {
  struct Case {
    std::uint8_t first, second;      // the records as the unit reports them (reversed)
    std::int32_t channel0, channel1;  // published
  };
  // Reversing alone would publish 4/0, 4/4, 4/2 and 0/0. The first two cases differ from that: a 4
  // in the second record becomes 3 on channel 0 when the first record has 0, and when both have 4
  // channel 1 is published as 0. With 2 and 4 the statuses are just exchanged.
  const Case cases[] = {{0, 4, 3, 0}, {4, 4, 4, 0}, {2, 4, 4, 2}, {0, 0, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.first) << "/" << int(k.second));
    CNativeSensorConnector* c = Native("47-5810-KQ-01", {Record(k.first, 10000, 3), Record(k.second, 20000, 7)});
    auto* s = RegisterAs(host_, *c, new CSensorDeviceItem(), kSensorId, "4711");
    c->Notify(PNET_DATA_IDENTITY | PNET_DATA_FIRST);
    s = Published<CSensorDeviceItem>(DeviceKind::kSensor);
    EXPECT_TRUE(s->DualZone());
    EXPECT_EQ(s->channels[0].status, k.channel0);
    EXPECT_EQ(s->channels[1].status, k.channel1);
    EXPECT_DOUBLE_EQ(s->channels[0].level, 2.0);  // the second record
    // Both records came with the zone map 1234. A dual-zone sensor does not pass that on but has a
    // fixed map for each channel.
    EXPECT_EQ(s->channels[0].zoneMap, "10403032");
    EXPECT_EQ(s->channels[1].zoneMap, "14030002");
    // Channel 1 takes its status from the first record, which has three zones, yet its zone count
    // is that of the second.
    EXPECT_EQ(s->channels[1].zoneCount, 7);
    EXPECT_EQ(s->channels[1].zones, s->channels[0].zones);
    // Index 6 is filled in the seven-zone record alone, so 70000 shows which record the zones
    // shared by both channels came from.
    EXPECT_EQ(s->channels[0].zones[6], 70000u);
    host_.Unregister(s);
  }
}

TEST_F(SensorDeviceTest, ATwoFloatLevelSensorOnAProbeConnectorPublishesTheLevelDifference) {
  struct Case {
    std::uint32_t length;
    const char* model;
    std::uint8_t secondStatus;
    double level0, level1;
  };
  // The levels come from floats at 75000 and 25000: channel 0 is the difference, 50000 / 10000 =
  // 5.0, and channel 1 the second float, 2.5. A length of 304800 gives the model ending in 12, and
  // one more already the one ending in 24. In the last case the second float has status 3, which
  // takes the level from both channels although the first float is good.
  const Case cases[] = {{304800, "47-5808-12", 0, 5.0, 2.5}, {609600, "47-5808-24", 0, 5.0, 2.5},
                        {304801, "47-5808-24", 3, NAN, NAN}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.length);
    auto* c = Connector<CNativeProbeConnector>();
    FillIdentity(*c, "312");
    {
      std::lock_guard<std::recursive_mutex> guard(c->Lock());
      c->length = k.length;
      c->numberOfFloats = 2;
      c->floats[0] = {0, 0, 800, 75000, 0};
      c->floats[1] = {k.secondStatus, static_cast<std::uint8_t>(k.secondStatus ? 4 : 0), 801, 25000, 0};
    }
    auto* s = RegisterAs(host_, *c, new CSensorDeviceItem(), kSensorId, "1234567");
    c->Notify(PNET_DATA_IDENTITY | PNET_DATA_FIRST | PNET_DATA_SECOND);
    s = Published<CSensorDeviceItem>(DeviceKind::kSensor);
    EXPECT_EQ(s->Class(), 2);
    EXPECT_EQ(s->Model(), k.model);
    ASSERT_EQ(s->channels.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const double expected = i == 0 ? k.level0 : k.level1;
      // NaN is unequal to itself, so an expected NaN needs its own test and cannot go through the
      // comparison below.
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(s->channels[i].level)) << i;
      else
        EXPECT_DOUBLE_EQ(s->channels[i].level, expected) << i;
      EXPECT_EQ(s->channels[i].measureUnit, 2);
    }
    EXPECT_EQ(s->channels[1].status, k.secondStatus);
    com::Bstr text;
    ASSERT_EQ(s->GetFirmwareVersion(&text), S_OK);
    EXPECT_EQ(text.str(), "3.12");
    ASSERT_EQ(s->GetFirmwareBuildDate(&text), S_OK);
    EXPECT_EQ(text.str(), "2024-03-15");  // MMDDYY 031524
    host_.Unregister(s);
  }
  // One event per pass, and its word lacks the identity bit that Notify was given. Unregistering
  // adds no sensor event.
  EXPECT_EQ(EventsOf(DISPID_PNET_ONDATASENSOR).size(), 3u);
  for (const FiredEvent& e : EventsOf(DISPID_PNET_ONDATASENSOR)) EXPECT_EQ(e.status, PNET_DATA_FIRST | PNET_DATA_SECOND);
}

TEST_F(SensorDeviceTest, ChannelObjectsKeepTheirSnapshotAndCheckTheirIndexes) {
  CNativeSensorConnector* c = Native("47-5800-01", {Record(0, 10000, 2), Record(0, 20000, 1)});
  RegisterAs(host_, *c, new CSensorDeviceItem(), kSensorId, "4711");
  c->Notify(PNET_DATA_IDENTITY | PNET_DATA_FIRST);
  ComPtr<ISensorDevice> device = host_.ObjectOf<ISensorDevice>(DeviceKind::kSensor, kSensorId);
  ASSERT_TRUE(device);
  std::int32_t n = 0;
  ASSERT_EQ(device->get_NumberOfChannels(&n), S_OK);
  EXPECT_EQ(n, 2);
  ComPtr<ISensorDeviceData> data;
  // With two channels the index 2 is one past the end. A wrong channel index answers
  // E_NOINTERFACE, whereas a wrong zone index further down answers E_INVALIDARG.
  EXPECT_EQ(device->get_SensorData(2, data.put()), E_NOINTERFACE);
  EXPECT_EQ(device->get_SensorData(0, nullptr), E_POINTER);
  ASSERT_EQ(device->get_SensorData(1, data.put()), S_OK);
  double value = 0;
  // Channel 1 was made with a single zone of 10000, so index 0 gives 1.0 and index 1 is already
  // out of range.
  ASSERT_EQ(data->get_DefinedZoneLevel(0, &value), S_OK);
  EXPECT_DOUBLE_EQ(value, 1.0);
  EXPECT_EQ(data->get_DefinedZoneLevel(1, &value), E_INVALIDARG);
  com::Bstr text;
  ASSERT_EQ(device->get_FirmwareVersion(&text), S_OK);
  EXPECT_EQ(text.str(), "2.15");
  ASSERT_EQ(device->get_FirmwareBuildDate(&text), S_OK);
  EXPECT_EQ(text.str(), "2024-03-15");

  // The device object goes, the data object keeps the snapshot alive through new readings.
  device.Reset();
  {
    std::lock_guard<std::recursive_mutex> guard(c->Lock());
    c->channels[1].level = 55555;
  }
  c->Notify(PNET_DATA_FIRST);
  ASSERT_EQ(data->get_SignalLevel(&value), S_OK);
  EXPECT_DOUBLE_EQ(value, 2.0);
  EXPECT_DOUBLE_EQ(Published<CSensorDeviceItem>(DeviceKind::kSensor)->channels[1].level, 5.5555);
  ASSERT_EQ(data->get_SignalMeasureUnit(&n), S_OK);
  EXPECT_EQ(n, 2);

  // Every DISPID of both objects answers through Invoke.
  device = host_.ObjectOf<ISensorDevice>(DeviceKind::kSensor, kSensorId);
  // Returns nothing because ASSERT_EQ needs a void function; a failed query ends this lambda but
  // not the test. The ids listed in withArgument get an index of 0 as their one argument, the
  // others are called with none.
  auto invokeAll = [](IUnknown* object, DISPID last, std::vector<DISPID> withArgument) {
    ComPtr<IDispatch> disp;
    ASSERT_EQ(object->QueryInterface(IDispatch::kIid, disp.put_void()), S_OK);
    for (DISPID id = 1; id <= last; ++id) {
      std::vector<com::Variant> args;
      if (std::find(withArgument.begin(), withArgument.end(), id) != withArgument.end())
        args.push_back(com::Variant::I4(0));
      // Points into args, which must therefore live until Invoke has returned.
      DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
      com::Variant v;
      EXPECT_EQ(disp->Invoke(id, IID_NULL, 0x400, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &params, &v, nullptr, nullptr),
                S_OK)
          << id;
    }
  };
  invokeAll(device.get(), 15, {6});
  invokeAll(data.get(), 10, {10});
}

TEST_F(SensorDeviceTest, ALineLeakSensorKeepsTheIdentityBitAndItsParametersUnscaled) {
  CNativeSensorConnector* c = Native("47-8857-01", {Record(0, 30000, 3)});
  {
    std::lock_guard<std::recursive_mutex> guard(c->Lock());
    c->extraDescription = "VLLD 3in";
  }
  RegisterAs(host_, *c, new CVlldDevice(), kSensorId, "4711");
  c->Notify(PNET_DATA_IDENTITY);
  c->Notify(PNET_DATA_FIRST);
  c->SetLinkState(CConnector::kLost);
  c->Notify(PNET_DATA_FIRST);  // lost: nothing
  const auto V = [](std::uint32_t word) { return FiredEvent{DISPID_PNET_ONDATAVLLD, kSensorId, word}; };
  // The identity word arrives whole here, where a sensor would have fired 0 for it. The second
  // reading came after the loss and leaves no event, so the list ends with the lost bit.
  EXPECT_EQ(EventsOf(DISPID_PNET_ONDATAVLLD),
            (std::vector<FiredEvent>{V(PNET_DATA_IDENTITY), V(PNET_DATA_FIRST), V(PNET_DATA_LOST)}));
  EXPECT_TRUE(EventsOf(DISPID_PNET_ONDATASENSOR).empty());
  EXPECT_TRUE(log_.WaitFor("lost connection with lld sensor: 562300 SN: 4711"));

  auto* vlld = Published<CVlldDevice>(DeviceKind::kVlldSensor);
  EXPECT_EQ(vlld->Class(), 3);
  ComPtr<IVLLDSensor> object = host_.ObjectOf<IVLLDSensor>(DeviceKind::kVlldSensor, kSensorId);
  ASSERT_TRUE(object);
  com::Bstr text;
  ASSERT_EQ(object->get_ExtraDescription(&text), S_OK);
  EXPECT_EQ(text.str(), "VLLD 3in");
  ComPtr<IVLLDData> data;
  // The connector has one record, so 0 is the last valid index.
  EXPECT_EQ(object->get_Data(1, data.put()), E_NOINTERFACE);
  ASSERT_EQ(object->get_Data(0, data.put()), S_OK);
  std::int32_t n = 0;
  ASSERT_EQ(data->get_NumberOfParameters(&n), S_OK);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(data->get_ParameterValue(2, &n), S_OK);
  EXPECT_EQ(n, 30000);  // the stored number; a sensor's DefinedZoneLevel gives 3.0
  EXPECT_EQ(data->get_ParameterValue(3, &n), E_INVALIDARG);

  // A snapshot copy keeps Class 3 and its own extra description; none gives the empty text.
  {
    std::lock_guard<std::recursive_mutex> guard(c->Lock());
    c->extraDescription.clear();
  }
  c->SetLinkState(CConnector::kConnected);
  c->Notify(PNET_DATA_IDENTITY);
  vlld = Published<CVlldDevice>(DeviceKind::kVlldSensor);
  EXPECT_EQ(vlld->Class(), 3);
  EXPECT_FALSE(vlld->ExtraDescription());
  // This object was obtained before the text was cleared and still answers from its old snapshot.
  // The one fetched below sees the new state.
  ASSERT_EQ(object->get_ExtraDescription(&text), S_OK);
  EXPECT_EQ(text.str(), "VLLD 3in");
  ComPtr<IVLLDSensor> fresh = host_.ObjectOf<IVLLDSensor>(DeviceKind::kVlldSensor, kSensorId);
  ASSERT_EQ(fresh->get_ExtraDescription(&text), S_OK);
  EXPECT_EQ(text.str(), "");
}

}  // namespace
}  // namespace zem::pnet::test
