// The end-of-period service: which leaders a day or a shift request marks, its result
// codes, the announcement and the last period ends it moves, and its writer-rule log.
#include <unistd.h>

#include "common/interfaces/TankUnit.h"
#include "platform/os/Clock.h"
#include "tanks/TankGroup.h"
#include "tanks/tests/TankTestSupport.h"

namespace zem::tanks::test {
namespace {

class TankPeriodEndTest : public TankFixture {
 protected:
  void SetUp() override {
    TankFixture::SetUp();
    clock_ = std::make_unique<zem::os::ManualClock>(133000000000000000ull);
    source_ = std::make_unique<zem::os::ScopedClockSource>(*clock_);
  }
  void TearDown() override {
    if (group_) group_->Dissolve();
    group_ = nullptr;
    TankFixture::TearDown();
    source_.reset();
    clock_.reset();
  }
  // Tanks 1 and 2 in group 1 (leader 1), tank 3 alone; pump data as given.
  CTankManager& Site(bool pump1, bool pump3) {
    CTankManager& m = Manager({{1, 0x561010}, {2, 0x561020}, {3, 0x561030}});
    EXPECT_EQ(m.Start(CMD_INIT), S_OK);
    CTankManager::TankListLock lock(m);
    m.TankAt(0).Setup().calibrationMode = pump1 ? 1 : 0;
    m.TankAt(1).Setup().calibrationMode = 1;
    m.TankAt(2).Setup().calibrationMode = pump3 ? 1 : 0;
    m.TankAt(0).Setup().group = m.TankAt(1).Setup().group = 1;
    for (std::size_t i = 0; i < 3; ++i) m.TankAt(i).Measurement().snapshotFlags = 7;
    group_ = com::ComPtr<CTankGroup>(new CTankGroup());
    EXPECT_EQ(group_->Initialize(1, &m), S_OK);
    return m;
  }
  // "<requested> <user> <name> <snapshot flags>" of a tank's day or shift record.
  static std::string Marks(CTankManager& m, std::size_t index, bool day) {
    CTankManager::TankListLock lock(m);
    CTank& t = m.TankAt(index);
    const TankCalculatedState& c = t.Calculated();
    return std::to_string(c.PeriodEndRequested(day)) + " " + std::to_string(c.PeriodRequestUser(day)) + " " +
           std::to_string(c.PeriodName(day).size()) + " " + std::to_string(t.Measurement().snapshotFlags);
  }

  std::unique_ptr<zem::os::ManualClock> clock_;
  std::unique_ptr<zem::os::ScopedClockSource> source_;
  com::ComPtr<CTankGroup> group_;
};

TEST_F(TankPeriodEndTest, RequestsMarkTheLeadersAsTheirTypeSays) {
  struct Row {
    const char* what;
    bool pump1, pump3;
    std::int32_t type;
    HRESULT hr;
    std::vector<std::string> marks;  // tanks 1, 2, 3 of the requested record
  };
  const std::vector<Row> rows{
      {"a day without pump data", false, false, 0, E_ABORT, {"0 0 0 3", "0 0 0 7", "0 0 0 3"}},
      {"a day marks the leaders with pump data", true, false, 0, S_OK, {"1 5 6 3", "0 0 0 7", "0 0 0 3"}},
      {"a shift marks every leader", false, false, 1, S_OK, {"1 5 6 3", "0 0 0 7", "1 5 6 3"}},
      {"any other type is a shift", true, true, 7, S_OK, {"1 5 6 3", "0 0 0 7", "1 5 6 3"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (group_) group_->Dissolve();
    CTankManager& m = Site(r.pump1, r.pump3);
    events_->Take();
    clock_->AdvanceMs(60000);
    const ZEMTIME_CZEMTIME now = GetClassZEMTime();
    EXPECT_EQ(m.EndOfPeriodRequestName(r.type, 5, com::Bstr("Period")), r.hr);
    const bool day = r.type == 0;
    EXPECT_EQ((std::vector<std::string>{Marks(m, 0, day), Marks(m, 1, day), Marks(m, 2, day)}), r.marks);
    // Announced in every case, and the last end of its kind moved to now.
    EXPECT_EQ(events_->Starting("NewEndOfPeriodRequest"),
              (std::vector<std::string>{"NewEndOfPeriodRequest 0 " + std::to_string(r.type)}));
    EXPECT_EQ((day ? m.LastDayEnd() : m.LastShiftEnd()).user.Value(), now.user.Value());
    EXPECT_EQ((day ? m.LastShiftEnd() : m.LastDayEnd()).user.Value(), 0u);
  }
  SyncLog();
  EXPECT_GE(log_->Count("Tank Unit - requested end of period:1"), 1);
  EXPECT_GE(log_->Count("ITankManager::EndOfPeriodRequestName UserId 5 called by process " + std::to_string(getpid()) +
                        " (tanks_tests)"),
            1);
}

TEST_F(TankPeriodEndTest, APendingShiftOfATankWithoutPumpDataRefusesTheNext) {
  CTankManager& m = Site(true, false);
  ASSERT_EQ(m.EndOfPeriodRequest(1), S_OK);
  EXPECT_EQ(Marks(m, 2, false), "1 -1 0 3");  // no name: empty; user -1
  events_->Take();
  EXPECT_EQ(m.EndOfPeriodRequest(1), E_PENDING);
  EXPECT_TRUE(events_->Calls().empty());
  // A day request is not held up by it.
  EXPECT_EQ(m.EndOfPeriodRequest(0), S_OK);
}

TEST_F(TankPeriodEndTest, ALongNameIsCutAndAGroupWithoutMembersFails) {
  CTankManager& m = Site(true, true);
  const std::string name(80, 'n');
  ASSERT_EQ(m.EndOfPeriodRequestName(0, 9, com::Bstr(name)), S_OK);
  {
    CTankManager::TankListLock lock(m);
    EXPECT_EQ(m.TankAt(0).Calculated().PeriodName(true), std::u16string(64, u'n'));
  }
  // A tank linked to a group that has no first member.
  com::ComPtr<CTankGroup> empty(new CTankGroup());
  {
    CTankManager::TankListLock lock(m);
    m.TankAt(2).SetGroup(empty.get());
  }
  events_->Take();
  EXPECT_EQ(m.EndOfPeriodRequest(0), E_FAIL);
  EXPECT_TRUE(events_->Calls().empty());
  CTankManager::TankListLock lock(m);
  m.TankAt(2).SetGroup(nullptr);
}

}  // namespace
}  // namespace zem::tanks::test
