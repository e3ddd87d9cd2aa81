// The identification commands served on loopback with a pinned clock: every reply against
// its file in replies/, the fixed texts and module bytes, and the version line of the
// display from the registry in each of its cases.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/Registry.h"
#include "protocols/tls350/commands/SoftwareRevision.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "protocols/tls350/tests/SensorLineFixtures.h"

namespace zem::protocols::test {
namespace {

constexpr const char* kTgKey = "SOFTWARE\\Brevik\\CurrentVersion\\TG";
constexpr const char* kPackageKey = "Software\\Brevik\\Kelda\\CurrentVersion";
constexpr const char* kSoftware = "SOFTWARE# 735115-199-01NCREATED - 18.03.26.10.22";

class SoftwareRevisionTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    LoadReportSite(*db_);
  }
  static void PackageVersions(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, text] : values) SetRegString(kPackageKey, name, text);
  }
};

TEST_F(SoftwareRevisionTest, RepliesMatchTheirFiles) {
  PackageVersions({{"Core", "4.1.17"}, {"Report", "2.0.5"}});
  MakeEngine("LCCK");
  for (const char* request : {"i90200", "I90200", "i90500", "I90500", "i*0100", "I*0100"}) {
    SCOPED_TRACE(request);
    const std::string reply = Ask(request);
    EXPECT_EQ(reply, ExpectedReply(std::string(request) + ".bin", reply));
    EXPECT_EQ(reply.find("NORTH ROAD"), std::string::npos);  // no site block
  }
  EXPECT_EQ(ComputerBody(Ask("i90200"), "i90200"), kSoftware);
  EXPECT_EQ(ComputerBody(Ask("i90500"), "i90500"),
            std::string(kSoftware) + "09" "010101010101000101" "NO SOFTWARE MODULE");
  EXPECT_EQ(ComputerBody(Ask("i*0100"), "i*0100"), "535E0000000000000000006600415652");
  const std::string revision = Ask("I90500");
  EXPECT_NE(revision.find("\r\nSOFTWARE REVISION LEVEL\r\n\r\nVERSION 17.0.5\r\nSOFTWARE# 735115-199-01N\r\n"
                          "CREATED - 18.03.26.10.22\r\nSYSTEM FEATURES:\r\n  PERIODIC IN-TANK TESTS\r\n"),
            std::string::npos);
  const std::string echo = "\x01\r\nI90500";
  EXPECT_EQ(revision.substr(echo.size()), Ask("I90200").substr(echo.size()));  // one display for both
  EXPECT_NE(Ask("I*0100").find("========================\r\n00 = 53   01 = 5E   02 = 00   03 = 00\r\n"),
            std::string::npos);
}

TEST_F(SoftwareRevisionTest, TheVersionLineComesFromTheRegistry) {
  // Neither key.
  EXPECT_EQ(SoftwareVersionText(), "--.--.--");
  // The package values: Core, UI and Report by name, HELP skipped, the rest ignored.
  PackageVersions({{"Core", "4.1.17"}, {"Report", "2.0.5"}});
  EXPECT_EQ(SoftwareVersionText(), "17.0.5");
  PackageVersions({{"UI HELP", "9.9.9"}, {"KeldaUI", "3.2.8"}, {"Other", "1.1.1"}, {"ReportCore", "7.7"}});
  EXPECT_EQ(SoftwareVersionText(), "7.8.5");  // ReportCore counts as Core, written after Core
  // The TG key, when it opens, wins: its Version as it stands, or "---.--" without one.
  zem::os::RegKey tg;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kTgKey, tg), ERROR_SUCCESS);
  EXPECT_EQ(SoftwareVersionText(), "---.--");
  SetRegString(kTgKey, "Version", "2.14 build 7");
  EXPECT_EQ(SoftwareVersionText(), "2.14 build 7");

  MakeEngine("LCCK");
  EXPECT_NE(Ask("I90200").find("\r\nVERSION 2.14 build 7\r\n"), std::string::npos);
}

TEST(VersionAfterDot, TheNumberAfterTheLastDot) {
  const struct {
    const char* text;
    unsigned number;
  } cases[] = {{"1.2.3", 3}, {"4.1.17", 17}, {"17", 0}, {"", 0}, {"1.2.", 0}, {"1.2.30b", 30}, {"1.x", 0}};
  for (const auto& c : cases) EXPECT_EQ(VersionAfterDot(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace zem::protocols::test
