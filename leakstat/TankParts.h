// The child objects of an engine tank: its configuration, its data inputs and its two
// tables. Each reaches the tank's engine parts while the tank lives; once the tank is
// gone (Detach) the configuration keeps its own values and reports 0 for those the tank
// held, the data object keeps its thermistor positions and ignores data, and the tables
// refuse every point.
#pragma once

#include <cstdint>

#include "common/interfaces/LeakStat.h"
#include "platform/com/Object.h"
#include "sldengine/EngineTank.h"

namespace zem::leakstat {

// Every property goes through config_, so getters and setters act on the living tank until Detach
// and on the private copy afterwards, with no branch in any of them.
class CTankConfig final : public com::Object<CTankConfig, LEAKSTATLib::ITankConfig> {
 public:
  // The tank must not be null, since its configuration is looked up at once. Only the address is
  // kept, so changes made in the engine show up in the getters.
  explicit CTankConfig(sld::EngineTank* tank) : config_(&tank->Config()) {}
  HRESULT get_Name(com::Bstr* pVal) override;
  HRESULT put_Name(const com::Bstr& newVal) override;
  HRESULT get_Shape(std::int32_t* pVal) override;
  HRESULT put_Shape(std::int32_t newVal) override;
  HRESULT get_Diameter(double* pVal) override;
  HRESULT put_Diameter(double newVal) override;
  HRESULT get_DishedRadius(double* pVal) override;
  HRESULT put_DishedRadius(double newVal) override;
  HRESULT get_MaxVolume(double* pVal) override;
  HRESULT put_MaxVolume(double newVal) override;
  HRESULT get_ProductDensity(double* pVal) override;
  HRESULT put_ProductDensity(double newVal) override;
  HRESULT get_ManifoldOffset(double* pVal) override;
  HRESULT put_ManifoldOffset(double newVal) override;
  HRESULT get_VaporRecoveryType(std::int32_t* pVal) override;
  HRESULT put_VaporRecoveryType(std::int32_t newVal) override;
  // To be called before the tank goes away; config_ would otherwise point into a destroyed object.
  void Detach();

 private:
  // Private, so outside code can neither delete the object nor place it on the stack; its life
  // ends through its COM references.
  ~CTankConfig() override = default;
  sld::TankConfig* config_;  // the tank's, or own_ once detached
  // Holds nothing of the tank until Detach fills it. Being a member, it lives exactly as long as
  // the object whose config_ may point to it.
  sld::TankConfig own_;
};

// Takes the measured samples of one tank. Samples carry a system time and a user time, both as
// variants that are converted to dates before the engine sees them.
class CTankData final : public com::Object<CTankData, LEAKSTATLib::ITankData> {
 public:
  // Needs a living tank for the same reason as the configuration object.
  explicit CTankData(sld::EngineTank* tank) : data_(&tank->Data()) {}
  // The interface has one property per thermistor; each pair only supplies its number, 1 to 5, to
  // the shared helpers Position and SetPosition.
  HRESULT get_Thermistor1Position(double* p) override { return Position(1, p); }
  HRESULT put_Thermistor1Position(double v) override { return SetPosition(1, v); }
  HRESULT get_Thermistor2Position(double* p) override { return Position(2, p); }
  HRESULT put_Thermistor2Position(double v) override { return SetPosition(2, v); }
  HRESULT get_Thermistor3Position(double* p) override { return Position(3, p); }
  HRESULT put_Thermistor3Position(double v) override { return SetPosition(3, v); }
  HRESULT get_Thermistor4Position(double* p) override { return Position(4, p); }
  HRESULT put_Thermistor4Position(double v) override { return SetPosition(4, v); }
  HRESULT get_Thermistor5Position(double* p) override { return Position(5, p); }
  HRESULT put_Thermistor5Position(double v) override { return SetPosition(5, v); }
  HRESULT Temperature(const com::Variant& TimeSystem, const com::Variant& TimeUser, std::int32_t Number,
                      double Value) override;
  HRESULT Water(const com::Variant& TimeSystem, const com::Variant& TimeUser, double Level) override;
  HRESULT Product(const com::Variant& TimeSystem, const com::Variant& TimeUser, double Level) override;
  HRESULT Density(const com::Variant& TimeSystem, const com::Variant& TimeUser, double Value) override;
  HRESULT PowerDown(const com::Variant& TimeSystem, const com::Variant& TimeUser) override;
  HRESULT TankStatus(const com::Variant& TimeSystem, const com::Variant& TimeUser, std::int32_t Status) override;
  HRESULT PumpStatus(const com::Variant& TimeSystem, const com::Variant& TimeUser, std::int32_t Status) override;
  HRESULT VCF(const com::Variant& TimeSystem, const com::Variant& TimeUser, double Value) override;
  HRESULT TemperatureAll(const com::Variant& TimeSystem, const com::Variant& TimeUser, double T1, double T2,
                         double T3, double T4, double T5) override;
  void Detach();

 private:
  ~CTankData() override = default;
  HRESULT Position(int n, double* p) const;
  HRESULT SetPosition(int n, double v);
  sld::TankData* data_;  // the tank's, or own_ once detached
  // Built without a tank, and replaced by a copy of the tank's data in Detach.
  sld::TankData own_{nullptr};
};

// Keeps the tank rather than the table, and asks the tank for its strapping table on each call.
// Nothing is copied on Detach, so there is no table left to fill afterwards.
class CStrappingTable final : public com::Object<CStrappingTable, LEAKSTATLib::IStrappingTable> {
 public:
  explicit CStrappingTable(sld::EngineTank* tank) : tank_(tank) {}
  HRESULT Add(double Level, double Volume) override;
  HRESULT Clear() override;
  void Detach() { tank_ = nullptr; }

 private:
  ~CStrappingTable() override = default;
  // Not owned; null once detached, which Add and Clear test before each use.
  sld::EngineTank* tank_;
};

// The counterpart for the correction table. Only the table it reaches and the interface it
// implements differ, so a change in the detach rule belongs in both classes.
class CCorrectionTable final : public com::Object<CCorrectionTable, LEAKSTATLib::ICorrectionTable> {
 public:
  explicit CCorrectionTable(sld::EngineTank* tank) : tank_(tank) {}
  HRESULT Add(double Level, double Volume) override;
  HRESULT Clear() override;
  void Detach() { tank_ = nullptr; }

 private:
  ~CCorrectionTable() override = default;
  sld::EngineTank* tank_;
};

}  // namespace zem::leakstat
