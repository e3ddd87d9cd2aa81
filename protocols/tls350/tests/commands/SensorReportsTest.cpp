// The sensor commands served on loopback with named sensors over a real system database
// and a pinned clock: each reply against its file in replies/, the kind rule (liquid,
// vapour, neither, no row), the status of an alarmed, a quiet and an uninstalled sensor,
// the ten newest ended alarms, and an unknown sensor or no sensor manager.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/interfaces/Pnethub.h"
#include "platform/com/Activation.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "protocols/tls350/tests/SensorLineFixtures.h"
#include "tests/support/RegisterModules.h"

namespace zem::protocols::test {
namespace {

class SensorReportsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    interfaces_->Offer(kSensorManagerProgId, [](IDispatch** out) {
      return ExampleSensors()->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    LoadReportSite(*db_);
    LoadSensorRows(*db_);
  }
};

TEST_F(SensorReportsTest, RepliesMatchTheirFiles) {
  MakeEngine("LCCK");
  for (const char* request : {"i30100", "I30100", "i30600", "I30600", "i30200", "I30200", "i30122", "I30223"}) {
    SCOPED_TRACE(request);
    const std::string reply = Ask(request);
    EXPECT_EQ(reply, ExpectedReply(std::string(request) + ".bin", reply));
  }
}

TEST_F(SensorReportsTest, EachCommandReportsOnlyItsKindWithTheSensorsStatus) {
  MakeEngine("LCCK");
  // The newest active alarm (fuel), none (normal), not installed; 24, 26 and 27 left out.
  EXPECT_EQ(ComputerBody(Ask("i30100"), "i30100"), "210003" "220000" "230001");
  EXPECT_EQ(ComputerBody(Ask("i30600"), "i30600"), "240004");
  struct {
    const char* request;
    const char* body;
  } one[] = {
      {"i30122", "220000"}, {"i30123", "230001"}, {"i30124", ""},       {"i30624", "240004"},
      {"i30621", ""},       {"i30126", ""},       {"i30626", ""},       {"i30226", ""},
      {"i30127", ""},       {"i30107", ""},       {"i30607", ""},       {"i30224", ""},
  };
  for (const auto& c : one) EXPECT_EQ(ComputerBody(Ask(c.request), c.request), c.body) << c.request;

  const std::string display = Ask("I30100");
  EXPECT_NE(display.find("\r\nLIQUID SENSOR STATUS REPORT\r\n\r\nSENSOR  LOCATION               STATUS\r\n"),
            std::string::npos);
  EXPECT_NE(display.find("    21  SUMP WEST              FUEL ALARM                    \r\n"
                         "    22  SUMP EAST              SENSOR NORMAL                 \r\n"
                         "    23  DISPENSER 3                                          \r\n"),
            std::string::npos);
  EXPECT_EQ(display.find("VAPOR WELL"), std::string::npos);
  EXPECT_NE(Ask("I30600").find("    24  VAPOR WELL NORTH       SENSOR OUT ALARM              \r\n"), std::string::npos);
}

TEST_F(SensorReportsTest, TheHistoryListsTheTenNewestEndedAlarms) {
  MakeEngine("LCCK");
  const std::string body = ComputerBody(Ask("i30221"), "i30221");
  ASSERT_EQ(body.size(), 4u + 10 * 14);
  EXPECT_EQ(body.substr(0, 4), "2110");
  EXPECT_EQ(body.substr(4, 14), "26030108300003");                // March 1st, fuel
  EXPECT_EQ(body.substr(4 + 14, 14), "26022808300004");           // a day earlier, sensor out
  EXPECT_EQ(body.substr(4 + 4 * 14, 14), "26022508300003");       // by its address: fuel
  EXPECT_EQ(body.substr(4 + 9 * 14, 14), "26022008300004");       // the tenth; five older left out
  EXPECT_EQ(ComputerBody(Ask("i30222"), "i30222"), "2200");       // no ended alarm

  const std::string display = Ask("I30221");
  EXPECT_NE(display.find("\r\nLIQUID ALARM HISTORY REPORT\r\n\r\nSENSOR  LOCATION\r\n"
                         "    21  SUMP WEST           \r\n"
                         "            Mar  1, 2026  8:30 AM         FUEL ALARM                    \r\n"
                         "            Feb 28, 2026  8:30 AM         SENSOR OUT ALARM              \r\n"),
            std::string::npos);
  EXPECT_EQ(display.find("Feb 19, 2026"), std::string::npos);
}

// The demo's seed rows: both sensors are of the liquid kind, so the status inquiry lists them.
TEST_F(SensorReportsTest, TheDemoSensorsAreLiquidSensors) {
  std::ifstream in(std::string(ZEM_DEMO_DIR) + "/sensors.sql");
  std::stringstream seed;
  seed << in.rdbuf();
  ASSERT_FALSE(seed.str().empty());
  db_->Exec("DELETE FROM tb_sensor; DELETE FROM tb_alarm");
  db_->Exec(seed.str());
  interfaces_->Offer(kSensorManagerProgId, [](IDispatch** out) {
    const auto sensors = zem::com::MakeObject<CNamedSensorManager>(
        std::map<std::int32_t, std::string>{{1, "Tank 1 sump"}, {2, "Tank 1 interstitial"}});
    return sensors->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
  });
  MakeEngine("LCCK");
  EXPECT_EQ(ComputerBody(Ask("i30100"), "i30100"), "010000" "020000");
  const std::string display = Ask("I30100");
  EXPECT_NE(display.find("     1  Tank 1 sump            SENSOR NORMAL"), std::string::npos);
  EXPECT_NE(display.find("     2  Tank 1 interstitial    SENSOR NORMAL"), std::string::npos);
  EXPECT_EQ(ComputerBody(Ask("i30600"), "i30600"), "");
}

// The sensors of the real sensor module, loaded from the same rows (snr_visible gives
// installed): the same replies as the set sensors give.
TEST_F(SensorReportsTest, TheSensorModuleFeedsTheSameReplies) {
  db_->Exec("UPDATE tb_sensor SET snr_type = 'L', snr_visible = CASE WHEN snr_id = 23 THEN 'N' ELSE 'Y' END");
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"EventUnit", "test_fake_pnethost", "SensorUnit"}));
  zem::com::ComPtr<IPNetHost> host;
  ASSERT_EQ(zem::com::CreateInstance<IPNetHost>(kPNetHostProgId, &host), S_OK);
  ASSERT_EQ(host->Start(CMD_INIT), S_OK);
  ASSERT_EQ(host->Start(CMD_START), S_OK);
  zem::com::ComPtr<ISensorManager> sensors;
  ASSERT_EQ(zem::com::CreateInstance<ISensorManager>(kSensorManagerProgId, &sensors), S_OK);
  ASSERT_EQ(sensors->Start(CMD_INIT), S_OK);
  ASSERT_EQ(sensors->Start(CMD_START), S_OK);
  zem::com::ComPtr<IDispatch> offered;
  ASSERT_EQ(sensors->QueryInterface(IDispatch::kIid, offered.put_void()), S_OK);
  interfaces_->Offer(kSensorManagerProgId, offered.get());
  MakeEngine("LCCK");

  EXPECT_EQ(ComputerBody(Ask("i30100"), "i30100"), "210003" "220000" "230001");
  EXPECT_EQ(ComputerBody(Ask("i30600"), "i30600"), "240004");
  EXPECT_EQ(ComputerBody(Ask("i30126"), "i30126"), "");
  for (const char* request : {"I30100", "i30200", "I30200"}) {
    SCOPED_TRACE(request);
    const std::string reply = Ask(request);
    EXPECT_EQ(reply, ExpectedReply(std::string(request) + ".bin", reply));
  }

  engine_->Deactivate();
  engine_.reset();
  sensors->Stop(CMD_STOP);
  sensors->Stop(CMD_FINI);
  host->Stop(CMD_STOP);
  host->Stop(CMD_FINI);
}

TEST_F(SensorReportsTest, WithoutASensorManagerTheReplyIsItsFrameOnly) {
  interfaces_->Withhold(kSensorManagerProgId);
  MakeEngine("LCCK");
  for (const char* request : {"i30100", "I30100", "i30600", "I30200"}) {
    SCOPED_TRACE(request);
    const std::string reply = Ask(request);
    EXPECT_EQ(reply, ExpectedReply(std::string(request) + "-no-manager.bin", reply));
  }
  EXPECT_EQ(ComputerBody(Ask("i30100"), "i30100"), "");
  EXPECT_EQ(Ask("I30100"), "\x01\r\nI30100\r\nMAR 5, 2026    02:07 PM\r\n\r\n\x03");
}

}  // namespace
}  // namespace zem::protocols::test
