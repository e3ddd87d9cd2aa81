/*
 * Combines the tanks of one manifold group into totals, averages and one record per member. A live
 * group belongs to the manager and links its tanks in both directions; a client copy takes over
 * its identity, holds references to it and its members, and computes its own data.
 * ComputeGroupData reads the members' published states and fills data_, which the getters then
 * return without computing anything. Values therefore change only with CopyGroup or DataUpdate.
 * DataUpdate fails once the live group has been dissolved.
 */
#include "tanks/TankGroup.h"

#include <cmath>
#include <mutex>

#include "platform/log/Log.h"
#include "tanks/Tank.h"
#include "tanks/TankDb.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {

// Shared body of the simple getters: a null pointer gives E_POINTER, otherwise the value is cast
// to the type of the out parameter.
template <class T, class V>
HRESULT GroupOut(T* p, V value) {
  if (!p) return E_POINTER;
  *p = static_cast<T>(value);
  return S_OK;
}

// A member record's values while the member is down (status 0x1).
void ClearMemberValues(GroupMemberRecord& r) {
  // Covers the measured doubles that ComputeGroupData would otherwise copy. The tank id and status
  // stay valid, so a client can still see which member is down.
  for (double* v : {&r.productLevel, &r.fineProductLevel, &r.waterLevel, &r.density, &r.averageTemperature,
                    &r.grossTankVolume, &r.waterVolume, &r.grossProductVolume, &r.netProductVolume,
                    &r.productWeight, &r.ullage})
    *v = kNoValue;
}

}  // namespace

CTankGroup::~CTankGroup() = default;

HRESULT CTankGroup::InterfaceSupportsErrorInfo(REFIID riid) { return riid == ITankGroup::kIid ? S_OK : S_FALSE; }

// ---- the live group ----------------------------------------------------------------------

std::int32_t CTankGroup::LoadGroupRow(IROWKX* row) {
  id_ = GuardedInt(row, "grp_id");
  std::string name = GuardedString(row, "grp_name");
  // An empty name is held as a null pointer, which get_ConfName returns as a null string. The text
  // is const, so copies of the group can share it.
  name_ = name.empty() ? nullptr : std::make_shared<const std::string>(std::move(name));
  type_ = GuardedInt(row, "grp_type");
  return id_;
}

// Rebuilds the member list from the manager's tanks whose setup names this group. Members keep the
// manager's tank order, which matters because member 0 supplies the group's status, product and
// density conversion.
HRESULT CTankGroup::Initialize(std::int32_t id, CTankManager* manager) {
  manager_ = manager;
  id_ = id;
  count_ = 0;
  members_.fill(nullptr);
  for (std::size_t i = 0; i < manager->TankCount(); ++i) {
    CTank& tank = manager->TankAt(i);
    if (tank.Setup().group != id) continue;
    // Keeps count_ within the fixed member arrays, which later loops index up to count_.
    if (count_ >= kMaxGroupMembers) {
      logMessage(LOG_PRI_ERR, "CTankGroup::Initialize %d - to many tank in manifold group", id);
      return E_FAIL;
    }
    members_[count_++] = &tank;
    tank.SetGroup(this);
  }
  return S_OK;
}

void CTankGroup::Dissolve() {
  dissolved_ = true;
  // Only tanks that still point to this group are unlinked; one that has since been given to
  // another group keeps that link.
  for (int i = 0; i < count_; ++i)
    if (members_[static_cast<std::size_t>(i)]->Group() == this) members_[static_cast<std::size_t>(i)]->SetGroup(nullptr);
  // A copy of a member may still hold the group; it reaches no tank any more.
  count_ = 0;
  members_.fill(nullptr);
}

// Checked against the array size, not count_: an index past the last member but inside the array
// returns null from the unused slot.
CTank* CTankGroup::Member(int index) const {
  if (index < 0 || index >= kMaxGroupMembers) return nullptr;
  return members_[static_cast<std::size_t>(index)];
}

// ---- the client copy ---------------------------------------------------------------------

void CTankGroup::TakeIdentity(CTankGroup& live) {
  manager_ = live.manager_;
  id_ = live.id_;
  name_ = live.name_;
  type_ = live.type_;
  count_ = live.count_;
  members_ = live.members_;
  // Runs over the whole array, so slots that became empty in the live group also drop the
  // reference the copy held.
  for (std::size_t i = 0; i < members_.size(); ++i) memberRefs_[i] = com::ComPtr<CTank>(members_[i]);
}

void CTankGroup::CopyGroup(CTankGroup& live) {
  // Copying a group onto itself would turn it into a copy whose source_ refers to itself.
  if (&live == this) return;
  TakeIdentity(live);
  // The copy keeps the live group referenced, so DataUpdate can still ask it whether it was
  // dissolved.
  source_ = com::ComPtr<CTankGroup>(&live);
  copy_ = 1;
  ComputeGroupData();
}

// Rebuilds data_ from the published states, taking each tank's publish lock while its values are
// read so that one record does not mix two publications.
void CTankGroup::ComputeGroupData() {
  GroupData& d = data_;
  d.status = 0;
  d.productId = 0;
  // Group status and product come from the first member alone and stay 0 until it has published.
  // Its lock ends with this block, before the loop locks the same tank again.
  if (CTank* first = members_[0]) {
    std::lock_guard lock(first->PublishLock());
    if (first->PublishedCalculated()) {
      d.status = first->PublishedCalculated()->DataStatus();
      d.productId = static_cast<std::uint32_t>(first->Setup().product);
    }
  }
  double temperatureSum = 0.0, weightedSum = 0.0, densitySum = 0.0;
  d.ullage = d.grossProductVolume = d.waterVolume = d.grossVolume = d.netProductVolume = d.productWeight = 0.0;
  // Starts with all 31 bits set and is reduced by AND, so a capability survives only if each
  // member read has it: 0x7 and 0x5 give 0x5.
  d.minCapability = 0x7FFFFFFFu;

  for (int i = 0; i < count_; ++i) {
    CTank* tank = members_[static_cast<std::size_t>(i)];
    if (!tank) break;
    std::lock_guard lock(tank->PublishLock());
    const TankMeasurement* m = tank->PublishedMeasurement();
    const TankCalculatedState* c = tank->PublishedCalculated();
    if (!m || !c) break;
    GroupMemberRecord& r = d.members[static_cast<std::size_t>(i)];
    r.tankId = static_cast<std::uint16_t>(tank->Id());
    // The record has room for the low 16 bits only: a status of 0x400020 is stored as 0x20.
    r.status = static_cast<std::uint16_t>(c->DataStatus() & 0xFFFFu);
    d.minCapability &= m->capability & 0x7FFFFFFFu;
    // One member that is down turns the sums into NaN. The group then shows no total instead of
    // one that silently lacks a tank.
    if (r.status & TANK_STATUS_PROBE_DOWN) {
      ClearMemberValues(r);
    } else {
      r.productLevel = m->productLevel;
      r.fineProductLevel = m->fineProductLevel;
      r.waterLevel = m->waterLevel;
      r.density = m->productDensity;
      r.averageTemperature = m->averageTemperature;
      r.grossTankVolume = m->grossTankVolume;
      r.waterVolume = m->waterVolume;
      r.grossProductVolume = m->grossProductVolume;
      r.netProductVolume = m->netProductVolume;
      r.productWeight = m->productWeight;
      r.ullage = m->ullage;
    }
    const TankConversions& conv = tank->Conversions();
    r.publishedDensity = conv.PublishedDensity(r.density);
    d.ullage += r.ullage;
    temperatureSum += r.averageTemperature;
    d.grossProductVolume += r.grossProductVolume;
    weightedSum += r.averageTemperature * r.grossProductVolume;
    d.waterVolume += r.waterVolume;
    d.grossVolume += r.grossTankVolume;
    d.netProductVolume += r.netProductVolume;
    d.productWeight += r.productWeight;
    // Densities are weighted by volume in kg/m3, since the tanks' own density units need not
    // average linearly. 740 with 1000 and 750 with 3000 units of volume give 2,990,000 / 4000 =
    // 747.5.
    densitySum += conv.DensityToKgPerM3(r.density) * r.grossProductVolume;
  }
  // NaN sums stay NaN through these divisions.
  d.averageTemperature = temperatureSum / count_;
  // Weighting follows the product volume: 10 degrees with 1000 and 20 degrees with 3000 give 17.5,
  // where the plain average gives 15. A group without product has no weighted value, which also
  // avoids dividing by zero.
  d.weightedAverageTemperature =
      std::isnan(weightedSum) || std::isnan(d.grossProductVolume) || d.grossProductVolume == 0.0
          ? kNoValue
          : weightedSum / d.grossProductVolume;
  if (CTank* first = members_[0]) {
    const TankConversions& conv = first->Conversions();
    // The kg/m3 mean goes back to the density unit of the first member, whose conversions stand
    // for the whole group.
    d.density = conv.PublishedDensity(conv.DensityFromKgPerM3(densitySum / d.grossProductVolume));
  } else {
    d.density = kNoValue;
  }
}

// ---- ITankGroup --------------------------------------------------------------------------

HRESULT CTankGroup::NumberOfTanks(std::int32_t* pVal) { return GroupOut(pVal, count_); }

HRESULT CTankGroup::get_TankVB(std::int32_t Idx, ITank** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  if (Idx < 0 || Idx >= count_) return E_FAIL;
  CTank* tank = members_[static_cast<std::size_t>(Idx)];
  // A released tank may still be in the member list but is no longer handed out.
  if (!tank || tank->Released()) return E_FAIL;
  // QueryInterface adds a reference for the caller, who must release it.
  return tank->QueryInterface(ITank::kIid, reinterpret_cast<void**>(pp));
}

// The GUID plays no part; the call is the same as get_TankVB.
HRESULT CTankGroup::get_Tank(std::int32_t Idx, const GUID*, ITank** pp) {
  return static_cast<ITankGroup*>(this)->get_TankVB(Idx, pp);
}

HRESULT CTankGroup::get_Id(std::int32_t* pVal) { return GroupOut(pVal, id_); }
HRESULT CTankGroup::get_ConfManifoldType(std::int32_t* pVal) { return GroupOut(pVal, type_); }

HRESULT CTankGroup::get_ConfName(zem::com::Bstr* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = name_ ? zem::com::Bstr(*name_) : zem::com::Bstr::Null();
  return S_OK;
}

HRESULT CTankGroup::DataUpdate() {
  // Without a manager there is no tank list to lock, so the data is computed directly from the
  // current members.
  if (!manager_) {
    ComputeGroupData();
    return S_OK;
  }
  // Held through the dissolved check, the identity refresh and the computation, so that the three
  // steps see the same tank list. On E_FAIL the data of the last successful update stays readable.
  CTankManager::TankListLock lock(*manager_);
  // A group that left the manager's list no longer reaches its members.
  if (copy_ ? source_->Dissolved() : Dissolved()) return E_FAIL;
  // A copy takes the member list again, because the live group may have been initialized anew
  // since the last update.
  if (copy_) TakeIdentity(*source_);
  ComputeGroupData();
  return S_OK;
}

HRESULT CTankGroup::get_DataGroupStatus(std::uint32_t* pVal) { return GroupOut(pVal, data_.status); }
HRESULT CTankGroup::get_DataGroupAverageTemperature(double* pVal) { return GroupOut(pVal, data_.averageTemperature); }
HRESULT CTankGroup::get_DataGroupWeightedAverageTemperature(double* pVal) {
  return GroupOut(pVal, data_.weightedAverageTemperature);
}
HRESULT CTankGroup::get_DataGroupGrossVolume(double* pVal) { return GroupOut(pVal, data_.grossVolume); }
HRESULT CTankGroup::get_DataGroupWaterVolume(double* pVal) { return GroupOut(pVal, data_.waterVolume); }
HRESULT CTankGroup::get_DataGroupGrossProductVolume(double* pVal) { return GroupOut(pVal, data_.grossProductVolume); }
HRESULT CTankGroup::get_DataGroupNetProductVolume(double* pVal) { return GroupOut(pVal, data_.netProductVolume); }
HRESULT CTankGroup::get_DataGroupProductWeight(double* pVal) { return GroupOut(pVal, data_.productWeight); }
HRESULT CTankGroup::get_DataGroupProductId(std::uint32_t* pVal) { return GroupOut(pVal, data_.productId); }
HRESULT CTankGroup::get_DataGroupUllage(double* pVal) { return GroupOut(pVal, data_.ullage); }
HRESULT CTankGroup::get_MinCapability(std::uint32_t* pVal) { return GroupOut(pVal, data_.minCapability & 0x7FFFFFFFu); }

// Common index check of the per-member getters: valid indexes run from 0 to count_ - 1, and others
// give null.
const GroupMemberRecord* CTankGroup::Record(std::int32_t index) const {
  if (index < 0 || index >= count_ || index >= kMaxGroupMembers) return nullptr;
  return &data_.members[static_cast<std::size_t>(index)];
}

// The pointer to member selects the field, so the double getters share one set of checks. A bad
// index still writes kNoValue before returning E_FAIL.
HRESULT CTankGroup::MemberValue(std::int32_t index, double GroupMemberRecord::*field, double* pVal) const {
  if (!pVal) return E_POINTER;
  const GroupMemberRecord* r = Record(index);
  *pVal = r ? r->*field : kNoValue;
  return r ? S_OK : E_FAIL;
}

// A bad index yields status 2 together with E_FAIL, so a caller that ignores the result does not
// read a status of 0.
HRESULT CTankGroup::get_DataStatus(std::int32_t Idx, std::uint32_t* pVal) {
  if (!pVal) return E_POINTER;
  const GroupMemberRecord* r = Record(Idx);
  *pVal = r ? r->status : 2u;
  return r ? S_OK : E_FAIL;
}

HRESULT CTankGroup::get_DataId(std::int32_t Idx, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  const GroupMemberRecord* r = Record(Idx);
  *pVal = r ? r->tankId : 0;
  return r ? S_OK : E_FAIL;
}

// This getter and the ones after it differ only in the field they name; they return the stored
// record, not the tank's current measurement.
HRESULT CTankGroup::get_DataProductLevel(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::productLevel, pVal);
}
HRESULT CTankGroup::get_DataFineProductLevel(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::fineProductLevel, pVal);
}
HRESULT CTankGroup::get_DataWaterLevel(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::waterLevel, pVal);
}
HRESULT CTankGroup::get_DataAverageTemperature(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::averageTemperature, pVal);
}
HRESULT CTankGroup::get_DataGrossTankVolume(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::grossTankVolume, pVal);
}
HRESULT CTankGroup::get_DataWaterVolume(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::waterVolume, pVal);
}
HRESULT CTankGroup::get_DataGrossProductVolume(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::grossProductVolume, pVal);
}
HRESULT CTankGroup::get_DataNetProductVolume(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::netProductVolume, pVal);
}
HRESULT CTankGroup::get_DataProductWeight(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::productWeight, pVal);
}
HRESULT CTankGroup::get_DataUllage(std::int32_t Idx, double* pVal) {
  return MemberValue(Idx, &GroupMemberRecord::ullage, pVal);
}

}  // namespace zem::tanks
