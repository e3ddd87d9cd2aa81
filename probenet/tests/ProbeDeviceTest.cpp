// Product probes from their connector values: the analog model rules and the thermistor
// table, the identity step and its firmware corrections, the readings, error throttle and
// status codes, and the RegularProbe object through its typed interface and Invoke.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/com/Dispatch.h"
#include "probenet/AnalogProbeModel.h"
#include "probenet/RegularProbe.h"
#include "probenet/tests/DeviceTestSupport.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::pnet::test {
namespace {

using com::ComPtr;

// Each row is a model text with the values parsed from it. In "7100K050R1-F3L120" the R1 gives one
// thermistor, F3 three floats and L120 the length in inches. Other parts act together:
// "7100V050T1-F2" gives maker 'S' with L100 but 'L' with L700, and its thermistor moves from 27 to
// 42 inches.
TEST(AnalogProbeModel, ModelTextsGiveFloatsThermistorsLengthAndMaker) {
  struct Case {
    const char* text;
    int floats, thermistors;
    std::vector<double> inches;
    double lengthInches;
    int maker;
  };
  const Case cases[] = {
      {"7100K050R1-F3L120", 3, 1, {5.5}, 120, 'S'},
      {"7100V150R5-F2L300", 2, 5, {27.5, 55, 82.5, 110, 137.5}, 300, 'L'},
      {"7101V150R5-F2L300", 2, 5, {18, 55, 82.5, 110, 137.5}, 300, 'L'},
      {"7100M050R1-F1L100", 1, 1, {18.0}, 100, 'S'},
      {"7100R050T1-F2L100", 2, 1, {4.0}, 100, 'S'},
      {"7100V050T1-F2L700", 2, 1, {42}, 700, 'L'},
      {"7100V050T1-F2L800", 2, 1, {45}, 800, 'L'},
      {"7100V050T1-F2L100", 2, 1, {27}, 100, 'S'},
      {"7100M100R5-F2L120", 2, 5, {17, 34, 51, 68, 85}, 120, 'S'},
      {"M3150-4100", 2, 5, {9.3, 33.6, 52.2, 70.5, 91.4}, 126, 'E'},
      {"M3150-4040", 2, 5, {0.5, 10.2, 17.7, 25.0, 33.4}, 54, 'E'},
      {"M3150-4160", 2, 5, {17.6, 56.5, 84.6, 115.5, 149.0}, 198, 'E'},
  };
  for (const Case& c : cases) {
    // A text that cannot be parsed gives an empty result, so the test must stop here before the
    // fields are read.
    const auto m = ParseAnalogProbeModel(c.text);
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(m->floats, c.floats) << c.text;
    EXPECT_EQ(m->thermistors, c.thermistors) << c.text;
    // Only the positions listed in the row are compared; entries beyond them are left unchecked.
    for (std::size_t i = 0; i < c.inches.size(); ++i)
      EXPECT_EQ(m->positions[i], InchesToMicrometres(c.inches[i])) << c.text << " thermistor " << i;
    EXPECT_EQ(m->length, static_cast<std::uint32_t>(InchesToMicrometres(c.lengthInches))) << c.text;
    EXPECT_EQ(m->makerLetter, c.maker) << c.text;
    EXPECT_EQ(m->capability, 1);
  }
  // Fixed numbers check the conversion itself, which the table also uses for its expected values:
  // 5.5 * 25400 = 139700 and 120 * 25400 = 3048000.
  EXPECT_EQ(ParseAnalogProbeModel("7100K050R1-F3L120")->positions[0], 139700);
  EXPECT_EQ(ParseAnalogProbeModel("7100K050R1-F3L120")->length, 3048000u);
  EXPECT_TRUE(ParseAnalogProbeModel("7100M050R1-F1L100")->clearsWaterFloat);
  // Most of these spoil one place of a valid text: a letter, the thermistor count 3, or a length
  // that is no number. The rest are too short or of another form.
  for (const char* rejected : {"7100X050R1-F3L120", "7100K050X1-F3L120", "7100K050R3-F3L120", "7100K050R1-X3L120",
                               "7100K050R1-F3X120", "M3150-4101", "M3150-3100", "M3150-4", "573B", "", "710"})
    EXPECT_FALSE(ParseAnalogProbeModel(rejected)) << rejected;
}

// Covers the lookups by letter and code. 'L' and 'S' share a name, and an unlisted letter falls
// back to the general text. Codes 1 and 2 share device kind 1, codes 3 and 4 share kind 3, and the
// codes at either end give 0.
TEST(ProbeConnectorRules, MakerTableDeviceKindsAndCapability) {
  EXPECT_STREQ(MakerName('E'), "Ruva");
  EXPECT_STREQ(MakerName('L'), "Solvik");
  EXPECT_STREQ(MakerName('S'), "Solvik");
  EXPECT_STREQ(MakerName('R'), "Kastro");
  EXPECT_STREQ(MakerName('V'), "Varnel");
  EXPECT_STREQ(MakerName('Q'), "ANALOG");
  const int kinds[] = {0, 1, 1, 3, 3, 0};
  for (int code = 0; code < 6; ++code) EXPECT_EQ(DeviceKindByCode(code), kinds[code]) << code;

  struct Case {
    int code;
    const char* firmware;
    const char* serial;
    std::int32_t capability;
  };
  // For the native rows capability 1 needs three things together: firmware 500 or later, a
  // ten-digit serial, and a 5 as its seventh digit. Each of the other native rows breaks one of
  // them and gets 7: firmware 499, a seventh digit of 4, or a serial of nine digits.
  const Case cases[] = {{3, "499", "1234565789", 7}, {3, "500", "1234565789", 1}, {3, "500", "1234564789", 7},
                        {3, "510", "123456589", 7},  {4, "510", "1234565789", 1}};
  for (const Case& c : cases) {
    CProbeConnector* connector = CreateProbeConnector(c.code);
    connector->firmware = c.firmware;
    connector->SetSerial(c.serial);
    connector->SetCapability();
    EXPECT_EQ(connector->capability, c.capability) << c.firmware << " " << c.serial;
    delete connector;
  }
  // Code 2 belongs to a sensor connector, so the probe factory returns null for it.
  EXPECT_EQ(CreateProbeConnector(2), nullptr);
}

// A new native connector with fprio 5 shows no difference, and a tprio of 6 makes one, while a
// foreign connector differs from the start. The second half sets a good model and then a refused
// one: the text, the float count and the maker must all stay those of the first.
TEST(ProbeConnectorRules, SettingsDifferAndAnUnsupportedModelLeavesTheConnectorAlone) {
  zem::test::TempRoot root;  // a log queue of this test's own
  zem::test::LogCollector log;
  auto* native = new CNativeProbeConnector();
  native->SetFprio(5);
  EXPECT_FALSE(native->SettingsDiffer());
  native->tprio = 6;
  EXPECT_TRUE(native->SettingsDiffer());
  delete native;

  auto* foreign = new CForeignProbeConnector();
  EXPECT_TRUE(foreign->SettingsDiffer());
  foreign->SetModel("7100K050R1-F3L120");
  foreign->SetModel("7100X050R1-F3L120");
  EXPECT_EQ(foreign->Model(), "7100K050R1-F3L120");
  EXPECT_EQ(foreign->numberOfFloats, 3);
  EXPECT_EQ(foreign->makerLetter, 'S');
  EXPECT_TRUE(log.WaitFor("System doesn't support [7100X050R1-F3L120] analog probe model"));
  delete foreign;
}

// The counts sit on the edges of the rule: 10 is logged and 11 is not, 20 is again, 245 is not but
// 246 is, and 254 is but 255 is not. Status 0 is no error and is not logged even at count 1.
TEST(ProbeReadingErrors, TheLogIsThrottled) {
  for (int count : {1, 9, 10, 20, 246, 254}) EXPECT_TRUE(LogsReadingError(3, count)) << count;
  for (int count : {11, 245, 255}) EXPECT_FALSE(LogsReadingError(3, count)) << count;
  EXPECT_FALSE(LogsReadingError(0, 1));
}

// Gives each test a native connector with an owner and filled identity values. Tests register it
// through Probe, change its fields and call Notify, which passes the values on to the device.
// Ownership moves with registration: a connector that has had a device goes with its last one.
class ProbeDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    native_->SetOwner(&owner_);
    FillIdentity(*native_);
  }
  // A connector that never had a device does not delete itself.
  void TearDown() override {
    // The owner's list is searched first because a connector listed there may already be deleted.
    // The search compares addresses only, and DeviceCount is called just when the pointer is not
    // in the list.
    if (std::find(owner_.emptied.begin(), owner_.emptied.end(), native_) == owner_.emptied.end() &&
        native_->DeviceCount() == 0)
      delete native_;
  }
  CProbeDevice* Probe(CConnector& c, std::uint32_t id = 0x561110) { return RegisterProbe(host_, c, id); }
  ComPtr<IRegularProbe> Object(std::uint32_t id = 0x561110) { return host_.Object(id); }

  zem::test::TempRoot root_;  // a log queue of this test's own
  zem::test::LogCollector log_;
  ConnectorOwner owner_;
  // Declared after owner_ and so destroyed before it, which keeps the owner in place while the
  // host goes.
  TestDeviceHost host_;
  CNativeProbeConnector* native_ = new CNativeProbeConnector();
};

// Runs each firmware through a connector of its own. Up to 307 the product level is taken as it
// is; from 308 on 7.87 cm are added, 1234.5678 + 7.87 = 1242.4378. Firmware 510 also names the
// model 573B, and AdjustLength takes 4.572 cm off the length of 304.8.
TEST_F(ProbeDeviceTest, FirmwareDecidesModelLevelCorrectionAndLength) {
  struct Case {
    const char* firmware;
    const char* model;
    double productLevel;
    double length;
  };
  const Case cases[] = {{"307", "573A", 1234.5678, 304.8}, {"308", "573A", 1242.4378, 304.8},
                        {"510", "573B", 1242.4378, 300.228}};
  for (const Case& c : cases) {
    auto* connector = new CNativeProbeConnector();
    FillIdentity(*connector, c.firmware);
    // The length is adjusted before the device is registered and the identity passed on, so the
    // device sees the corrected value.
    connector->AdjustLength();
    CProbeDevice* probe = Probe(*connector);
    connector->Notify(PNET_DATA_IDENTITY);
    FillReadings(*connector);
    connector->Notify(kReadings);
    probe = host_.Probe(0x561110);
    EXPECT_EQ(probe->Model(), c.model) << c.firmware;
    EXPECT_NEAR(probe->productLevel, c.productLevel, 1e-9) << c.firmware;
    EXPECT_NEAR(probe->secondProductLevel, c.productLevel + 0.01, 1e-9) << c.firmware;
    EXPECT_NEAR(probe->length, c.length, 1e-9) << c.firmware;
    // The rounds share one id, so each probe must be gone before the next connector is registered
    // there.
    host_.Unregister(probe);
  }
}

// The top byte of the id is the unit's letter, 0x56 for V and 0x42 for B. The same firmware 299
// disables the probe on V and leaves it connected on B, though both name the model 572.
TEST_F(ProbeDeviceTest, ANativeProbeBelowFirmware300IsDisabledOutsideASensorModuleUnit) {
  FillIdentity(*native_, "299");
  CProbeDevice* onV = Probe(*native_, 0x561110);
  native_->Notify(PNET_DATA_IDENTITY);
  EXPECT_EQ(onV->ConnectState(), 0);
  EXPECT_EQ(onV->Model(), "572");
  EXPECT_TRUE(log_.WaitFor("572 probe not supported. disabled"));
  native_->Notify(PNET_DATA_IDENTITY);
  EXPECT_EQ(onV->ConnectState(), 0);
  // A second identity must not bring the probe back. The wait asks for two records, because the
  // one from the first identity is already there.
  EXPECT_TRUE(log_.WaitFor("572 probe not supported. disabled", std::chrono::seconds(5), 2));
  // The disabled probe raises no event in the host.
  EXPECT_TRUE(host_.Events().empty());

  auto* onB = new CNativeProbeConnector();
  FillIdentity(*onB, "299");
  CProbeDevice* b = Probe(*onB, 0x421110);
  onB->Notify(PNET_DATA_IDENTITY);
  EXPECT_EQ(b->ConnectState(), 1);
  EXPECT_EQ(b->Model(), "572");
}

// Reads one probe through its typed interface. The connector holds ten-thousandths of the
// published units, so a stored 12345678 is read as 1234.5678 cm. A missing value is no failure:
// the call returns S_OK with NaN, and only an index out of range or a null pointer gives an error
// code.
TEST_F(ProbeDeviceTest, RegularProbePublishesCentimetresDegreesAndItsTexts) {
  Probe(*native_);
  native_->Notify(PNET_DATA_IDENTITY);
  FillReadings(*native_);
  // The marker must be set after FillReadings, which writes the readings, and before Notify, which
  // hands them to the device.
  native_->thermistors[1].temperature = kNoValueMarker;
  native_->Notify(kReadings);
  ComPtr<IRegularProbe> p = Object();
  ASSERT_TRUE(p);

  double d = 0;
  EXPECT_EQ(p->get_Length(&d), S_OK);
  EXPECT_DOUBLE_EQ(d, 304.8);
  EXPECT_EQ(p->get_Offset(&d), S_OK);
  EXPECT_DOUBLE_EQ(d, 1.27);
  EXPECT_EQ(p->get_ProductLevel(0, &d), S_OK);
  EXPECT_DOUBLE_EQ(d, 1234.5678);
  double second = 0, third = 0;
  EXPECT_EQ(p->get_ProductLevel(1, &second), S_OK);
  // Indexes 1 and 2 give the same second level; 3 is the first one refused.
  EXPECT_EQ(p->get_ProductLevel(2, &third), S_OK);
  EXPECT_DOUBLE_EQ(second, third);
  EXPECT_DOUBLE_EQ(second, 1234.5778);
  EXPECT_EQ(p->get_ProductLevel(3, &d), E_INVALIDARG);
  EXPECT_EQ(p->get_WaterLevel(&d), S_OK);
  EXPECT_DOUBLE_EQ(d, 12.5);
  EXPECT_EQ(p->get_Temperature(0, &d), S_OK);
  EXPECT_DOUBLE_EQ(d, 15.0);
  EXPECT_EQ(p->get_Temperature(1, &d), S_OK);
  EXPECT_TRUE(std::isnan(d));
  // The probe has five thermistors, 0 to 4, but six slots. Index 5 is therefore valid and empty,
  // and index 6 is an invalid argument.
  EXPECT_EQ(p->get_Temperature(5, &d), S_OK);
  EXPECT_TRUE(std::isnan(d));  // not in use
  EXPECT_EQ(p->get_Temperature(6, &d), E_INVALIDARG);
  EXPECT_EQ(p->get_ThermistorPosition(2, &d), S_OK);
  EXPECT_DOUBLE_EQ(d, 300.0);
  EXPECT_EQ(p->get_ThermistorPosition(6, &d), E_INVALIDARG);
  EXPECT_EQ(p->get_ThermistorOffset(0, &d), S_OK);
  EXPECT_DOUBLE_EQ(d, 0.5);
  EXPECT_EQ(p->get_ThermistorOffset(6, &d), E_INVALIDARG);
  EXPECT_EQ(p->get_Velocity(&d), S_OK);
  EXPECT_DOUBLE_EQ(d, 2850.5);
  EXPECT_EQ(p->get_FireLevel(&d), S_OK);
  EXPECT_TRUE(std::isnan(d));
  EXPECT_EQ(p->get_WindowLevel(&d), S_OK);
  EXPECT_DOUBLE_EQ(d, 15.0);
  EXPECT_EQ(p->get_CrossingLevel(&d), S_OK);
  EXPECT_TRUE(std::isnan(d));
  EXPECT_EQ(p->get_Length(nullptr), E_POINTER);
  EXPECT_EQ(p->get_ProductLevel(0, nullptr), E_POINTER);

  std::int32_t i = 0;
  EXPECT_EQ(p->get_PNetID(&i), S_OK);
  EXPECT_EQ(i, 0x561110);
  EXPECT_EQ(p->get_NumberOfFloats(&i), S_OK);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(p->get_NumberOfThermistors(&i), S_OK);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(p->get_ProductStatusCode(&i), S_OK);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(p->get_ProductMeasureTime(&i), S_OK);
  EXPECT_EQ(i, 1000);
  EXPECT_EQ(p->get_WaterMeasureTime(&i), S_OK);
  EXPECT_EQ(i, 1001);
  EXPECT_EQ(p->get_TemperatureStatusCode(&i), S_OK);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(p->get_Class(&i), S_OK);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(p->get_ConnectState(&i), S_OK);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(p->Update(), S_OK);

  com::Bstr text;
  EXPECT_EQ(p->get_Serial(&text), S_OK);
  EXPECT_EQ(text.str(), "1234567");
  EXPECT_EQ(p->get_Model(&text), S_OK);
  EXPECT_EQ(text.str(), "573A");
  EXPECT_EQ(p->get_FirmwareVersion(&text), S_OK);
  EXPECT_EQ(text.str(), "3.07");
  EXPECT_EQ(p->get_FirmwareBuildDate(&text), S_OK);
  EXPECT_EQ(text.str(), "2024-03-15");
  EXPECT_EQ(p->get_FirmwareBuildID(&text), S_OK);
  EXPECT_EQ(text.str(), "42");
  EXPECT_EQ(p->get_Serial(nullptr), E_POINTER);

  com::Variant when;
  EXPECT_EQ(p->get_LastReadingTime(&when), S_OK);
  EXPECT_EQ(when.vt(), VT_DATE);
  // A date of 0 stands for no reading yet, as the next test shows, so a greater value proves that
  // the reading set the time.
  EXPECT_GT(when.date(), 0.0);
}

// Checks how firmware numbers become texts, and what an object reports before its first reading:
// level NaN, status 7, one error and a date of 0, each with S_OK.
TEST_F(ProbeDeviceTest, FirmwareTextsAndBeforeTheFirstReading) {
  struct Case {
    const char* firmware;
    std::uint32_t buildDate, buildId;
    const char *version, *date, *id;
  };
  // The version gets a point before its last two digits, so 1205 becomes 12.05, and a text that is
  // no number stays as it is. The build date is read as month, day and two-digit year: 123199
  // splits into 12, 31 and 99 and gives 2099-12-31. A 0 for date or id gives an empty text.
  const Case cases[] = {{"307", 0, 0, "3.07", "", ""},
                        {"1205", 123199, 7, "12.05", "2099-12-31", "7"},
                        {"abc", 10100, 0, "abc", "2000-01-01", ""},
                        {"", 0, 0, "", "", ""}};
  for (const Case& c : cases) {
    auto* connector = new CNativeProbeConnector();
    FillIdentity(*connector, c.firmware);
    connector->buildDate = c.buildDate;
    connector->buildId = c.buildId;
    CProbeDevice* probe = Probe(*connector);
    ComPtr<IRegularProbe> before = Object();
    com::Variant when;
    EXPECT_EQ(before->get_LastReadingTime(&when), S_OK);
    EXPECT_EQ(when.vt(), VT_DATE);
    EXPECT_EQ(when.date(), 0.0);
    double level = 0;
    std::int32_t code = 0;
    EXPECT_EQ(before->get_ProductLevel(0, &level), S_OK);
    EXPECT_TRUE(std::isnan(level));
    EXPECT_EQ(before->get_ProductStatusCode(&code), S_OK);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(before->get_ProductErrCounter(&code), S_OK);
    EXPECT_EQ(code, 1);
    // This object was only for the state before the identity and is let go before the device
    // changes.
    before = nullptr;
    connector->Notify(PNET_DATA_IDENTITY);
    ComPtr<IRegularProbe> p = Object();
    com::Bstr text;
    EXPECT_EQ(p->get_FirmwareVersion(&text), S_OK);
    EXPECT_EQ(text.str(), c.version);
    EXPECT_EQ(p->get_FirmwareBuildDate(&text), S_OK);
    EXPECT_EQ(text.str(), c.date);
    EXPECT_EQ(p->get_FirmwareBuildID(&text), S_OK);
    EXPECT_EQ(text.str(), c.id);
    // The object is released before the device is unregistered, so that it holds nothing of this
    // round when the next one reuses the id.
    p = nullptr;
    host_.Unregister(host_.Probe(0x561110));
    (void)probe;
  }
}

// Checks selected members by value, then calls every dispid from 1 to 33 once. Ids 8, 9, 16 and 24
// take an index and would fail without an argument; the others are called with none.
TEST_F(ProbeDeviceTest, InvokeByDispidReachesEveryMember) {
  Probe(*native_);
  native_->Notify(PNET_DATA_IDENTITY);
  FillReadings(*native_);
  native_->Notify(kReadings);
  ComPtr<IRegularProbe> p = Object();
  ComPtr<IDispatch> disp;
  ASSERT_EQ(p->QueryInterface(IDispatch::kIid, disp.put_void()), S_OK);
  // The arguments are a copy that lives until Invoke returns, which matters because params only
  // points into it. Without arguments the pointer is null and the count 0. Both flags are set so
  // that properties and methods go through the same helper.
  auto get = [&](DISPID id, std::vector<com::Variant> args, com::Variant* out) {
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    return disp->Invoke(id, IID_NULL, 0x400, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &params, out, nullptr, nullptr);
  };
  com::Variant v;
  ASSERT_EQ(get(2, {}, &v), S_OK);
  EXPECT_EQ(v.i4(), 0x561110);
  ASSERT_EQ(get(16, {com::Variant::I4(1)}, &v), S_OK);
  EXPECT_DOUBLE_EQ(v.r8(), 1234.5778);
  // The index error of the typed method comes back unchanged as the result of Invoke.
  EXPECT_EQ(get(16, {com::Variant::I4(3)}, &v), E_INVALIDARG);
  ASSERT_EQ(get(24, {com::Variant::I4(4)}, &v), S_OK);
  EXPECT_DOUBLE_EQ(v.r8(), 19.0);
  EXPECT_EQ(get(8, {com::Variant::I4(6)}, &v), E_INVALIDARG);
  ASSERT_EQ(get(10, {}, &v), S_OK);
  EXPECT_EQ(v.bstr().str(), "3.07");
  ASSERT_EQ(get(28, {}, &v), S_OK);
  EXPECT_EQ(v.i4(), 1);
  ASSERT_EQ(get(32, {}, &v), S_OK);
  EXPECT_EQ(v.vt(), VT_DATE);
  for (DISPID id = 1; id <= 33; ++id) {
    std::vector<com::Variant> args;
    if (id == 8 || id == 9 || id == 16 || id == 24) args.push_back(com::Variant::I4(0));
    EXPECT_EQ(get(id, args, &v), S_OK) << id;
  }
}

// The water flag is cleared before the probe is registered, so the object must report no water:
// status 7, 255 errors, time 0 and a NaN level. The capability of 7 follows from the firmware,
// which is below 500.
TEST_F(ProbeDeviceTest, StatusCodesCountersAndCapabilityReachTheObject) {
  native_->SetCapability();
  native_->hasWaterFloat = 0;
  Probe(*native_);
  native_->Notify(PNET_DATA_IDENTITY);
  FillReadings(*native_);
  // The first three values are status 3, error count 4 and measure time 77, and they reappear in
  // the temperature rows of the table.
  native_->thermistors[0] = {3, 4, 77, 150000, 5000, 1000000};
  native_->thermistors[2].errorCount = 2;  // the worst counter is not thermistor 0's
  native_->Notify(PNET_DATA_FIRST | PNET_DATA_TEMPERATURE);
  ComPtr<IRegularProbe> p = Object();
  ASSERT_TRUE(p);
  struct Case {
    const char* member;
    // A pointer to member lets one loop call getters of the same signature, with a value and with
    // a null pointer.
    HRESULT (IRegularProbe::*get)(std::int32_t*);
    std::int32_t value;
  };
  const Case cases[] = {
      {"Capability", &IRegularProbe::get_Capability, 7},
      {"ProductStatusCode", &IRegularProbe::get_ProductStatusCode, 0},
      {"ProductErrCounter", &IRegularProbe::get_ProductErrCounter, 0},
      {"WaterStatusCode", &IRegularProbe::get_WaterStatusCode, 7},
      {"WaterErrCounter", &IRegularProbe::get_WaterErrCounter, 255},
      {"WaterMeasureTime", &IRegularProbe::get_WaterMeasureTime, 0},
      {"TemperatureStatusCode", &IRegularProbe::get_TemperatureStatusCode, 3},
      {"TemperatureErrCounter", &IRegularProbe::get_TemperatureErrCounter, 4},
      {"TemperatureMeasureTime", &IRegularProbe::get_TemperatureMeasureTime, 77},
  };
  for (const Case& c : cases) {
    // The start value is not expected in any row, so a getter that returns S_OK without writing
    // its result is noticed.
    std::int32_t v = -100;
    EXPECT_EQ((p.get()->*c.get)(&v), S_OK) << c.member;
    EXPECT_EQ(v, c.value) << c.member;
    EXPECT_EQ((p.get()->*c.get)(nullptr), E_POINTER) << c.member;
  }
  double level = 0;
  EXPECT_EQ(p->get_WaterLevel(&level), S_OK);
  EXPECT_TRUE(std::isnan(level));
  EXPECT_TRUE(log_.WaitFor("temperature reading error 3 4 times on 561110 SN: 1234567"));
}

// An object can be created without a device, and each call then returns E_FAIL. The index
// arguments are still passed, so that the failure comes from the missing device and not from a
// missing argument.
TEST(RegularProbeObject, WithoutADeviceEveryMemberFails) {
  ComPtr<IDispatch> disp;
  ASSERT_EQ(CreateRegularProbe(nullptr, IDispatch::kIid, disp.put_void()), S_OK);
  for (DISPID id = 1; id <= 33; ++id) {
    std::vector<com::Variant> args;
    if (id == 8 || id == 9 || id == 16 || id == 24) args.push_back(com::Variant::I4(0));
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    com::Variant v;
    EXPECT_EQ(disp->Invoke(id, IID_NULL, 0x400, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &params, &v, nullptr, nullptr),
              E_FAIL)
        << id;
  }
}

// Sets error states by hand on the product float, the water float and one thermistor, and
// publishes them. Status and counter must reach the device in every round, whether or not the
// record is due in the log.
TEST_F(ProbeDeviceTest, ReadingErrorsSetCodesAndCountersAndAreStillPublished) {
  Probe(*native_);
  native_->Notify(PNET_DATA_IDENTITY);
  FillReadings(*native_);
  native_->Notify(kReadings);
  struct Case {
    std::uint8_t count;
    bool logged;
  };
  for (const Case& c : {Case{9, true}, Case{11, false}, Case{20, true}, Case{245, false}, Case{246, true},
                        Case{255, false}}) {
    native_->floats[0].status = 4;
    native_->floats[0].errorCount = c.count;
    // The level changes with each round: count 9 gives 12345687, published as 1234.5687. An old
    // level left in place because of the error status would be noticed.
    native_->floats[0].level = 12345678 + c.count;
    native_->floats[2].status = 5;
    native_->floats[2].errorCount = c.count;
    native_->thermistors[3].status = 2;
    native_->thermistors[3].errorCount = c.count;
    native_->Notify(kReadings);
    CProbeDevice* probe = host_.Probe(0x561110);
    EXPECT_EQ(probe->productStatus, 4);
    EXPECT_EQ(probe->productErrors, c.count);
    EXPECT_NEAR(probe->productLevel, 1234.5678 + c.count * 0.0001, 1e-9);
    EXPECT_EQ(probe->waterStatus, 5);
    EXPECT_EQ(probe->thermistors[3].errorCount, c.count);
    const std::string n = std::to_string(c.count);
    for (const std::string& text : {"product reading error 4 " + n + " times on 561110 SN: 1234567",
                                    "water reading error 5 " + n + " times on 561110 SN: 1234567",
                                    "temperature reading error 2 " + n + " times on 561110 SN: 1234567"}) {
      if (c.logged) {
        EXPECT_TRUE(log_.WaitFor(text)) << text;
      }
    }
  }
  // The records not due stay out of the LOG.
  log_.WaitFor("temperature reading error 2 246 times on 561110 SN: 1234567");
  EXPECT_EQ(log_.Count("product reading error 4 11 times"), 0);
  EXPECT_EQ(log_.Count("water reading error 5 245 times"), 0);
  EXPECT_EQ(log_.Count("temperature reading error 2 255 times"), 0);
}

// Clearing the water float through the device writes to the connector and makes it dirty, since
// the unit must be told. The second round repeats the identity after the link has gone, and the
// no-water values must still hold.
TEST_F(ProbeDeviceTest, AProbeWithoutWaterFloatReportsNoWaterAfterEveryResume) {
  CProbeDevice* probe = Probe(*native_);
  probe->SetWaterFloat(false);
  EXPECT_EQ(native_->hasWaterFloat, 0);
  EXPECT_TRUE(native_->Dirty());
  FillIdentity(*native_);
  // FillIdentity writes the identity fields again, so the flag is cleared once more after it.
  native_->hasWaterFloat = 0;
  for (int round = 0; round < 2; ++round) {
    native_->Notify(PNET_DATA_IDENTITY);
    probe = host_.Probe(0x561110);
    EXPECT_EQ(probe->waterStatus, 7);
    EXPECT_EQ(probe->waterErrors, 255);
    EXPECT_EQ(probe->waterTime, 0u);
    EXPECT_TRUE(std::isnan(probe->waterLevel));
    EXPECT_TRUE(std::isnan(probe->secondWaterLevel));
    native_->SetLinkState(1);
    native_->SetLinkState(0);
    EXPECT_EQ(probe->ConnectState(), 0);
  }
}

// Tries the setters on three probes: one on a foreign connector, which takes them all, one on a
// native connector, which takes only some, and one without a connector, which keeps nothing.
TEST_F(ProbeDeviceTest, ConfigurationSettersActOnlyOnAnAttachedDeviceOfTheRightConnector) {
  auto* foreign = new CForeignProbeConnector();
  CProbeDevice* probe = Probe(*foreign);
  DeviceSettings s;
  s.model = "7100V150R5-F2L300";
  s.fprio = 3;
  s.tprio = 4;
  s.velocity = 2850.5;
  s.waterFloat = true;
  // The velocity is stored in ten-thousandths, 2850.5 * 10000 = 28505000. The model text yields
  // maker 'L', and with it class 0. With the water float present the error count is 1, not the 255
  // of a probe without one.
  probe->Configure(s);
  EXPECT_EQ(foreign->Model(), "7100V150R5-F2L300");
  EXPECT_EQ(probe->Model(), "7100V150R5-F2L300");
  EXPECT_EQ(probe->Class(), 0);  // maker 'L'
  EXPECT_EQ(foreign->Fprio(), 3);
  EXPECT_EQ(foreign->tprio, 4);
  EXPECT_EQ(foreign->velocity, 28505000u);
  EXPECT_EQ(foreign->hasWaterFloat, 1);
  EXPECT_EQ(probe->waterErrors, 1);
  EXPECT_TRUE(foreign->Dirty());

  CProbeDevice* nativeProbe = Probe(*native_, 0x561120);
  // The flag is cleared so that the checks below see only what these setters do.
  native_->SetDirty(false);
  nativeProbe->SetModel("7100V150R5-F2L300");  // a native probe names its own model
  nativeProbe->SetVelocity(1000.0);
  // The value 5 is what the connector already has, so nothing changes and it stays clean. The
  // later 6 differs and makes it dirty.
  nativeProbe->SetFprio(5);
  nativeProbe->SetTprio(5);
  EXPECT_EQ(nativeProbe->Model(), "");
  EXPECT_EQ(native_->velocity, 28505000u);
  EXPECT_FALSE(native_->Dirty());
  nativeProbe->SetFprio(6);
  EXPECT_TRUE(native_->Dirty());

  // Serial and model are kept on the connector side, so without one the setters have no effect and
  // the getters return empty texts. The reference taken here lets Release delete the device.
  auto* loose = new CProbeDevice(0);
  loose->AddRef();
  loose->SetSerial("X");
  loose->SetModel("7100V150R5-F2L300");
  loose->SetWaterFloat(true);
  EXPECT_EQ(loose->Serial(), "");
  EXPECT_EQ(loose->Model(), "");
  loose->Release();
}

}  // namespace
}  // namespace zem::pnet::test
