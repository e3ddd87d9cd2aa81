// The clock and settings commands served on loopback with a pinned clock: every reply
// against its file in replies/, the date twice in i501, the system type by the volume
// unit, and s501 against the supervisor's ZemTime stand-in (test_fake_watchdog, which notes
// each text it is handed in <root>/fake-calls.txt): a valid time handed on, texts that are
// no date and time kept back and logged with the peer, no supervisor, and the set-command
// gate.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "protocols/FrameSettings.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "protocols/tls350/tests/SensorLineFixtures.h"
#include "tests/support/TempRoot.h"

namespace zem::protocols::test {
namespace {

class SystemSettingsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    LoadReportSite(*db_);
  }
  void WithSupervisor() { ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_watchdog"})); }
  // The texts the ZemTime stand-in was handed so far, one line each.
  std::string ClockSettings() const {
    const auto file = root_->path() / "fake-calls.txt";
    return std::filesystem::exists(file) ? zem::test::ReadFile(file) : std::string();
  }
};

TEST_F(SystemSettingsTest, RepliesMatchTheirFiles) {
  WithSupervisor();
  MakeEngine("LCCK");
  for (const char* request : {"i50100", "I50100", "i50500", "I50500", "i53100", "I53100", "s501002406150930",
                              "S501002406150930"}) {
    SCOPED_TRACE(request);
    const std::string reply = Ask(request);
    EXPECT_EQ(reply, ExpectedReply(std::string(request) + ".bin", reply));
  }
  // The date twice; the settings that never change.
  EXPECT_EQ(ComputerBody(Ask("i50100"), "i50100"), kReplyDate);
  EXPECT_NE(Ask("I50100").find("\r\nSYSTEM DATE AND TIME\r\n\r\nMAR 5, 2026    02:07 PM\r\n\x03"), std::string::npos);
  EXPECT_NE(Ask("I50100").find("NORTH ROAD"), std::string::npos);
  EXPECT_EQ(ComputerBody(Ask("i53100"), "i53100"), "0");
  const std::string eom = Ask("I53100");
  EXPECT_NE(eom.find("\r\nRS-232 END OF MESSAGE\r\n\r\nDISABLED\r\n"), std::string::npos);
  EXPECT_EQ(eom.find("NORTH ROAD"), std::string::npos);
}

TEST_F(SystemSettingsTest, TheSystemTypeFollowsTheVolumeUnit) {
  const struct {
    const char* units;
    const char* body;
    const char* word;
  } cases[] = {{"GIFL", "11", "\r\nU.S.\r\n"}, {"IICL", "31", "\r\nIMPERIAL\r\n"}, {"LCCK", "21", "\r\nMETRIC\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    MakeEngine(c.units);
    EXPECT_EQ(ComputerBody(Ask("i50500"), "i50500"), c.body);
    const std::string display = Ask("I50500");
    EXPECT_NE(display.find(std::string("SYSTEM UNITS") + c.word + "SYSTEM LANGUAGE\r\n ENGLISH\r\n"
                           "SYSTEM DATE/TIME FORMAT\r\nDD MON YYYY HH:MM:SS xM\r\n"),
              std::string::npos);
    engine_->Deactivate();
    engine_.reset();
  }
}

TEST_F(SystemSettingsTest, SetDateTimeHandsOnlyAValidTimeToTheSupervisor) {
  WithSupervisor();
  MakeEngine("LCCK");
  const struct {
    const char* digits;
    const char* handed;  // null: kept back
  } cases[] = {
      {"2406150930", "2024/06/15 09:30:00"},
      {"2402291200", "2024/02/29 12:00:00"},  // a leap day
      {"0001010000", "2000/01/01 00:00:00"},
      {"AB06150930", nullptr},
      {"2413150930", nullptr},  // month 13
      {"2400150930", nullptr},  // month 0
      {"2402300930", nullptr},  // Feb 30
      {"2302291200", nullptr},  // no leap year
      {"2406152430", nullptr},  // hour 24
      {"2406150960", nullptr},  // minute 60
      {"24061509 0", nullptr},
  };
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    const std::string request = std::string("s50100") + c.digits;
    // Always the computer form with the time read afterwards, whatever happened.
    EXPECT_EQ(ComputerBody(Ask(request), "s50100"), kReplyDate);
    if (c.handed) {
      expected += std::string("zemtime SetZemLocalTime ") + c.handed + "\n";
    } else {
      zem::test::LogLine line;
      ASSERT_TRUE(log_->WaitForPrefix(std::string("vrproto350: set time ") + c.digits + " from 127.0.0.1:", &line));
      EXPECT_NE(line.text.find(" refused: no valid date and time"), std::string::npos);
    }
    EXPECT_EQ(ClockSettings(), expected);
  }
  // The display case is answered in computer form too.
  const std::string upper = Ask("S501002406150930");
  EXPECT_EQ(ComputerBody(upper, "S50100"), kReplyDate);
  EXPECT_EQ(ClockSettings(), expected + "zemtime SetZemLocalTime 2024/06/15 09:30:00\n");
}

// A refused time is logged once, under the name of the build that served it, with the peer
// and the characters as the request reader shows them.
TEST_F(SystemSettingsTest, ARefusedTimeIsOneLineNamingTheBuildAndThePeer) {
  WithSupervisor();
  MakeEngine("LCCK", true, kPexa2000Build);
  EXPECT_EQ(ComputerBody(Ask(std::string("s50100") + "24\x7f" "6150930"), "s50100"), kReplyDate);
  EXPECT_EQ(ComputerBody(Ask("s501002413150930"), "s50100"), kReplyDate);
  Settle();
  EXPECT_EQ(ClockSettings(), "");
  // Beside the reader's debug records, each request gives the gate's line and the refusal.
  std::vector<std::string> mentions;
  for (const std::string& text : log_->Texts())
    if ((text.find("6150930") != std::string::npos || text.find("2413150930") != std::string::npos) &&
        text.rfind("read: ", 0) != 0)
      mentions.push_back(text);
  ASSERT_EQ(mentions.size(), 4u);
  EXPECT_TRUE(log_->TextsStartingWith("vrproto350:").empty());
  const auto refusals = log_->TextsStartingWith("pexa2000: set time ");
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].rfind("pexa2000: set time 24.6150930 from 127.0.0.1:", 0), 0u) << refusals[0];
  EXPECT_EQ(refusals[1].rfind("pexa2000: set time 2413150930 from 127.0.0.1:", 0), 0u) << refusals[1];
  for (const std::string& text : refusals)
    EXPECT_NE(text.find(" refused: no valid date and time"), std::string::npos) << text;
}

TEST_F(SystemSettingsTest, WithoutTheSupervisorTheClockIsLeftAloneAndTheReplyGoesOut) {
  MakeEngine("LCCK");
  EXPECT_EQ(ComputerBody(Ask("s501002406150930"), "s50100"), kReplyDate);
  EXPECT_EQ(ClockSettings(), "");
}

// With RestrictSetCommands and no security code no peer can give it: refused as a row
// without a handler; with the code given, served.
TEST_F(SystemSettingsTest, TheGateRefusesSetDateTimeWithoutTheSecurityCode) {
  WithSupervisor();
  SetRegDword(kFrameSettingsKey, "RestrictSetCommands", 1);
  MakeEngine("LCCK");
  EXPECT_EQ(Ask("s501002406150930"), "\x01" "9999FF1B\x03");
  EXPECT_EQ(ClockSettings(), "");
  engine_->Deactivate();
  engine_.reset();

  row_.extras = "135790";
  MakeEngine("LCCK");
  EXPECT_EQ(ComputerBody(Ask("135790s501002406150930"), "s50100"), kReplyDate);
  EXPECT_EQ(ClockSettings(), "zemtime SetZemLocalTime 2024/06/15 09:30:00\n");
  Settle();
  const auto lines = log_->TextsStartingWith("vrproto350: set command s501002406150930 from 127.0.0.1:");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" refused: no security code"), std::string::npos);
  EXPECT_NE(lines[1].find(" served"), std::string::npos);
}

}  // namespace
}  // namespace zem::protocols::test
