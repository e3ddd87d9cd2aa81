// Delivery detection over a real configuration, a real schema database and the real
// EventUnit: the level-based detector driven through the real probe processing (the fake
// probe network host's probes, a history sample each minute on the ManualClock), the
// sales-based state machine stepped over snapshots and sales totals, the rows read back,
// the store codes against the failing DataAccess stand-in and the forced end.
#include <cmath>
#include <functional>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/ModuleControl.h"
#include "common/interfaces/Pnethub.h"
#include "platform/com/Activation.h"
#include "tanks/TankDelivery.h"
#include "tanks/TankEvents.h"
#include "tanks/TankWork.h"
#include "tanks/ThresholdAlarms.h"
#include "tanks/tests/TankDbTestSupport.h"
#include "tests/support/fakes/FakePNetHost.h"

namespace zem::tanks::test {
namespace {

constexpr std::uint32_t kDeliveryPass = 0x40000007;
constexpr double kProductOffset = 1.5;  // the seeded tanks' level offsets
constexpr double kWaterOffset = 0.5;

class TankDeliveryTest : public TankDbFixture {
 protected:
  void SetUp() override {
    TankDbFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "EventUnit", "test_fake_pnethost"}));
    ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgId, &pnet_), S_OK);
    ASSERT_EQ(pnet_->QueryInterface(zem::test::IFakePNetHostControl::kIid, fake_.put_void()), S_OK);
    fake_->Reset();
    ASSERT_EQ(pnet_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(pnet_->Start(CMD_START), S_OK);
    IEventManager::Describe();
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_.As(&eventControl_), S_OK);
    ASSERT_EQ(eventControl_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(eventControl_->Start(CMD_START), S_OK);
  }
  void TearDown() override {
    if (own_) {
      own_->Stop(CMD_STOP);
      own_->Stop(CMD_FINI);
    }
    if (eventControl_) {
      eventControl_->Stop(CMD_STOP);
      eventControl_->Stop(CMD_FINI);
    }
    eventControl_ = nullptr;
    events_ = nullptr;
    if (pnet_) {
      pnet_->Stop(CMD_STOP);
      pnet_->Stop(CMD_FINI);
    }
    if (fake_) fake_->Reset();
    fake_ = nullptr;
    pnet_ = nullptr;
    TankDbFixture::TearDown();
  }
  // Tanks 1..members (a group of them when more than one), started, with a sink.
  // With pump data: the unstable timer of unstableSeconds (class 11).
  CTankManager& Started(int members, int stableSeconds = 90, const std::string& pumpData = "N",
                        int unstableSeconds = 600) {
    for (int id = 1; id <= members; ++id)
      Seed({.id = id, .probe = 0x561000 + id, .group = members > 1 ? 4 : 0, .calibration = pumpData,
            .class12 = false});
    for (int id = 1; id <= members; ++id) {
      Threshold(id, 12, 150.0, "NULL", 0, stableSeconds, 0);
      if (pumpData == "Y") Threshold(id, 11, 0.0, "NULL", 0, unstableSeconds, 0);
    }
    if (members > 1) Group(4);
    CTankManager& m = Own();
    EXPECT_EQ(m.Start(CMD_INIT), S_OK);
    EXPECT_EQ(m.Start(CMD_START), S_OK);
    sink_ = ComPtr<RecordingTankSink>(new RecordingTankSink(reports_));
    DWORD cookie = 0;
    EXPECT_EQ(com::AdviseSink(m.Identity(), sink_->Identity(), _ITankManagerEvents::kIid, &cookie), S_OK);
    return m;
  }
  // One probe pass of every tank at these gross product volumes and temperatures (NaN: no
  // thermistor below the product), then a minute passes.
  void Pass(CTankManager& m, const std::vector<double>& volumes, const std::vector<double>& temperatures,
            std::int64_t passMs = 60000, double salesTotal = kNoValue) {
    {
      CTankManager::TankListLock lock(m);
      for (std::size_t i = 0; i < volumes.size(); ++i) {
        CTank& tank = m.TankAt(i);
        // The group's pump totals (both totals alike), as the sales manager sets them.
        tank.Measurement().sales = tank.Measurement().salesCompensated = salesTotal;
        if (!std::isnan(salesTotal)) m.SetPumpActivity(tank.Id(), 0);  // pumps idle: snapshots are taken
        zem::test::FakeProbe p;
        p.pnetId = static_cast<std::int32_t>(tank.ProbeAddress());
        p.connectState = 1;
        p.capability = 0x6;
        p.floats = 2;
        p.thermistors = 3;
        // Without a temperature the thermistors sit above the product and read out of range.
        const double t = temperatures[i];
        const double at = std::isnan(t) ? 240.0 : 2.0;
        p.thermistorPosition = {at, at + 2.0, at + 4.0, kNoValue, kNoValue, kNoValue};
        const double reading = std::isnan(t) ? 999.0 : t;
        p.temperature = {reading, reading, reading, kNoValue, kNoValue, kNoValue};
        p.temperatureStatus = 0;
        p.productLevel = tank.Conversions().Volume2Level(volumes[i]) - kProductOffset;
        p.secondProductLevel = p.productLevel;
        p.waterLevel = -kWaterOffset;
        p.productStatus = p.waterStatus = 0;
        p.productErrors = p.waterErrors = p.temperatureErrors = 0;
        EXPECT_EQ(fake_->SetProbe(p), S_OK);
        TankWork().ProcessProbeData(tank, kDeliveryPass);
      }
      // The leader's group step, as the acting second runs it.
      TankWork().GroupStep(m, m.TankAt(0));
      passTimes_.push_back(GetClassZEMTime());
    }
    clock_->AdvanceMs(passMs);
  }
  std::int16_t SalesState(CTankManager& m) {
    CTankManager::TankListLock lock(m);
    return m.TankAt(0).Calculated().SalesDeliveryState();
  }
  std::string Rows(const std::string& columns, const std::string& where = "1") {
    return db_->Scalar("SELECT group_concat(" + columns + ", '|') FROM (SELECT * FROM tb_delivery WHERE " + where +
                       " ORDER BY dry_id)")
        .value_or("");
  }
  double Column(const std::string& column, int tank = 1) {
    const auto v = db_->Scalar("SELECT " + column + " FROM tb_delivery WHERE dry_tankid = " + std::to_string(tank) +
                               " ORDER BY dry_id DESC LIMIT 1");
    return v && *v != "" ? std::stod(*v) : kNoValue;
  }
  std::string DeliveryAlarms() {
    return db_->Scalar("SELECT group_concat(alm_state || ':' || alm_objectid, ',') FROM tb_alarm WHERE alm_signal = 23")
        .value_or("");
  }
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (const std::string& line : reports_->Take())
      if (line.rfind("NewReport", 0) == 0) out.push_back(line);
    return out;
  }

  ComPtr<IPNetHost> pnet_;
  ComPtr<zem::test::IFakePNetHostControl> fake_;
  ComPtr<IEventManager> events_;
  ComPtr<IModuleControl> eventControl_;
  std::shared_ptr<CallLog> reports_ = std::make_shared<CallLog>();
  ComPtr<RecordingTankSink> sink_;
  std::vector<ZEMTIME_CZEMTIME> passTimes_;
};

TEST_F(TankDeliveryTest, ALevelDeliveryOfOneTankFromItsLowestSampleToTheStableEnd) {
  CTankManager& m = Started(1);
  for (int k = 0; k < 6; ++k) Pass(m, {5000.0}, {10.0});
  for (double v : {7000.0, 9000.0, 11000.0, 13000.0, 15000.0}) Pass(m, {v}, {14.0});
  ASSERT_EQ(Rows("dry_state"), "1");
  // Begun from the last steady sample, at that sample's own time.
  EXPECT_NEAR(Column("dry_bgn_prd_volume"), 5000.0, 1.0);
  EXPECT_NEAR(Column("dry_bgn_prd_temp"), 10.0, 1e-6);
  EXPECT_EQ(Rows("dry_occurs_ct"), std::to_string(passTimes_[5].system.Value()));
  EXPECT_EQ(Rows("dry_dryid = dry_id"), "1");
  EXPECT_EQ(DeliveryAlarms(), "1:1");
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  const std::string rowId = Rows("dry_id");
  EXPECT_EQ(reports[0], "NewReport 1 64 " + rowId);
  // Debug record 1: tank id, dry_id, then the begin values.
  const std::vector<std::string> startRecords = Records(1);
  ASSERT_EQ(startRecords.size(), 1u);
  EXPECT_NE(startRecords[0].find(";1;" + rowId + ";55.838409;"), std::string::npos) << startRecords[0];
  EXPECT_EQ(startRecords[0].substr(startRecords[0].size() - 2), "}#");
  {
    CTankManager::TankListLock lock(m);
    EXPECT_NE(m.TankAt(0).DataStatus() & TANK_STATUS_DELIVERY, 0u);
  }
  // Steady again: the rise stops, the 2-minute stable timer runs out, the end is taken.
  for (int k = 0; k < 12 && Rows("dry_state") == "1"; ++k) Pass(m, {15000.0}, {14.0});
  ASSERT_EQ(Rows("dry_state"), "3");
  EXPECT_NEAR(Column("dry_volume"), 10000.0, 2.0);
  EXPECT_NEAR(Column("dry_temp"), 16.0, 0.01);
  EXPECT_FALSE(std::isnan(Column("dry_volume_tc")));
  EXPECT_DOUBLE_EQ(Column("dry_sale"), 0.0);
  EXPECT_EQ(Rows("coalesce(dry_bgn_sale, 'null') || coalesce(dry_end_sale, 'null')"), "nullnull");
  // No book stock was set: its columns stay NULL.
  EXPECT_EQ(Rows("coalesce(dry_bstock_volume, 'null') || coalesce(dry_bstock_temp, 'null')"), "nullnull");
  EXPECT_EQ(DeliveryAlarms(), "2:1");  // ended
  reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "NewReport 1 256 " + rowId);
  const std::vector<std::string> endRecords = Records(2);
  ASSERT_EQ(endRecords.size(), 1u);
  EXPECT_NE(endRecords[0].find(";1;" + rowId + ";125.000000;15000.000000;"), std::string::npos) << endRecords[0];
  CTankManager::TankListLock lock(m);
  const TankCalculatedState& c = m.TankAt(0).Calculated();
  EXPECT_EQ(c.DataStatus() & TANK_STATUS_DELIVERY, 0u);
  EXPECT_EQ(c.DeliveryRowId(), 0);
  EXPECT_EQ(c.DeliveryEventId(), 0);
  EXPECT_NE(c.LastDeliveryEnd().Value(), 0u);
}


TEST_F(TankDeliveryTest, AGroupOfThreeSharesItsRowsAndAMemberWithoutTemperatureHasNoNetValues) {
  CTankManager& m = Started(3, 0);  // stable timer 0: the end comes from the highest sample
  for (int k = 0; k < 6; ++k) Pass(m, {5000.0, 4000.0, 3000.0}, {10.0, kNoValue, 12.0});
  for (double v : {1000.0, 2000.0, 3000.0, 4000.0, 5000.0})
    Pass(m, {5000.0 + v, 4000.0 + v, 3000.0}, {12.0, kNoValue, 12.0});
  const std::string first = Rows("dry_id", "dry_tankid = 1");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Rows("dry_tankid"), "1|2|3");
  EXPECT_EQ(Rows("dry_dryid"), first + "|" + first + "|" + first);
  EXPECT_EQ(Rows("dry_groupid || ':' || dry_productid || ':' || dry_occurs_ct"),
            Rows("4 || ':' || 1 || ':' || " + Rows("dry_occurs_ct", "dry_tankid = 1")));
  EXPECT_EQ(Rows("coalesce(dry_bgn_prd_volume_tc, 'null')", "dry_tankid = 2"), "null");
  EXPECT_EQ(DeliveryAlarms(), "1:1");
  EXPECT_EQ(Reports(), std::vector<std::string>{"NewReport 1 64 " + first});

  {
    // A book stock set meanwhile goes only into the first row, as it stands.
    CTankManager::TankListLock lock(m);
    m.TankAt(0).Calculated().SetDeliveryBookStock({12345.0, 13.5, 12300.0, 745.5, 15.0});
  }
  // Steady: the first step without a rising member ends it from the highest samples, at
  // the leader's highest sample's own time.
  for (int k = 0; k < 12 && Rows("dry_state", "dry_tankid = 1") == "1"; ++k)
    Pass(m, {10000.0, 9000.0, 3000.0}, {12.0, kNoValue, 12.0});
  ASSERT_EQ(Rows("dry_state"), "3|3|3");
  const std::string ends = Rows("dry_ends_ct", "dry_tankid = 1");
  bool sampleTime = false;
  for (const ZEMTIME_CZEMTIME& t : passTimes_) sampleTime = sampleTime || std::to_string(t.system.Value()) == ends;
  EXPECT_TRUE(sampleTime) << ends;
  EXPECT_NEAR(Column("dry_volume"), 10000.0, 3.0);
  EXPECT_EQ(Rows("dry_volume"), Rows("dry_volume", "dry_tankid = 1") + "|" + Rows("dry_volume", "dry_tankid = 1") +
                                    "|" + Rows("dry_volume", "dry_tankid = 1"));
  // Member 2 has no temperature: its net values and those after it, the delivered net
  // volume and temperature are NULL.
  EXPECT_EQ(Rows("coalesce(dry_end_prd_volume_tc, 'null')"), Rows("dry_end_prd_volume_tc", "dry_tankid = 1") + "|null|null");
  EXPECT_EQ(Rows("coalesce(dry_volume_tc, 'null') || coalesce(dry_temp, 'null')", "dry_tankid = 1"), "nullnull");
  EXPECT_EQ(Rows("coalesce(dry_bstock_volume, 'null') || ':' || coalesce(dry_bstock_density_temp, 'null')"),
            "12345.0:15.0|null:null|null:null");
  EXPECT_EQ(DeliveryAlarms(), "2:1");
  EXPECT_EQ(Reports(), std::vector<std::string>{"NewReport 1 256 " + first});
}

TEST_F(TankDeliveryTest, ASmallDeliveryIsVoidAndOlderOpenRowsAreClosedFirst) {
  db_->Exec("INSERT INTO tb_delivery (dry_dryid, dry_tankid, dry_state) VALUES (70, 1, 1)");
  db_->Exec("INSERT INTO tb_delivery (dry_id, dry_dryid, dry_tankid, dry_state) VALUES (70, 70, 2, 2)");
  CTankManager& m = Started(1);
  for (int k = 0; k < 6; ++k) Pass(m, {5000.0}, {10.0});
  // Each sample 400 l more: the rise equal to the threshold starts; the total stays below
  // the threshold once the level falls back.
  for (double v : {5400.0, 5800.0, 6200.0, 6600.0}) Pass(m, {v}, {10.0});
  EXPECT_EQ(Rows("dry_state", "dry_id <= 70"), "0|3");  // the open rows closed first
  ASSERT_EQ(Rows("dry_state", "dry_id > 70"), "1");
  for (int k = 0; k < 12 && Rows("dry_state", "dry_id > 70") == "1"; ++k) Pass(m, {5000.0}, {10.0});
  EXPECT_EQ(Rows("dry_state", "dry_id > 70"), "0");
  const std::string id = Rows("dry_id", "dry_id > 70");
  EXPECT_EQ(Reports(), (std::vector<std::string>{"NewReport 1 64 " + id, "NewReport 1 256 " + id}));
}

TEST_F(TankDeliveryTest, AForcedEndIsVoidWithTheEventClosedAsForced) {
  CTankManager& m = Started(1);
  for (int k = 0; k < 6; ++k) Pass(m, {5000.0}, {10.0});
  for (double v : {7000.0, 9000.0, 11000.0, 13000.0}) Pass(m, {v}, {10.0});
  ASSERT_EQ(Rows("dry_state"), "1");
  {
    CTankManager::TankListLock lock(m);
    ForceEndTankEvent(m.TankAt(0), kEventDelivery);
    EXPECT_EQ(m.TankAt(0).DataStatus() & TANK_STATUS_DELIVERY, 0u);
  }
  EXPECT_EQ(Rows("dry_state"), "0");
  EXPECT_EQ(db_->Scalar("SELECT alm_state || ':' || alm_status FROM tb_alarm WHERE alm_signal = 23"), "2:1");
  EXPECT_EQ(Reports().back(), "NewReport 1 256 " + Rows("dry_id"));
}


// Sales-based: a probe pass (and a snapshot) every 5 s, the group step after each.
constexpr std::int64_t kSalesPassMs = 5000;

TEST_F(TankDeliveryTest, ASalesDeliveryEndsProvisionallyThenFinallyWithTheFuelSoldWhileItRan) {
  struct Case {
    const char* name;
    double salesBegin;
  };
  // 2000 l are sold while 10000 l come in; the second total passes 1000000 and wraps.
  const Case cases[] = {{"plain totals", 100000.0}, {"a total that wraps", 999000.0}};
  CTankManager& m = Started(1, 1800, "Y", 600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pass = [&](double gross, double sold) {
      Pass(m, {gross}, {12.0}, kSalesPassMs, std::fmod(c.salesBegin + sold, 1000000.0));
    };
    // Idle for 25 minutes: the older kept snapshot, the begin reference, is of this level.
    for (int k = 0; k < 300; ++k) pass(5000.0, 0.0);
    EXPECT_EQ(Rows("dry_id", "dry_state = 1"), "");
    // A rise equal to the threshold starts nothing.
    for (double v : {5200.0, 5400.0}) pass(v, 0.0);
    pass(5400.0, 0.0);
    EXPECT_EQ(Rows("dry_id", "dry_state = 1"), "");
    for (int k = 1; k <= 20; ++k) pass(5400.0 + k * 480.0 - k * 100.0, k * 100.0);  // in: 9600 + 400
    const double settled = 5400.0 + 20 * 380.0;
    pass(settled, 2000.0);
    ASSERT_EQ(Rows("dry_state", "dry_state = 1"), "1");
    const std::string id = Rows("dry_id", "dry_state = 1");
    EXPECT_EQ(Reports(), std::vector<std::string>{"NewReport 1 64 " + id});
    EXPECT_NEAR(Column("dry_bgn_prd_volume"), 5000.0, 1e-6);  // the older kept snapshot

    // The volume settles: the provisional end about 10 minutes on, the final one about 20
    // minutes after that.
    int settledAt = static_cast<int>(passTimes_.size()), provisionalAt = 0;
    for (int k = 0; k < 600 && Rows("dry_state", "dry_id = " + id) != "3"; ++k) {
      pass(settled, 2000.0);
      if (!provisionalAt && Rows("dry_state", "dry_id = " + id) == "2") provisionalAt = static_cast<int>(passTimes_.size());
    }
    ASSERT_EQ(Rows("dry_state", "dry_id = " + id), "3");
    const int finalAt = static_cast<int>(passTimes_.size());
    EXPECT_NEAR((provisionalAt - settledAt) * kSalesPassMs / 60000.0, 11.0, 1.5);
    EXPECT_NEAR((finalAt - provisionalAt) * kSalesPassMs / 60000.0, 20.0, 1.0);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"NewReport 1 128 " + id, "NewReport 1 256 " + id}));
    EXPECT_NEAR(Column("dry_sale_oc"), 2000.0, 1e-6);
    EXPECT_NEAR(Column("dry_sale"), 2000.0, 1e-6);
    EXPECT_NEAR(Column("dry_volume"), settled - 5000.0 + 2000.0, 1e-6);
    EXPECT_NEAR(Column("dry_bgn_sale"), c.salesBegin, 1e-6);
    EXPECT_EQ(SalesState(m), 0);
    EXPECT_EQ(DeliveryAlarms().back(), '1');
  }
}


TEST_F(TankDeliveryTest, AResumeWithinTheLimitKeepsTheRowsWhicheverWayTheClockIsSet) {
  const std::int64_t day = 864000000000LL;
  for (const std::int64_t shift : {day, -day}) {
    SCOPED_TRACE(shift > 0 ? "clock set forward" : "clock set back");
    db_->Exec("DELETE FROM tb_delivery");
    CTankManager& m = Started(1, 1800, "Y", 600);
    for (int k = 0; k < 300; ++k) Pass(m, {5000.0}, {12.0}, kSalesPassMs, 100.0);
    for (int k = 1; k <= 10; ++k) Pass(m, {5000.0 + k * 1000.0}, {12.0}, kSalesPassMs, 100.0);
    for (int k = 0; k < 400 && Rows("dry_state") != "2"; ++k) Pass(m, {15000.0}, {12.0}, kSalesPassMs, 100.0);
    ASSERT_EQ(Rows("dry_state"), "2");
    const std::string id = Rows("dry_id");
    // Someone sets the clock: the resume limit runs on the continuous clock all the same.
    clock_->SetUtc(static_cast<std::uint64_t>(static_cast<std::int64_t>(clock_->UtcFileTime()) + shift));
    for (int k = 1; k <= 3; ++k) Pass(m, {15000.0 + k * 500.0}, {12.0}, kSalesPassMs, 100.0);
    for (int k = 0; k < 700 && Rows("dry_state") != "3"; ++k) Pass(m, {16500.0}, {12.0}, kSalesPassMs, 100.0);
    EXPECT_EQ(Rows("dry_id || ':' || dry_state"), id + ":3");
    EXPECT_NEAR(Column("dry_volume"), 11500.0, 1e-6);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"NewReport 1 64 " + id, "NewReport 1 128 " + id,
                                                   "NewReport 1 128 " + id, "NewReport 1 256 " + id}));
    own_->Stop(CMD_STOP);
    own_->Stop(CMD_FINI);
    own_.reset();
    db_->Exec("DELETE FROM tb_tank; DELETE FROM tb_tankex; DELETE FROM tb_threshold; DELETE FROM tb_leakdetect");
  }
}

TEST_F(TankDeliveryTest, AResumeAfterTheLimitVoidsTheOpenRowsAndStartsAnew) {
  CTankManager& m = Started(1, 1800, "Y", 600);
  for (int k = 0; k < 300; ++k) Pass(m, {5000.0}, {12.0}, kSalesPassMs, 100.0);
  for (int k = 1; k <= 10; ++k) Pass(m, {5000.0 + k * 1000.0}, {12.0}, kSalesPassMs, 100.0);
  for (int k = 0; k < 400 && Rows("dry_state") != "2"; ++k) Pass(m, {15000.0}, {12.0}, kSalesPassMs, 100.0);
  ASSERT_EQ(Rows("dry_state"), "2");
  // No sales totals for two hours: no step runs; then the volume rises again.
  for (int k = 0; k < 80; ++k) Pass(m, {15000.0}, {12.0}, 90000, kNoValue);
  for (int k = 1; k <= 4; ++k) Pass(m, {15000.0 + k * 500.0}, {12.0}, kSalesPassMs, 100.0);
  EXPECT_EQ(Rows("dry_state"), "0|1");
  EXPECT_EQ(Rows("dry_dryid = dry_id"), "1|1");
}

TEST_F(TankDeliveryTest, ADeliveryRunsOnAcrossARestartIntoTheSameRow) {
  CTankManager& m = Started(1);
  for (int k = 0; k < 6; ++k) Pass(m, {5000.0}, {10.0});
  for (double v : {7000.0, 9000.0, 11000.0, 13000.0, 15000.0}) Pass(m, {v}, {10.0});
  ASSERT_EQ(Rows("dry_state"), "1");
  const std::string id = Rows("dry_id");
  EXPECT_EQ(m.Stop(CMD_STOP), S_OK);
  EXPECT_EQ(m.Stop(CMD_FINI), S_OK);
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  ASSERT_EQ(m.Start(CMD_START), S_OK);
  {
    CTankManager::TankListLock lock(m);
    EXPECT_NE(m.TankAt(0).DataStatus() & TANK_STATUS_DELIVERY, 0u);
    EXPECT_EQ(std::to_string(m.TankAt(0).Calculated().DeliveryRowId()), id);
  }
  for (int k = 0; k < 12 && Rows("dry_state") == "1"; ++k) Pass(m, {15000.0}, {10.0});
  EXPECT_EQ(Rows("dry_id || ':' || dry_state"), id + ":3");
  EXPECT_NEAR(Column("dry_volume"), 10000.0, 2.0);
  EXPECT_EQ(DeliveryAlarms(), "2:1");
}

TEST_F(TankDeliveryTest, AGroupsSaleIsCountedOnceInEveryRow) {
  CTankManager& m = Started(2, 1800, "Y", 600);
  auto pass = [&](double a, double b, double sold) {
    Pass(m, {a, b}, {12.0, 12.0}, kSalesPassMs, 50000.0 + sold);
  };
  for (int k = 0; k < 300; ++k) pass(5000.0, 4000.0, 0.0);
  for (int k = 1; k <= 10; ++k) pass(5000.0 + k * 500.0, 4000.0 + k * 300.0, k * 100.0);
  for (int k = 0; k < 700 && Rows("dry_state", "dry_tankid = 1") != "3"; ++k) pass(10000.0, 7000.0, 1000.0);
  ASSERT_EQ(Rows("dry_state"), "3|3");
  EXPECT_EQ(Rows("dry_sale_oc || ':' || dry_volume"), "1000.0:9000.0|1000.0:9000.0");
  EXPECT_EQ(Rows("dry_bgn_sale"), "50000.0|50000.0");
}

// The event manager is a stand-in here: the failing calls are the delivery store's alone.
TEST_F(TankDeliveryTest, StoreFailuresAreLoggedWithTheirCodesAndNothingIsAnnounced) {
  struct Case {
    const char* rule;
    bool atEnd;  // the rule applies to the end's store (the start stored)
    const char* log;
  };
  const Case cases[] = {
      {"GetInterface 0 0x80004005 IROWKX", false, "CTankManager::StoreDeliveryStart id: 1 - not stored -1"},
      {"OpenTable 0 0x80004005 tb_delivery", false, "CTankManager::StoreDeliveryStart id: 1 - not stored -2"},
      {"AddNew 0 0x80004005", false, "CTankManager::StoreDeliveryStart id: 1 - not stored -3"},
      {"Update 1 0x80004005", false, "CTankManager::StoreDeliveryStart id: 1 - not stored -4"},
      {"Update 2 0x80004005", false, "CTankManager::StoreDeliveryStart id: 1 - not stored -5"},
      {"Open 0 0x80004005", true, "CTank::StoreDeliveryEnd id: 1 - not stored -2"},
      {"Update 0 0x80004005", true, "CTank::StoreDeliveryEnd id: 1 - not stored -7"},
  };
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_event_manager", "test_fake_failing_dataaccess"}));
  CTankManager& m = Started(1);
  double level = 5000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    for (int k = 0; k < 6; ++k) Pass(m, {level}, {10.0});
    if (!c.atEnd) root_->WriteFile("fail-dataaccess.txt", std::string(c.rule) + "\n");
    for (double v : {2000.0, 4000.0, 6000.0, 8000.0}) Pass(m, {level + v}, {10.0});
    level += 8000.0;
    root_->WriteFile("fail-dataaccess.txt", c.atEnd ? std::string(c.rule) + "\n" : "");
    {
      CTankManager::TankListLock lock(m);
      ASSERT_NE(m.TankAt(0).DataStatus() & TANK_STATUS_DELIVERY, 0u);  // detection goes on
    }
    const std::vector<std::string> started = Reports();
    for (int k = 0; k < 12; ++k) {
      Pass(m, {level}, {10.0});
      CTankManager::TankListLock lock(m);
      if (!(m.TankAt(0).DataStatus() & TANK_STATUS_DELIVERY)) break;
    }
    root_->WriteFile("fail-dataaccess.txt", "");
    SyncLog();
    EXPECT_EQ(log_->TextsStartingWith(c.log).size(), 1u);
    const std::vector<std::string> ended = Reports();
    EXPECT_EQ(started.size(), c.atEnd ? 1u : 0u);
    if (c.atEnd) {
      EXPECT_TRUE(ended.empty());
    } else if (std::string(c.rule).rfind("Update 2", 0) != 0) {
      // The start row was never stored (or its id never read): its end finds no row.
      EXPECT_EQ(log_->TextsStartingWith("CTank::StoreDeliveryEnd id: 1 - not stored -6").size(), 1u);
      EXPECT_TRUE(ended.empty());
    }
    log_->Clear();
    level = 5000.0;
  }
}

}  // namespace
}  // namespace zem::tanks::test
