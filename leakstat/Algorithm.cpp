/*
 * Implements the root object through which clients reach tanks, groups, site settings and
 * deliveries. Tanks and groups live in lists in creation order and are found by id with a linear
 * search; creating an existing id changes nothing. Tanks are given a pointer back to this root, so
 * they are detached before the lists drop them, both in Destroy and in the destructor.
 * RelinkGroups works out the links between the engines of a group from those lists, and storing or
 * restoring passes the whole object to the engine state functions.
 */
#include "leakstat/Algorithm.h"

#include "common/ModuleVersion.h"
#include "leakstat/DateValue.h"
#include "leakstat/EngineStateText.h"
#include "leakstat/HandOut.h"
#include "platform/log/Log.h"

namespace zem::leakstat {

CAlgorithm::CAlgorithm()
    : site_(com::MakeObject<CSiteConfig>()), deliveries_(com::MakeObject<CDeliveries>()) {
  // Kept for the Fire methods, which use it unchecked, so it has to be set here before any tank
  // exists.
  events_ = &AddConnectionPoint(LEAKSTATLib::_IAlgorithmEvents::kIid);
}

CAlgorithm::~CAlgorithm() {
  RemoveTanks();
  groups_.clear();
}

void CAlgorithm::RemoveTanks() {
  // A tank a client still holds outlives the root's list: it loses its owner and links
  // (its linked tanks may go now) and no longer fires events.
  for (const auto& tank : tanks_) tank->DetachOwner();
  tanks_.clear();
}

// The pointer is borrowed: it carries no reference and may dangle once RemoveTanks() has run.
CStatTank* CAlgorithm::TankById(int id) const {
  for (const auto& t : tanks_)
    if (t->Id() == id) return t.get();
  return nullptr;
}

CGroup* CAlgorithm::GroupById(int id) const {
  for (const auto& g : groups_)
    if (g->Id() == id) return g.get();
  return nullptr;
}

// An unknown group reads as type 0, so callers need no check of their own.
int CAlgorithm::GroupType(int groupId) const {
  const CGroup* g = GroupById(groupId);
  return g ? g->Type() : 0;
}

HRESULT CAlgorithm::get_Tank(std::int32_t Id, LEAKSTATLib::ITank** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  CStatTank* t = TankById(Id);
  return t ? HandOut(com::ComPtr<CStatTank>(t), pVal) : E_INVALIDARG;
}

HRESULT CAlgorithm::get_Group(std::int32_t Id, LEAKSTATLib::IGroup** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  CGroup* g = GroupById(Id);
  return g ? HandOut(com::ComPtr<CGroup>(g), pVal) : E_INVALIDARG;
}

HRESULT CAlgorithm::get_SiteConfig(LEAKSTATLib::ISiteConfig** pVal) { return HandOut(site_, pVal); }
HRESULT CAlgorithm::get_Deliveries(LEAKSTATLib::IDeliveries** pVal) { return HandOut(deliveries_, pVal); }

HRESULT CAlgorithm::CreateTank(std::int32_t Id) {
  // A repeated id is a success that keeps the existing tank and its data.
  if (TankById(Id)) return S_OK;
  tanks_.push_back(com::MakeObject<CStatTank>(Id, this));
  return S_OK;
}

HRESULT CAlgorithm::CreateGroup(std::int32_t Id) {
  if (GroupById(Id)) return S_OK;
  groups_.push_back(com::MakeObject<CGroup>(Id));
  return S_OK;
}

HRESULT CAlgorithm::get_State(std::int32_t Id, std::uint32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  CStatTank* t = TankById(Id);
  if (!t) return E_INVALIDARG;
  *pVal = t->Engine().Activity().Flags();
  return S_OK;
}

// The site configuration and the deliveries object survive, the latter emptied, so the root can be
// filled again.
HRESULT CAlgorithm::Destroy() {
  RemoveTanks();
  groups_.clear();
  deliveries_->Clear();
  return S_OK;
}

HRESULT CAlgorithm::Version(com::Bstr* pVersion) {
  if (!pVersion) return E_POINTER;
  // A version that cannot be loaded gives an empty string and still S_OK.
  ModuleVersion version(ZEM_THIS_MODULE);
  *pVersion = com::Bstr(SUCCEEDED(version.Load()) ? version.QueryValue(3) : "");
  return S_OK;
}

HRESULT CAlgorithm::PowerDown() {
  for (const auto& t : tanks_) t->Engine().Activity().Gap(0.0);
  return S_OK;
}

HRESULT CAlgorithm::LogMask(std::int32_t, std::int32_t) { return S_OK; }
HRESULT CAlgorithm::get_StatisticsDistanceFromMean(double* p) { return GiveValue(kDistanceFromMean, p); }
HRESULT CAlgorithm::get_StatisticsLargeCapacityThreshold(double* p) { return GiveValue(kLargeCapacityThreshold, p); }
HRESULT CAlgorithm::get_StatisticsLeakAutoReset(std::int32_t* p) { return GiveValue<std::int32_t>(autoReset_, p); }
HRESULT CAlgorithm::put_StatisticsLeakAutoReset(std::int32_t v) {
  // Reduced to a yes or no: after putting 7, the getter returns 1.
  autoReset_ = v != 0;
  return S_OK;
}

void CAlgorithm::FireNewSegment(int tankId, int segmentId) {
  events_->Fire(DISPID_ALGORITHMEVENTS_NEWSEGMENT, {com::Variant::I4(tankId), com::Variant::I4(segmentId)});
}

void CAlgorithm::FireNewTest(int tankId, int testId) {
  events_->Fire(DISPID_ALGORITHMEVENTS_NEWTEST, {com::Variant::I4(tankId), com::Variant::I4(testId)});
}

void CAlgorithm::RelinkGroups() {
  // All links are cleared first, so no engine keeps pointing at a tank that has since left its
  // group.
  for (const auto& t : tanks_) t->Engine().SetGroupLinks(false, nullptr, nullptr);
  for (const auto& t : tanks_) {
    const int group = t->Engine().GroupId();
    if (group == 0) continue;
    // The first three tanks of the group, in creation order; the first leads.
    std::vector<sld::EngineTank*> members;
    // With tanks 1, 4, 5 and 9 created in this order in one group, members are 1, 4 and 5. Tank 4
    // is linked to 1 and 5, tank 1 leads, and 9 is left out.
    for (const auto& other : tanks_)
      if (other->Engine().GroupId() == group && members.size() < 3) members.push_back(&other->Engine());
    sld::EngineTank* self = &t->Engine();
    bool member = false;
    std::vector<sld::EngineTank*> links;
    for (sld::EngineTank* m : members) {
      if (m == self) member = true;
      else links.push_back(m);
    }
    if (!member) {
      // A tank holds two links: a fourth or later tank of a group runs as if ungrouped.
      logMessage(LOG_PRI_WARNING, "leakstat: tank %d is the fourth or later of group %d and runs ungrouped",
                 self->Id(), group);
      self->SetGroupLinks(true, nullptr, nullptr);
      continue;
    }
    // At most two links remain, as the tank itself is skipped; smaller groups are padded with null
    // so both indexes below exist. A lone tank leads with no links.
    links.resize(2, nullptr);
    self->SetGroupLinks(members.front() == self, links[0], links[1]);
  }
}

HRESULT CAlgorithm::StoreTempDataTo(com::Bstr* pData) {
  if (!pData) return E_POINTER;
  com::Bstr version;
  Version(&version);
  *pData = com::Bstr(WriteEngineState(*this, version.str()));
  return S_OK;
}

HRESULT CAlgorithm::RestoreTempDataFrom(const com::Bstr& Data) {
  // The outcome of the reading is not reported: the caller gets S_OK whatever the data holds.
  ReadEngineState(*this, Data.view());
  return S_OK;
}

}  // namespace zem::leakstat
