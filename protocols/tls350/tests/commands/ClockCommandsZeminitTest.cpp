// The clock commands s50100 (TLS-350) and 500 (TLS-250) against the real zeminit in the
// test's root: its ZEMINIT.ZemTime sets the clock through its recording setter (never the
// real clock), and the engine's clock follows what it recorded, so a reply shows the time
// the supervisor was given. A request that is no date and time changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/os/ClockSetting.h"
#include "platform/os/Paths.h"
#include "protocols/tls350/tests/ReplyBytes.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "protocols/tls350/tests/SensorLineFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace zem::protocols::test {
namespace {

constexpr const char* kClockZeminitXml =
    "<INIT_FILE>\n"
    "<GLOBAL><VERSION>1.0</VERSION><NAME>test</NAME><START_WITHOUT_UPS>Y</START_WITHOUT_UPS></GLOBAL>\n"
    "</INIT_FILE>\n";

// The wall clock the supervisor's recording setter last applied ("clock <UTC>" lines of
// its record), else the pinned one; zone offset and count as the fixture's clock.
class ClockFollowingTheRecord final : public zem::os::ManualClock {
 public:
  ClockFollowingTheRecord(std::uint64_t utc, std::int64_t offset) : ManualClock(utc, offset) {}
  std::uint64_t UtcFileTime() override {
    std::ifstream in(zem::os::Root() / zem::os::kClockSettingsRecordFile);
    std::uint64_t applied = 0;
    for (std::string word; in >> word;) {
      if (word == "clock") in >> applied;
      else std::getline(in, word);
    }
    return applied != 0 ? applied : ManualClock::UtcFileTime();
  }
};

// SOH, the code, body, '9', checksum, ETX: the body.
std::string ClockReplyBody250(const std::string& reply, const std::string& code) {
  const std::string start = "\x01" + code;
  if (reply.size() < start.size() + 6 || reply.substr(0, start.size()) != start) return "bad frame: " + reply;
  const std::size_t nine = reply.size() - 6;
  EXPECT_EQ(reply.substr(nine + 1, 4), ChecksumOf(reply.substr(0, nine + 1)));
  return reply.substr(start.size(), nine - start.size());
}

class ClockCommandsZeminitTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    LoadReportSite(*db_);
    root_->WriteFile("Disk/ZEM/Init/init.xml", kClockZeminitXml);
    root_->WriteFile("Disk/ZEM/Init/zemtime.tim", std::string(16, '0'));
    following_ = std::make_unique<ClockFollowingTheRecord>(clock_.UtcFileTime(), kLocalOffset);
    follow_ = std::make_unique<zem::os::ScopedClockSource>(*following_);
    // The supervisor's zone one hour ahead of UTC, as the engine's clock.
    zeminit_ = std::make_unique<zem::test::ChildProcess>("zeminit", std::vector<std::string>{},
                                                         std::vector<std::string>{"TZ=ZEM-1"});
    ASSERT_TRUE(log_->WaitFor("System is running.", std::chrono::seconds(15)));
    ASSERT_TRUE(log_->WaitFor("Clock settings are recorded, not made."));
  }
  void TearDown() override {
    if (zeminit_ && zeminit_->Running()) zeminit_->Stop();
    zeminit_.reset();
    ReportFixture::TearDown();
    follow_.reset();
  }
  std::string Record() const {
    const auto file = root_->path() / zem::os::kClockSettingsRecordFile;
    return std::filesystem::exists(file) ? zem::test::ReadFile(file) : std::string();
  }

  std::unique_ptr<ClockFollowingTheRecord> following_;
  std::unique_ptr<zem::os::ScopedClockSource> follow_;
  std::unique_ptr<zem::test::ChildProcess> zeminit_;
};

// 2024-06-15 08:30 and 11:30 UTC: 09:30 and 12:30 in the zone one hour ahead.
constexpr const char* kSetAt0930 = "clock 133629138000000000\n";
constexpr const char* kSetAt1230 = "clock 133629246000000000\n";

TEST_F(ClockCommandsZeminitTest, Tls350SetDateTimeReachesTheSupervisor) {
  MakeEngine("LCCK");
  const std::string reply = Ask("s501002406150930");
  EXPECT_EQ(reply.substr(0, 27), "\x01s50100" "2406150930" "2406150930") << "computer form, the new time";
  EXPECT_TRUE(Logged("set time 2024/06/15 09:30:00"));
  EXPECT_EQ(Record(), kSetAt0930);
  for (const char* digits : {"24O6151230", "2413150930", "2402300930", "2406152430"}) {
    SCOPED_TRACE(digits);
    const std::string refused = Ask(std::string("s50100") + digits);
    EXPECT_EQ(refused.substr(0, 27), "\x01s50100" "2406150930" "2406150930");
    zem::test::LogLine line;
    ASSERT_TRUE(log_->WaitForPrefix(std::string("vrproto350: set time ") + digits + " from 127.0.0.1:", &line));
    EXPECT_NE(line.text.find(" refused: no valid date and time"), std::string::npos);
  }
  EXPECT_EQ(Record(), kSetAt0930);
  EXPECT_EQ(log_->TextsStartingWith("set time ").size(), 1u);
}

TEST_F(ClockCommandsZeminitTest, Tls250SetTimeReachesTheSupervisorAndRepliesWithTheNewTime) {
  MakeEngine("LCCK");
  EXPECT_EQ(ClockReplyBody250(Ask("5002406151230"), "500"), "2406151230");
  EXPECT_TRUE(Logged("set time 2024/06/15 12:30:00"));
  EXPECT_EQ(Record(), kSetAt1230);
  for (const char* bad : {"50024O6151230", "5002413151230", "5002406152460", "5002402301200"}) {
    EXPECT_EQ(ClockReplyBody250(Ask(bad), "500"), "2406151230") << bad;
  }
  EXPECT_EQ(Record(), kSetAt1230);
  EXPECT_EQ(log_->TextsStartingWith("set time ").size(), 1u);
}

}  // namespace
}  // namespace zem::protocols::test
