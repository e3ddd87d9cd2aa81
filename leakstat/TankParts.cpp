/*
 * Forwards the COM properties and methods of a tank's child objects to the engine. Configuration
 * and data objects work through a pointer that first leads into the tank and, after Detach, to a
 * copy inside the object, so their methods need no check for a missing tank. The two tables keep
 * the tank pointer itself and test it on each call. Engine refusals come back as E_INVALIDARG from
 * configuration setters and as S_FALSE from the tables, while the data inputs answer S_OK whatever
 * the engine does with a sample.
 */
#include "leakstat/TankParts.h"

#include <cmath>

#include "leakstat/DateValue.h"

namespace zem::leakstat {

namespace {

// Any engine result other than kOk becomes the same error, so the client learns that a value was
// refused but not why.
HRESULT FromPut(sld::PutResult r) { return r == sld::PutResult::kOk ? S_OK : E_INVALIDARG; }

}  // namespace

// ---- CTankConfig ----

void CTankConfig::Detach() {
  // The copy is taken while the tank's configuration still exists, and the pointer moves last.
  // Detach therefore has to run before the tank is destroyed.
  own_ = *config_;
  own_.Detach();
  config_ = &own_;
}

HRESULT CTankConfig::get_Name(com::Bstr* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = config_->Name().empty() ? com::Bstr() : com::Bstr(config_->Name());
  return S_OK;
}

HRESULT CTankConfig::put_Name(const com::Bstr& v) {
  config_->SetName(v.str());
  return S_OK;
}

HRESULT CTankConfig::get_Shape(std::int32_t* p) { return GiveValue<std::int32_t>(config_->Shape(), p); }
HRESULT CTankConfig::put_Shape(std::int32_t v) { return FromPut(config_->SetShape(v)); }
HRESULT CTankConfig::get_Diameter(double* p) { return GiveValue(config_->Diameter(), p); }
HRESULT CTankConfig::put_Diameter(double v) { return FromPut(config_->SetDiameter(v)); }
HRESULT CTankConfig::get_DishedRadius(double* p) { return GiveValue(config_->DishedRadius(), p); }
// This engine setter gives no result to pass on, so the put cannot report a refusal; the same
// holds for the manifold offset and the vapor recovery type.
HRESULT CTankConfig::put_DishedRadius(double v) {
  config_->SetDishedRadius(v);
  return S_OK;
}
HRESULT CTankConfig::get_MaxVolume(double* p) { return GiveValue(config_->MaxVolume(), p); }
HRESULT CTankConfig::put_MaxVolume(double v) { return FromPut(config_->SetMaxVolume(v)); }
HRESULT CTankConfig::get_ProductDensity(double* p) { return GiveValue(config_->ProductDensityValue(), p); }
HRESULT CTankConfig::put_ProductDensity(double v) { return FromPut(config_->SetProductDensity(v)); }
HRESULT CTankConfig::get_ManifoldOffset(double* p) { return GiveValue(config_->ManifoldOffset(), p); }
HRESULT CTankConfig::put_ManifoldOffset(double v) {
  config_->SetManifoldOffset(v);
  return S_OK;
}
HRESULT CTankConfig::get_VaporRecoveryType(std::int32_t* p) {
  return GiveValue<std::int32_t>(config_->VaporRecoveryType(), p);
}
HRESULT CTankConfig::put_VaporRecoveryType(std::int32_t v) {
  config_->SetVaporRecoveryType(v);
  return S_OK;
}

// ---- CTankData ----

void CTankData::Detach() {
  // Same order as for the configuration: copy from the living tank, detach the copy, then switch
  // to it.
  own_ = *data_;
  own_.Detach();
  data_ = &own_;
}

HRESULT CTankData::Position(int n, double* p) const { return GiveValue(data_->ThermistorPosition(n), p); }

HRESULT CTankData::SetPosition(int n, double v) {
  data_->SetThermistorPosition(n, v);
  return S_OK;
}

HRESULT CTankData::Temperature(const com::Variant& ts, const com::Variant& tu, std::int32_t Number, double Value) {
  // A number outside 1 to 5 is dropped silently: 6 stores nothing and still returns S_OK.
  if (Number >= 1 && Number <= 5) data_->Temperature(DateOf(ts), DateOf(tu), Number, Value);
  return S_OK;
}

HRESULT CTankData::Water(const com::Variant& ts, const com::Variant& tu, double Level) {
  data_->Water(DateOf(ts), DateOf(tu), Level);
  return S_OK;
}

HRESULT CTankData::Product(const com::Variant& ts, const com::Variant& tu, double Level) {
  data_->Product(DateOf(ts), DateOf(tu), Level);
  return S_OK;
}

HRESULT CTankData::Density(const com::Variant& ts, const com::Variant& tu, double Value) {
  data_->Density(DateOf(ts), DateOf(tu), Value);
  return S_OK;
}

// Accepted for the interface's sake; it has no effect on the engine data.
HRESULT CTankData::PowerDown(const com::Variant&, const com::Variant&) { return S_OK; }

HRESULT CTankData::TankStatus(const com::Variant& ts, const com::Variant& tu, std::int32_t Status) {
  data_->TankStatus(DateOf(ts), DateOf(tu), Status);
  return S_OK;
}

HRESULT CTankData::PumpStatus(const com::Variant& ts, const com::Variant& tu, std::int32_t Status) {
  data_->PumpStatus(DateOf(ts), DateOf(tu), Status);
  return S_OK;
}

HRESULT CTankData::VCF(const com::Variant& ts, const com::Variant& tu, double Value) {
  data_->VCF(DateOf(ts), DateOf(tu), Value);
  return S_OK;
}

HRESULT CTankData::TemperatureAll(const com::Variant& ts, const com::Variant& tu, double T1, double T2, double T3,
                                  double T4, double T5) {
  data_->TemperatureAll(DateOf(ts), DateOf(tu), T1, T2, T3, T4, T5);
  return S_OK;
}

// ---- tables ----

HRESULT CStrappingTable::Add(double Level, double Volume) {
  // S_FALSE covers both a detached table and a point the table refuses. It is a success code, so
  // SUCCEEDED does not reveal a lost point; callers must compare with S_OK.
  return tank_ && tank_->Strapping().Add(Level, Volume) ? S_OK : S_FALSE;
}

HRESULT CStrappingTable::Clear() {
  if (tank_) tank_->Strapping().Clear();
  return S_OK;
}

HRESULT CCorrectionTable::Add(double Level, double Volume) {
  return tank_ && tank_->Correction().Add(Level, Volume) ? S_OK : S_FALSE;
}

HRESULT CCorrectionTable::Clear() {
  if (tank_) tank_->Correction().Clear();
  return S_OK;
}

}  // namespace zem::leakstat
