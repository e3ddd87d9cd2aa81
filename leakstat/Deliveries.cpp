/*
 * Keeps the most recent deliveries and answers clients from them. A delivery is built up in steps:
 * Add creates the record with its identity, dates and totals, then UpdateProduct and
 * UpdateTemperature fill in the start and end readings, so Add has to come first for an update to
 * find its record. Lookups go through Find, and a client receives a new object around a copy of
 * the record, which doesn't follow later updates.
 */
#include "leakstat/Deliveries.h"

#include "leakstat/DateValue.h"
#include "leakstat/HandOut.h"

namespace zem::leakstat {

HRESULT CDelivery::get_TankId(std::int32_t* p) { return GiveValue(r_.tankId, p); }
HRESULT CDelivery::get_GroupId(std::int32_t* p) { return GiveValue(r_.groupId, p); }
HRESULT CDelivery::get_DeliveryId(std::int32_t* p) { return GiveValue(r_.deliveryId, p); }
// Dates are held as plain doubles and leave as VT_DATE variants; one that had no date value at Add
// leaves as date 0.
HRESULT CDelivery::get_StartDateSystem(com::Variant* p) { return GiveDate(r_.startDateSystem, p); }
HRESULT CDelivery::get_StartDateUser(com::Variant* p) { return GiveDate(r_.startDateUser, p); }
HRESULT CDelivery::get_EndDateSystem(com::Variant* p) { return GiveDate(r_.endDateSystem, p); }
HRESULT CDelivery::get_EndDateUser(com::Variant* p) { return GiveDate(r_.endDateUser, p); }
HRESULT CDelivery::get_ProductVolume(double* p) { return GiveValue(r_.productVolume, p); }
HRESULT CDelivery::get_NetProductVolume(double* p) { return GiveValue(r_.netProductVolume, p); }
HRESULT CDelivery::get_Temperature(double* p) { return GiveValue(r_.temperature, p); }
HRESULT CDelivery::get_StartProductVolume(double* p) { return GiveValue(r_.startProductVolume, p); }
HRESULT CDelivery::get_StartNetProductVolume(double* p) { return GiveValue(r_.startNetProductVolume, p); }
HRESULT CDelivery::get_EndProductVolume(double* p) { return GiveValue(r_.endProductVolume, p); }
HRESULT CDelivery::get_EndNetProductVolume(double* p) { return GiveValue(r_.endNetProductVolume, p); }
HRESULT CDelivery::get_StartTemperature(double* p) { return GiveValue(r_.startTemperature, p); }
HRESULT CDelivery::get_EndTemperature(double* p) { return GiveValue(r_.endTemperature, p); }

// The pointer leads into the deque itself, so callers write through it at once and must not keep
// it across an Add, which may drop that record.
DeliveryRecord* CDeliveries::Find(std::int32_t deliveryId) {
  for (DeliveryRecord& r : records_)
    if (r.deliveryId == deliveryId) return &r;
  return nullptr;
}

HRESULT CDeliveries::Add(std::int32_t TankId, std::int32_t DeliveryId, const com::Variant& StartDateSystem,
                         const com::Variant& StartDateUser, const com::Variant& EndDateSystem,
                         const com::Variant& EndDateUser, double ProductVolume, double NetProductVolume,
                         double Temperature) {
  // The oldest goes first, even when the new one then turns out to be a repeat.
  if (records_.size() >= kMaxRecords) records_.pop_front();
  // A repeated id leaves the first record unchanged and still reports S_OK. Id 0 is exempt, so
  // several records may carry it.
  if (DeliveryId != 0 && Find(DeliveryId)) return S_OK;
  DeliveryRecord r;
  r.tankId = TankId;
  r.deliveryId = DeliveryId;
  r.startDateSystem = DateOf(StartDateSystem);
  r.startDateUser = DateOf(StartDateUser);
  r.endDateSystem = DateOf(EndDateSystem);
  r.endDateUser = DateOf(EndDateUser);
  r.productVolume = ProductVolume;
  r.netProductVolume = NetProductVolume;
  r.temperature = Temperature;
  records_.push_back(r);
  return S_OK;
}

// The tank id is ignored. S_FALSE means the delivery isn't in the list: after Adds of ids 1, 2, 3
// and 4, an update of 1 gives S_FALSE, because 1 was dropped to make room for 4.
HRESULT CDeliveries::UpdateProduct(std::int32_t, std::int32_t DeliveryId, double StartProductVolume,
                                   double StartNetProductVolume, double EndProductVolume,
                                   double EndNetProductVolume) {
  if (DeliveryId == 0) return S_OK;
  DeliveryRecord* r = Find(DeliveryId);
  if (!r) return S_FALSE;
  r->startProductVolume = StartProductVolume;
  r->startNetProductVolume = StartNetProductVolume;
  r->endProductVolume = EndProductVolume;
  r->endNetProductVolume = EndNetProductVolume;
  return S_OK;
}

HRESULT CDeliveries::UpdateTemperature(std::int32_t, std::int32_t DeliveryId, double StartTemperature,
                                       double EndTemperature) {
  if (DeliveryId == 0) return S_OK;
  DeliveryRecord* r = Find(DeliveryId);
  if (!r) return S_FALSE;
  r->startTemperature = StartTemperature;
  r->endTemperature = EndTemperature;
  return S_OK;
}

HRESULT CDeliveries::GetLastDelivery(std::int32_t TankId, LEAKSTATLib::IDelivery** ppDelivery) {
  if (!ppDelivery) return E_POINTER;
  *ppDelivery = nullptr;
  // Searching from the back makes the first hit the tank's latest delivery by order of Add,
  // whatever its dates say.
  for (auto it = records_.rbegin(); it != records_.rend(); ++it)
    if (it->tankId == TankId) return GetDelivery(TankId, it->deliveryId, ppDelivery);
  return S_FALSE;
}

HRESULT CDeliveries::GetDelivery(std::int32_t, std::int32_t DeliveryId, LEAKSTATLib::IDelivery** ppDelivery) {
  if (!ppDelivery) return E_POINTER;
  *ppDelivery = nullptr;
  // Id 0 gives S_OK with a null pointer and an unknown id gives S_FALSE with one, so a caller must
  // test the pointer too.
  if (DeliveryId == 0) return S_OK;
  const DeliveryRecord* r = Find(DeliveryId);
  if (!r) return S_FALSE;
  // HandOut adds the caller's reference while the temporary ComPtr still holds the new object;
  // once the temporary is gone, that reference keeps the copy alive.
  return HandOut(com::MakeObject<CDelivery>(*r), ppDelivery);
}

}  // namespace zem::leakstat
