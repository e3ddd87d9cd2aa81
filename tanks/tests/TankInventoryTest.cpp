// Inventory rows on a real system database: the worker's pass after a request, the
// waiting forms, a tank without a level, a table that cannot be opened, a client copy's
// request, and the once-per-request log.
#include <cmath>
#include <fstream>

#include "common/interfaces/TankUnit.h"
#include "tanks/tests/TankDbTestSupport.h"

namespace zem::tanks::test {
namespace {

class TankInventoryTest : public TankDbFixture {
 protected:
  // Four tanks loaded by the module's own work, each with a level and volumes (tank n:
  // level 100 n), water levels without a value; the manager's events recorded.
  CTankManager& Loaded(int tanks = 4) {
    for (int id = 1; id <= tanks; ++id) {
      SeedTank t;
      t.id = id;
      t.probe = 0x561000 + 0x10 * id;
      Seed(t);
    }
    CTankManager& m = Own();
    sink_ = ComPtr<RecordingTankSink>(new RecordingTankSink(events_));
    DWORD cookie = 0;
    EXPECT_EQ(com::AdviseSink(m.Identity(), sink_->Identity(), _ITankManagerEvents::kIid, &cookie), S_OK);
    EXPECT_EQ(m.Start(CMD_INIT), S_OK);
    CTankManager::TankListLock lock(m);
    EXPECT_EQ(m.TankCount(), static_cast<std::size_t>(tanks));
    for (std::size_t i = 0; i < m.TankCount(); ++i) {
      TankMeasurement& meas = m.TankAt(i).Measurement();
      meas.productLevel = 100.0 * static_cast<double>(i + 1);
      meas.grossProductVolume = 1000.0 * static_cast<double>(i + 1);
      meas.netProductVolume = 990.0 * static_cast<double>(i + 1);
      meas.averageTemperature = 16.0;
      meas.ullage = 500.0;
      meas.waterLevel = kNoValue;
    }
    return m;
  }
  // One worker pass in the next clock second.
  void NextSecond(CTankManager& m) {
    clock_->AdvanceMs(1000);
    m.OnTimeoutPass();
  }
  std::string Column(const std::string& expr) const {
    return db_->Scalar("SELECT group_concat(v, ',') FROM (SELECT " + expr + " AS v FROM tb_inventory ORDER BY inv_id)")
        .value_or("");
  }
  std::vector<std::string> Reports() const { return events_->Starting("NewReport"); }
  void SetLevel(CTankManager& m, std::size_t index, double level) {
    CTankManager::TankListLock lock(m);
    m.TankAt(index).Measurement().productLevel = level;
  }
};

TEST_F(TankInventoryTest, ARequestOfAllTanksIsStoredByTheNextActingSecond) {
  CTankManager& m = Loaded();
  NextSecond(m);
  EXPECT_EQ(Column("inv_tankid"), "");  // nothing without a request
  ASSERT_EQ(m.SaveTanksInventory(), S_OK);
  EXPECT_EQ(Column("inv_tankid"), "");  // the worker writes them
  NextSecond(m);
  EXPECT_EQ(Column("inv_tankid"), "1,2,3,4");
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{"NewReport 1 32 0", "NewReport 2 32 0", "NewReport 3 32 0", "NewReport 4 32 0"}));
  EXPECT_EQ(Column("inv_prd_level"), "100.0,200.0,300.0,400.0");
  EXPECT_EQ(Column("inv_prd_volume"), "1000.0,2000.0,3000.0,4000.0");
  EXPECT_EQ(Column("inv_prd_volume_tc"), "990.0,1980.0,2970.0,3960.0");
  EXPECT_EQ(Column("inv_serialize"), "7,7,7,7");
  EXPECT_EQ(Column("inv_productid"), "1,1,1,1");
  EXPECT_EQ(Column("coalesce(inv_wtr_level, 'NULL')"), "NULL,NULL,NULL,NULL");
  EXPECT_EQ(Column("inv_time IS NOT NULL AND inv_time_ct > 0"), "1,1,1,1");
  // Served requests are cleared: the next second stores nothing.
  NextSecond(m);
  EXPECT_EQ(Column("inv_tankid"), "1,2,3,4");
  EXPECT_EQ(Reports().size(), 4u);
  // A tank's own store without a request stores and announces nothing.
  {
    CTankManager::TankListLock lock(m);
    EXPECT_EQ(m.TankAt(0).StoreInventory(), 0);
  }
  EXPECT_EQ(Column("inv_tankid"), "1,2,3,4");
  EXPECT_EQ(Reports().size(), 4u);
}

TEST_F(TankInventoryTest, ATankWithoutLevelKeepsItsRequestAndIsLoggedOnce) {
  CTankManager& m = Loaded();
  SetLevel(m, 2, kNoValue);
  std::uint32_t result = 0;
  ASSERT_EQ(m.SaveTanksInventoryWait(&result), S_OK);
  EXPECT_EQ(result, static_cast<std::uint32_t>(E_FAIL));
  EXPECT_EQ(Column("inv_tankid"), "1,2,4");
  EXPECT_EQ(Reports(), (std::vector<std::string>{"NewReport 1 32 0", "NewReport 2 32 0", "NewReport 4 32 0"}));
  // The worker tries again every second; the failure is logged once.
  NextSecond(m);
  NextSecond(m);
  SyncLog();
  EXPECT_EQ(log_->Count("CTankManager::StoreInventories  not stored -7"), 1);
  EXPECT_EQ(Column("inv_tankid"), "1,2,4");
  // Once the level has a value the waiting row is stored, and no other.
  SetLevel(m, 2, 321.0);
  NextSecond(m);
  EXPECT_EQ(Column("inv_tankid"), "1,2,4,3");
  EXPECT_EQ(Reports().back(), "NewReport 3 32 0");
  EXPECT_EQ(Reports().size(), 4u);
}

TEST_F(TankInventoryTest, ATableThatCannotBeOpenedStoresAndAnnouncesNothing) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_failing_dataaccess"}));
  root_->WriteFile("fail-dataaccess.txt", "OpenTable 0 0x80004005\n");
  CTankManager& m = Loaded(2);
  std::uint32_t result = 0;
  ASSERT_EQ(m.SaveTanksInventoryWait(&result), S_OK);
  EXPECT_EQ(result, static_cast<std::uint32_t>(E_FAIL));
  NextSecond(m);  // the worker's retries fail the same way and are not logged again
  NextSecond(m);
  SyncLog();
  EXPECT_EQ(log_->Count("CTankManager::StoreInventories  not stored -4"), 1);
  EXPECT_EQ(log_->Count("TNKU: chance of exception hr=-2147467259"), 1);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(Column("inv_tankid"), "");
  // The requests were kept: once the table opens the rows are stored.
  root_->WriteFile("fail-dataaccess.txt", "");
  NextSecond(m);
  EXPECT_EQ(Column("inv_tankid"), "1,2");
  EXPECT_EQ(Reports().size(), 2u);
}

// The cursor or the row of the DataAccess object refused: the pass stores nothing, logs
// the refusal once, and stores the rows once both can be fetched.
class TankInventoryFetchTest : public TankInventoryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TankInventoryFetchTest, ACursorOrRowThatCannotBeFetchedStoresNothingUntilItCan) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_failing_dataaccess"}));
  CTankManager& m = Loaded(2);
  root_->WriteFile("fail-dataaccess.txt", std::string("GetInterface 0 0x80004005 ") + GetParam() + "\n");
  std::uint32_t result = 0;
  ASSERT_EQ(m.SaveTanksInventoryWait(&result), S_OK);
  EXPECT_EQ(result, static_cast<std::uint32_t>(E_FAIL));
  SyncLog();
  EXPECT_EQ(log_->Count("CTankManager::StoreInventories  not stored -4"), 1);
  EXPECT_EQ(log_->Count("TNKU: chance of exception hr=-2147467259"), 1);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(Column("inv_tankid"), "");
  root_->WriteFile("fail-dataaccess.txt", "");
  result = 99;
  ASSERT_EQ(m.SaveTanksInventoryWait(&result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Column("inv_tankid"), "1,2");
}

INSTANTIATE_TEST_SUITE_P(Interfaces, TankInventoryFetchTest, ::testing::Values("IRSKX", "IROWKX"));

TEST_F(TankInventoryTest, AFailedUpdateEndsThePassAndTheRestWait) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_failing_dataaccess"}));
  root_->WriteFile("fail-dataaccess.txt", "Update 2 0x80004005\n");
  CTankManager& m = Loaded(3);
  std::uint32_t result = 0;
  ASSERT_EQ(m.SaveTanksInventoryWait(&result), S_OK);
  EXPECT_EQ(result, static_cast<std::uint32_t>(E_FAIL));
  EXPECT_EQ(Column("inv_tankid"), "1");
  EXPECT_EQ(Reports(), (std::vector<std::string>{"NewReport 1 32 0"}));
  SyncLog();
  EXPECT_EQ(log_->Count("CTankManager::StoreInventories  not stored -6"), 1);
  root_->WriteFile("fail-dataaccess.txt", "");
  NextSecond(m);
  EXPECT_EQ(Column("inv_tankid"), "1,2,3");
}

TEST_F(TankInventoryTest, ATankOnActivityHoldDoesNotStartThePass) {
  CTankManager& m = Loaded(2);
  {
    CTankManager::TankListLock lock(m);
    for (std::size_t i = 0; i < 2; ++i) {
      CTank& t = m.TankAt(i);
      t.Calculated().SetDataStatus(t.DataStatus() | 0x400000);
    }
    m.TankAt(0).RequestInventory();
  }
  NextSecond(m);
  EXPECT_EQ(Column("inv_tankid"), "");
  // A pass started for another tank stores the held one too.
  {
    CTankManager::TankListLock lock(m);
    CTank& t = m.TankAt(1);
    t.Calculated().SetDataStatus(t.DataStatus() & ~0x400000u);
    t.RequestInventory();
  }
  NextSecond(m);
  EXPECT_EQ(Column("inv_tankid"), "1,2");
}

TEST_F(TankInventoryTest, AClientCopyStoresTheRowOfItsLiveTank) {
  CTankManager& m = Loaded(2);
  ASSERT_EQ(m.Start(CMD_START), S_OK);
  ComPtr<ITank> copy;
  ASSERT_EQ(m.get_TankByIdVB(2, copy.put()), S_OK);
  std::uint32_t result = 99;
  ASSERT_EQ(copy->SaveTankInventoryWait(&result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Column("inv_tankid"), "2");
  EXPECT_EQ(Column("inv_prd_level"), "200.0");
  EXPECT_TRUE(zem::test::WaitUntil([&] { return Reports() == std::vector<std::string>{"NewReport 2 32 0"}; }));

  // Without a level: E_FAIL as value, logged, the request kept for the worker.
  SetLevel(m, 0, kNoValue);
  ASSERT_EQ(m.get_TankByIdVB(1, copy.put()), S_OK);
  ASSERT_EQ(copy->SaveTankInventoryWait(&result), S_OK);
  EXPECT_EQ(result, static_cast<std::uint32_t>(E_FAIL));
  SyncLog();
  EXPECT_EQ(log_->Count("CTank::StoreInventory  not stored -7"), 1);
  {
    CTankManager::TankListLock lock(m);
    EXPECT_EQ(m.TankAt(0).Calculated().InventoryRequest(), 1);
  }
  m.Stop(CMD_STOP);
  m.Stop(CMD_FINI);
}

}  // namespace
}  // namespace zem::tanks::test
