// The real zeminit in a temporary root serving its time and power objects to this process
// (clock settings recorded, never made), the simulated board's UPS behind its power check,
// and the real host following the power notices with its alarm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/interfaces/PowerSupply.h"
#include "common/interfaces/Watchdog.h"
#include "common/interfaces/ZemTime.h"
#include "platform/board/BoardSimulation.h"
#include "platform/com/Activation.h"
#include "platform/com/SafeArray.h"
#include "platform/os/Clock.h"
#include "platform/os/ClockSetting.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/Tick.h"
#include "supervisor/SupervisorThread.h"
#include "supervisor/TimeZones.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace {

using zem::test::ChildProcess;
using zem::test::WaitUntil;

// Power supervised (no START_WITHOUT_UPS); a work time on battery long enough that the
// test brings the power back before the system goes down.
constexpr const char* kPowerInitXml =
    "<INIT_FILE>\n"
    "<GLOBAL><VERSION>1.0</VERSION><NAME>test</NAME>"
    "<WORK_ON_BATTERY_TIME>60</WORK_ON_BATTERY_TIME></GLOBAL>\n"
    "</INIT_FILE>\n";

// Writes a zone without daylight saving, its switch dates left unset. The bias is in minutes,
// positive west of UTC: 60 for the Azores, -240 for Abu Dhabi.
void SeedZone(const std::string& key, const std::string& display, std::int32_t bias) {
  zem::os::TimeZoneInformation zone;
  zone.bias = bias;
  zem::os::RegKey k;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine,
                                    std::string(zem::supervisor::kTimeZonesKey) + "\\" + key, k),
            ERROR_SUCCESS);
  k.SetString("Display", display);
  k.SetString("Std", key + " Standard Time");
  k.SetValue("TZI", REG_BINARY, zem::supervisor::EncodeTzi(zone));
}

// The set-up prepares storage, zones and the simulated board but starts no program, so a test can
// register more modules before it calls Start.
class ZeminitPowerTimeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zem::os::CloseRegistryStore();
    root_ = std::make_unique<zem::test::TempRoot>();
    root_->WriteFile("Disk/ZEM/Init/init.xml", kPowerInitXml);
    root_->WriteFile("Disk/ZEM/Init/zemtime.tim", std::string(16, '0'));
    zem::test::PrepareHostStorage(*root_);
    // This must be in place before zeminit first reads the board: mains power is present, and the
    // battery value is low enough to give a UPS status that a later check can recognize.
    root_->WriteFile(zem::board::kPowerStateFile, "power 1\nbattery 7000\n");
    SeedZone("Gulf", "(UTC+04:00) Abu Dhabi", -240);
    SeedZone("Atlantic", "(UTC-01:00) Azores", 60);
    log_ = std::make_unique<zem::test::LogCollector>();
    ASSERT_TRUE(log_->Ok());
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
  }
  void TearDown() override {
    // The host goes first because it follows the power notices of zeminit; the database and the
    // root go only when no program uses them any more.
    if (host_ && host_->Running()) host_->Stop();
    host_.reset();
    if (zeminit_ && zeminit_->Running()) zeminit_->Stop();
    zeminit_.reset();
    db_.reset();
    log_.reset();
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  // Started as every test starts a program: no clock setter named.
  void Start() {
    // With UTC as the local zone, a local time given by a test is recorded as the same UTC time,
    // whatever the zone of the machine.
    zeminit_ = std::make_unique<ChildProcess>("zeminit", std::vector<std::string>{},
                                              std::vector<std::string>{"TZ=UTC"});
    ASSERT_TRUE(log_->WaitFor("System is running.", std::chrono::seconds(15)));
  }
  std::string ClockRecord() const {
    const auto file = root_->path() / zem::os::kClockSettingsRecordFile;
    // No record file means that no clock setting was made; the empty text then simply differs from
    // the expected one.
    return std::filesystem::exists(file) ? zem::test::ReadFile(file) : std::string();
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<ChildProcess> zeminit_;
  std::unique_ptr<ChildProcess> host_;
};

TEST_F(ZeminitPowerTimeProcessTest, ZemTimeAnswersAnotherProcessAndNamesTheCaller) {
  Start();
  EXPECT_EQ(log_->Count("Clock settings are recorded, not made."), 1) << "a test's zeminit never sets the real clock";
  zem::com::ComPtr<IZemTime> time;
  ASSERT_EQ(zem::com::CreateInstance(kZemTimeProgId, &time), S_OK);

  // A fresh time file: the continuous time counts UTC since 1999 on the tick all processes share.
  FILETIME base{};
  ASSERT_EQ(time->GetContinueTime(&base), S_OK);
  // The call returns a base rather than a time; the tick count, turned from milliseconds into
  // clock units, has to be added. The high half is widened to 64 bits before the shift, which
  // would otherwise lose it.
  const std::uint64_t continuous = (std::uint64_t{base.dwHighDateTime} << 32 | base.dwLowDateTime) +
                                   std::uint64_t{zem::os::GetTickCount()} * zem::os::kClockUnitsPerMs;
  const std::int64_t sinceUtc1999 =
      static_cast<std::int64_t>(zem::os::SystemClock().UtcFileTime() - zem::os::kFileTime1999);
  // The tick and the system clock are read one after the other and in different processes from the
  // base, so a few seconds of difference are allowed.
  EXPECT_LT(std::llabs(static_cast<std::int64_t>(continuous) - sinceUtc1999), 5 * zem::os::kClockUnitsPerSecond);

  EXPECT_EQ(time->SetZemLocalTime("2024/06/15 09:30:00"), S_OK);
  ASSERT_TRUE(log_->WaitFor("set time 2024/06/15 09:30:00"));
  // The caller must be named by its process id and the file name of its program, here taken from
  // the running test itself.
  const std::string caller = "SetZemLocalTime called by process " + std::to_string(::getpid()) + " (" +
                             std::filesystem::read_symlink("/proc/self/exe").filename().string() + ")";
  EXPECT_EQ(log_->Count(caller), 1) << caller;
  // The value counts 100 ns steps since 1601: 13362917400 seconds, less the 11644473600 up to
  // 1970, leaves 1718443800, which is 09:30 on that day.
  EXPECT_EQ(ClockRecord(), "clock 133629174000000000\n") << "2024-06-15 09:30:00 UTC, recorded";
  FILETIME after{};
  ASSERT_EQ(time->GetContinueTime(&after), S_OK);
  EXPECT_EQ(after.dwLowDateTime, base.dwLowDateTime) << "the base is not moved by a clock setting";
  EXPECT_EQ(after.dwHighDateTime, base.dwHighDateTime);
  // The two refusals differ: a month with one digit is badly formed and gives 0x80040D01, while
  // June 31 has the right form but does not exist and gives 0x80040D00.
  EXPECT_EQ(time->SetZemLocalTime("2024/6/15 09:30:00"), static_cast<HRESULT>(0x80040D01));
  EXPECT_EQ(time->SetZemLocalTime("2024/06/31 09:30:00"), static_cast<HRESULT>(0x80040D00));

  // The zone table crosses the process boundary whole: two dimensions, sorted by Display.
  zem::com::Variant table;
  ASSERT_EQ(time->get_TimeZones(&table), S_OK);
  ASSERT_EQ(table.vt(), VT_ARRAY | VT_VARIANT);
  const zem::com::SafeArray& zones = *table.parray();
  ASSERT_EQ(zones.Dims(), 2u);
  LONG rows = 0, columns = 0;
  zones.GetUBound(1, &rows);
  zones.GetUBound(2, &columns);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(columns, 3);
  zem::com::Variant first;
  zones.GetElement({0, 0}, &first);
  // Gulf comes first because '+' sorts before '-' in the display texts; by key Atlantic would
  // lead.
  EXPECT_EQ(first.bstr().str(), "Gulf");
  EXPECT_EQ(time->SetTimeZone("atlantic", 0), S_OK);
  ASSERT_TRUE(log_->WaitFor("set TZ Atlantic Standard Time "));
  // The zone is appended below the clock line under its standard name, though the call named the
  // key in lower case.
  EXPECT_EQ(ClockRecord(), "clock 133629174000000000\nzone 60 Atlantic Standard Time\n");

  // Writers limits the callers: this program is not among them.
  {
    // The inner block closes the key before the store itself is closed below.
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, zem::supervisor::kSupervisorSettingsKey, key),
              ERROR_SUCCESS);
    key.SetString("Writers", "vrproto350");
  }
  // Closing hands the new value over to zeminit. That program is already running, so the refusal
  // shows that it reads the list after its start and not just once at the beginning.
  zem::os::CloseRegistryStore();
  EXPECT_EQ(time->SetZemLocalTime("2024/06/16 09:30:00"), E_ACCESSDENIED);
  EXPECT_TRUE(log_->WaitForPrefix("SetZemLocalTime refused for process " + std::to_string(::getpid()) + " (", nullptr));
  // The record is the same as before, so the refused call made no setting.
  EXPECT_EQ(ClockRecord(), "clock 133629174000000000\nzone 60 Atlantic Standard Time\n");
}

TEST_F(ZeminitPowerTimeProcessTest, PowerSupplyAndTheHostsPowerAlarmFollowTheUps) {
  // The set-up registers only the data access module; the host's modules and the fake event
  // manager have to be known before the programs start.
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"zem", "test_fake_event_manager"}));
  Start();
  // After the set-up, which writes the lists of its description.
  zem::test::WriteRunAndStopLists({"EventUnit.EventManager:IEventManager"});
  host_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{"30"},
                                         std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor(" Start EventUnit.EventManager service.     PASSED", std::chrono::seconds(15)));

  zem::com::ComPtr<IPowerSupply> power;
  ASSERT_EQ(zem::com::CreateInstance(kPowerSupplyProgId, &power), S_OK);
  // A battery below the low threshold: UPS status 1 shows that a pass on mains read it.
  std::int32_t ups = -1, external = -1;
  // The -1 set beforehand cannot be mistaken for an answer. Polling is needed because the status
  // only appears after zeminit's first power check.
  ASSERT_TRUE(WaitUntil([&] { return power->get_UpsStatus(&ups) == S_OK && ups == 1; })) << ups;
  ASSERT_EQ(power->get_PowerStatus(&external), S_OK);
  // The power status is 0 on mains and 1 on battery, as the checks after the power cut and after
  // its return confirm.
  EXPECT_EQ(external, 0);

  // The simulated board is shared with zeminit, which notices the change at a later power check,
  // hence the waits on the log.
  ASSERT_EQ(zem::board::SetSimulatedPowerValue("power", "0"), 0);
  ASSERT_TRUE(log_->WaitFor("System is working on battery", std::chrono::seconds(10)));
  EXPECT_EQ(log_->PriorityOf("System is working on battery"), LOG_PRI_WARNING);
  ASSERT_TRUE(log_->WaitFor("event Begin 100 8 48 0 1 0 timed", std::chrono::seconds(10))) << "the host's power alarm";
  ASSERT_EQ(power->get_PowerStatus(&external), S_OK);
  EXPECT_EQ(external, 1);

  ASSERT_EQ(zem::board::SetSimulatedPowerValue("power", "1"), 0);
  ASSERT_TRUE(log_->WaitFor("power restored.", std::chrono::seconds(10)));
  ASSERT_TRUE(log_->WaitFor("event End 100 timed", std::chrono::seconds(10)));
  // The status is polled here, so the test does not depend on whether it changes before or after
  // the log lines.
  ASSERT_TRUE(WaitUntil([&] { return power->get_PowerStatus(&external) == S_OK && external == 0; }));
  // The power is back well within the 60 set as work time on battery, so zeminit must not have
  // begun to go down.
  EXPECT_TRUE(zeminit_->Running()) << "back on mains within the work time: no down";
}

}  // namespace
