// The TLS-250 commands served on loopback against the tank manager stand-in and a real
// system database, the clock pinned at 2026-03-05 14:07:09: every reply byte-exact against
// its file in replies/, and the fields the records are made of checked on their own so
// that a wrong file cannot pass unnoticed. The engine runs in litres: the TLS-250 replies
// are in US units all the same.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/NaN.h"
#include "platform/os/Paths.h"
#include "protocols/tls350/Tls250Conventions.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "protocols/tls350/tests/Tls250Fixtures.h"
#include "tests/support/RegisterModules.h"

namespace zem::protocols::test {
namespace {

// 100-ns times of a test that starts at the given time and lasts so many hours.
std::string LeakSpan250(long long hours) {
  const long long start = 134000000000000000LL;
  return std::to_string(start) + ", " + std::to_string(start + hours * 3600 * 10000000LL);
}

// Inventories: tank 1 has three rows on Mar 4 and two on Mar 5 (ids 4 at 08:00, 5 at 12:00),
// tank 2 one on Mar 5 without a water level, tank 12 one. Leak tests: tank 1 a 30-hour pass
// losing 0.5 l (and an older one), tank 2 a failed 200-hour manifold test losing 5 l, and a
// running test that is not finished. tb_leakdetect has a tank row.
std::string Rows250() {
  return "INSERT INTO tb_inventory (inv_id, inv_tankid, inv_serialize, inv_time, inv_prd_level, inv_prd_volume, "
         "inv_prd_temp, inv_ullage, inv_wtr_level) VALUES "
         "(1, 1, 7, '2026-03-04 08:00:00', 100.0, 6000.0, 14.0, 6000.0, 1.0), "
         "(2, 1, 7, '2026-03-04 12:00:00', 101.0, 6100.0, 14.0, 5900.0, 1.0), "
         "(3, 1, 7, '2026-03-04 16:00:00', 102.0, 6200.0, 14.0, 5800.0, 1.0), "
         "(4, 1, 7, '2026-03-05 08:00:00', 158.3, 10000.0, 15.0, 2000.0, 1.2), "
         "(5, 1, 7, '2026-03-05 12:00:00', 150.0, 9500.0, 15.5, 2500.0, -0.4), "
         "(6, 2, 0, '2026-03-05 10:00:00', 80.0, 5000.0, -20.0, 15000.0, NULL), "
         "(7, 12, 0, '2026-03-05 09:00:00', 20.0, 400.0, 10.0, 9600.0, 0.0);"
         "INSERT INTO tb_tleakreport (rpt_tankid, rpt_type, rpt_rate, rpt_occurs, rpt_occurs_ct, rpt_ends_ct, "
         "rpt_leak_status, rpt_leak_volume, rpt_bgn_prd_temp, rpt_end_prd_temp, rpt_bgn_prd_volume_tc) VALUES "
         "(1, 1, 1, '2026-03-03 20:00:00', " + LeakSpan250(30) + ", 0, 0.5, 15.0, 14.5, 10000.0), "
         "(1, 1, 1, '2026-02-01 20:00:00', " + LeakSpan250(3) + ", 0, 0.0, 15.0, 15.0, 9000.0), "
         "(1, 1, 1, '2026-03-05 10:00:00', " + LeakSpan250(1) + ", 7, NULL, 15.0, NULL, 9990.0), "
         "(2, 2, 2, '2026-02-20 06:00:00', " + LeakSpan250(200) + ", 1, 5.0, 12.0, 12.5, 5000.0);"
         "INSERT INTO tb_leakdetect (ldp_object, ldp_type) VALUES (1, 1);";
}

enum class Setup250 { Full, NoRows, NoManager };

struct Case250 {
  const char* file;
  const char* request;
  Setup250 setup = Setup250::Full;
};

const Case250 kCases250[] = {
    {"t250-101.bin", "101"},
    {"t250-100.bin", "100"},
    {"t250-102.bin", "102"},
    {"t250-200.bin", "200"},
    {"t250-202.bin", "202"},
    {"t250-171.bin", "171"},
    {"t250-170.bin", "170"},
    {"t250-181.bin", "181"},
    {"t250-191.bin", "191"},
    {"t250-190.bin", "190"},
    {"t250-270.bin", "270"},
    {"t250-272.bin", "272"},
    {"t250-291.bin", "291"},
    {"t250-110.bin", "110"},
    {"t250-111.bin", "111"},
    {"t250-112.bin", "112"},
    {"t250-210.bin", "210"},
    {"t250-A80.bin", "A80"},
    {"t250-003.bin", "003"},
    {"t250-109.bin", "109"},
    {"t250-103-absent.bin", "103"},
    {"t250-110-no-rows.bin", "110", Setup250::NoRows},
    {"t250-210-no-rows.bin", "210", Setup250::NoRows},
    {"t250-170-no-rows.bin", "170", Setup250::NoRows},
    {"t250-270-no-rows.bin", "270", Setup250::NoRows},
    {"t250-100-no-manager.bin", "100", Setup250::NoManager},
    {"t250-200-no-manager.bin", "200", Setup250::NoManager},
    {"t250-171-no-manager.bin", "171", Setup250::NoManager},
    {"t250-271-no-manager.bin", "271", Setup250::NoManager},
    {"t250-110-no-manager.bin", "110", Setup250::NoManager},
    {"t250-210-no-manager.bin", "210", Setup250::NoManager},
};

// SOH, the code, body, '9', checksum over everything before it, ETX: the body.
std::string Body250(const std::string& reply, const std::string& code) {
  const std::string start = "\x01" + code;
  EXPECT_GE(reply.size(), start.size() + 6);
  if (reply.size() < start.size() + 6) return {};
  EXPECT_EQ(reply.substr(0, start.size()), start);
  const std::size_t nine = reply.size() - 6;
  EXPECT_EQ(reply[nine], '9');
  EXPECT_EQ(reply.substr(nine + 1, 4), ChecksumOf(reply.substr(0, nine + 1)));
  EXPECT_EQ(reply.back(), '\x03');
  return reply.substr(start.size(), nine - start.size());
}

// The lines of a display reply after the heading, up to the empty line or the end.
std::vector<std::string> Lines250(const std::string& reply, const std::string& after) {
  std::vector<std::string> lines;
  std::size_t p = reply.find(after);
  if (p == std::string::npos) return lines;
  p += after.size();
  for (std::size_t end; (end = reply.find("\r\n", p)) != std::string::npos && end > p; p = end + 2)
    lines.push_back(reply.substr(p, end - p));
  return lines;
}

class Tls250Test : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    db_->Exec(kSite250Rows);
  }
  void Serve(Setup250 setup = Setup250::Full) {
    zem::test::LoadTanks(*fake_, Tanks250());
    fake_->SetGroup({1, {1, 2}});
    if (setup != Setup250::NoRows) db_->Exec(Rows250());
    interfaces_->Withhold(kTankManagerProgId, setup == Setup250::NoManager);
    MakeEngine("LCCK");
  }
  std::string Calls() const {
    std::ifstream in(zem::os::Root() / "fake-calls.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Tls250Test, RepliesMatchTheirFiles) {
  for (const Setup250 setup : {Setup250::Full, Setup250::NoRows, Setup250::NoManager}) {
    db_->Exec("DELETE FROM tb_inventory; DELETE FROM tb_tleakreport; DELETE FROM tb_leakdetect;");
    Serve(setup);
    for (const Case250& c : kCases250) {
      if (c.setup != setup) continue;
      SCOPED_TRACE(c.file);
      const std::string reply = Ask(c.request);
      EXPECT_EQ(reply, ExpectedReply(c.file, reply));
      const bool display = c.request[0] == '2';
      if (!display) Body250(reply, c.request);
      else EXPECT_EQ(reply.substr(0, 8), std::string("\x01\r\n") + c.request + "\r\n");
      if (setup == Setup250::NoManager) {
        // The bare frame: no body, no header.
        if (!display) EXPECT_EQ(Body250(reply, c.request), "");
        else EXPECT_EQ(reply, std::string("\x01\r\n") + c.request + "\r\n\r\n\x03");
      }
    }
    engine_->Deactivate();
    engine_.reset();
  }
}

TEST_F(Tls250Test, LiveInventoryRecords) {
  Serve();
  // 158.3 cm = 62.32 in, 10000 l = 2642 gal, 15 °C = 59.0 °F, 2000 l = 528 gal, 1.2 cm = 0.5 in.
  EXPECT_EQ(Body250(Ask("101"), "101"), "03051407000" "131101" "06232" "002642" "00590" "000528" "005");
  // Tank 12 has no place in the records; tank 2: -20 °C = -4.0 °F keeps its five characters,
  // and the missing water level is sent as 0.
  const std::string all = Body250(Ask("100"), "100");
  ASSERT_EQ(all.size(), 11u + 2 * 31);
  EXPECT_EQ(all.substr(11 + 31), "2C1100" "03150" "001321" "-0040" "003963" "000");
  // A tank the manager does not have: the digit, not present, not valid, every value missing.
  EXPECT_EQ(Body250(Ask("103"), "103"), "03051407000" "330000" + std::string(22, '?') + "000");

  const auto lines = Lines250(Ask("200"), "ULLAGE\r\n\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  1   UNLEADED                 2642   62.32     0.5   59.0      528");
  EXPECT_EQ(lines[1], "  2   DIESEL                   1321   31.50     0.0   -4.0     3963");
  EXPECT_EQ(lines[2], " 12   FAR TANK                  106    7.87     0.0   50.0     2536");
}

TEST_F(Tls250Test, StoredInventoryRows) {
  Serve();
  // The first row of the newest day (id 4, 08:00), not the newest row.
  EXPECT_EQ(Body250(Ask("171"), "171"), "03050800000" "131101" "06232" "002642" "00590" "000528" "005");
  // The second row: a negative water level sent as 0.
  EXPECT_EQ(Body250(Ask("181"), "181").substr(11 + 28), "000");
  // No third row on that day: the tank's record without values, the stamp now.
  EXPECT_EQ(Body250(Ask("191"), "191"), "03051407000" "131101" + std::string(25, '?'));
  // With d = 0 a tank without the row is left out.
  EXPECT_EQ(Body250(Ask("190"), "190"), "03051407000");
  const std::string first = Body250(Ask("170"), "170");
  ASSERT_EQ(first.size(), 11u + 2 * 31);
  EXPECT_EQ(first.substr(0, 11), "03050800000");

  const std::string report = Ask("270");
  EXPECT_NE(report.find("  8:00 AM MAR  5,2026\r\n\r\nTANK  PRODUCT"), std::string::npos);
  const auto lines = Lines250(report, "ULLAGE\r\n\r\n");
  ASSERT_EQ(lines.size(), 3u);
  // Tank 2's stored row has no water level: question marks, not 0.
  EXPECT_EQ(lines[1], "  2   DIESEL                   1321   31.50   ???.?   -4.0     3963");
  // Tank 1 without a third row: a line of question marks.
  const auto third = Lines250(Ask("291"), "ULLAGE\r\n\r\n");
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0], "  1   UNLEADED               ??????  ???.??   ???.?  ???.?   ??????");
}

TEST_F(Tls250Test, LeakTestRecords) {
  Serve();
  // 30 hours, detection configured, tank 1 product 3; (15 - 14.5) x 5/9 = 0.28; 10000 l = 2642
  // gal; then 30 cumulative fields of h x -0.132 gal, each its sign and the magnitude in
  // three characters.
  const std::string one = Body250(Ask("111"), "111");
  ASSERT_EQ(one.size(), 8u + 2 + 1 + 1 + 1 + 5 + 6 + 30 * 4);
  EXPECT_EQ(one.substr(0, 24), "03032000" "30" "1" "1" "3" "00003" "002642");
  EXPECT_EQ(one.substr(24, 12), "-001" "-003" "-004");
  EXPECT_EQ(one.substr(one.size() - 4), "-040");
  // 200 hours: 96 in the hours field and 96 fields. The temperature rose: (12 - 12.5) x 5/9
  // is -0.28, its sign and 0003. The cumulative values go past -10 gal at hour 8 and are held
  // at -99.9 from hour 76 on, which still fits the three characters.
  const std::string two = Body250(Ask("112"), "112");
  ASSERT_EQ(two.size(), 8u + 2 + 1 + 1 + 1 + 5 + 6 + 96 * 4);
  EXPECT_EQ(two.substr(0, 11), "02200600" "96" "1");
  EXPECT_EQ(two.substr(13, 5), "-0003");
  EXPECT_EQ(two.substr(24 + 6 * 4, 8), "-092" "-106");
  EXPECT_EQ(two.substr(24 + 74 * 4, 8), "-991" "-999");
  EXPECT_EQ(two.substr(two.size() - 4), "-999");
  // d = 0: the tested tanks below 9, in table order.
  EXPECT_EQ(Body250(Ask("110"), "110"), one + two);
}

TEST_F(Tls250Test, LeakTestReport) {
  Serve();
  const std::string report = Ask("210");
  EXPECT_NE(report.find("TANK 1    UNLEADED            \r\n    TEST STATUS: OFF   0.10 GAL/HR TEST PASS\r\n"
                        "TEST STARTING TIME:        8:00 PM MAR  3,2026   TEST LENGTH =   30.0 HRS\r\n"
                        "  START TEMP =   59.0 F    STRT VOLUME =  2641.7 GAL\r\n"
                        "    END TEMP =   58.1 F      LEAK RATE =  -0.13 GAL/HR\r\n"),
            std::string::npos);
  const auto values = Lines250(report, "CUMULATIVE PERIODIC VOLUME CHANGE (GALLONS):\r\n");
  ASSERT_GE(values.size(), 4u);
  const std::vector<std::size_t> counts = {7, 8, 8, 6};
  for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(values[i].size(), counts[i] * 7) << values[i];
  EXPECT_EQ(values[0].substr(0, 14), "  -0.13  -0.26");
  // The manifolded pair, and a 200-hour test whose bytes stay in order.
  EXPECT_NE(report.find("TANK 2    DIESEL              \r\n    TEST STATUS: ON    MNFD(1,2) RATE FAILED\r\n"),
            std::string::npos);
  const std::size_t tank2 = report.find("TANK 2");
  const auto long_values = Lines250(report.substr(tank2), "CUMULATIVE PERIODIC VOLUME CHANGE (GALLONS):\r\n");
  ASSERT_EQ(long_values.size(), 25u);  // 199 values, 8 a line
  EXPECT_EQ(long_values.back().size(), 8u * 8);  // values of -100 and beyond take 8 characters
  EXPECT_EQ(long_values.back().substr(long_values.back().size() - 8), " -262.85");
}

TEST_F(Tls250Test, SmallCommands) {
  Serve();
  EXPECT_EQ(Ask("A80"), "\x01" "A80" "KELDA 000000" "9" + ChecksumOf("\x01" "A80" "KELDA 000000" "9") + "\x03");
  EXPECT_EQ(Ask("003"), "\x01" "003" "9" + ChecksumOf("\x01" "003" "9") + "\x03");
  // Behind the set-command gate, which names the peer.
  EXPECT_TRUE(log_->WaitForPrefix("vrproto350: set command 003 from 127.0.0.1:", nullptr));
}

TEST_F(Tls250Test, SetTimeHandsOnlyValidTimesToTheTimeService) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_watchdog"}));
  Serve();
  EXPECT_EQ(Body250(Ask("5002406151230"), "500"), "2603051407");
  EXPECT_EQ(Calls(), "zemtime SetZemLocalTime 2024/06/15 12:30:00\n");
  for (const char* bad : {"50024O6151230", "5002413151230", "5002406152460", "5002402301200"}) {
    EXPECT_EQ(Body250(Ask(bad), "500"), "2603051407") << bad;
  }
  EXPECT_EQ(Calls(), "zemtime SetZemLocalTime 2024/06/15 12:30:00\n");
  zem::test::LogLine line;
  ASSERT_TRUE(log_->WaitForPrefix("vrproto350: set time 24O6151230 from 127.0.0.1:", &line));
  EXPECT_NE(line.text.find(" refused: no valid date and time"), std::string::npos);
}

TEST_F(Tls250Test, AlarmHistoryEntries) {
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_object, alm_objectid, alm_objectsubid, alm_signal, alm_occurs) "
            "VALUES (1, 1, 11, 3, 2, 5, '2026-03-01 09:15:00'), (2, 2, 1, 2, 4, 17, '2026-03-02 10:30:00'), "
            "(3, 2, 1, 1, 0, 25, '2026-03-03 23:45:00')");
  DataAccessSession db;
  ASSERT_EQ(db.CreateAndOpen(), S_OK);
  ASSERT_EQ(db.Query("SELECT * FROM tb_alarm ORDER BY alm_id"), S_OK);
  TlsText out;
  do WriteAlarmHistoryEntry(out, db.Row());
  while (db.Next() == S_OK);
  EXPECT_EQ(out.view(), "4A2603010915" "2B2603021030" "1A2603032345");
}

}  // namespace
}  // namespace zem::protocols::test
