// The test side of the tank inventory stand-in (test_fake_tank_manager, registered as
// "TankUnit.TankManager" under the manager's own CLSID: one object per process).
//
//   ComPtr<ITankManager> tanks;  CreateInstance(kTankManagerProgId, &tanks);
//   ComPtr<IFakeTankManagerControl> fake;  tanks->QueryInterface(IFakeTankManagerControl::kIid, fake.put_void());
//   tanks->Start(CMD_INIT); tanks->Start(CMD_START);   // TankByIdVB needs the started state
//   FakeTank t; t.id = 3; t.productLevel = 120.0; fake->SetTank(t);
//   fake->FireNewData(3, 0x1); fake->WaitIdle();
//
// TankByIdVB and TankVB hand out a new ITank copy of the record at that moment
// (E_ACCESSDENIED unless started, E_FAIL and a null tank for a tank that is not set or an
// index out of range), as the real manager's client copies. NumberOfTanks is 0 unless
// started. The manager's list order is the order tanks were first set in, or the one
// SetOrder gives. GroupByIdVB and GroupVB (index in id order) hand out a dispatch-only group (DISPIDs NumberOfTanks 1,
// TankVB 2, Id 4, DataId 29) whose members are the manager's tanks at the time of the call.
// Events are fired in order from the stand-in's own thread.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/fakes/FakeTankPeers.h"

namespace zem::test {

inline constexpr GUID kFakeTankUnitLibId = zem::com::MakeGuid("{A63E1D27-5C8B-4F90-B2E4-7D1C03F96A85}");

struct FakeTank {
  std::int32_t id = 0;
  std::uint32_t dataStatus = 0;
  // What get_DataStatus returns; a failure leaves the caller's value unchanged.
  HRESULT dataStatusResult = S_OK;
  // Probe out (status bit 0x1) makes the level and tank volume reads below NaN unless this
  // is false.
  bool probeOutHidesLevels = true;
  std::string name;
  std::uint32_t productId = 0;
  std::int32_t groupId = 0;
  double safeVolume = std::numeric_limits<double>::quiet_NaN();
  double grossProductVolume = std::numeric_limits<double>::quiet_NaN();
  double netProductVolume = std::numeric_limits<double>::quiet_NaN();
  double ullage = std::numeric_limits<double>::quiet_NaN();
  double averageTemperature = std::numeric_limits<double>::quiet_NaN();
  // kg/m³, or an API gravity when below 85.
  double productDensity = std::numeric_limits<double>::quiet_NaN();
  double productLevel = std::numeric_limits<double>::quiet_NaN();
  double waterLevel = std::numeric_limits<double>::quiet_NaN();
  double grossTankVolume = std::numeric_limits<double>::quiet_NaN();
  double waterVolume = std::numeric_limits<double>::quiet_NaN();
  double maxVolume = std::numeric_limits<double>::quiet_NaN();
  std::int32_t usePumpData = 0;
  // Volume2Level: volume × this (cm per litre); NaN gives NaN.
  double levelPerLitre = std::numeric_limits<double>::quiet_NaN();
  // Level2Volume: level × this (litres per cm); NaN gives NaN.
  double litresPerCentimetre = std::numeric_limits<double>::quiet_NaN();
  double diameter = std::numeric_limits<double>::quiet_NaN();  // ConfDiameter, cm
  // DataProductBaseDensity (DISPID 64) and DataTLTType (DISPID 92), answered through
  // IDispatch only.
  double productBaseDensity = std::numeric_limits<double>::quiet_NaN();
  std::uint32_t tltType = 0;
  double netTankVolume = std::numeric_limits<double>::quiet_NaN();
  double productWeight = std::numeric_limits<double>::quiet_NaN();
  double measuredDensity = std::numeric_limits<double>::quiet_NaN();
  double measuredBaseDensity = std::numeric_limits<double>::quiet_NaN();
  std::uint32_t serialize = 0;
  // Volume2NetVolume: volume × this, whatever the temperature and density; NaN gives NaN.
  double netPerGross = std::numeric_limits<double>::quiet_NaN();
};

struct FakeTankGroup {
  std::int32_t id = 0;
  // Member tank ids in the group's index order; an id the manager does not hold is an
  // empty slot.
  std::vector<std::int32_t> tankIds;
};

struct IFakeTankManagerControl : IFakePeerControl {
  static constexpr IID kIid = zem::com::MakeGuid("{D8B24C61-3F7A-4E05-9C1D-62A0E5B7F934}");
  // Adds or replaces the tank with that id; RemoveTank forgets it.
  virtual void SetTank(const FakeTank& tank) = 0;
  virtual void RemoveTank(std::int32_t id) = 0;
  // The manager's list order (TankVB, NumberOfTanks): the tanks with these ids in this
  // order; ids not set are left out, tanks set later are added at the end.
  virtual void SetOrder(const std::vector<std::int32_t>& ids) = 0;
  // Adds or replaces the group with that id.
  virtual void SetGroup(const FakeTankGroup& group) = 0;
  // What ConfTankReferenceTemperature answers (0 at start: 15 °C).
  virtual void SetReferenceTemperature(std::int32_t value) = 0;
  // Number of TankByIdVB calls so far.
  virtual int TankReads() = 0;
  // Queue NewData / NewConfiguration (TankId, Status).
  virtual void FireNewData(std::int32_t tankId, std::int32_t status) = 0;
  virtual void FireNewConfiguration(std::int32_t tankId, std::int32_t status) = 0;
  // Queue NewTankTLTRequest (TankId, TLTType).
  virtual void FireNewTankTLTRequest(std::int32_t tankId, std::int32_t type) = 0;
};

}  // namespace zem::test
