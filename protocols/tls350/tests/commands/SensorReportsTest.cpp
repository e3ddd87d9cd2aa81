// The sensor commands served on loopback with named sensors over a real system database
// and a pinned clock: each reply against its file in replies/, the kind rule (liquid,
// vapour, neither, no row), the status of an alarmed, a quiet and an uninstalled sensor,
// the ten newest ended alarms, and an unknown sensor or no sensor manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "protocols/tls350/tests/NamedSensors.h"
#include "protocols/tls350/tests/ReportTestSupport.h"

namespace zem::protocols::test {
namespace {

// 21 liquid with active and 15 ended alarms, 22 liquid and quiet, 23 liquid and not
// installed, 24 vapour with an active alarm, 26 neither kind, 27 without a row.
constexpr const char* kSensorRows =
    "INSERT INTO tb_sensor (snr_id, snr_addr, snr_model, snr_label, snr_location) VALUES "
    "(21, 301, '5810-K-31R', 'SUMP WEST', 1), (22, 302, '5810-Q', 'SUMP EAST', 1), "
    "(23, 303, '5810-Q', 'DISPENSER 3', 18), (24, 304, '5813-V', 'VAPOR WELL NORTH', 0), "
    "(26, 306, 'interstitial sensor', 'ANNULUS T1', 1);"
    "INSERT INTO tb_alarm (alm_state, alm_class, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
    "alm_overstep, alm_occurs) VALUES "
    "(1, 7, 2, 21, 0, 66, 1, '2026-03-05 09:00:00'), (1, 7, 2, 21, 0, 66, 2, '2026-03-05 11:00:00'), "
    "(1, 7, 2, 24, 1, 66, 1, '2026-03-05 10:40:00'), (1, 7, 2, 26, 0, 66, 2, '2026-03-05 10:20:00');";

class SensorReportsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    interfaces_->Offer(kSensorManagerProgId, [](IDispatch** out) {
      const auto sensors = zem::com::MakeObject<CNamedSensorManager>(
          std::map<std::int32_t, std::string>{{21, "S21"}, {22, "S22"}, {23, "S23"}, {24, "S24"}, {26, "S26"},
                                              {27, "S27"}},
          std::set<std::int32_t>{23});
      return sensors->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    db_->Exec("DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name) VALUES ('S-042', 'NORTH ROAD')");
    db_->Exec(kSensorRows);
    // Sensor 21's ended alarms, one a day from March 1st back: alternately fuel (overstep
    // 2) and sensor out (1), the fifth one raised by its address.
    std::string ended;
    for (int i = 0; i < 15; ++i) {
      char row[200];
      std::snprintf(row, sizeof row, "%s(2, 7, %d, %d, 0, 66, %d, datetime('2026-03-01 08:30:00', '-%d days'))",
                    i > 0 ? ", " : "", i == 4 ? 11 : 2, i == 4 ? 301 : 21, i % 2 == 0 ? 2 : 1, i);
      ended += row;
    }
    db_->Exec("INSERT INTO tb_alarm (alm_state, alm_class, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
              "alm_overstep, alm_occurs) VALUES " + ended);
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
