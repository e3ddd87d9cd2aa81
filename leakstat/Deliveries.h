// The engine root's delivery list: at most three records, oldest first, found by their
// DeliveryId alone, handed out as Delivery copies.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>

#include "common/interfaces/LeakStat.h"
#include "platform/com/Object.h"

namespace zem::leakstat {

// One delivery as the list stores it. A missing date is 0, but a missing measurement is NaN, so
// that a true reading of 0 can be told from one that was not supplied.
struct DeliveryRecord {
  std::int32_t tankId = 0;
  std::int32_t groupId = 0;  // never set
  std::int32_t deliveryId = 0;
  double startDateSystem = 0.0, startDateUser = 0.0, endDateSystem = 0.0, endDateUser = 0.0;
  // These three are overwritten by Add. The start and end values below stay NaN until the matching
  // update call arrives, so a reader must test them with isnan, as NaN compares unequal even to
  // itself.
  double productVolume = std::numeric_limits<double>::quiet_NaN();
  double netProductVolume = std::numeric_limits<double>::quiet_NaN();
  double temperature = std::numeric_limits<double>::quiet_NaN();
  double startProductVolume = std::numeric_limits<double>::quiet_NaN();
  double startNetProductVolume = std::numeric_limits<double>::quiet_NaN();
  double startTemperature = std::numeric_limits<double>::quiet_NaN();
  double endProductVolume = std::numeric_limits<double>::quiet_NaN();
  double endNetProductVolume = std::numeric_limits<double>::quiet_NaN();
  double endTemperature = std::numeric_limits<double>::quiet_NaN();
};

// A read-only snapshot of one record for a client. It stays readable after the list has dropped or
// changed the record it was made from.
class CDelivery final : public com::Object<CDelivery, LEAKSTATLib::IDelivery> {
 public:
  explicit CDelivery(const DeliveryRecord& r) : r_(r) {}
  HRESULT get_TankId(std::int32_t* p) override;
  HRESULT get_GroupId(std::int32_t* p) override;
  HRESULT get_DeliveryId(std::int32_t* p) override;
  HRESULT get_StartDateSystem(com::Variant* p) override;
  HRESULT get_StartDateUser(com::Variant* p) override;
  HRESULT get_EndDateSystem(com::Variant* p) override;
  HRESULT get_EndDateUser(com::Variant* p) override;
  HRESULT get_ProductVolume(double* p) override;
  HRESULT get_NetProductVolume(double* p) override;
  HRESULT get_Temperature(double* p) override;
  HRESULT get_StartProductVolume(double* p) override;
  HRESULT get_StartNetProductVolume(double* p) override;
  HRESULT get_EndProductVolume(double* p) override;
  HRESULT get_EndNetProductVolume(double* p) override;
  HRESULT get_StartTemperature(double* p) override;
  HRESULT get_EndTemperature(double* p) override;

 private:
  ~CDelivery() override = default;
  // A copy held by value and const: there is no pointer back to the list, so neither side can
  // affect the other.
  const DeliveryRecord r_;
};

// Takes no lock of its own, so calls that change the list must not overlap with other calls on it.
class CDeliveries final : public com::Object<CDeliveries, LEAKSTATLib::IDeliveries> {
 public:
  static constexpr std::size_t kMaxRecords = 3;
  CDeliveries() = default;

  HRESULT Add(std::int32_t TankId, std::int32_t DeliveryId, const com::Variant& StartDateSystem,
              const com::Variant& StartDateUser, const com::Variant& EndDateSystem, const com::Variant& EndDateUser,
              double ProductVolume, double NetProductVolume, double Temperature) override;
  HRESULT UpdateProduct(std::int32_t TankId, std::int32_t DeliveryId, double StartProductVolume,
                        double StartNetProductVolume, double EndProductVolume, double EndNetProductVolume) override;
  HRESULT UpdateTemperature(std::int32_t TankId, std::int32_t DeliveryId, double StartTemperature,
                            double EndTemperature) override;
  HRESULT GetLastDelivery(std::int32_t TankId, LEAKSTATLib::IDelivery** ppDelivery) override;
  HRESULT GetDelivery(std::int32_t TankId, std::int32_t DeliveryId, LEAKSTATLib::IDelivery** ppDelivery) override;

  // Drops the records only; Delivery objects already handed out keep their copies.
  void Clear() { records_.clear(); }
  // The live list, not a copy: references into it don't outlast the removal of their record.
  const std::deque<DeliveryRecord>& Records() const { return records_; }

 private:
  ~CDeliveries() override = default;
  // Null when no record has the id. With id 0, which may occur more than once, it would give the
  // oldest such record, so the public methods turn 0 away before calling it.
  DeliveryRecord* Find(std::int32_t deliveryId);
  std::deque<DeliveryRecord> records_;
};

}  // namespace zem::leakstat
