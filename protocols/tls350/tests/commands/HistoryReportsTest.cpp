// The delivery, tank status, leak test, shift and ZOV reports served on loopback against
// the tank manager stand-in and a real system database holding the rows of
// HistoryFixture.h, with a pinned clock: every reply byte-exact against its file in
// replies/, and the rules of each report checked field by field on their own, so that a
// wrong file cannot pass unnoticed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "protocols/tls350/tests/ReplyBytes.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "protocols/tls350/tests/commands/HistoryFixture.h"

namespace zem::protocols::test {
namespace {

constexpr std::size_t kComputerStart = 17;  // SOH, the request and YYMMDDhhmm

struct ReplyCase {
  const char* file;
  const char* units;
  const char* request;
  bool tankManager = true;
};

const ReplyCase kReplyCases[] = {
    {"i20200.bin", "LCCK", "i20200"},
    {"I20200.bin", "LCCK", "I20200"},
    {"I20200-gallons.bin", "GIFL", "I20200"},
    {"I20200-imperial.bin", "IICL", "I20200"},
    {"i20C00.bin", "LCCK", "i20C00"},
    {"I20C00.bin", "LCCK", "I20C00"},
    {"i20B00.bin", "LCCK", "i20B00"},
    {"I20B00.bin", "LCCK", "I20B00"},
    {"i21500.bin", "LCCK", "i21500"},
    {"I21500.bin", "LCCK", "I21500"},
    {"I21500-gallons.bin", "GIFL", "I21500"},
    {"i20500.bin", "LCCK", "i20500"},
    {"I20500.bin", "LCCK", "I20500"},
    {"i20600.bin", "LCCK", "i20600"},
    {"I20600.bin", "LCCK", "I20600"},
    {"i20300.bin", "LCCK", "i20300"},
    {"I20300.bin", "LCCK", "I20300"},
    {"I20300-gallons.bin", "GIFL", "I20300"},
    {"i20900.bin", "LCCK", "i20900"},
    {"I20900.bin", "LCCK", "I20900"},
    {"I20900-gallons.bin", "GIFL", "I20900"},
    {"i20700.bin", "LCCK", "i20700"},
    {"I20700.bin", "LCCK", "I20700"},
    {"i20800.bin", "LCCK", "i20800"},
    {"I20800.bin", "LCCK", "I20800"},
    {"i20G00.bin", "LCCK", "i20G00"},
    {"I20G00.bin", "LCCK", "I20G00"},
    {"i20400.bin", "LCCK", "i20400"},
    {"I20400.bin", "LCCK", "I20400"},
    {"I20401.bin", "LCCK", "I20401"},
    {"i20400-gallons.bin", "GIFL", "i20400"},
    {"i25100.bin", "LCCK", "i25100"},
    {"I25100.bin", "LCCK", "I25100"},
    {"i20209-unknown.bin", "LCCK", "i20209"},
    {"I20709-unknown.bin", "LCCK", "I20709"},
    {"i20200-no-manager.bin", "LCCK", "i20200", false},
    {"I20400-no-manager.bin", "LCCK", "I20400", false},
    {"I25100-no-manager.bin", "LCCK", "I25100", false},
};

class HistoryReportsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    db_->Exec("DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name, sit_address1, sit_city, sit_state, sit_zip, "
              "sit_phone) VALUES ('S-042', 'NORTH ROAD', '12 North Road', 'Lakeside', 'CA', '90210', '555-0100')");
    db_->Exec(HistoryRows());
    LoadTanks();
  }
  void LoadTanks() {
    zem::test::LoadTanks(*fake_, HistoryTanks());
    fake_->SetGroup(kHistoryGroup);
  }
  // The computer reply's records: between the start and "&&", checksum, ETX.
  static std::string Body(const std::string& reply) {
    if (reply.size() < kComputerStart + 7) return {};
    return reply.substr(kComputerStart, reply.size() - kComputerStart - 7);
  }
};

TEST_F(HistoryReportsTest, RepliesMatchTheirFiles) {
  for (const ReplyCase& c : kReplyCases) {
    SCOPED_TRACE(c.file);
    fake_->Reset();
    zem::com::ComPtr<ITankManager> tanks;
    ASSERT_EQ(tankManager_.As(&tanks), S_OK);
    tanks->Start(CMD_INIT);
    tanks->Start(CMD_START);
    LoadTanks();
    interfaces_->Withhold(kTankManagerProgId, !c.tankManager);
    MakeEngine(c.units);
    const std::string reply = Ask(c.request);
    EXPECT_EQ(reply, ExpectedReply(c.file, reply));
    if (c.request[0] == 'i') {
      const std::size_t amps = reply.size() - 7;
      ASSERT_GT(reply.size(), 7u);
      EXPECT_EQ(reply.substr(0, kComputerStart), "\x01" + std::string(c.request) + "2603051407");
      EXPECT_EQ(reply.substr(amps, 2), "&&");
      EXPECT_EQ(reply.substr(amps + 2, 4), ChecksumOf(reply.substr(0, amps + 2)));
    } else {
      EXPECT_EQ(reply.substr(reply.size() - 3), "\r\n\x03");
      // Without a tank manager not even the header.
      EXPECT_EQ(reply.find("Kelda") != std::string::npos, c.tankManager);
    }
    engine_->Deactivate();
    engine_.reset();
  }
}

// ---- deliveries -----------------------------------------------------------------------

TEST_F(HistoryReportsTest, DeliveryRecordsCarryTheTenNewestAndTheProportions) {
  MakeEngine("LCCK");
  // Tank 1: 14 closed deliveries, ten reported, newest (Feb 14) first.
  std::string body = Body(Ask("i20201"));
  constexpr std::size_t kRecord = 10 + 10 + 2 + 10 * 8;
  ASSERT_EQ(body.size(), 5u + 10 * kRecord);
  EXPECT_EQ(body.substr(0, 5), "01110");
  EXPECT_EQ(body.substr(5, 22), "2602140800260214084" "00A");
  EXPECT_EQ(body.substr(5 + 22, 16), FloatHexOf(1014.0) + FloatHexOf(1009.0));
  EXPECT_EQ(body.substr(5 + 9 * kRecord, 10), "2602050800");  // the tenth newest

  // Tank 2: the zero-sum delivery's two rows, then the split one's; the open one not at all.
  body = Body(Ask("i20202"));
  ASSERT_EQ(body.size(), 5u + 4 * kRecord);
  EXPECT_EQ(body.substr(0, 5), "02C04");
  const std::size_t newestSplitRow = 5 + 2 * kRecord;
  // A negative and a NULL water level are sent as 0; the NULL end level of the newest row as 0.
  EXPECT_EQ(body.substr(5 + 22 + 8 * 8, 16), FloatHexOf(150.0) + "00000000");
  EXPECT_EQ(body.substr(newestSplitRow + 22 + 2 * 8, 8), "00000000");
  EXPECT_EQ(body.substr(newestSplitRow + kRecord + 22 + 2 * 8, 8), "00000000");

  // i20C: only the newest row, its NULL product level as "????????".
  body = Body(Ask("i20C02"));
  ASSERT_EQ(body.size(), 5u + kRecord);
  EXPECT_EQ(body.substr(0, 5), "02C01");
  EXPECT_EQ(body.substr(5 + 22 + 9 * 8, 8), "????????");

  // i20B: the proportional volumes of the split rows (1000 and 3000 of 4000 l of increase),
  // NULL for the delivery whose increases sum to zero; the temperatures repeated.
  body = Body(Ask("i20B02"));
  constexpr std::size_t kAdjusted = 10 + 10 + 2 + 21 * 8;
  ASSERT_EQ(body.size(), 4u + 4 * kAdjusted);
  EXPECT_EQ(body.substr(0, 4), "0204");
  EXPECT_EQ(body.substr(4 + 20, 2), "15");
  EXPECT_EQ(body.substr(4 + 22 + 2 * 8, 16), "????????????????");
  const std::size_t splitEnd = 4 + 2 * kAdjusted + 22;  // ends 07:00, increase 3000
  EXPECT_EQ(body.substr(splitEnd + 2 * 8, 16), FloatHexOf(3075.0) + FloatHexOf(3060.0));
  EXPECT_EQ(body.substr(splitEnd + 18 * 8, 8), FloatHexOf(15.0));  // dry_sale_p
  const std::size_t splitStart = 4 + 3 * kAdjusted + 22;
  EXPECT_EQ(body.substr(splitStart + 2 * 8, 8), FloatHexOf(1025.0));
  std::string repeated;
  for (int i = 0; i < 6; ++i) repeated += FloatHexOf(11.0);
  EXPECT_EQ(body.substr(splitStart + 5 * 8, 48), repeated);
  EXPECT_EQ(body.substr(splitStart + 19 * 8, 16), FloatHexOf(11.0) + FloatHexOf(12.0));

  // i215: the start density an API gravity of 30, the trailing "0" of every row.
  body = Body(Ask("i21502"));
  constexpr std::size_t kMass = 10 + 10 + 2 + 12 * 8 + 1;
  ASSERT_EQ(body.size(), 5u + 4 * kMass);
  const double api = 141.5 / (30.0 + 131.5) * 1000.0;
  EXPECT_EQ(body.substr(5 + 3 * kMass + 22, 24), FloatHexOf(2000.0) + FloatHexOf(api * 0.001 * 2000.0) + FloatHexOf(api));
  EXPECT_EQ(body.substr(5 + 3 * kMass + 22 + 3 * 8, 8), "00000000");  // negative water
  for (int i = 0; i < 4; ++i) EXPECT_EQ(body[5 + (i + 1) * kMass - 1], '0');
}

TEST_F(HistoryReportsTest, DeliveryDisplayBlocksKeepTheirWidthsAndBlanks) {
  MakeEngine("LCCK");
  const std::string reply = Ask("I20202");
  EXPECT_NE(reply.find("T  2: DIESEL              \r\nINCREASE   DATE / TIME              LITRES  TC LITRES WATER  TEMP "
                       "DEG C  HEIGHT\r\n"),
            std::string::npos);
  // The zero-sum delivery: blanks for its amounts and its NULL end level.
  EXPECT_NE(reply.find("\r\n      END:  Mar  2, 2026  7:00 AM     6000       5970  0.50       12.00" +
                       std::string(8, ' ') + "\r\n"),
            std::string::npos);
  EXPECT_NE(reply.find("\r\n   AMOUNT:                       " + std::string(20, ' ') + "\r\n"), std::string::npos);
  // The split row: a NULL start water level is 6 blanks; its share of 4100 l.
  EXPECT_NE(reply.find("\r\n    START:  Mar  1, 2026  6:30 AM     3000       2985" + std::string(6, ' ') +
                       "       12.00   80.00\r\n   AMOUNT:                            3075       3060\r\n"),
            std::string::npos);
  // A negative water level shows as 0.
  EXPECT_NE(reply.find("    START:  Mar  1, 2026  6:00 AM     2000       1990  0.00       11.00   60.00"),
            std::string::npos);
  EXPECT_EQ(reply.find("9000"), std::string::npos);  // the open delivery
  // A tank without deliveries: its heading and the closing line.
  EXPECT_NE(Ask("I20203").find("  HEIGHT\r\n\r\n"), std::string::npos);
  engine_->Deactivate();

  MakeEngine("GIFL");
  EXPECT_NE(Ask("I20201").find(" GALLONS TC GALLONS WATER  TEMP DEG F  HEIGHT\r\n"), std::string::npos);
  engine_->Deactivate();
  MakeEngine("IICL");
  EXPECT_NE(Ask("I20201").find(" GALLONS TC GALLONS WATER  TEMP DEG C  HEIGHT\r\n"), std::string::npos);
}

// ---- tank status and alarm history ---------------------------------------------------

TEST_F(HistoryReportsTest, TankStatusPutsTheTankCodeFirstAndLeavesOutItsRepeat) {
  MakeEngine("LCCK");
  // Manager order 1..4: a leak alarm; leak test and high water; none; probe out and its alarm.
  EXPECT_EQ(Body(Ask("i20500")), "010102" "02022004" "0300" "040109");
  const std::string display = Ask("I20500");
  EXPECT_NE(display.find("  1    UNLEADED                LEAK ALARM                    \r\n\r\n"), std::string::npos);
  EXPECT_NE(display.find("  2    DIESEL                  LEAK TEST ACTIVE              \r\n\r\n"), std::string::npos);
  EXPECT_NE(display.find("  3    SUPER                   NORMAL                        \r\n\r\n"), std::string::npos);
  EXPECT_NE(display.find("  4    KEROSENE                PROBE OUT ALARM               \r\n\r\n"), std::string::npos);
}

TEST_F(HistoryReportsTest, AlarmHistoryReportsTheTenNewestAndThreeOfEachSignal) {
  MakeEngine("LCCK");
  const std::string body = Body(Ask("i20601"));
  ASSERT_EQ(body.size(), 4u + 10 * 14);
  EXPECT_EQ(body.substr(0, 4), "0110");
  EXPECT_EQ(body.substr(4, 14), "2603031915" "0009");  // the newest: signal 16
  EXPECT_EQ(body.find("26030423"), std::string::npos);  // signal 35 is not reported
  EXPECT_EQ(Body(Ask("i20603")), "0300");

  const std::string display = Ask("I20601");
  const std::size_t leak = display.find("     LEAK ALARM                     Mar  3, 2026  4:15 PM\r\n");
  ASSERT_NE(leak, std::string::npos);
  // Four ended leak alarms, three shown, newest first.
  EXPECT_EQ(display.find(std::string(36, ' ') + "Mar  2, 2026  3:15 PM\r\n" + std::string(36, ' ') +
                         "Mar  2, 2026  2:15 PM\r\n\r\n", leak),
            leak + 59);
  EXPECT_EQ(display.find("Mar  2, 2026  1:15 PM"), std::string::npos);
  EXPECT_LT(leak, display.find("OVERFILL ALARM"));  // the display order: 25 before 17 (code 4)
  EXPECT_NE(Ask("I20603").find("TANK 3  SUPER               \r\n\r\n"), std::string::npos);
}

// ---- leak tests -----------------------------------------------------------------------

TEST_F(HistoryReportsTest, LeakDetectRecordsCarryTheHourlyCurve) {
  MakeEngine("LCCK");
  // 5 h 40 min losing 2 l: H 5, N 4, 8 fields, the curve -2, -4, -6, -8.
  std::string curve;
  for (int k = 1; k <= 4; ++k) curve += FloatHexOf(-2.0 * k);
  EXPECT_EQ(Body(Ask("i20301")), "011" "2603040100" "05" "08" + FloatHexOf(14.5) + FloatHexOf(14.75) +
                                     FloatHexOf(10000.0) + FloatHexOf(2.0) + curve);
  EXPECT_EQ(Body(Ask("i20901")), "011" "2603040100" "05" "0B" + FloatHexOf(14.5) + FloatHexOf(14.75) +
                                     FloatHexOf(10000.0) + FloatHexOf(2.0) + FloatHexOf(150.0) + "00000000" +
                                     FloatHexOf(0.76) + curve);
  // Under an hour: no curve.
  EXPECT_EQ(Body(Ask("i20302")).substr(0, 17), "02C" "2603030400" "00" "04");
  EXPECT_EQ(Body(Ask("i20302")).size(), 17u + 4 * 8);
  EXPECT_EQ(Body(Ask("i20304")), "");  // no test

  std::string display = Ask("I20301");
  EXPECT_NE(display.find(" 0.10 GAL/HR TEST PASS\r\nTEST STARTING TIME:      Mar  4, 2026  1:00 AM      TEST LENGTH = "
                         "5.7 HRS\r\n"),
            std::string::npos);
  EXPECT_NE(display.find("CUMULATIVE PERIODIC VOLUME CHANGE (LITRES):\r\n  -2.00   -4.00   -6.00   -8.00 \r\n\r\n"),
            std::string::npos);
  // The 20-hour test: 19 values, 7, 8 and 4 on their lines.
  display = Ask("I20303");
  const std::size_t at = display.find("(LITRES):\r\n");
  ASSERT_NE(at, std::string::npos);
  const std::string lines = display.substr(at + 11);
  EXPECT_EQ(lines.find("\r\n"), 7u * 8);
  EXPECT_EQ(lines.find("\r\n", 7 * 8 + 2), 7u * 8 + 2 + 8 * 8);
  EXPECT_EQ(lines.substr(15 * 8 + 4, 4 * 8 + 4), "  -8.00   -8.50   -9.00   -9.50 \r\n\r\n");
  EXPECT_NE(Ask("I20304").find("\r\nLEAK DATA NOT AVAILABLE ON THIS TANK\r\n\r\n\r\n"), std::string::npos);
  EXPECT_NE(Ask("I20302").find("    TEST STATUS: ON    0.20 GAL/HR TEST INVALID\r\n"), std::string::npos);
}

TEST_F(HistoryReportsTest, LeakTestHistoryKeepsTheMonthsOfEachYearApart) {
  MakeEngine("LCCK");
  const std::string body = Body(Ask("i20701"));
  // The annual pass, then the periodic passes of Mar 2025, Jan 2026 (ZOV) and Mar 2026:
  // four rows, five entries, the newest periodic one first with code 00.
  constexpr std::size_t kEntry = 2 + 2 + 2 + 10 + 3 * 8;
  ASSERT_EQ(body.size(), 2u + 2 + 5 * kEntry);
  EXPECT_EQ(body.substr(0, 4), "0105");
  EXPECT_EQ(body.substr(4, 16), "000300" "2603040100");
  EXPECT_EQ(body.substr(4 + kEntry, 16), "010601" "2506100200");
  EXPECT_EQ(body.substr(4 + 2 * kEntry, 16), "020300" "2503040100");
  EXPECT_EQ(body.substr(4 + 3 * kEntry, 16), "020100" "2601150200");
  EXPECT_EQ(body.substr(4 + 4 * kEntry, 16), "020300" "2603040100");
  EXPECT_EQ(body.substr(4 + 16, 24), FloatHexOf(5.0 + 40.0 / 60.0) + FloatHexOf(10000.0) + FloatHexOf(52.0));
  EXPECT_EQ(Body(Ask("i20704")), "0400");

  const std::string display = Ask("I20701");
  EXPECT_NE(display.find("PASSED EACH MONTH:\r\n\r\nTEST START TIME            HOURS    VOLUME   % VOLUME   TEST "
                         "TYPE\r\nMar  4, 2025  1:00 AM        6       11000      55.0    STANDARD\r\n"),
            std::string::npos);
  EXPECT_NE(display.find("Jan 15, 2026  2:00 AM        2        8000      40.0       ZOV  \r\n"), std::string::npos);
  EXPECT_NE(Ask("I20704").find("LAST PERIODIC TEST PASS:\r\n\r\nNO TEST PASSED\r\n\r\nFULLEST PERIODIC TEST\r\nPASSED "
                               "EACH MONTH:\r\n\r\nNO TEST PASSED\r\n\r\n"),
            std::string::npos);
}

TEST_F(HistoryReportsTest, LeakTestHistoryListsTheNewestTwelveMonths) {
  // Tank 4: a periodic pass in each of fourteen months, Jan 2025 to Feb 2026.
  std::string rows;
  for (int m = 0; m < 14; ++m) {
    char row[200];
    std::snprintf(row, sizeof row, "%s(4, 1, 2, '%04d-%02d-03 01:00:00', %s, 0, 0.1, 5000.0, 0.5)", m ? ", " : "",
                  2025 + m / 12, 1 + m % 12, TestTimes(3 * 3600).c_str());
    rows += row;
  }
  db_->Exec("INSERT INTO tb_tleakreport (rpt_tankid, rpt_type, rpt_rate, rpt_occurs, rpt_occurs_ct, rpt_ends_ct, "
            "rpt_leak_status, rpt_leak_volume, rpt_bgn_prd_volume, rpt_bgn_tnk_volume_pc) VALUES " + rows);
  MakeEngine("LCCK");
  // The computer form lists every month.
  EXPECT_EQ(Body(Ask("i20704")).substr(0, 4), "040F");
  const std::string display = Ask("I20704");
  const std::size_t list = display.find("PASSED EACH MONTH:");
  ASSERT_NE(list, std::string::npos);
  const std::string months = display.substr(list);
  EXPECT_EQ(months.find("Jan  3, 2025"), std::string::npos);
  EXPECT_EQ(months.find("Feb  3, 2025"), std::string::npos);
  const std::size_t first = months.find("Mar  3, 2025");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, months.find("Feb  3, 2026"));
  std::size_t lines = 0;
  for (std::size_t at = months.find("STANDARD"); at != std::string::npos; at = months.find("STANDARD", at + 1)) ++lines;
  EXPECT_EQ(lines, 12u);
}

TEST_F(HistoryReportsTest, PreviousResultsAndLastPassesPerRate) {
  MakeEngine("LCCK");
  // Tank 1 in manifold group 1: the annual pass, then the newest periodic one (not running).
  EXPECT_EQ(Body(Ask("i20801")), "0102" "0101" "2506100200" "01" + std::string("00000000") + FloatHexOf(3.0) +
                                     FloatHexOf(12000.0) + "0001" "2603040100" "01" + FloatHexOf(-2.0) +
                                     FloatHexOf(5.0 + 40.0 / 60.0) + FloatHexOf(10000.0));
  // Tank 2: one invalid periodic test (result 0) and a leak volume below 0 negated.
  EXPECT_EQ(Body(Ask("i20802")), "0201" "0001" "2603030400" "00" + FloatHexOf(0.25) + FloatHexOf(40.0 / 60.0) +
                                     FloatHexOf(5000.0));
  EXPECT_EQ(Body(Ask("i20804")), "0400");
  const std::string display = Ask("I20803");
  EXPECT_NE(display.find(" ANNUAL    Feb 20, 2026 12:30 AM   PASSED    -0.50  20.0     4000\r\n PERIODIC  NO TEST DATA "
                         "AVAILABLE\r\n\r\n"),
            std::string::npos);

  // i20G: passed tests that are not statistical, newest first.
  const std::string passes = Body(Ask("i20G01"));
  ASSERT_EQ(passes.size(), 4u + 3 * (2 + 10 + 24));
  EXPECT_EQ(passes.substr(0, 16), "0103" "00" "2603040100");
  EXPECT_EQ(passes.find("2601150200"), std::string::npos);
  EXPECT_EQ(Body(Ask("i20G04")), "0400");
  const std::string last = Ask("I20G01");
  EXPECT_NE(last.find("Last Periodic  Mar  4, 2026  1:00 AM   Pass         6      9999     52.0\r\nLast Annual    "
                      "Jun 10, 2025  2:00 AM   Pass         3     12000     60.0\r\n\r\n"),
            std::string::npos);
}

// ---- shift inventory and ZOV -----------------------------------------------------------

TEST_F(HistoryReportsTest, ShiftInventoryReportsTheReportingDayOfItsYearOnly) {
  MakeEngine("LCCK");
  const std::string body = Body(Ask("i20401"));
  constexpr std::size_t kPeriod = 2 + 1 + 2 + 2 + 13 * 8;
  // Three shifts today; the one on this date a year before is not of this day.
  ASSERT_EQ(body.size(), 3 * kPeriod);
  EXPECT_EQ(body.substr(0, 7), "011010D");
  EXPECT_EQ(body.substr(kPeriod, 7), "011020D");
  // The group's safe volume (38000 l): the ullages, the corrected volumes and the sales.
  EXPECT_EQ(body.substr(7, 24), FloatHexOf(12500.0) + FloatHexOf(25500.0) + FloatHexOf(12500.0 * 0.995));
  EXPECT_EQ(body.substr(kPeriod + 7 + 6 * 8, 16), FloatHexOf(39000.0) + "00000000");  // above the safe volume
  EXPECT_EQ(body.substr(kPeriod + 7 + 10 * 8, 8), "00000000");                       // negative end water
  EXPECT_EQ(body.substr(kPeriod + 7 + 12 * 8, 8), FloatHexOf(12200.0 - 39000.0 + 30000.0));
  EXPECT_EQ(body.substr(2 * kPeriod + 7 + 9 * 8, 8), "00000000");                    // NULL end level
  EXPECT_EQ(body.substr(2 * kPeriod + 7 + 12 * 8, 8), "????????");                   // no delivery value
  // Tank 2: its one shift, no corrected volume from the tank.
  EXPECT_EQ(Body(Ask("i20402")).substr(0, 7 + 24), "02C010D" + FloatHexOf(5200.0) + FloatHexOf(32800.0) + "????????");

  EXPECT_NE(Ask("I20400").find("SHIFT  3 TIME: 2:00 PM\r\n\r\nTANK PRODUCT\r\n\r\n"), std::string::npos);
  EXPECT_NE(Ask("I20402").find("SHIFT  1 TIME: 2:00 PM\r\n"), std::string::npos);
  const std::string display = Ask("I20401");
  EXPECT_NE(display.find("  1  UNLEADED               VOLUME TC VOLUME  ULLAGE  HEIGHT  WATER   TEMP\r\nSHIFT  1 "
                         "STARTING VALUES     12500     12438   25500  158.00   2.50  15.00\r\n"),
            std::string::npos);
  EXPECT_NE(display.find("SHIFT  3 STARTING VALUES     39000     38805       0  300.00  " + std::string(7, ' ') +
                         "15.40\r\n"),
            std::string::npos);
  EXPECT_NE(display.find("\r\n         DELIVERY VALUE    " + std::string(7, ' ') + "\r\n"), std::string::npos);
}

TEST_F(HistoryReportsTest, ShiftInventoryWithoutPeriodsOrOfAnotherKind) {
  db_->Exec("DELETE FROM tb_treport");
  MakeEngine("LCCK");
  const std::string empty = Ask("I20400");
  EXPECT_EQ(empty.find("Kelda"), std::string::npos);  // no header at all
  EXPECT_EQ(Body(Ask("i20400")), "");
  db_->Exec("INSERT INTO tb_treport (rpt_type, rpt_period_bgn, rpt_tankid, rpt_serialize) VALUES "
            "(2, '2026-03-05 06:00:00', 1, 7)");
  const std::string other = Ask("I20400");
  EXPECT_NE(other.find("SHIFT  1 TIME: 6:00 AM\r\n\r\nTANK PRODUCT\r\n\r\n\r\n\x03"), std::string::npos);
  EXPECT_EQ(Body(Ask("i20400")), "");
}

TEST_F(HistoryReportsTest, ZovResultsOfTheNewestFinishedTest) {
  MakeEngine("LCCK");
  EXPECT_EQ(Body(Ask("i25100")), "0101" "0204" "0303" "0402");
  const std::string display = Ask("I25100");
  EXPECT_NE(display.find(" 1     UNLEADED             PER: Mar  4, 2026   PASS\r\n"), std::string::npos);
  EXPECT_NE(display.find(" 2     DIESEL               PER: Mar  1, 2026   INVALID\r\n"), std::string::npos);
  EXPECT_NE(display.find(" 3     SUPER                PER:    NO RESULTS AVAILABLE\r\n"), std::string::npos);
  EXPECT_NE(display.find(" 4     KEROSENE             PER: Feb 28, 2026   FAIL\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zem::protocols::test
