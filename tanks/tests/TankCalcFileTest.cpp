// The calculated-state files of a tank in a temporary root: the saved pair, the fallback
// to the backup, the results of damaged, foreign and newer files, the write results at a
// real file-size limit, and the import of old record versions built from their byte maps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/Crc16.h"
#include "platform/os/Paths.h"
#include "tanks/Tank.h"
#include "tanks/TankCalcFile.h"
#include "tanks/tests/TankTestSupport.h"
#include "tests/support/FileSizeLimit.h"

namespace zem::tanks::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSerial = 7;

Bytes ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteBytes(const std::filesystem::path& p, const Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
template <class T>
T At(const Bytes& b, std::size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}
template <class T>
void Put(Bytes& b, std::size_t offset, T v) {
  std::memcpy(b.data() + offset, &v, sizeof v);
}
bool IsSystemNaN(const std::uint8_t* p) {
  std::uint64_t bits;
  std::memcpy(&bits, p, 8);
  return bits == 0xFFF8000000000000ull;
}

class TankCalcFileTest : public TankFixture {
 protected:
  void SetUp() override {
    TankFixture::SetUp();
    root_->MakeDir("Disk/ZEM/Tmp");  // the manager's save makes it
    tank_ = NewTank();
  }
  void TearDown() override {
    tank_ = nullptr;
    TankFixture::TearDown();
  }
  // A live tank without manager: its files go to \Disk\ZEM\Tmp.
  static com::ComPtr<CTank> NewTank(std::uint32_t serial = kSerial) {
    com::ComPtr<CTank> t(new CTank(1, 0x561010));
    TankSetup& s = t->Setup();
    s.serial = static_cast<std::int32_t>(serial);
    s.shape = kShapeLinear;
    s.diameter = 200.0;
    s.maxVolume = 20000.0;
    s.productDensity = 745.0;
    s.densityTemperature = 15.0;
    t->Initialize(1, nullptr);
    t->ResetCalculated(false);
    return t;
  }
  std::filesystem::path Tmp() const { return CalcFilePath("\\Disk\\ZEM\\Tmp", 1, false); }
  std::filesystem::path Tmr() const { return CalcFilePath("\\Disk\\ZEM\\Tmp", 1, true); }
  // A good version 6 file of the tank, with the delivery row id as a marker.
  Bytes GoodFile(std::int32_t marker, std::uint32_t status = 0) {
    com::ComPtr<CTank> t = NewTank();
    t->Calculated().SetDeliveryRowId(marker);
    t->Calculated().SetDataStatus(status);
    EXPECT_EQ(t->SaveCalculated(), 0);
    return ReadBytes(Tmp());
  }
  std::vector<std::string> Lines(const std::string& prefix) {
    SyncLog();
    return log_->TextsStartingWith(prefix);
  }

  com::ComPtr<CTank> tank_;
};

TEST_F(TankCalcFileTest, ASavedPairIsByteIdenticalEndsWithItsCrcAndReadsBack) {
  tank_->Calculated().SetDeliveryRowId(41);
  tank_->Calculated().SetSerial(99);  // stamped from the set-up on write
  ASSERT_EQ(tank_->SaveCalculated(), 0);
  const Bytes tmp = ReadBytes(Tmp());
  ASSERT_EQ(tmp.size(), 6435u);
  EXPECT_EQ(tmp, ReadBytes(Tmr()));
  EXPECT_EQ(At<std::uint16_t>(tmp, 6433), Crc16().Compute(tmp.data(), 6433));
  EXPECT_EQ(At<std::uint32_t>(tmp, 0), 6u);
  EXPECT_EQ(At<std::uint32_t>(tmp, 4), kSerial);
  for (const auto& p : {Tmp(), Tmr()}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  com::ComPtr<CTank> again = NewTank();
  EXPECT_EQ(again->LoadCalculated(), 0);
  EXPECT_EQ(again->Calculated().DeliveryRowId(), 41);
  EXPECT_EQ(again->DataStatus() & 0x3u, 0x2u);
  EXPECT_TRUE(Lines("CTank::LoadCalculated").empty());
}

// Each bad .tmp with a good .tmr: the .tmp's result, and the load takes the backup
// without a line.
TEST_F(TankCalcFileTest, ABadTmpFileGivesItsResultAndTheBackupIsUsed) {
  const Bytes good = GoodFile(41);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    int result;
  };
  const std::vector<Case> cases = {
      {"flipped byte", [](Bytes& b) { b[3000] ^= 0x10; }, kCalcBadCrc},
      {"6434 bytes", [](Bytes& b) { b.pop_back(); }, kCalcWrongSize},
      {"6436 bytes", [](Bytes& b) { b.push_back(0); }, kCalcWrongSize},
      {"version 7", [](Bytes& b) { Put<std::uint32_t>(b, 0, 7); }, kCalcNewerVersion},
      {"shorter than a header", [](Bytes& b) { b.resize(5); }, kCalcWrongSize},
      {"version 0", [](Bytes& b) { Put<std::uint32_t>(b, 0, 0); }, kCalcUnknownOldVersion},
      {"version 5 of 6430 bytes", [](Bytes& b) { Put<std::uint32_t>(b, 0, 5); b.resize(6430); }, kCalcOldWrongSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.damage(bad);
    WriteBytes(Tmp(), bad);
    WriteBytes(Tmr(), good);
    com::ComPtr<CTank> t = NewTank();
    int error = -1;
    EXPECT_EQ(t->ReadCalcFile(Tmp(), &error), c.result);
    EXPECT_EQ(t->Calculated().DeliveryRowId(), 0);  // nothing of the bad file taken
    log_->Clear();
    EXPECT_EQ(t->LoadCalculated(), 0);
    EXPECT_EQ(t->Calculated().DeliveryRowId(), 41);
    EXPECT_TRUE(Lines("CTank::LoadCalculated").empty());
  }
}

TEST_F(TankCalcFileTest, AForeignSerialResetsTheRecordButKeepsTheHoldBits) {
  const Bytes good = GoodFile(41, 0x600024);
  com::ComPtr<CTank> other = NewTank(8);
  int error = 0;
  EXPECT_EQ(other->ReadCalcFile(Tmp(), &error), kCalcForeignSerial);
  other = NewTank(8);
  EXPECT_EQ(other->LoadCalculated(), kCalcForeignSerial);
  EXPECT_EQ(other->Calculated().DeliveryRowId(), 0);
  EXPECT_EQ(other->DataStatus(), 0x600002u);
  EXPECT_EQ(other->Calculated().Serial(), 8u);
  EXPECT_EQ(Lines("CTank::LoadCalculated id: 1 2 error -4 0x0").size(), 1u);

  // Without hold bits in the file nothing of its status stays.
  GoodFile(41, 0x24);
  other = NewTank(8);
  EXPECT_EQ(other->LoadCalculated(), kCalcForeignSerial);
  EXPECT_EQ(other->DataStatus(), 0x2u);
}

TEST_F(TankCalcFileTest, BothMissingKeepsTheRecordBothBadResetsIt) {
  // Missing: the record as it was, settling, with the chart rebuilt.
  tank_->Calculated().SetDeliveryRowId(41);
  tank_->Calculated().SetDataStatus(0x1);
  EXPECT_FALSE(tank_->Chart().Built());
  EXPECT_EQ(tank_->LoadCalculated(), kCalcCannotOpen);
  EXPECT_EQ(tank_->Calculated().DeliveryRowId(), 41);
  EXPECT_EQ(tank_->DataStatus(), 0x2u);
  EXPECT_TRUE(tank_->Chart().Built());
  EXPECT_EQ(Lines("CTank::LoadCalculated # 1 2 error -1 0x2").size(), 1u);
  EXPECT_EQ(Lines("CTank::LoadCalculated tank 1 2 unable to read tmp file -1 0x2").size(), 1u);

  // Both unreadable: reset, and the chart rebuilt from the reference chart.
  Bytes bad = GoodFile(41);
  bad[100] ^= 1;
  WriteBytes(Tmp(), bad);
  WriteBytes(Tmr(), bad);
  com::ComPtr<CTank> t = NewTank();
  t->Calculated().SetDeliveryRowId(41);
  EXPECT_EQ(t->LoadCalculated(), kCalcBadCrc);
  EXPECT_EQ(t->Calculated().DeliveryRowId(), 0);
  EXPECT_TRUE(t->Chart().Built());
  EXPECT_EQ(Lines("CTank::LoadCalculated # 1 2 error -8 0x0").size(), 1u);

  // A missing .tmp and a bad .tmr: the .tmr's failure decides, and resets.
  std::filesystem::remove(Tmp());
  t = NewTank();
  t->Calculated().SetDeliveryRowId(41);
  EXPECT_EQ(t->LoadCalculated(), kCalcCannotOpen);
  EXPECT_EQ(t->Calculated().DeliveryRowId(), 0);
}

TEST_F(TankCalcFileTest, TheLoadPreparesTheRecordForTheStart) {
  com::ComPtr<CTank> saved = NewTank();
  TankCalculatedState& c = saved->Calculated();
  c.SetDataStatus(0x20 | 0x1);  // a timed leak test ran, the tank was down
  c.SetRunningMark(1);          // saved while running
  c.SetThermistorEventId(0xFFFFFFFFu);
  c.SetLeakAlarmOrigin(1);
  c.SetLastMeasuredDensity(748.0);
  c.SetLastBaseDensity(745.5);
  ASSERT_EQ(saved->SaveCalculated(), 0);

  tank_->SetMeterAddress(0, 0x570001);
  EXPECT_EQ(tank_->LoadCalculated(), 0);
  const TankCalculatedState& r = tank_->Calculated();
  EXPECT_EQ(r.DataStatus(), 0x20u | 0x2u | 0x100000u);
  EXPECT_EQ(r.AlarmBits() & 0x8008u, 0x8008u);
  EXPECT_EQ(r.ThermistorEventId(), 0u);
  EXPECT_NE(r.LeakAlarmTime().Value(), 0u);
  EXPECT_NE(r.LastLoad().Value(), 0u);
  EXPECT_EQ(r.ReportProduceWait().Length(), 300000u);
  EXPECT_EQ(tank_->Measurement().productDensity, 748.0);
  EXPECT_EQ(tank_->Measurement().productBaseDensity, 745.5);
  EXPECT_EQ(Lines("CTank::LoadCalculated tmp file retrieved id: 1").size(), 1u);
  EXPECT_EQ(log_->PriorityOf("CTank::LoadCalculated tmp file retrieved id: 1"), 3);
}

TEST_F(TankCalcFileTest, TheResetValuesOfTheRecord) {
  TankCalculatedState& c = tank_->Calculated();
  c.SetRunningMark(1);
  c.Write<std::uint32_t>(2370, 0xABCD);  // the leak-test record stays
  c.SetDataStatus(0x700020);
  c.Write<std::uint8_t>(5942, 3);
  tank_->ResetCalculated(true);
  EXPECT_EQ(c.DataStatus(), 0x600002u);
  EXPECT_EQ(c.Read<std::uint8_t>(5942), 3);
  tank_->ResetCalculated(false);
  EXPECT_EQ(c.DataStatus(), 0x2u);
  EXPECT_EQ(c.Read<std::uint8_t>(5942), 0);
  EXPECT_EQ(c.RunningMark(), 1);
  EXPECT_EQ(c.Read<std::uint32_t>(2370), 0xABCDu);
  EXPECT_EQ(c.Version(), 6u);
  EXPECT_EQ(c.Serial(), kSerial);
  EXPECT_EQ(c.ChartEntry(0).volume, -1.0);
  EXPECT_FALSE(tank_->Chart().Built());
  EXPECT_EQ(c.UnexpectedSaleReferenceVolume(), -1.0);
  EXPECT_TRUE(IsSystemNaN(c.Bytes() + 5924));  // test-vend value
  EXPECT_TRUE(IsSystemNaN(c.Bytes() + 5943));
  EXPECT_TRUE(IsSystemNaN(c.Bytes() + 3385 + 2));  // an event record's extreme
  EXPECT_TRUE(IsSystemNaN(c.Bytes() + 2591));      // the delivery's begin level
  EXPECT_TRUE(c.DensityUpdateDeadline().Expired());
  EXPECT_EQ(c.Read<std::int32_t>(2312), -1);        // the calibration's last count sum
  EXPECT_EQ(c.Read<double>(800 + 24), -1.0);        // sample slot 0 empty
  EXPECT_EQ(c.Read<double>(800 + 45 * 32 + 24), -1.0);
  EXPECT_EQ(c.LeakTestPeriodMark().Value(), 0u);
  for (std::size_t i = 5971; i < 6433; ++i) ASSERT_EQ(c.Bytes()[i], 0xFF) << i;
  tank_->Setup().calibrationMode = 1;
  tank_->ResetCalculated(false);
  EXPECT_EQ(c.DataStatus(), 0x42u);
}

// Every write result at a real limit on the file size; the file of the pair that was
// written before keeps its contents whatever happens to the next write.
TEST_F(TankCalcFileTest, WriteResultsAndTheLastGoodFileStays) {
  ASSERT_EQ(tank_->SaveCalculated(), 0);
  const Bytes before = ReadBytes(Tmp());
  struct Case {
    rlim_t limit;
    int result;
  };
  for (const Case& c : {Case{0, kCalcWriteFailed}, Case{100, kCalcWriteShort}, Case{6433, kCalcCrcWriteFailed},
                        Case{6434, kCalcCrcWriteShort}}) {
    SCOPED_TRACE(c.limit);
    tank_->Calculated().SetDeliveryRowId(static_cast<std::int32_t>(c.limit) + 1);
    int result = 0;
    {
      zem::test::FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.Ok());
      result = tank_->WriteCalcFile(Tmp());
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ReadBytes(Tmp()), before);
    EXPECT_EQ(Lines("TNKU SaveTanksCalculatedData tank 1 unable to write tmp file. error 1b " + std::to_string(c.result))
                  .size(),
              1u);
  }
  // A folder that cannot be written: -1 and no line.
  log_->Clear();
  EXPECT_EQ(tank_->WriteCalcFile(root_->path() / "missing" / "tnkcalc1.tmp"), kCalcWriteFailed);
  EXPECT_TRUE(Lines("TNKU SaveTanksCalculatedData").empty());
}

// A save whose .tmp write fails but whose .tmr write succeeds: the next start reads the
// newest record, not the older .tmp that the failed write left in place. When both
// writes fail, the older pair is what there is.
TEST_F(TankCalcFileTest, AFailedTmpWriteDoesNotHideTheNewerBackup) {
  tank_->Calculated().SetDeliveryRowId(41);
  ASSERT_EQ(tank_->SaveCalculated(), 0);
  std::filesystem::path blockedTmp = Tmp();
  blockedTmp += ".new";
  std::filesystem::create_directory(blockedTmp);  // the .tmp cannot be written

  tank_->Calculated().SetDeliveryRowId(42);
  EXPECT_EQ(tank_->SaveCalculated(), kCalcWriteFailed);
  com::ComPtr<CTank> t = NewTank();
  EXPECT_EQ(t->LoadCalculated(), 0);
  EXPECT_EQ(t->Calculated().DeliveryRowId(), 42);

  ASSERT_EQ(tank_->SaveCalculated(), kCalcWriteFailed);  // again, .tmp still blocked
  std::filesystem::remove(blockedTmp);
  ASSERT_EQ(tank_->SaveCalculated(), 0);  // a complete pair of 42
  std::filesystem::path blockedTmr = Tmr();
  blockedTmr += ".new";
  std::filesystem::create_directory(blockedTmp);
  std::filesystem::create_directory(blockedTmr);
  tank_->Calculated().SetDeliveryRowId(43);
  EXPECT_EQ(tank_->SaveCalculated(), kCalcWriteFailed);
  t = NewTank();
  EXPECT_EQ(t->LoadCalculated(), 0);
  EXPECT_EQ(t->Calculated().DeliveryRowId(), 42);
}

// An old file of each version, built from the byte maps: a few marked bytes land at their
// new offsets, bytes no map reaches take the reset values, and the tail from 5933 stays.
TEST_F(TankCalcFileTest, OldVersionsAreImportedAtTheMovedOffsets) {
  struct Moved {
    std::size_t from, to;
  };
  struct Case {
    std::uint32_t version;
    std::size_t size;
    std::vector<Moved> moved;
  };
  const std::vector<Case> cases = {
      {1, 5734, {{100, 100}, {3932, 4452}, {3933, 4019}, {4370, 5024}}},
      {2, 5937, {{4129, 4220}, {4565, 5020}, {4181, 4276}}},
      {3, 5973, {{5506, 2336}, {5489, 2353}, {2345, 2534}, {3360, 3385}, {4391, 4644}, {3220, 2370}}},
      {4, 6362, {{3942, 3942}, {3943, 4005}, {5861, 5923}}},
      {5, 6424, {{12, 12}, {5931, 5931}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes old(c.size, 0);
    Put<std::uint32_t>(old, 0, c.version);
    Put<std::uint32_t>(old, 4, kSerial);
    Put<std::uint32_t>(old, 8, 0x1004);
    std::uint8_t mark = 0x11;
    for (const Moved& m : c.moved) old[m.from] = mark++;
    WriteBytes(Tmp(), old);
    std::filesystem::remove(Tmr());
    com::ComPtr<CTank> t = NewTank();
    t->Calculated().SetLastBaseDensity(123.0);  // in the tail the import keeps
    t->Calculated().SetRunningMark(1);
    log_->Clear();
    EXPECT_EQ(t->LoadCalculated(), static_cast<int>(c.version));
    EXPECT_EQ(Lines("CTank::LoadCalculated tank 1 1 imported from version " + std::to_string(c.version)).size(), 1u);
    const std::uint8_t* r = t->Calculated().Bytes();
    EXPECT_EQ(t->Calculated().Version(), 6u);
    EXPECT_EQ(t->DataStatus(), 0x1006u);  // copied, then settling
    EXPECT_EQ(t->Calculated().RunningMark(), 0);
    EXPECT_EQ(t->Calculated().LastBaseDensity(), 123.0);
    mark = 0x11;
    for (const Moved& m : c.moved) EXPECT_EQ(r[m.to], mark++) << m.from << " -> " << m.to;
  }
  // Version 4 has no test-vend value and one event record less: both take reset values.
  Bytes v4(6362, 0);
  Put<std::uint32_t>(v4, 0, 4);
  Put<std::uint32_t>(v4, 4, kSerial);
  WriteBytes(Tmp(), v4);
  com::ComPtr<CTank> t = NewTank();
  ASSERT_EQ(t->LoadCalculated(), 4);
  EXPECT_TRUE(IsSystemNaN(t->Calculated().Bytes() + 5924));
  EXPECT_TRUE(IsSystemNaN(t->Calculated().Bytes() + 3943 + 2));  // event record 9's extreme
}

TEST_F(TankCalcFileTest, AVersion3FileLandsTheNaNAndZeroFillers) {
  Bytes v3(5973, 0x5A);
  Put<std::uint32_t>(v3, 0, 3);
  Put<std::uint32_t>(v3, 4, kSerial);
  WriteBytes(Tmp(), v3);
  ASSERT_EQ(tank_->LoadCalculated(), 3);
  const std::uint8_t* r = tank_->Calculated().Bytes();
  // v4 4416..4449 and 4784..4817 sit 62 bytes higher from version 5 on.
  for (std::size_t at : {4416u + 62u, 4784u + 62u}) {
    SCOPED_TRACE(at);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(IsSystemNaN(r + at + 8 * i));
    EXPECT_EQ(r[at + 32], 0);
    EXPECT_EQ(r[at + 33], 0);
  }
  EXPECT_TRUE(IsSystemNaN(r + 2434));  // the leak-test record's reserved values
  EXPECT_TRUE(IsSystemNaN(r + 2490));
  for (std::size_t at : {4578u + 62u, 4946u + 62u}) EXPECT_EQ(At<std::uint32_t>(Bytes(r, r + 6433), at), 0u) << at;
}

TEST_F(TankCalcFileTest, AnOldFileOfAnotherTankIsRefusedBeforeItsSize) {
  Bytes v2(100, 0);
  Put<std::uint32_t>(v2, 0, 2);
  Put<std::uint32_t>(v2, 4, kSerial + 1);
  WriteBytes(Tmp(), v2);
  int error = 0;
  EXPECT_EQ(tank_->ReadCalcFile(Tmp(), &error), kCalcForeignSerial);
  Put<std::uint32_t>(v2, 4, kSerial);
  WriteBytes(Tmp(), v2);
  EXPECT_EQ(tank_->ReadCalcFile(Tmp(), &error), kCalcOldWrongSize);
}

}  // namespace
}  // namespace zem::tanks::test
