// Density meters on a probe connector: the density formula and its negative result, the
// float pair check, the thermistor that gives the temperature, the words of onDataDensity,
// parameters that are not set, and the DensityMeter object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "probenet/DensityDevice.h"
#include "probenet/tests/DeviceTestSupport.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::pnet::test {
namespace {

using com::ComPtr;

// The meter on floats 1 and 2 of V1's connector 1.
constexpr std::uint32_t kMeterId = 0x561101;
// Identity, readings and temperature in one word. The events a meter fires for it are expected
// without the temperature bit.
constexpr std::uint32_t kReadingWord = PNET_DATA_IDENTITY | PNET_DATA_FIRST | PNET_DATA_TEMPERATURE;

// Puts density meters on one native probe connector with four floats and five thermistors. A test
// sets the pair with Floats(), registers a meter with Meter(), drives it through Notify() or
// SetLinkState() on probe_, and then checks Published() and Events().
class DensityDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_->SetOwner(&owner_);
    FillIdentity(*probe_);
    // Held to the end of SetUp, so over SetLinkState and RegisterProbe as well; the mutex is
    // recursive, so they can take it again on this thread.
    std::lock_guard<std::recursive_mutex> guard(probe_->Lock());
    probe_->numberOfFloats = 4;
    for (int i = 0; i < 5; ++i) {
      ThermistorReading& t = probe_->thermistors[static_cast<std::size_t>(i)];
      t.status = 0;
      t.temperature = 100000 * (i + 1);  // 10, 20, 30, 40, 50 °C
    }
    probe_->SetLinkState(CConnector::kConnected);
    // The probe's own device keeps the connector while meters come and go.
    RegisterProbe(host_, *probe_, kMeterId & ~0xFu);
  }
  void TearDown() override {
    // The pointer is looked up in the emptied list first, so DeviceCount() is not called on a
    // connector already reported as emptied. One that still holds a device is not deleted here
    // either.
    if (std::find(owner_.emptied.begin(), owner_.emptied.end(), probe_) == owner_.emptied.end() &&
        probe_->DeviceCount() == 0)
      delete probe_;
  }
  // The pair's levels (µm) with good status.
  void Floats(std::size_t first, std::int32_t upper, std::int32_t lower) {
    std::lock_guard<std::recursive_mutex> guard(probe_->Lock());
    // 500 and 501 are the times of the two floats, kept different so that a test can tell which of
    // them densityTime was taken from.
    probe_->floats[first] = {0, 0, 500, upper, 0};
    probe_->floats[first + 1] = {0, 0, 501, lower, 0};
  }
  // A meter with its parameters, registered; it reads nothing until the connector's next
  // status word (parameters set on an attached meter would read at once).
  CDensityDevice* Meter(double a, double b, std::uint32_t id = kMeterId) {
    auto* meter = new CDensityDevice();
    meter->SetParameters(a, b);
    RegisterAs(host_, *probe_, meter, id);
    // Drops whatever registering fired, so Events() shows just what the test causes afterwards.
    host_.Clear();
    return meter;
  }
  // Looks the meter up in the host on each call. Tests that check values after a Notify take the
  // meter from here, not from the pointer Meter() returned.
  CDensityDevice* Published(std::uint32_t id = kMeterId) {
    return static_cast<CDensityDevice*>(host_.Device(DeviceKind::kDensityMeter, id));
  }
  // The density events only.
  std::vector<FiredEvent> Events() {
    // The probe's own device sits on the same connector and may fire for the same words, so other
    // events are filtered out.
    std::vector<FiredEvent> density;
    for (const FiredEvent& e : host_.Events())
      if (e.dispid == DISPID_PNET_ONDATADENSITY) density.push_back(e);
    return density;
  }
  static FiredEvent Density(std::uint32_t word, std::uint32_t id = kMeterId) {
    return {DISPID_PNET_ONDATADENSITY, id, word};
  }

  // Declared first and therefore destroyed last: the temporary root outlives the log collector,
  // the host and the other members.
  zem::test::TempRoot root_;
  zem::test::LogCollector log_;
  ConnectorOwner owner_;
  TestDeviceHost host_;
  CNativeProbeConnector* probe_ = new CNativeProbeConnector();
};

TEST_F(DensityDeviceTest, DensityFromTheFloatDistanceAndANegativeResultDisablesTheMeterUntilTheNextIdentity) {
  Floats(1, 1500000, 1400000);  // 150.0 and 140.0 cm
  // The density is a * distance in cm + b: -0.01 * 10 + 0.9 = 0.8.
  Meter(-0.01, 0.9);
  probe_->Notify(kReadingWord);
  CDensityDevice* meter = Published();
  EXPECT_NEAR(meter->density, 0.8, 1e-12);
  EXPECT_EQ(meter->densityStatus, 0);
  EXPECT_EQ(meter->ConnectState(), 1);
  EXPECT_DOUBLE_EQ(meter->densityLevel, 150.0);
  EXPECT_EQ(meter->densityTime, 501u);  // the second float's
  EXPECT_EQ(meter->type, 0);
  EXPECT_EQ(Events(), std::vector<FiredEvent>{Density(PNET_DATA_IDENTITY | PNET_DATA_FIRST)});
  host_.Unregister(meter);

  // Same distance, smaller b: -0.01 * 10 + 0.05 = -0.05. The negative result becomes NaN, and the
  // event carries the lost bit in place of the reading bits.
  Meter(-0.01, 0.05);
  probe_->Notify(kReadingWord);
  meter = Published();
  EXPECT_TRUE(std::isnan(meter->density));
  EXPECT_EQ(meter->densityStatus, CDensityDevice::kWrongParameters);
  EXPECT_EQ(meter->densityErrors, 1);
  EXPECT_EQ(meter->ConnectState(), 0);
  EXPECT_EQ(Events(), std::vector<FiredEvent>{Density(PNET_DATA_LOST)});
  EXPECT_TRUE(log_.WaitFor("wrong params for density sensor 561101 on probe SN: 1234567, disabled"));

  // Readings alone do not bring it back; the next identity does.
  host_.Clear();
  Floats(1, 1500000, 1460000);  // 4 cm apart: 0.01
  probe_->Notify(PNET_DATA_FIRST);
  EXPECT_TRUE(Events().empty());
  probe_->Notify(kReadingWord);
  EXPECT_NEAR(Published()->density, 0.01, 1e-12);
  EXPECT_EQ(Published()->densityStatus, 0);
  EXPECT_EQ(Events(), std::vector<FiredEvent>{Density(PNET_DATA_IDENTITY | PNET_DATA_FIRST)});
  EXPECT_TRUE(log_.WaitFor("resume connection with density sensor: 561101 on SN: 1234567"));
}

TEST_F(DensityDeviceTest, APairTooFarApartOrUpsideDownIsNoDensityMeter) {
  struct Case {
    const char* what;
    std::size_t first;
    std::int32_t upper, lower;
    std::uint8_t floats;
    bool meter;
  };
  // The distance limit is exclusive, so one µm decides between the first two cases, and a lower
  // float just 1 µm above the upper one already fails. First float 3 would need a partner at index
  // 4, but four floats end at index 3.
  const Case cases[] = {
      {"114300 µm apart", 1, 1614300, 1500000, 4, false},
      {"114299 µm apart", 1, 1614299, 1500000, 4, true},
      {"second above first", 1, 1500000, 1500001, 4, false},
      {"no float after the first", 3, 1500000, 1400000, 4, false},
      {"floats 2 and 3", 2, 1500000, 1400000, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Floats(c.first, c.upper, c.lower);
    // The low four bits of the id select the first float of the pair: 0x561102 is the meter on
    // floats 2 and 3.
    const std::uint32_t id = (kMeterId & ~0xFu) | static_cast<std::uint32_t>(c.first);
    CDensityDevice* meter = Meter(-0.01, 0.9, id);
    probe_->Notify(kReadingWord);
    meter = Published(id);
    EXPECT_EQ(meter->FloatIndex(), c.first);
    EXPECT_EQ(meter->ConnectState(), c.meter ? 1 : 0);
    // A missing pair is marked with 255, unlike the 1 that a negative density gives.
    EXPECT_EQ(meter->densityErrors, c.meter ? 0 : 255);
    EXPECT_EQ(Events(), std::vector<FiredEvent>{Density(c.meter ? PNET_DATA_IDENTITY | PNET_DATA_FIRST : PNET_DATA_LOST, id)});
    // The first three cases use the same id, so each meter is taken out before the next one is
    // registered.
    host_.Unregister(meter);
  }
  EXPECT_TRUE(log_.WaitFor("no density sensor 561101 on probe SN: 1234567, disabled"));
}

TEST_F(DensityDeviceTest, TheTemperatureIsTheThermistorsJustBelowTheFirstFloat) {
  // Thermistors at 100 to 500 cm (FillIdentity), 10 to 50 °C.
  struct Case {
    std::int32_t level;  // µm
    double temperature;
  };
  // 500000 µm is 50 cm, below every thermistor, and falls back to the lowest one. 2500000 µm is
  // 250 cm and takes the one at 200 cm, hence 20 °C. 6000000 µm lies above all five and takes the
  // fifth.
  const Case cases[] = {{500000, 10.0}, {1000000, 10.0}, {1500000, 10.0}, {2500000, 20.0}, {4500000, 40.0},
                        {6000000, 50.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Floats(1, c.level, c.level - 100000);
    CDensityDevice* meter = Meter(-0.01, 0.9);
    probe_->Notify(kReadingWord);
    EXPECT_DOUBLE_EQ(Published()->densityTemperature, c.temperature);
    host_.Unregister(Published());
    (void)meter;
  }
  // A NaN position never qualifies, and a NaN level none of them.
  std::array<PublishedThermistor, kProbeThermistors> table{};
  for (int i = 0; i < 5; ++i) table[static_cast<std::size_t>(i)].position = 100.0 * (i + 1);
  table[0].position = NAN;
  // With position 0 unusable the lowest candidate is at 200 cm, so 50 and 150 both fall back to
  // index 0, while 250 finds index 1.
  EXPECT_EQ(DensityThermistor(table, 50.0), 0);
  EXPECT_EQ(DensityThermistor(table, 150.0), 0);
  EXPECT_EQ(DensityThermistor(table, 250.0), 1);
  // A NaN level ends at the last index, 4, and not at the fallback 0 of a level below all
  // positions.
  EXPECT_EQ(DensityThermistor(table, NAN), 4);
  table[5].position = 1000.0;
  EXPECT_EQ(DensityThermistor(table, 700.0), 4);  // thermistor 5 is never used
}

TEST_F(DensityDeviceTest, ADensityWhoseTemperatureIsMissingFiresNothingAndATemperatureUpdateCarriesBit1) {
  Floats(1, 1500000, 1400000);
  {
    std::lock_guard<std::recursive_mutex> guard(probe_->Lock());
    // Thermistor 0 is at 100 cm, the one just below the upper float at 150 cm, so it is the one
    // this meter depends on.
    probe_->thermistors[0].temperature = kNoValueMarker;
  }
  Meter(-0.01, 0.9);
  probe_->Notify(kReadingWord);
  // The density itself is computed and stored; just the event is held back.
  EXPECT_TRUE(Events().empty());
  EXPECT_NEAR(Published()->density, 0.8, 1e-12);

  {
    std::lock_guard<std::recursive_mutex> guard(probe_->Lock());
    // 10000 units are one degree, so this is 12.34 °C.
    probe_->thermistors[0].temperature = 123400;
  }
  probe_->Notify(PNET_DATA_TEMPERATURE);
  // The temperature word reaches the host as PNET_DATA_FIRST, without the bit that was sent.
  EXPECT_EQ(Events(), std::vector<FiredEvent>{Density(PNET_DATA_FIRST)});
  EXPECT_DOUBLE_EQ(Published()->densityTemperature, 12.34);
}

TEST_F(DensityDeviceTest, WithoutBothParametersEveryWordIsIgnoredButTheTypeIsNoted) {
  Floats(1, 50000, 40000);  // 5 cm: an ethanol sensor
  auto* meter = RegisterAs(host_, *probe_, new CDensityDevice(), kMeterId);
  meter->SetParameters(-0.01, std::nullopt);
  probe_->Notify(kReadingWord);
  probe_->Notify(PNET_DATA_LOST);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Published()->ConnectState(), -1);
  EXPECT_EQ(Published()->densityStatus, CDensityDevice::kNoReading);
  // The type needs no parameters: the upper float is at 5 cm, below the 10 cm limit, so it is 1
  // although no density exists yet.
  EXPECT_EQ(Published()->type, 1);
  // B set: Refresh computes at once on the connected connector.
  Published()->SetParameters(std::nullopt, 0.9);
  EXPECT_EQ(Events(), std::vector<FiredEvent>{Density(PNET_DATA_IDENTITY | PNET_DATA_FIRST)});
  EXPECT_EQ(Published()->ConnectState(), 1);
}

// A unit may report the identity before the first readings: the float not yet read
// decides nothing, its first good reading does (ethanol below 10 cm).
TEST_F(DensityDeviceTest, TheTypeComesFromTheFirstFloatsFirstReadingNotFromAnUnreadFloat) {
  const struct {
    std::int32_t upper, lower;
    std::int32_t type;
  } cases[] = {{850000, 750000, 0}, {50000, 40000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    {
      std::lock_guard<std::recursive_mutex> guard(probe_->Lock());
      probe_->floats[1] = probe_->floats[2] = FloatReading{};  // not read yet
    }
    // The distances of 10 cm and 1 cm give 2.5 * 10 + 815 = 840 and 2.5 * 1 + 815 = 817.5, so
    // neither case is disabled by a negative density.
    Meter(2.5, 815);
    probe_->Notify(PNET_DATA_IDENTITY);
    // An identity without float values already resumes the connection, while the type stays
    // undecided at -1.
    EXPECT_EQ(Published()->type, -1);
    EXPECT_TRUE(log_.WaitFor("resume connection with density sensor: 561101 on SN: 1234567"));
    Floats(1, c.upper, c.lower);
    probe_->Notify(PNET_DATA_FIRST);
    EXPECT_EQ(Published()->type, c.type);
    // The next identity keeps what the readings showed.
    probe_->Notify(PNET_DATA_IDENTITY);
    EXPECT_EQ(Published()->type, c.type);
    host_.Unregister(Published());
    // Both cases wait for the same log line; without this the second could be satisfied by the
    // line of the first.
    log_.Clear();
  }
}

TEST_F(DensityDeviceTest, LossAndLinkResetAreFiredWithTheLostBit) {
  Floats(1, 1500000, 1400000);
  Meter(-0.01, 0.9);
  probe_->Notify(kReadingWord);
  host_.Clear();
  // Each way of leaving the connected state fires at once: kNeverAnswered gives lost and link
  // reset, kLost gives lost alone. Returning to kConnected fires nothing by itself; the second
  // event comes from the reading word.
  probe_->SetLinkState(CConnector::kNeverAnswered);
  probe_->SetLinkState(CConnector::kConnected);
  probe_->Notify(kReadingWord);
  probe_->SetLinkState(CConnector::kLost);
  EXPECT_EQ(Events(), (std::vector<FiredEvent>{Density(PNET_DATA_LOST | PNET_DATA_LINK_RESET),
                                               Density(PNET_DATA_IDENTITY | PNET_DATA_FIRST), Density(PNET_DATA_LOST)}));
  EXPECT_TRUE(log_.WaitFor("lost connection with density sensor: 561101 on SN: 1234567"));
}

TEST_F(DensityDeviceTest, TheObjectShowsTheSnapshotItWasMadeOn) {
  Floats(1, 1500000, 1400000);
  Meter(-0.01, 0.9);
  probe_->Notify(kReadingWord);
  ComPtr<IDensityMeter> m = host_.ObjectOf<IDensityMeter>(DeviceKind::kDensityMeter, kMeterId);
  ASSERT_TRUE(m);
  // The pair is now 20 cm apart, which makes -0.01 * 20 + 0.9 = 0.7. The object fetched before
  // must go on showing 0.8, and one fetched afterwards shows 0.7.
  Floats(1, 1600000, 1400000);
  probe_->Notify(PNET_DATA_FIRST);
  double value = 0;
  ASSERT_EQ(m->get_Density(&value), S_OK);
  EXPECT_NEAR(value, 0.8, 1e-12);
  ComPtr<IDensityMeter> now = host_.ObjectOf<IDensityMeter>(DeviceKind::kDensityMeter, kMeterId);
  ASSERT_EQ(now->get_Density(&value), S_OK);
  EXPECT_NEAR(value, 0.7, 1e-12);
  std::int32_t n = 0;
  ASSERT_EQ(now->get_Type(&n), S_OK);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(now->get_PNetID(&n), S_OK);
  EXPECT_EQ(n, static_cast<std::int32_t>(kMeterId));
  ASSERT_EQ(now->get_NumberOfFloats(&n), S_OK);
  EXPECT_EQ(n, 4);
  ASSERT_EQ(now->get_DensityTemperature(&value), S_OK);
  EXPECT_DOUBLE_EQ(value, 10.0);
  com::Bstr text;
  ASSERT_EQ(now->get_FirmwareVersion(&text), S_OK);
  EXPECT_EQ(text.str(), "3.07");
  EXPECT_EQ(now->get_ThermistorPosition(6, &value), E_INVALIDARG);

  // Every DISPID answers through Invoke.
  ComPtr<IDispatch> disp;
  ASSERT_EQ(now->QueryInterface(IDispatch::kIid, disp.put_void()), S_OK);
  for (DISPID id = 1; id <= 26; ++id) {
    std::vector<com::Variant> args;
    // DISPIDs 8 and 9 take an index, so they get one argument, 0; the others are called with none
    // and a null argument pointer.
    if (id == 8 || id == 9) args.push_back(com::Variant::I4(0));
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    com::Variant v;
    EXPECT_EQ(disp->Invoke(id, IID_NULL, 0x400, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &params, &v, nullptr, nullptr),
              S_OK)
        << id;
    // The value through Invoke must match what get_Density returned for the same object.
    if (id == 16) {
      EXPECT_NEAR(v.r8(), 0.7, 1e-12);
    }
    if (id == 25) {
      EXPECT_EQ(v.i4(), 0);
    }
  }
}

}  // namespace
}  // namespace zem::pnet::test
