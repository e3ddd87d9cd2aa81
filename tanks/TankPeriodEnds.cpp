// A client's end-of-period request and the announcement of a period end.
#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "tanks/TankGroup.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {
constexpr std::uint16_t kSnapshotReportBit = 0x4;
constexpr int kEndOfPeriodDebugLevel = 32;
}  // namespace

// Type 0 is a day end, any other type a shift end. A day request is set only on leaders in
// calibration mode, a shift request on every leader. If none took it, the result is E_ABORT,
// though the announcement has been made.
HRESULT CTankManager::EndOfPeriodRequestService(std::int32_t type, std::int32_t userId, const com::Bstr& periodName) {
  const bool day = type == 0;
  const std::u16string name = zem::os::Utf8ToUtf16(periodName.str());
  bool accepted = false;
  {
    TankListLock lock(*this);
    // Each tank's leader: the tank itself, or its group's first member.
    std::vector<CTank*> leaders;
    leaders.reserve(tanks_.size());
    for (const auto& tank : tanks_) {
      CTankGroup* group = tank->Group();
      CTank* leader = group ? (group->MemberCount() > 0 ? group->Member(0) : nullptr) : tank.get();
      // An empty group ends the request before any tank has been changed.
      if (!leader) return E_FAIL;
      // A group's leader is listed once per member; setting the same request again changes
      // nothing.
      leaders.push_back(leader);
    }
    // All leaders are checked before the first is marked, so a pending shift end leaves every tank
    // as it was.
    if (!day)
      for (CTank* leader : leaders)
        if (!leader->Setup().calibrationMode && leader->Calculated().PeriodEndRequested(false)) return E_PENDING;
    for (CTank* leader : leaders) {
      if (!day || leader->Setup().calibrationMode) {
        leader->Calculated().SetPeriodRequest(day, userId, name);
        accepted = true;
      }
      leader->Measurement().snapshotFlags &= static_cast<std::uint16_t>(~kSnapshotReportBit);
    }
  }
  debugWMessage(kEndOfPeriodDebugLevel, "CTankManager::EndOfPeriodRequestService Type:%d UserId%d", type, userId);
  // Called after the tank-list lock is released, so event receivers don't run under it.
  AnnounceEndOfPeriod(0, type);
  return accepted ? S_OK : E_ABORT;
}

void CTankManager::AnnounceEndOfPeriod(std::int32_t tankId, std::int32_t type) {
  logWMessage(LOG_PRI_NOTICE, "Tank Unit - requested end of period:%ld", static_cast<long>(type));
  FireNewEndOfPeriodRequest(tankId, type);
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  // Guards just the two times, which the getters read under the same lock.
  std::lock_guard lock(periodLock_);
  (type == 0 ? lastDayEnd_ : lastShiftEnd_) = now;
}

ZEMTIME_CZEMTIME CTankManager::LastDayEnd() const {
  std::lock_guard lock(periodLock_);
  return lastDayEnd_;
}

ZEMTIME_CZEMTIME CTankManager::LastShiftEnd() const {
  std::lock_guard lock(periodLock_);
  return lastShiftEnd_;
}

}  // namespace zem::tanks
