// The manager's group services: members of a tank's group, its leader, whether the
// group's data are complete, the sales totals and pump activity spread over the group,
// the reference snapshot and the state files of all members.
#include <cmath>

#include "platform/log/Log.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {

constexpr int kGroupDebugLevel = 32;
constexpr std::uint32_t kPumpActivityStatus = 0x40;
constexpr std::uint16_t kSnapshotTaken = 0x7;
constexpr std::uint16_t kSnapshotWithPumpData = 0x80;

// Group ids are compared as 16-bit values.
std::uint16_t GroupKey(std::int32_t groupId) { return static_cast<std::uint16_t>(groupId); }
// Only the low 16 bits of the group id count, so an id of 0 or 65536 means no group, and 65537
// falls into the same group as 1.
bool HasGroup(const CTank& tank) { return GroupKey(tank.Setup().group) != 0; }

// NaN is the mark for an unknown value; zero and negative numbers count as known.
bool Known(double v) { return !std::isnan(v); }

// Debug records 7 and 8: a member's values as they stand.
void WriteMemberRecord(int record, const zem::time::CalendarTime& t, CTank& member) {
  const TankMeasurement& m = member.Measurement();
  debugWMessage(kGroupDebugLevel, "#{TNKU;%d;%d/%d/%d;%02d:%02d:%02d;%d;%ld;%lf;%lf;%lf;%lf;%lf;%lf}#", record, t.day,
                t.month, t.year, t.hour, t.minute, t.second, t.milliseconds, static_cast<long>(member.Id()),
                m.productLevel, m.waterLevel, m.grossProductVolume, m.netProductVolume, m.waterVolume,
                m.averageTemperature);
}

}  // namespace

void CTankManager::LocalNow(zem::time::CalendarTime* calendar) {
  if (!calendar) return;
  zem::time::FileTimeToCalendar(GetClassZEMTime().user.Value(), calendar);
}

// An ungrouped tank counts as one member whatever the manager's state, while a real group counts 0
// until the manager is started. The count stops at kMaxGroupMembers.
int CTankManager::CountGroupMembers(std::int32_t groupId) const {
  if (GroupKey(groupId) == 0) return 1;
  if (state_.load() != kStateStarted) return 0;
  int count = 0;
  for (const auto& tank : tanks_)
    if (GroupKey(tank->Setup().group) == GroupKey(groupId) && ++count == kMaxGroupMembers) break;
  return count;
}

// Here n starts at 1 and follows the order of tanks_: with tanks in groups 5, 3, 5, member 2 of
// group 5 is the third tank. The pointer is borrowed, as tanks_ keeps ownership.
CTank* CTankManager::GetGroupMember(std::int32_t groupId, int n) const {
  if (n < 1 || n > kMaxGroupMembers || GroupKey(groupId) == 0) return nullptr;
  int seen = 0;
  for (const auto& tank : tanks_)
    if (GroupKey(tank->Setup().group) == GroupKey(groupId) && ++seen == n) return tank.get();
  return nullptr;
}

// The linked group's own count is preferred; the list is scanned only while the tank has no group
// link.
int CTankManager::MemberCount(const CTank& tank) const {
  if (!HasGroup(tank)) return 1;
  if (const CTankGroup* group = tank.Group()) return group->MemberCount();
  return CountGroupMembers(tank.Setup().group);
}

// Null for an ungrouped tank even at n = 1, so callers must handle that case themselves, as
// TakeGroupSnapshot does. The 1-based n becomes the group's 0-based slot.
CTank* CTankManager::Member(const CTank& tank, int n) const {
  if (n < 1 || n > kMaxGroupMembers || !HasGroup(tank)) return nullptr;
  if (const CTankGroup* group = tank.Group()) return group->Member(n - 1);
  return GetGroupMember(tank.Setup().group, n);
}

// Unlike Member, this treats an ungrouped tank as its own member 1 and scans the list even when a
// group link exists. The loops take their bound from MemberCount, which may come from the link
// instead, so they test each result for null.
CTank* CTankManager::VisitedMember(CTank& tank, int n) const {
  if (!HasGroup(tank)) return n == 1 ? &tank : nullptr;
  return GetGroupMember(tank.Setup().group, n);
}

// Either proof is enough: slot 0 of the linked group, or first place among the group's tanks in
// the list. An ungrouped tank leads itself.
bool CTankManager::IsGroupLeader(const CTank& tank) const {
  if (!HasGroup(tank)) return true;
  if (const CTankGroup* group = tank.Group(); group && group->Member(0) == &tank) return true;
  return GetGroupMember(tank.Setup().group, 1) == &tank;
}

bool CTankManager::AnyMemberActive(CTank& tank) const {
  for (int n = 1; n <= MemberCount(tank); ++n) {
    const CTank* member = VisitedMember(tank, n);
    // A missing member ends the search with false, without looking at those after it.
    if (!member) return false;
    if (member->Measurement().levelTrendState == 2) return true;
  }
  return false;
}

bool CTankManager::GroupDataComplete(CTank& leader) const {
  const TankMeasurement& l = leader.Measurement();
  // The totals are tested on the leader alone because SetSalesTotals writes the same pair to the
  // members it visits.
  if (!Known(l.sales) || !Known(l.salesCompensated)) return false;
  for (int n = 1; n <= MemberCount(leader); ++n) {
    const CTank* member = VisitedMember(leader, n);
    if (!member || (member->DataStatus() & 0x3)) return false;
    const TankMeasurement& m = member->Measurement();
    if (!Known(m.productLevel) || !Known(m.waterLevel) || !Known(m.averageTemperature) ||
        !Known(m.grossProductVolume) || !Known(m.waterVolume))
      return false;
  }
  return true;
}

// A weaker test than GroupDataComplete: it needs the two low status bits clear and a product
// level, but no totals, temperature or volumes.
bool CTankManager::GroupLevelsKnown(CTank& tank) const {
  for (int n = 1; n <= MemberCount(tank); ++n) {
    const CTank* member = VisitedMember(tank, n);
    if (!member || (member->DataStatus() & 0x3) || !Known(member->Measurement().productLevel)) return false;
  }
  return true;
}

// A missing member is skipped here and the loop goes on, whereas the setters below stop at the
// first gap.
void CTankManager::SaveGroupCalculated(CTank& tank) {
  for (int n = 1; n <= MemberCount(tank); ++n)
    if (CTank* member = VisitedMember(tank, n)) hooks_->SaveCalculated(*member);
}

void CTankManager::SetSalesTotals(std::int32_t tankId, double totalizer, double compensated, std::int32_t dataType) {
  const int index = FindTankIndexById(tankId);
  if (index < 0) return;
  CTank& leader = *tanks_[static_cast<std::size_t>(index)];
  // Totals addressed to a member other than the leader are dropped without an error.
  if (!IsGroupLeader(leader)) return;
  zem::time::CalendarTime t;
  LocalNow(&t);
  debugWMessage(kGroupDebugLevel, "#{TNKU;%d;%d/%d/%d;%02d:%02d:%02d;%d;%ld;%lf;%lf;%d}#", 5, t.day, t.month, t.year,
                t.hour, t.minute, t.second, t.milliseconds, static_cast<long>(tankId), totalizer, compensated,
                dataType);
  for (int n = 1; n <= MemberCount(leader); ++n) {
    CTank* member = VisitedMember(leader, n);
    if (!member) break;
    WriteMemberRecord(8, t, *member);
    TankMeasurement& m = member->Measurement();
    // Each member receives the whole group total, not a share: 500 for a group of three is stored
    // as 500 three times.
    m.sales = totalizer;
    m.salesCompensated = compensated;
    m.pumpsActive = dataType == 1 ? 1 : 0;
  }
}

// The decision is made per member: state 0 clears the pump bit only where that member's two totals
// are known, and otherwise sets it, just as a nonzero state does.
void CTankManager::SetPumpActivity(std::int32_t tankId, std::int32_t state) {
  const int index = FindTankIndexById(tankId);
  if (index < 0) return;
  CTank& leader = *tanks_[static_cast<std::size_t>(index)];
  if (!IsGroupLeader(leader)) return;
  zem::time::CalendarTime t;
  LocalNow(&t);
  debugWMessage(kGroupDebugLevel, "#{TNKU;%d;%d/%d/%d;%02d:%02d:%02d;%d;%ld;%d}#", 4, t.day, t.month, t.year, t.hour,
                t.minute, t.second, t.milliseconds, static_cast<long>(tankId), state);
  for (int n = 1; n <= MemberCount(leader); ++n) {
    CTank* member = VisitedMember(leader, n);
    if (!member) break;
    const TankMeasurement& m = member->Measurement();
    TankCalculatedState& c = member->Calculated();
    // Pumps idle with both totals known: the member's values may be compared again.
    if (state == 0 && Known(m.sales) && Known(m.salesCompensated))
      c.SetDataStatus(c.DataStatus() & ~kPumpActivityStatus);
    else
      c.SetDataStatus(c.DataStatus() | kPumpActivityStatus);
    WriteMemberRecord(7, t, *member);
  }
}

void CTankManager::TakeGroupSnapshot(CTank& tank) {
  // Member answers null for an ungrouped tank, so such a tank is taken directly as its own leader.
  CTank* leader = HasGroup(tank) ? Member(tank, 1) : &tank;
  if (!leader) return;
  // With incomplete data the earlier snapshots stay as they are, but the leader's deadline below
  // is still started.
  if (GroupDataComplete(*leader)) {
    // The time is read once so that all members of the group carry the same snapshot time.
    const ZEMTIME_CZEMTIME now = GetClassZEMTime();
    for (int n = 1; n <= MemberCount(*leader); ++n) {
      CTank* member = VisitedMember(*leader, n);
      if (!member) break;
      TankMeasurement& m = member->Measurement();
      m.snapshotTime = now;
      // The list is positional, so its order must match the order of the snapshot's elements.
      m.snapshot = {m.productLevel,       m.waterLevel,  m.productDensity,     m.productBaseDensity,
                    m.averageTemperature, m.waterVolume, m.grossProductVolume, m.netProductVolume,
                    m.sales,              m.salesCompensated};
      // Plain assignment drops a pump mark left by an earlier snapshot; with pumps active the
      // flags then become 0x7 | 0x80 = 0x87.
      m.snapshotFlags = kSnapshotTaken;
      if (m.pumpsActive == 1) {
        TankCalculatedState& c = member->Calculated();
        c.SetDataStatus(c.DataStatus() | kPumpActivityStatus);
        m.snapshotFlags |= kSnapshotWithPumpData;
      }
    }
  }
  // The leader's group step looks at the group at the next acting second.
  WindowTickDeadline due = leader->Calculated().GroupStepDeadline();
  // due is a local copy, so starting it has no effect on the leader until it is stored back.
  due.Start(1);
  leader->Calculated().SetGroupStepDeadline(due);
}

}  // namespace zem::tanks
