// The manager's saves of the calculated state with the module's own work: the cadence of
// a tank's periodic save on the test clock, and a failed save at CMD_STOP counted as not
// saved, so that CMD_FINI writes again.
#include "platform/os/Paths.h"
#include "tanks/TankCalcFile.h"
#include "tanks/tests/TankDbTestSupport.h"
#include "tests/support/FileSizeLimit.h"

namespace zem::tanks::test {
namespace {

class TankCalcSaveTest : public TankDbFixture {
 protected:
  CTankManager& Loaded() {
    Seed(SeedTank{});
    // No automatic leak test schedule: its period start saves the state too.
    db_->Exec("UPDATE tb_leakdetect SET ldp_howoften = 0");
    CTankManager& m = Own();
    EXPECT_EQ(m.Start(CMD_INIT), S_OK);
    return m;
  }
  static std::filesystem::path File(bool backup) { return CalcFilePath("\\Disk\\ZEM\\Tmp", 1, backup); }
  static bool Saved() { return std::filesystem::exists(File(false)) && std::filesystem::exists(File(true)); }
  static void Forget() {
    std::filesystem::remove(File(false));
    std::filesystem::remove(File(true));
  }
};

TEST_F(TankCalcSaveTest, TankOneSaves725SecondsAfterItsLastSave) {
  CTankManager& m = Loaded();
  EXPECT_EQ(m.SaveTanksCalculatedData(1), S_OK);  // makes the folder, saves every tank
  ASSERT_TRUE(Saved());
  Forget();
  clock_->AdvanceMs(724000);
  m.OnTimeoutPass();
  EXPECT_FALSE(Saved());
  clock_->AdvanceMs(1000);
  m.OnTimeoutPass();
  EXPECT_TRUE(Saved());
  Forget();
  clock_->AdvanceMs(1000);
  m.OnTimeoutPass();  // restarted by that save
  EXPECT_FALSE(Saved());
}

TEST_F(TankCalcSaveTest, AFailedSaveAtTheStopIsWrittenAgainAtTheEnd) {
  CTankManager& m = Loaded();
  ASSERT_EQ(m.Start(CMD_START), S_OK);
  ASSERT_TRUE(Saved());
  Forget();
  {
    zem::test::FileSizeLimit limit(0);
    ASSERT_TRUE(limit.Ok());
    ASSERT_EQ(m.Stop(CMD_STOP), S_OK);
  }
  EXPECT_FALSE(m.CalculatedDataSaved());
  EXPECT_FALSE(Saved());
  SyncLog();
  EXPECT_EQ(log_->Count("TNKU SaveTanksCalculatedData tank 1 unable to write tmp file. error 1b -1"), 2);  // .tmp, .tmr
  EXPECT_EQ(log_->PriorityOf("TNKU SaveTanksCalculatedData tank 1 unable to write tmp file. error 1b -1"), 3);
  ASSERT_EQ(m.Stop(CMD_FINI), S_OK);
  EXPECT_TRUE(Saved());
}

}  // namespace
}  // namespace zem::tanks::test
