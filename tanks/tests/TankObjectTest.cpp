// The tank object: its first publication, the client copy and its live tank, the
// pending flags under two sink threads, the default hysteresis and the error-info answer.
#include <barrier>
#include <cmath>
#include <thread>

#include "common/interfaces/TankUnit.h"
#include "tanks/TankWork.h"
#include "tanks/tests/TankDbTestSupport.h"

namespace zem::tanks::test {
namespace {

// A live tank of a linear shape (100 volume units per length unit), initialised without
// manager.
com::ComPtr<CTank> LiveTank(bool usePumpData = false) {
  com::ComPtr<CTank> t(new CTank(1, 0x561010));
  // The set-up must be complete before Initialize, which derives the first published state from
  // it. Shape, diameter and maximum volume agree with each other: 200 length units at 100 volume
  // units each give 20000.
  TankSetup& s = t->Setup();
  s.shape = kShapeLinear;
  s.diameter = 200.0;
  s.maxVolume = 20000.0;
  s.productDensity = 745.0;
  s.densityTemperature = 15.0;
  // Mode 1 makes the tank depend on pump data, so it starts with a request for the sales status.
  s.calibrationMode = usePumpData ? 1 : 0;
  t->Initialize(1, nullptr);
  return t;
}

TEST(TankObjectTest, ANewTankPublishesItsFirstState) {
  com::ComPtr<CTank> fresh(new CTank());
  EXPECT_FALSE(fresh->PublishData());  // no published copies before Initialize

  com::ComPtr<CTank> t = LiveTank();
  // The lock is held for as long as the pointer into the published record is used, since another
  // PublishData could change that record.
  std::lock_guard lock(t->PublishLock());
  const TankMeasurement* m = t->PublishedMeasurement();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->staticStatus, 1u);
  EXPECT_EQ(m->productErrCount, 1u);
  // NaN marks a value that is not there yet. It compares unequal even to itself, so isnan is the
  // one usable check.
  EXPECT_TRUE(std::isnan(m->productLevel));
  EXPECT_TRUE(std::isnan(m->grossTankVolume));
  EXPECT_TRUE(std::isnan(m->ullage));
  EXPECT_TRUE(std::isnan(m->thermistorPosition[5]));
  EXPECT_TRUE(std::isnan(m->history[9].netVolume));
  EXPECT_EQ(m->capability, 0x80000000u);
  EXPECT_EQ(m->lpgCurve, 11u);
  for (const DensityMeterReading& d : m->densityMeter) {
    EXPECT_EQ(d.status, 7u);
    EXPECT_EQ(d.checkStatus, kDensityNoReading);
    EXPECT_TRUE(std::isnan(d.value));
  }
  // Without pump data the sales start at 0; with it they stay NaN at first, as the next test
  // shows.
  EXPECT_EQ(m->sales, 0.0);
  // The density set-up at its end: the configured base density, no product density yet.
  EXPECT_FALSE(std::isnan(m->configuredBaseDensity));
  // The equality would fail if either side were NaN, so it also proves that a base density is set.
  EXPECT_EQ(m->productBaseDensity, m->configuredBaseDensity);
  EXPECT_TRUE(std::isnan(m->productDensity));
  EXPECT_FALSE(std::isnan(m->baseTemperature));
}

TEST(TankObjectTest, WithPumpDataTheFirstPassAsksTheSalesStatus) {
  com::ComPtr<CTank> with = LiveTank(true);
  EXPECT_EQ(with->TakePendingFlags(), TANK_DATA_SALES_STATUS);
  EXPECT_TRUE(std::isnan(with->Measurement().sales));
  com::ComPtr<CTank> without = LiveTank(false);
  EXPECT_EQ(without->TakePendingFlags(), 0u);
}

TEST(TankObjectTest, AClientCopyKeepsItsValuesUntilDataUpdate) {
  com::ComPtr<CTank> live = LiveTank();
  live->Measurement().productLevel = 80.0;
  live->Calculated().SetDataStatus(0x4);
  live->PublishData();
  // Set after the publication, yet expected in the copy below: pending flags are taken from the
  // live tank when copying, not from its published record.
  live->SetPendingFlags(0x20);

  com::ComPtr<CTank> copy(new CTank());
  copy->CopyPublished(*live);
  EXPECT_TRUE(copy->IsClientCopy());
  EXPECT_EQ(copy->Source(), live.get());
  EXPECT_EQ(copy->Id(), 1);
  EXPECT_EQ(copy->ProbeAddress(), 0x561010u);
  EXPECT_EQ(copy->Setup().maxVolume, 20000.0);
  EXPECT_EQ(copy->Measurement().productLevel, 80.0);
  EXPECT_EQ(copy->DataStatus(), 0x4u);
  EXPECT_EQ(copy->TakePendingFlags(), 0x20u);
  // A copy has no published record of its own, unlike a live tank after Initialize.
  EXPECT_EQ(copy->PublishedMeasurement(), nullptr);

  // The live tank changes and publishes; the copy holds its snapshot.
  live->Measurement().productLevel = 120.0;
  live->Calculated().SetDataStatus(0x1);
  live->PublishData();
  EXPECT_EQ(copy->Measurement().productLevel, 80.0);
  EXPECT_EQ(copy->DataStatus(), 0x4u);
  // A live change not yet published reaches the copy on DataUpdate, from the live records.
  live->Measurement().productLevel = 130.0;
  // Three values are in play: the copy holds 80, the last publication 120 and the live record 130.
  // Getting 130 rules out the published record as the source.
  EXPECT_EQ(copy->DataUpdate(), S_OK);
  EXPECT_EQ(copy->Measurement().productLevel, 130.0);
  EXPECT_EQ(copy->DataStatus(), 0x1u);
  // DataUpdate on a live tank changes nothing; a live tank takes no copy.
  EXPECT_EQ(live->DataUpdate(), S_OK);
  com::ComPtr<CTank> other = LiveTank();
  other->CopyPublished(*live);
  EXPECT_FALSE(other->IsClientCopy());
}

TEST(TankObjectTest, TwoSinkThreadsLoseNoPendingBit) {
  com::ComPtr<CTank> t(new CTank(1, 1));
  constexpr int kRounds = 20000;
  // Three parties: the two sinks and the test thread. Each round passes the barrier twice, first
  // to let both sinks set their bit together and then to report that both have done so.
  std::barrier sync(3);
  auto sink = [&](std::uint32_t bit) {
    for (int i = 0; i < kRounds; ++i) {
      sync.arrive_and_wait();  // both set their bit in the same round
      t->SetPendingFlags(bit);
      sync.arrive_and_wait();
    }
  };
  std::thread a(sink, 0x1u), b(sink, 0x80000000u);
  int lost = 0;
  for (int i = 0; i < kRounds; ++i) {
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    // Taken between two rounds, when both sinks wait at the barrier. If setting were a plain read
    // and write, both threads could read 0 and the later write would leave 0x1 or 0x80000000
    // alone. Failures are counted rather than asserted, because leaving the loop early would
    // strand the sinks at the barrier.
    if (t->TakePendingFlags() != 0x80000001u) ++lost;
  }
  a.join();
  b.join();
  EXPECT_EQ(lost, 0);
}

TEST(TankObjectTest, DefaultHysteresisBySlotClassAndForm) {
  struct Case {
    int slot;
    // A hysteresis already set is kept, as the row with 4.0 shows, and a slot without a threshold
    // value gets none.
    double value, hysteresis;
    // With 2 the threshold is on the volume scale, for example 15000 of 20000, and the default is
    // 100. That equals one length unit of this shape, matching the 1.0 that the product and high
    // water slots get in length form.
    std::int32_t flags;
    double expected;  // NaN: stays NaN
  };
  const double nan = kNoValue;
  const std::vector<Case> cases = {
      {kSlotLowTemperature, -5.0, nan, 0, 0.5},  {kSlotHighTemperature, 40.0, nan, 0, 0.5},
      {kSlotBadProduct, 5.0, nan, 0, 3.0},       {kSlotWaterDetected, 2.0, nan, 0, 3.0},
      {kSlotWaterHigh, 10.0, nan, 0, 1.0},       {kSlotProductOverfill, 190.0, nan, 0, 1.0},
      {kSlotProductLow, 5000.0, nan, 2, 100.0},  {kSlotProductLowLow, 2000.0, nan, 2, 100.0},
      {kSlotProductHigh, 15000.0, nan, 2, 100.0}, {kSlotWaterHighHigh, 3000.0, nan, 2, 100.0},
      {kSlotProductHigh, 180.0, 4.0, 0, 4.0},    {kSlotProductHigh, nan, nan, 0, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.slot) + " " + std::to_string(c.value));
    com::ComPtr<CTank> t = LiveTank();
    TankThreshold& th = t->Setup().alarmThresholds[static_cast<std::size_t>(c.slot)];
    th = {c.value, c.hysteresis, 0, 0, c.flags};
    t->DefaultHysteresis();
    // NaN needs its own branch, since EXPECT_NEAR fails for it on either side.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(th.hysteresis));
    else EXPECT_NEAR(th.hysteresis, c.expected, 1e-9);
  }
}

TEST(TankObjectTest, ErrorInfoForITankOnly) {
  com::ComPtr<CTank> t(new CTank());
  com::ComPtr<ISupportErrorInfo> info;
  ASSERT_EQ(t->QueryInterface(ISupportErrorInfo::kIid, info.put_void()), S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(ITank::kIid), S_OK);
  // S_FALSE is a success code too, so the exact value is compared; a SUCCEEDED check could not
  // tell it from S_OK.
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(ITankManager::kIid), S_FALSE);
}

// Takes its tanks from seeded database rows, so CMD_INIT runs the real load and can be repeated
// after a row has changed.
class TankCopyReloadTest : public TankDbFixture {};

// The module's own work with the probe processing recorded.
class ProbeRecordingWork final : public TankWork {
 public:
  std::vector<std::string> passes;
  // Records the tank and its flags in place of the processing, so a pass has no further effect.
  std::uint32_t ProcessProbeData(CTank& tank, std::uint32_t flags) override {
    passes.push_back(std::to_string(tank.Id()) + " " + Hex(flags));
    return 0;
  }
};

TEST_F(TankCopyReloadTest, WithPumpDataTheFirstWorkerPassAsksTheSalesStatus) {
  Seed({.id = 1, .probe = 0x561001});
  Seed({.id = 2, .probe = 0x561002, .calibration = "Y", .class11 = true});
  CTankManager& m = Own();
  auto work = std::make_unique<ProbeRecordingWork>();
  // The plain pointer is taken before the ownership moves to the manager and is usable for as long
  // as the manager keeps these hooks.
  ProbeRecordingWork* recorded = work.get();
  m.SetHooks(std::move(work));
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  // The pass is run directly on the test thread. Without CMD_START there is no worker that could
  // take the flags first.
  m.OnSignalPass();
  // Tank 1 has nothing pending and is passed over; tank 2 comes with 0x10, the sales status
  // request.
  EXPECT_EQ(recorded->passes, (std::vector<std::string>{"2 0x10"}));
}

TEST_F(TankCopyReloadTest, ACopyHeldAcrossAReloadFailsItsLiveCalls) {
  Seed({.id = 1, .probe = 0x561001});
  Seed({.id = 2, .probe = 0x561002});
  CTankManager& m = Own();
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  com::ComPtr<CTank> kept(new CTank()), gone(new CTank());
  {
    // The lock covers just the copying from the listed tanks and is released before the next
    // command rebuilds the list.
    CTankManager::TankListLock lock(m);
    kept->CopyPublished(m.TankAt(0));
    gone->CopyPublished(m.TankAt(1));
  }
  // A tank that is not visible is left out of the next load, so tank 2 loses its live tank while
  // tank 1 keeps one.
  db_->Exec("UPDATE tb_tankex SET tnk_visible = 'N' WHERE tnk_id = 2");
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);  // a second CMD_INIT reloads in place
  EXPECT_EQ(kept->DataUpdate(), S_OK);
  EXPECT_EQ(gone->DataUpdate(), E_FAIL);
  // Tells a refusal apart from a failure inside the function: E_FAIL must come back without the
  // function having been run.
  bool ran = false;
  EXPECT_EQ(gone->OnLiveTank([&](CTank&) {
    ran = true;
    return S_OK;
  }), E_FAIL);
  EXPECT_FALSE(ran);
  EXPECT_EQ(gone->Id(), 2);  // its own snapshot stays readable
  EXPECT_EQ(gone->Setup().name, "Tank 2");
  // The function's own result is handed back, so S_OK also confirms that the copy was led to tank
  // 1.
  EXPECT_EQ(kept->OnLiveTank([&](CTank& live) { return live.Id() == 1 ? S_OK : E_UNEXPECTED; }), S_OK);

  // A reload through CMD_FINI releases every live tank.
  ASSERT_EQ(m.Stop(CMD_FINI), S_OK);
  EXPECT_EQ(kept->DataUpdate(), E_FAIL);
}

}  // namespace
}  // namespace zem::tanks::test
