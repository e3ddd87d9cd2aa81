/*
 * Wraps a unit in the object that fits its type letter and hands out the interface asked for.
 * CreatePeripheral chooses the class and Hand builds it; from then on the object forwards property
 * reads and commands to the unit it holds. Members that change the unit ask AllowPNetWriter before
 * they forward the call. Optional abilities, such as a connector table, are found by dynamic_cast
 * on the held unit.
 */
#include "probenet/PeripheralObjects.h"

#include <new>

#include "probenet/ConnectorTable.h"
#include "probenet/IoUnit.h"
#include "probenet/LimUnit.h"
#include "probenet/PeripheralBase.h"

namespace zem::pnet {

std::string PeripheralVersionText(std::uint32_t version) {
  char text[24];
  // Version 1203 becomes "12.03" and 105 becomes " 1.05". The largest 32-bit value needs 11
  // characters, well within the buffer.
  std::snprintf(text, sizeof text, "%2d.%02d", static_cast<int>(version / 100), static_cast<int>(version % 100));
  return text;
}

namespace {

class CIOPeripherial final : public CPeripheral<CIOPeripherial, IIOPeripherial, 0> {
 public:
  using CPeripheral::CPeripheral;
  HRESULT get_NumberOfInputs(std::int32_t* v) override { return Count(v, &CPNetIoUnit::NumberOfInputs); }
  HRESULT get_NumberOfOutputs(std::int32_t* v) override { return Count(v, &CPNetIoUnit::NumberOfOutputs); }

 protected:
  ~CIOPeripherial() override = default;

 private:
  // Shared by both counters, which differ only in the member function passed in. The cast also
  // yields null for a null unit, so one test covers a missing unit and one of another class.
  HRESULT Count(std::int32_t* v, int (CPNetIoUnit::*count)() const) {
    const auto* unit = dynamic_cast<const CPNetIoUnit*>(unit_);
    if (!unit) return E_FAIL;
    return ValueOut(static_cast<std::int32_t>((unit->*count)()), v);
  }
};

// Serves line interface units. Each setter checks the unit first, then the writer rule, and only
// then passes the value on.
class CLMPeripherial final : public CPeripheral<CLMPeripherial, ILMPeripherial, 0> {
 public:
  explicit CLMPeripherial(CPNetLimUnit* unit) : CPeripheral(unit), lim_(unit) {}

  HRESULT get_StateRegister(std::int32_t* v) override {
    return lim_ ? ValueOut(static_cast<std::int32_t>(lim_->StateRegister()), v) : E_FAIL;
  }
  HRESULT put_StateRegister(std::int32_t newVal) override {
    if (!lim_) return E_FAIL;
    if (!AllowPNetWriter("ILMPeripherial::StateRegister")) return E_ACCESSDENIED;
    return lim_->PutStateRegister(static_cast<std::uint32_t>(newVal));
  }
  HRESULT get_ErrorRegister(std::int32_t* v) override {
    return lim_ ? ValueOut(static_cast<std::int32_t>(lim_->ErrorRegister()), v) : E_FAIL;
  }
  HRESULT get_LineState(std::uint32_t id, std::int32_t* v) override { return lim_ ? lim_->LineState(id, v) : E_FAIL; }
  HRESULT get_EnableBit(std::uint32_t id, std::int32_t* v) override { return lim_ ? lim_->EnableBit(id, v) : E_FAIL; }
  HRESULT put_EnableBit(std::uint32_t id, std::int32_t newVal) override {
    if (!lim_) return E_FAIL;
    if (!AllowPNetWriter("ILMPeripherial::EnableBit")) return E_ACCESSDENIED;
    // Any value other than 0 enables, so 1 and the COM true value -1 act alike.
    return lim_->PutEnableBit(id, newVal != 0);
  }
  HRESULT get_RelayState(std::uint32_t id, std::int32_t* v) override { return lim_ ? lim_->RelayState(id, v) : E_FAIL; }
  HRESULT put_RelayState(std::uint32_t id, std::int32_t newVal) override {
    if (!lim_) return E_FAIL;
    if (!AllowPNetWriter("ILMPeripherial::RelayState")) return E_ACCESSDENIED;
    return lim_->PutRelayState(id, newVal != 0);
  }
  HRESULT get_EventTime(std::uint32_t id, std::int32_t* v) override { return lim_ ? lim_->EventTime(id, v) : E_FAIL; }
  HRESULT get_ErrorTime(std::uint32_t id, std::int32_t* v) override { return lim_ ? lim_->ErrorTime(id, v) : E_FAIL; }

 protected:
  ~CLMPeripherial() override = default;

 private:
  // Points to the same object as unit_ and takes no reference of its own; the one held by the base
  // class keeps it valid.
  CPNetLimUnit* lim_;  // the held unit as a line interface unit
};

// Serves the V, W and B units. They share no unit class here that has connectors, so the counts
// come from a cast to ConnectorTable, and a unit without that table reports 0.
class CSMPeripherial final : public CPeripheral<CSMPeripherial, ISMPeripherial, 1> {
 public:
  using CPeripheral::CPeripheral;
  HRESULT get_NumberOfConnectors(std::int32_t* v) override {
    if (!unit_) return E_FAIL;
    const auto* table = dynamic_cast<const ConnectorTable*>(unit_);
    return ValueOut(static_cast<std::int32_t>(table ? table->NumberOfConnectors() : 0), v);
  }
  HRESULT get_NumberOfDevices(std::uint32_t id, std::int32_t* v) override {
    if (!unit_) return E_FAIL;
    const auto* table = dynamic_cast<const ConnectorTable*>(unit_);
    return ValueOut(static_cast<std::int32_t>(table ? table->NumberOfDevices(static_cast<int>(id)) : 0), v);
  }
  HRESULT Discover(std::int32_t nConnector) override {
    if (!unit_) return E_FAIL;
    if (!AllowPNetWriter("ISMPeripherial::Discover")) return E_ACCESSDENIED;
    // Tested here so that no discovery is started on a lost or disabled unit. A unit class that
    // does not override Discover answers E_NOTIMPL.
    if (Lost()) return E_ACCESSDENIED;
    return unit_->Discover(nConnector);
  }

 protected:
  ~CSMPeripherial() override = default;
};

class CEnumIOPeripherial final : public com::Object<CEnumIOPeripherial, IEnumIOPeripherial> {
 protected:
  ~CEnumIOPeripherial() override = default;
};

// The temporary reference holds the object during QueryInterface. On success the caller's
// reference remains after Release; if the interface is not supported, Release destroys the object,
// which in turn gives back its reference to the unit.
template <class Object, class Unit>
HRESULT Hand(Unit* unit, const IID& iid, void** out) {
  auto* object = new (std::nothrow) Object(unit);
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

}  // namespace

HRESULT CreatePeripheral(CPNetUnitCore* unit, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!unit) return E_FAIL;
  switch (unit->Letter()) {
    case 'I':
      return Hand<CIOPeripherial>(unit, iid, out);
    case 'P':
      // The letter alone does not prove the class, and CLMPeripherial needs the typed pointer, so
      // a P unit of another class is refused.
      if (auto* lim = dynamic_cast<CPNetLimUnit*>(unit)) return Hand<CLMPeripherial>(lim, iid, out);
      return E_NOINTERFACE;
    case 'V':
    case 'W':
    case 'B':
      return Hand<CSMPeripherial>(unit, iid, out);
    default:
      return E_NOINTERFACE;
  }
}

// Needs no unit. It follows the same reference steps as Hand, which cannot be used because it
// passes a unit to the constructor.
HRESULT CreateEnumIOPeripherial(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) CEnumIOPeripherial();
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

}  // namespace zem::pnet
