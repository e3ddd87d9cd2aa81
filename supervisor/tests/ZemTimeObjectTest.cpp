// IZemTime in-process over seeded zones in a temporary root's registry, the recording
// clock setter and a manual clock; and the backlight switch with and without JIDA.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/board/BoardSimulation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/SafeArray.h"
#include "platform/os/Clock.h"
#include "platform/os/ClockSetting.h"
#include "platform/os/Registry.h"
#include "platform/os/Utf8.h"
#include "supervisor/Backlight.h"
#include "supervisor/TimeZones.h"
#include "supervisor/ZemTimeObject.h"
#include "supervisor/tests/BoundLog.h"
#include "supervisor/tests/RecordingShowMessage.h"
#include "tests/support/TempRoot.h"
#include "platform/os/Tick.h"
#include "supervisor/SupervisorThread.h"

namespace zem::supervisor {
namespace {

using zem::com::Variant;

// Writes one zone in the layout of the Windows zone table. The bias is in minutes and is added to
// local time to get UTC, so Oslo has -60. In the switch dates the year 0 marks a yearly rule and
// day 5 the last such weekday of the month: the last Sunday in March at 2:00 and in October at
// 3:00. Without dst both dates stay unset.
void SeedZone(const std::string& key, const std::string& display, std::int32_t bias, bool dst) {
  zem::os::TimeZoneInformation zone;
  zone.bias = bias;
  if (dst) {
    zone.daylightBias = -60;
    zone.daylightDate = {0, 3, 0, 5, 2, 0, 0, 0};
    zone.standardDate = {0, 10, 0, 5, 3, 0, 0, 0};
  }
  zem::os::RegKey k;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, std::string(kTimeZonesKey) + "\\" + key, k), ERROR_SUCCESS);
  k.SetString("Display", display);
  k.SetString("Std", key + " Standard Time");
  k.SetString("Dlt", key + " Daylight Time");
  const std::vector<std::uint8_t> tzi = EncodeTzi(zone);
  k.SetValue("TZI", REG_BINARY, tzi);
}

// Member order matters here: the temporary root comes first because the registry and files live in
// it, and the manual clock comes before the clock source and the setter that refer to it.
// Destruction runs the other way round, so the clock outlives both.
class ZemTimeObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.MakeDir("Disk/ZEM/Init");
    root_.WriteFile("Disk/ZEM/Init/zemtime.tim", std::string(16, '0'));
    // The display names cover both signs and both letter cases, which the sorting test needs; only
    // the first two zones have daylight saving.
    SeedZone("Nordic", "(UTC+01:00) Oslo", -60, true);
    SeedZone("Atlantic", "(UTC-01:00) Azores", 60, true);
    SeedZone("Gulf", "(UTC+04:00) Abu Dhabi", -240, false);
    SeedZone("lower", "(utc) lower case", 0, false);
    SeedZone("Upper", "(UTC) Upper", 0, false);
    zem::os::RegKey clockKey;
    zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kClockKey, clockKey);
    // Loading comes after the time file, the zones and the clock key are in place, and before the
    // service is made known to the objects.
    ASSERT_EQ(time_.Load(), kTimeDone);
    SetZemTimeService(&time_);
    ASSERT_EQ(zem::com::CreateObject<CZemTimeObject>(nullptr, IZemTime::kIid, reinterpret_cast<void**>(object_.put())), S_OK);
  }
  // The service pointer refers to a member of this fixture, so it is cleared before that member is
  // destroyed.
  void TearDown() override { SetZemTimeService(nullptr); }

  zem::test::TempRoot root_;
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource installed_{clock_};
  // The setter is tied to the manual clock, so a zone set through the object can be read back from
  // the clock's local offset.
  zem::os::RecordingClockSetter setter_{&clock_};
  zem::os::ScopedClockSetter installedSetter_{setter_};
  test::RecordingShowMessage show_;
  CTimeZemInit time_{&show_};
  zem::com::ComPtr<IZemTime> object_;
  test::LogCapture log_;
};

TEST_F(ZemTimeObjectTest, SetZemLocalTimeResults) {
  EXPECT_EQ(object_->SetZemLocalTime(zem::com::Bstr::Null()), E_POINTER);
  // Month and day need two digits. A badly formed text gives 0x80040D01 and never reaches the
  // clock setter, while a well-formed time that the setter refuses gives 0x80040D00.
  EXPECT_EQ(object_->SetZemLocalTime("2030/1/1 00:00:00"), static_cast<HRESULT>(0x80040D01));
  EXPECT_TRUE(setter_.ClockSettings().empty());
  setter_.Refuse(EPERM);
  EXPECT_EQ(object_->SetZemLocalTime("2030/01/01 00:00:00"), static_cast<HRESULT>(0x80040D00));
  setter_.Refuse(0);
  FILETIME before{};
  ASSERT_EQ(object_->GetContinueTime(&before), S_OK);
  EXPECT_EQ(object_->SetZemLocalTime("2030/01/01 00:00:00"), S_OK);
  EXPECT_EQ(setter_.ClockSettings().size(), 1u);
  FILETIME after{};
  ASSERT_EQ(object_->GetContinueTime(&after), S_OK);
  // The continuous time must not jump when the local time is set, so both halves of the value stay
  // equal.
  EXPECT_EQ(after.dwLowDateTime, before.dwLowDateTime);
  EXPECT_EQ(after.dwHighDateTime, before.dwHighDateTime);
  EXPECT_FALSE(TextsWith(log_.Take(), "SetZemLocalTime called by process").empty());
  EXPECT_EQ(object_->GetContinueTime(nullptr), E_POINTER);
}

TEST_F(ZemTimeObjectTest, TheWritersSettingRefusesOtherPrograms) {
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kSupervisorSettingsKey, key), ERROR_SUCCESS);
  // The test program is not in this list, so both calls are refused before anything reaches the
  // setter.
  key.SetString("Writers", "tlsengine, kx4engine");
  EXPECT_EQ(object_->SetZemLocalTime("2030/01/01 00:00:00"), E_ACCESSDENIED);
  EXPECT_EQ(object_->SetTimeZone("Gulf", 0), E_ACCESSDENIED);
  EXPECT_TRUE(setter_.ClockSettings().empty());
  EXPECT_TRUE(setter_.ZoneSettings().empty());
  EXPECT_FALSE(TextsWith(log_.Take(), "SetZemLocalTime refused for process").empty());
}

TEST_F(ZemTimeObjectTest, TimeZonesAreSortedByDisplayInFourColumns) {
  EXPECT_EQ(object_->get_TimeZones(nullptr), E_POINTER);
  Variant table;
  ASSERT_EQ(object_->get_TimeZones(&table), S_OK);
  ASSERT_EQ(table.vt(), VT_ARRAY | VT_VARIANT);
  const zem::com::SafeArray& a = *table.parray();
  ASSERT_EQ(a.Dims(), 2u);
  LONG rows = 0, columns = 0;
  // Dimensions are numbered from 1, and the upper bound is the last index rather than a count: 4
  // means five rows and 3 means four columns.
  a.GetUBound(1, &rows);
  a.GetUBound(2, &columns);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(columns, 3);
  // By code unit: ')' < '+' < '-', and upper case before lower case.
  const char* order[] = {"Upper", "Nordic", "Gulf", "Atlantic", "lower"};
  // The flag is a VARIANT_BOOL, in which true is -1.
  const int dst[] = {0, -1, 0, -1, 0};
  for (LONG i = 0; i < 5; ++i) {
    Variant key, std, flag;
    a.GetElement({i, 0}, &key);
    a.GetElement({i, 2}, &std);
    a.GetElement({i, 3}, &flag);
    EXPECT_EQ(key.bstr().str(), order[i]);
    EXPECT_EQ(std.bstr().str(), std::string(order[i]) + " Standard Time");
    EXPECT_EQ(flag.vt(), VT_I2);
    EXPECT_EQ(flag.i2(), dst[i]) << order[i];
  }
}

TEST_F(ZemTimeObjectTest, SetTimeZoneFindsTheKeyIgnoringCaseAndRefusesUnknownZones) {
  EXPECT_EQ(object_->SetTimeZone(zem::com::Bstr::Null(), 1), E_INVALIDARG);
  EXPECT_EQ(object_->SetTimeZone("Nowhere", 1), E_FAIL);
  // A refused zone must leave the daylight saving setting alone too, although the call asked for
  // 1.
  EXPECT_EQ(ReadAutoDst(), 0) << "unchanged";
  EXPECT_TRUE(setter_.ZoneSettings().empty());
  EXPECT_EQ(object_->SetTimeZone("nordic", 1), S_OK);
  ASSERT_EQ(setter_.ZoneSettings().size(), 1u);
  EXPECT_EQ(setter_.ZoneSettings()[0].bias, -60);
  // The offset has the opposite sign to the bias: -60 minutes becomes 3600 seconds ahead of UTC.
  EXPECT_EQ(clock_.LocalOffset(0), 3600 * zem::os::kClockUnitsPerSecond);
  EXPECT_EQ(ReadAutoDst(), 1);
  EXPECT_TRUE(Logged(log_.Take(), "set TZ Nordic Standard Time [AutoDST]", LOG_PRI_NOTICE));
  Variant name, hasDst, inDst;
  EXPECT_EQ(object_->GetTimeZone(&name, nullptr, &inDst), E_POINTER);
  ASSERT_EQ(object_->GetTimeZone(&name, &hasDst, &inDst), S_OK);
  EXPECT_EQ(name.bstr().str(), "Nordic Standard Time");
  EXPECT_TRUE(hasDst.AsBool());
  EXPECT_TRUE(inDst.AsBool());
  EXPECT_EQ(object_->SetTimeZone("GULF", 0), S_OK);
  ASSERT_EQ(object_->GetTimeZone(&name, &hasDst, &inDst), S_OK);
  EXPECT_FALSE(hasDst.AsBool());
  EXPECT_FALSE(inDst.AsBool());
}

class BacklightTest : public ::testing::Test {
 protected:
  zem::test::TempRoot root_;
  test::LogCapture log_;
};

// The second round shows that a failed open is not remembered: each switch warns that the library
// is not open, tries again and logs the new failure.
TEST_F(BacklightTest, WithoutJidaEverySwitchLogsAndRetriesTheOpen) {
  BacklightControl backlight;
  EXPECT_FALSE(backlight.IsOpen());
  // Drops what the constructor's own attempt to open has logged, so that the loop sees only the
  // records of the switches.
  log_.Take();
  for (int i = 0; i < 2; ++i) {
    backlight.BackLightOnOff(false);
    const auto records = log_.Take();
    EXPECT_TRUE(Logged(records, "Called BackLightOnOff(), but DLL doesn't open", LOG_PRI_WARNING));
    EXPECT_TRUE(Logged(records, "Can't initialize backlight control module", LOG_PRI_ERR));
  }
}

TEST_F(BacklightTest, WithJidaTheSwitchIsMadeAndLogged) {
  root_.MakeDir("windows");
  std::filesystem::copy_file(zem::test::LibDir() / "jida.so", root_.path() / "windows/jida.so");
  // Only one initialization is told to fail. The constructor uses that failure up, so the retry
  // inside the first switch succeeds.
  root_.WriteFile(zem::board::kPowerStateFile, "fail JidaDllInitialize 1\n");
  {
    BacklightControl backlight;
    EXPECT_FALSE(backlight.IsOpen());
    EXPECT_TRUE(Logged(log_.Take(), "Can't initialize DLL in backlight control module", LOG_PRI_ERR));
    backlight.BackLightOnOff(true);
    EXPECT_TRUE(backlight.IsOpen());
    backlight.BackLightOnOff(false);
    const auto records = log_.Take();
    EXPECT_TRUE(Logged(records, "Backlight control module initialized.", LOG_PRI_INFO));
    EXPECT_TRUE(Logged(records, "Backlight OFF", LOG_PRI_INFO));
    EXPECT_TRUE(Logged(records, "Backlight ON", LOG_PRI_INFO));
    backlight.Open();
    EXPECT_TRUE(Logged(log_.Take(), "Backlight control is initialized already."));
    zem::board::SetSimulatedPowerValue("fail JidaVgaSetBacklightEnable", "1");
    backlight.BackLightOnOff(true);
    EXPECT_TRUE(Logged(log_.Take(), "Can't set backlight in BackLightOnOff()", LOG_PRI_ERR));
  }
  // Three switches were asked for but two are recorded: the one told to fail leaves no entry. The
  // call with true came first and gives the 0, the call with false gives the 1.
  EXPECT_EQ(zem::board::SimulatedCalls(),
            (std::vector<std::string>{"JidaVgaSetBacklightEnable 0", "JidaVgaSetBacklightEnable 1"}));
}

}  // namespace
}  // namespace zem::supervisor
