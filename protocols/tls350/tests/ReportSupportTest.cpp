// The report service's support members on a real system database with fixture rows and
// the tank manager stand-in: names, product and leak-test tank lists, the two display
// headers, thresholds, group safe volume (or the failure of its group), the highest
// period type, tank leak detection, and the variance totals and leak test fields on rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/NaN.h"
#include "common/interfaces/LldUnit.h"
#include "platform/com/Describer.h"
#include "platform/com/Dispatch.h"
#include "protocols/tls350/tests/ReplyBytes.h"
#include "protocols/tls350/tests/ReportTestSupport.h"

namespace zem::protocols::test {
namespace {

using zem::com::ComPtr;
using zem::test::FakeTank;


// A line as the line manager hands it out, reached by DISPID (test-only identity).
struct ITestLine : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{6F1C2B9E-3D47-4A58-9E0B-A1C7D3F52E86}");
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  // Built on the first call and shared by all lines after that. It ties get_Id to
  // DISPID_LLDLINE_ID, the route to the id for a caller that holds nothing but an IDispatch.
  static const zem::com::InterfaceInfo& Describe() {
    static const zem::com::InterfaceInfo& info =
        zem::com::Describer<ITestLine>("ITestLine").Get<&ITestLine::get_Id>(DISPID_LLDLINE_ID, "Id", {"pVal"}).Done();
    return info;
  }
};
// A reference-counted line with a fixed id and nothing else; the name must come from the database.
class CTestLine final : public zem::com::Object<CTestLine, ITestLine> {
 public:
  explicit CTestLine(std::int32_t id) : id_(id) {}
  HRESULT get_Id(std::int32_t* p) override {
    *p = id_;
    return S_OK;
  }

 private:
  // Private, so a test cannot put a line on the stack or delete it by hand; its life is governed
  // by its references, which ComPtr holds.
  ~CTestLine() override = default;
  std::int32_t id_;
};

// Calls the report service's members directly on an engine whose clients are open but which serves
// no connection, and compares the text they write.
class ReportSupportTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so without this check an
    // engine would be made on a half-built fixture.
    if (HasFatalFailure()) return;
    MakeEngine("LCCK", false);
  }
  // Uses a fresh TlsText for each call and returns a copy of its text, because the view would not
  // outlive the local buffer.
  std::string Header(const char* title, bool site) {
    TlsText out;
    engine_->Reports().WriteReportHeader(out, title, site);
    return std::string(out.view());
  }
  // As Header, for the second display header, which also has a switch for the date and time.
  std::string SiteHeader(const char* title, bool site, bool date) {
    TlsText out;
    engine_->Reports().WriteSiteHeader(out, title, site, date);
    return std::string(out.view());
  }
};

// The start that both headers are expected to have, whether or not a site row exists.
constexpr const char* kBanner = "   Brevik Tankwarden Kelda\r\n\r\n";

TEST_F(ReportSupportTest, ReportHeaderWithFullSparseAndNoSiteRow) {
  // The schema's own empty row: the fields the layout always writes.
  EXPECT_EQ(Header(nullptr, true), std::string(kBanner) + "   ID: \r\n    \r\n   \r\n");
  // No row is different from an empty one: the ID, city and phone lines disappear as well, and the
  // banner is followed by the title part alone.
  db_->Exec("DELETE FROM tb_site");
  EXPECT_EQ(Header("INVENTORY REPORT", true), std::string(kBanner) + "\r\nINVENTORY REPORT\r\n\r\n");
  EXPECT_EQ(Header(nullptr, true), std::string(kBanner) + "\r\n");
  // An empty title gives the same text as a null one.
  EXPECT_EQ(Header("", false), std::string(kBanner) + "\r\n");

  db_->Exec(
      "INSERT INTO tb_site (sit_id, sit_name, sit_address1, sit_address2, sit_city, sit_state, sit_zip, sit_country, "
      "sit_phone) VALUES ('S-042  ', 'NORTH ROAD', '12 North Road', 'Unit 3', 'Lakeside', 'CA', '90210', 'US', "
      "'555-0100')");
  // The blanks stored after the id are gone, and the city brings its own comma. The phone ends its
  // line, so a blank line separates it from the title.
  EXPECT_EQ(Header("INVENTORY REPORT", true), std::string(kBanner) +
                                                  "   NORTH ROAD ID: S-042\r\n"
                                                  "   12 North Road\r\n"
                                                  "   Unit 3\r\n"
                                                  "   Lakeside, CA 90210\r\n"
                                                  "   555-0100\r\n"
                                                  "\r\nINVENTORY REPORT\r\n\r\n");
  // The full site row is still in the table; the flag alone leaves its lines out.
  EXPECT_EQ(Header("X", false), std::string(kBanner) + "\r\nX\r\n\r\n");

  // Sparse: empty and NULL fields leave out what the layout lets go; titles stop at 55.
  db_->Exec("DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name, sit_address1, sit_state, sit_zip) VALUES "
            "('7', '', NULL, NULL, '')");
  const std::string title(60, 'T');
  // Without a name the ID moves to the indent, and a missing city takes its comma along. The
  // missing phone leaves just its indent in front of the line break that otherwise makes the blank
  // line, so the title follows directly.
  EXPECT_EQ(Header(title.c_str(), true), std::string(kBanner) + "   ID: 7\r\n    \r\n   \r\n" + title.substr(0, 55) +
                                             "\r\n\r\n");

  // Fields are cut at their column's length.
  db_->Exec("DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name, sit_state, sit_zip, sit_phone) VALUES "
            "('" + std::string(50, 'I') + "', '" + std::string(45, 'N') + "', 'S', '" + std::string(20, 'Z') +
            "', '')");
  // The name is cut from 45 to 40 characters, the id from 50 to 40 and the zip from 20 to 16.
  EXPECT_EQ(Header(nullptr, true), std::string(kBanner) + "   " + std::string(40, 'N') + " ID: " + std::string(40, 'I') +
                                       "\r\n   S " + std::string(16, 'Z') + "\r\n   \r\n");
}

TEST_F(ReportSupportTest, SiteHeaderDatesOnTheTwelveHourClock) {
  db_->Exec("DELETE FROM tb_site");
  // The rule below the site lines. In the last case of this test it follows the indent of a
  // missing phone, so six blanks stand before it.
  const std::string dashes = "   -----------------\r\n\r\n";
  // The pinned local time is 14:07:09. The day and hour are padded with blanks to two places, the
  // minutes with a zero, and the seconds are not shown.
  EXPECT_EQ(SiteHeader("IN-TANK INVENTORY", false, true),
            std::string(kBanner) + dashes + "   IN-TANK INVENTORY\r\n\r\nMar  5, 2026\r\n   2:07 PM\r\n\r\n");
  // The turns of the twelve-hour clock: hour 0 shows as 12 AM, hour 12 as 12 PM and hour 23 as 11
  // PM.
  struct {
    int hour, minute;
    const char* line;
  } times[] = {{0, 7, "  12:07 AM\r\n"}, {11, 59, "  11:59 AM\r\n"}, {12, 0, "  12:00 PM\r\n"}, {23, 5, "  11:05 PM\r\n"}};
  for (const auto& t : times) {
    // The table holds local times, so the offset is taken off to get UTC. For 00:07 the clock is
    // set to 23:07 UTC on 30 December, and the header must still say Dec 31: its date has to come
    // from local time as well.
    clock_.SetUtc(FileTimeOf(2026, 12, 31, t.hour, t.minute, 0) - kLocalOffset);
    EXPECT_EQ(SiteHeader(nullptr, false, true), std::string(kBanner) + dashes + "\r\nDec 31, 2026\r\n" + t.line + "\r\n");
  }
  db_->Exec("INSERT INTO tb_site (sit_id, sit_state, sit_zip) VALUES ('9', 'NV', '89001')");
  const std::string title(40, 'L');
  // This header cuts titles at 35 characters, not 55, and without the date flag both the date and
  // the time line are gone.
  EXPECT_EQ(SiteHeader(title.c_str(), true, false),
            std::string(kBanner) + "   ID: 9\r\n   NV 89001\r\n   " + dashes + "   " + title.substr(0, 35) + "\r\n\r\n");
}

TEST_F(ReportSupportTest, ThresholdsPresentInvisibleAndMissing) {
  db_->Exec(
      "INSERT INTO tb_threshold (thd_object, thd_objectid, thd_class, thd_value, thd_flags, thd_visible) VALUES "
      "(1, 1, 8, 18500.5, 2, 'Y'), (1, 1, 5, 12.5, 0, 'N'), (1, 2, 8, 17000, 2, 'Y'), (3, 1, 6, 99, 0, 'Y'), "
      "(1, 2, 6, NULL, 2, 'Y')");
  // A threshold with a NULL value is still found: its value reads 0.0 like a missing one, but its
  // flags are 2, not -1. The flags are thus what tells the two apart.
  struct {
    std::int32_t tank, cls;
    double value;
    std::int32_t flags;
  } cases[] = {
      {1, 8, 18500.5, 2}, {2, 8, 17000, 2}, {1, 5, 0.0, -1} /* invisible */, {1, 6, 0.0, -1} /* other object */,
      {2, 6, 0.0, 2} /* NULL value */, {4, 9, 0.0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tank) + "/" + std::to_string(c.cls));
    // Starts at the value expected for a missing threshold, so those cases hold whether the call
    // writes -1 or leaves the variable alone.
    std::int32_t flags = -1;
    EXPECT_EQ(engine_->Reports().GetThreshold(c.tank, c.cls, &flags), c.value);
    EXPECT_EQ(flags, c.flags);
  }
  EXPECT_EQ(engine_->Reports().GetThreshold(1, 8), 18500.5);  // no flags wanted
}

TEST_F(ReportSupportTest, ProductAndLeakTestTankLists) {
  EXPECT_TRUE(engine_->Reports().GetProductIds(0).empty());
  // An id other than 0 is returned as it is, even with no tank in the table; 0 asks for the
  // products of all tanks.
  EXPECT_EQ(engine_->Reports().GetProductIds(7), (std::vector<std::uint32_t>{7}));
  db_->Exec("INSERT INTO tb_tank (tnk_id, tnk_productid) VALUES (1, 2), (2, 1), (3, 2), (4, 5)");
  std::vector<std::uint32_t> products = engine_->Reports().GetProductIds(0);
  // Sorted because the test does not depend on the order of the list. Product 2 is in two tanks
  // and must appear once.
  std::sort(products.begin(), products.end());
  EXPECT_EQ(products, (std::vector<std::uint32_t>{1, 2, 5}));

  // With no leak test on record the list holds a single 0 and is not empty, unlike the product
  // list.
  EXPECT_EQ(engine_->Reports().ListLeakTestTanks(0), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(engine_->Reports().ListLeakTestTanks(4), (std::vector<std::int32_t>{4}));
  // Tank 3 is reported twice and must appear once; 9 and 12 have reports but no row in tb_tank, so
  // they are left out.
  db_->Exec("INSERT INTO tb_tleakreport (rpt_tankid) VALUES (3), (1), (3), (9), (12)");
  std::vector<std::int32_t> tested = engine_->Reports().ListLeakTestTanks(0);
  std::sort(tested.begin(), tested.end());
  EXPECT_EQ(tested, (std::vector<std::int32_t>{1, 3}));

  EXPECT_EQ(engine_->Reports().GetHighestPeriodType(), -1);
  db_->Exec("INSERT INTO tb_treport (rpt_type, rpt_period_bgn) VALUES (0, '2026-03-01 06:00:00'), "
            "(1, '2026-03-01 14:00:00'), (0, '2026-03-02 06:00:00')");
  // The highest type among the rows, not that of the latest one, which is 0. Before there were
  // rows the result was -1.
  EXPECT_EQ(engine_->Reports().GetHighestPeriodType(), 1);

  EXPECT_FALSE(engine_->Reports().HasTankLeakDetection());
  // A row for object kind 3 must not count; the one for kind 1 below does.
  db_->Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type) VALUES (3, 1, 1)");
  EXPECT_FALSE(engine_->Reports().HasTankLeakDetection());
  db_->Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type) VALUES (1, 2, 1)");
  EXPECT_TRUE(engine_->Reports().HasTankLeakDetection());
}

TEST_F(ReportSupportTest, TanksOfAProductAndTheirNames) {
  std::vector<FakeTank> tanks = zem::test::ExampleTanks();  // products 1, 12, 40, 2
  tanks[2].productId = 1;
  tanks[2].name = "  SUPER  ";
  tanks[1].name = std::string(40, 'D');
  zem::test::LoadTanks(*fake_, tanks);
  // The manager's order, not the tank number, decides the order in the lists, so tank 3 comes
  // before tank 1.
  fake_->SetOrder({3, 2, 1, 4});
  TlsText out;
  engine_->Reports().FormatProductTankIds(out, 1);
  // A two-digit count, then two digits for each tank: 02, 03, 01. With no tank of the product, the
  // count 00 stands alone.
  EXPECT_EQ(out.view(), "020301");
  out.Clear();
  engine_->Reports().FormatProductTankIds(out, 9);
  EXPECT_EQ(out.view(), "00");
  out.Clear();
  engine_->Reports().FormatProductTanks(out, 1);
  // Blanks after the name are cut and those before it kept: two of the three blanks before SUPER
  // belong to the name.
  EXPECT_EQ(out.view(), "T 3:   SUPER\r\nT 1: UNLEADED\r\n");
  out.Clear();
  engine_->Reports().FormatProductTanks(out, 12);
  // A name of 40 characters is cut to 31 in this list.
  EXPECT_EQ(out.view(), "T 2: " + std::string(31, 'D') + "\r\n");

  EXPECT_EQ(TlsReportService::GetTankNameText(static_cast<ITank*>(nullptr)), "");
  db_->Exec("INSERT INTO tb_lldetector (lld_id, lld_name) VALUES (2, 'LINE TWO   '), (3, NULL)");
  // Hands the line over as a plain IDispatch, so GetLineName has to ask it for its id and look up
  // the name in tb_lldetector. Both ComPtrs keep the line alive during the call.
  const auto lineName = [&](std::int32_t id) {
    ComPtr<CTestLine> line(new CTestLine(id));
    ComPtr<IDispatch> d;
    line->QueryInterface(IDispatch::kIid, d.put_void());
    return engine_->Reports().GetLineName(d.get());
  };
  EXPECT_EQ(lineName(2), "LINE TWO");
  EXPECT_EQ(lineName(3), "");
  // No row with this id gives the same empty text as a row whose name is NULL.
  EXPECT_EQ(lineName(4), "");
  EXPECT_EQ(engine_->Reports().GetLineName(nullptr), "");
}

TEST_F(ReportSupportTest, GroupSafeVolumeSumsTheGroupsTanksOrGivesTheFailure) {
  std::vector<FakeTank> tanks = zem::test::ExampleTanks();  // safe volumes 19000, 19000, 9500, 9500
  zem::test::LoadTanks(*fake_, tanks);
  // Tanks 1 and 3 give 19000 + 9500 = 28500. The next group reaches the same sum with tanks 2 and
  // 4, its empty slot adding nothing.
  fake_->SetGroup({1, {1, 3}});
  fake_->SetGroup({2, {2, 7, 4}});  // tank 7 is an empty slot
  fake_->SetGroup({3, {}});
  const auto safeVolume = [&](std::int32_t group, HRESULT* hr) {
    // None of the cases expects -1, so a volume that was never written cannot pass for a sum of 0
    // or for NaN.
    double volume = -1.0;
    *hr = engine_->Reports().GroupSafeVolume(group, &volume);
    return volume;
  };
  struct {
    const char* what;
    std::int32_t group;
    HRESULT hr;
    double volume;  // NaN: no value
  } cases[] = {
      {"two tanks", 1, S_OK, 28500.0},
      {"an empty slot adds nothing", 2, S_OK, 28500.0},
      {"a group without tanks", 3, S_OK, 0.0},
      {"no such group", 5, E_FAIL, kNaN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // S_FALSE is not expected in any case, so a result left unset would show.
    HRESULT hr = S_FALSE;
    const double volume = safeVolume(c.group, &hr);
    EXPECT_EQ(hr, c.hr);
    // NaN compares unequal to itself, so the cases without a value need isnan.
    if (std::isnan(c.volume)) EXPECT_TRUE(std::isnan(volume)) << volume;
    else EXPECT_EQ(volume, c.volume);
  }
  EXPECT_EQ(engine_->Reports().GroupSafeVolume(1, nullptr), E_POINTER);

  // A manager that hands out no group gives its failure, not a sum of 0.
  HRESULT hr = S_OK;
  ComPtr<ITankManager> manager;
  ASSERT_EQ(tankManager_.As(&manager), S_OK);
  // The stopped manager refuses with E_ACCESSDENIED, and that code must reach the caller
  // unchanged, with NaN as the volume.
  manager->Stop(CMD_STOP);
  EXPECT_TRUE(std::isnan(safeVolume(1, &hr)));
  EXPECT_EQ(hr, E_ACCESSDENIED);
  // Started again, so that the next part differs only in the withheld manager.
  manager->Start(CMD_START);

  // Must come before MakeEngine, which reads the withheld state to let OpenClients succeed without
  // the manager. The service then has no manager to ask and answers E_FAIL.
  interfaces_->Withhold(kTankManagerProgId);  // an engine that could not open the tank manager
  MakeEngine("LCCK", false);
  EXPECT_TRUE(std::isnan(safeVolume(1, &hr)));
  EXPECT_EQ(hr, E_FAIL);
}

// In these cases the first letter of the units text settles all four results. The two word pairs
// are equally long, 18 characters, so column headings line up in either unit.
TEST_F(ReportSupportTest, UnitWordsAndTheTemperatureLetterFollowTheVolumeUnit) {
  struct {
    const char* units;
    const char* word;
    const char* wordsTc;
    const char* abbreviation;
    char letter;
  } cases[] = {
      {"LCCK", "LITRES", " LITRES  TC LITRES", "LTR", 'C'},
      {"LCFK", "LITRES", " LITRES  TC LITRES", "LTR", 'C'},  // the letter is not the temperature unit's
      {"GIFL", "GALLONS", "GALLONS TC GALLONS", "GAL", 'F'},
      {"GICL", "GALLONS", "GALLONS TC GALLONS", "GAL", 'F'},
      {"IICL", "GALLONS", "GALLONS TC GALLONS", "GAL", 'C'},  // imperial gallons
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    // The engine from SetUp or the previous round still has its clients open; they are closed
    // before MakeEngine replaces it.
    engine_->CloseClients();
    MakeEngine(c.units, false);
    EXPECT_STREQ(engine_->Reports().VolumeWord(), c.word);
    EXPECT_STREQ(engine_->Reports().VolumeWordsTc(), c.wordsTc);
    EXPECT_STREQ(engine_->Reports().VolumeAbbreviation(), c.abbreviation);
    EXPECT_EQ(engine_->Reports().TemperatureLetter(), c.letter);
  }
}

TEST_F(ReportSupportTest, VarianceTotalsAndLeakTestFieldsOnRows) {
  // Volumes in litres; the engine shows US gallons.
  engine_->CloseClients();
  engine_.reset();
  MakeEngine("GIFL", false);
  db_->Exec(
      "INSERT INTO tb_treport (rpt_type, rpt_period_bgn, rpt_period_end, rpt_prd_delivery, rpt_prd_sale, "
      "rpt_prd_temperature_var, rpt_bgn_wtr_volume, rpt_prd_unacc_volume, rpt_prd_test_volume, "
      "rpt_prd_evaporation_var) VALUES (0, '2026-03-01 06:00:00', '2026-03-02 06:00:00', 378.5411784, -75.70823568, "
      "3.785411784, 0, NULL, 37.85411784, 7.570823568)");
  DataAccessSession& db = engine_->Database();
  // The aliases give the row the column names of a variance total. The unaccounted volume is NULL
  // in the only row and stays NULL through MAX.
  ASSERT_EQ(db.Query("SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end, "
                     "SUM(rpt_prd_delivery) AS ttl_prd_dlvr_var, SUM(rpt_prd_sale) AS ttl_prd_sale_var, "
                     "SUM(rpt_prd_temperature_var) AS ttl_prd_temperature_var, SUM(rpt_bgn_wtr_volume) AS "
                     "ttl_wtr_volume_var, MAX(rpt_prd_unacc_volume) AS ttl_prd_unacc_volume, SUM(rpt_prd_test_volume) "
                     "AS ttl_prd_meter_var, SUM(rpt_prd_evaporation_var) AS ttl_prd_evaporation_var FROM tb_treport"),
            S_OK);
  TlsText out;
  engine_->Reports().FormatVarianceTotals(out, db.Row());
  // Begin and end as yyMMddHHmm, then 09 for the nine numbers that follow. With 3.785411784 litres
  // to the gallon, 378.5411784 becomes 100 and -75.70823568 becomes -20. The NULL volume gives
  // eight question marks, not a zero, so a reader can tell the two apart.
  EXPECT_EQ(out.view(),
            "2603010600"
            "2603020600"
            "00000000"
            "00000000"
            "09" +
                FloatHexOf(100.0) + FloatHexOf(0.0) + FloatHexOf(-20.0) + FloatHexOf(0.0) + FloatHexOf(1.0) +
                FloatHexOf(0.0) + "????????" + FloatHexOf(10.0) + FloatHexOf(2.0));

  // Leak tests: a 2.75 h standard test at the annual rate, and a ZOV one with nothing measured.
  db_->Exec(
      "INSERT INTO tb_tleakreport (rpt_id, rpt_tankid, rpt_type, rpt_rate, rpt_occurs, rpt_occurs_ct, rpt_ends_ct, "
      "rpt_bgn_prd_volume, rpt_bgn_tnk_volume_pc) VALUES "
      "(1, 1, 1, 1, '2026-03-04 13:30:00', 1000000000000, 1099000000000, 3785.411784, 0.625), "
      "(2, 1, 3, 2, '2026-03-04 01:05:00', 0, 0, NULL, NULL), "
      "(3, 1, 1, 2, '2026-03-04 13:30:00', 0, 9000000000000000000, 3785411784000, 1000)");
  // rpt_slot is not in the table and is added as a constant; it shows as the 04 in each record.
  // The order by rpt_id fixes which test each Next reaches.
  ASSERT_EQ(db.Query("SELECT *, 4 AS rpt_slot FROM tb_tleakreport ORDER BY rpt_id"), S_OK);
  out.Clear();
  engine_->Reports().WriteLeakTestRecord(out, db.Row(), false);
  // The end minus the start is 99000000000 units of 100 ns, which is 9900 s or 2.75 h. 3785.411784
  // litres are 1000 gallons, and the stored fraction 0.625 is written as 62.5 per cent.
  EXPECT_EQ(out.view(),
            "010401"
            "2603041330" +
                FloatHexOf(2.75) + FloatHexOf(1000.0) + FloatHexOf(62.5));
  out.Clear();
  engine_->Reports().WriteLeakTestRecord(out, db.Row(), true);
  // With the flag set the tank number is written as 00; the rest of the start is unchanged.
  EXPECT_EQ(out.view().substr(0, 6), "000401");
  out.Clear();
  engine_->Reports().WriteLeakTestLine(out, db.Row());
  // The literals are split at the columns. The line rounds 2.75 h to whole hours, 3, where the
  // record keeps the fraction.
  EXPECT_EQ(out.view(), "Mar  4, 2026  1:30 PM      " "  3" "     " "   1000" "   " "   62.5" "    " "STANDARD\r\n");
  ASSERT_EQ(db.Next(), S_OK);
  out.Clear();
  engine_->Reports().WriteLeakTestRecord(out, db.Row(), false);
  // Equal start and end times give a duration of 0.0, while the NULL volume and fraction become
  // question marks.
  EXPECT_EQ(out.view(),
            "020400"
            "2603040105" +
                FloatHexOf(0.0) +
                "????????"
                "????????");
  out.Clear();
  // The duration that was 0.0 in the record is left blank in the line.
  engine_->Reports().WriteLeakTestLine(out, db.Row());
  // Missing values keep their columns' widths.
  EXPECT_EQ(out.view(), "Mar  4, 2026  1:05 AM      " "   " "     " "       " "   " "       " "    " "   ZOV  \r\n");
  // Too wide for their columns (a duration past the 32-bit seconds, 10^12 gallons, 100000
  // per cent): the columns keep their widths.
  ASSERT_EQ(db.Next(), S_OK);
  out.Clear();
  engine_->Reports().WriteLeakTestLine(out, db.Row());
  // Hours and gallons stop at the largest number their columns hold, 999 and 9999999. 100000.0
  // would need eight characters, so the percentage gives up its decimal and fits the seven.
  EXPECT_EQ(out.view(), "Mar  4, 2026  1:30 PM      " "999" "     " "9999999" "   " " 100000" "    " "STANDARD\r\n");
}

}  // namespace
}  // namespace zem::protocols::test
