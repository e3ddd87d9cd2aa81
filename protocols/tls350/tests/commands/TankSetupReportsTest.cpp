// The tank setup, limit and leak test setting commands served on loopback against the tank
// manager stand-in (groups set) over a real system database with a pinned clock: every
// command in both forms byte-exact against its file in replies/, and the rules the files
// hold checked on their own: all tanks and a missing one, names cut at 20, product codes,
// siphon and line partners, limits stored as levels and as volumes, missing rows, values
// without number, and no tank manager.
#include <gtest/gtest.h>

#include <string>

#include "protocols/tls350/tests/ReplyBytes.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "protocols/tls350/tests/SensorLineFixtures.h"
#include "protocols/tls350/tests/SetupFixtures.h"

namespace zem::protocols::test {
namespace {

constexpr double kLitresPerGallon = 3.785411784;
constexpr double kCentimetresPerInch = 2.54;
const std::string kNoNumber = "????????";

std::string Gallons(double litres) { return FloatHexOf(litres / kLitresPerGallon); }
std::string Inches(double centimetres) { return FloatHexOf(centimetres / kCentimetresPerInch); }

class TankSetupReportsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    LoadSetupTanks(*fake_);
    LoadSetupRows(*db_);
    LoadReportSite(*db_);
  }
};

// The engine counts in litres: the setup reports answer in gallons and inches all the same.
TEST_F(TankSetupReportsTest, RepliesMatchTheirFiles) {
  MakeEngine("LCCK");
  std::vector<std::string> requests;
  for (const char* code : {"601", "602", "603", "604", "607", "612", "61D", "621", "622", "623", "624", "626", "628",
                           "629", "62A", "630", "636"})
    for (const char* form : {"i", "I"}) requests.push_back(form + std::string(code) + "00");
  for (const char* one : {"i60105", "I60105", "i61204", "I61204", "i62A02", "I62A02", "i63602", "I63602"})
    requests.push_back(one);
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    const std::string reply = Ask(request);
    EXPECT_EQ(reply, ExpectedReply(request + ".bin", reply));
    EXPECT_EQ(reply.find("NORTH ROAD"), std::string::npos);  // no site block
  }
}

TEST_F(TankSetupReportsTest, TheComputerFormsFollowTheTankRules) {
  MakeEngine("GIFL");
  const struct {
    const char* request;
    std::string body;
  } cases[] = {
      {"i60100", "011021031041"},
      {"i60105", "050"},  // not configured, under the number asked for
      {"i60102", "021"},
      {"i60200", "01UNLEADED            02PREMIUM UNLEADED PLU03SUPER               04KEROSENE            "},
      {"i60300", "011" "02C" "03?" "042"},
      {"i60400", "01" + Gallons(20000) + "02" + Gallons(30000) + "03" + Gallons(10000) + "04" + Gallons(10000)},
      {"i60704", "04" + kNoNumber},
      {"i60701", "01" + Inches(243.84)},
      {"i61200", "01020203" "02020103" "03020102" "0400"},  // the group's order, own number left out
      {"i61204", "0400"},                                   // alone in its group
      {"i61D00", "010102" "020101" "0300" "0400"},          // tank 4 has no row: line 0, empty
      {"i60205", ""},                                       // a tank that cannot be had: skipped
      {"i61205", ""},
      // Levels become volumes at that level, volumes stay; an invisible row reads 0.
      {"i62100", "01" + Gallons(50 * 80.0) + "02" + Gallons(3000) + "03" + Gallons(0) + "04" + kNoNumber},
      {"i62200", "01" + Gallons(200 * 80.0) + "02" + Gallons(27000) + "03" + Gallons(0) + "04" + kNoNumber},
      {"i62301", "01" + Gallons(0)},  // no class 9 row: the volume at level 0
      {"i62303", "03" + Gallons(9800)},
      {"i62900", "01" + Gallons(15 * 80.0) + "02" + Gallons(0) + "03" + Gallons(1000) + "04" + kNoNumber},
      // The high water limit the other way round: a volume becomes its level.
      {"i62400", "01" + Inches(400 / 80.0) + "02" + Inches(10) + "03" + Inches(0) + "04" + kNoNumber},
      {"i62600", "01" + Gallons(0) + "02" + Gallons(0) + "03" + Gallons(0) + "04" + Gallons(0)},
      {"i62800", "01" + Gallons(19000) + "02" + Gallons(0) + "03" + Gallons(9500) + "04" + Gallons(9000)},
      // Percent of the full volume; a missing annual row is 0, a missing periodic one no number.
      {"i62A00", "01" + Gallons(2000) + "02" + Gallons(0) + "03" + Gallons(0) + "04" + Gallons(1000)},
      {"i63600", "01" + Gallons(4000) + "02" + kNoNumber + "03" + Gallons(500) + "04" + kNoNumber},
      {"i63000", "010020030040"},
  };
  for (const auto& c : cases) EXPECT_EQ(ComputerBody(Ask(c.request), c.request), c.body) << c.request;
}

TEST_F(TankSetupReportsTest, TheDisplayFormsFollowTheTankRules) {
  MakeEngine("LCCK");
  const struct {
    const char* request;
    const char* text;
  } cases[] = {
      {"I60100", "\r\nTANK CONFIGURATION\r\n\r\nDEVICE  LABEL                  CONFIGURED\r\n"
                 "     1  UNLEADED               ON\r\n     2  PREMIUM UNLEADED PLU   ON\r\n"},
      {"I60105", "CONFIGURED\r\n     5                         OFF\r\n"},
      {"I60300", " 2     PREMIUM UNLEADED PLU      C\r\n 3     SUPER                     ?\r\n"},
      {"I60400", " 1     UNLEADED                    5283\r\n"},
      {"I60700", "\r\nTANK DIAMETER\r\n\r\nTANK   PRODUCT LABEL             INCHES\r\n"
                 " 1     UNLEADED                   96.00\r\n"},
      {"I60704", " 4     KEROSENE                        \r\n"},
      // Siphon partners from column 35, line partners from column 61.
      {"I61200", " 1      UNLEADED                  2, 3                      2\r\n"
                 " 2      PREMIUM UNLEADED PLU      1, 3                      1\r\n"
                 " 3      SUPER                     1, 2                      NONE\r\n"
                 " 4      KEROSENE                  NONE                      NONE\r\n"},
      {"I62100", " 1     UNLEADED                    1057\r\n"},
      {"I62104", " 4     KEROSENE                        \r\n"},  // no number: blanks
      {"I62400", " 1     UNLEADED                   2.0\r\n 2     PREMIUM UNLEADED PLU       3.9\r\n"},
      {"I62A00", " 2     PREMIUM UNLEADED PLU            \r\n 3     SUPER                           \r\n"
                 " 4     KEROSENE                     264\r\n"},
      {"I63600", " 1     UNLEADED                    1057\r\n 2     PREMIUM UNLEADED PLU            \r\n"},
      {"I63000", "TANK   PRODUCT LABEL          TANK TEST NOTIFY:\r\n 1     UNLEADED                       OFF\r\n"},
  };
  for (const auto& c : cases) EXPECT_NE(Ask(c.request).find(c.text), std::string::npos) << c.request;
}

TEST_F(TankSetupReportsTest, WithoutATankManagerTheReplyIsItsFrameOnly) {
  interfaces_->Withhold(kTankManagerProgId);
  MakeEngine("LCCK");
  for (const char* request : {"i60100", "i61D00", "i62100", "i63600"})
    EXPECT_EQ(ComputerBody(Ask(request), request), "") << request;
  for (const char* request : {"I60100", "I61D00", "I62400", "I63000"}) {
    const std::string expected =
        std::string("\x01\r\n") + request + "\r\nMAR 5, 2026    02:07 PM\r\n\r\n\x03";
    EXPECT_EQ(Ask(request), expected) << request;
  }
}

}  // namespace
}  // namespace zem::protocols::test
