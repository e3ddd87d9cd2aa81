// The test side of the tank inventory stand-in (test_fake_tank_manager, registered as
// "TankUnit.TankManager" under the manager's own CLSID: one object per process).
//
//   ComPtr<ITankManager> tanks;  CreateInstance(kTankManagerProgId, &tanks);
//   ComPtr<IFakeTankManagerControl> fake;  tanks->QueryInterface(IFakeTankManagerControl::kIid, fake.put_void());
//   tanks->Start(CMD_INIT); tanks->Start(CMD_START);   // TankByIdVB needs the started state
//   FakeTank t; t.id = 3; t.productLevel = 120.0; fake->SetTank(t);
//   fake->FireNewData(3, 0x1); fake->WaitIdle();
//
// TankByIdVB hands out a new ITank copy of the record at that moment (E_ACCESSDENIED
// unless started, E_FAIL for a tank that is not set), as the real manager's client
// copies. Events are fired in order from the stand-in's own thread.
#pragma once

#include <cstdint>
#include <limits>

#include "tests/support/fakes/FakeTankPeers.h"

namespace zem::test {

inline constexpr GUID kFakeTankUnitLibId = zem::com::MakeGuid("{A63E1D27-5C8B-4F90-B2E4-7D1C03F96A85}");

struct FakeTank {
  std::int32_t id = 0;
  std::uint32_t dataStatus = 0;
  double productLevel = std::numeric_limits<double>::quiet_NaN();
  double waterLevel = std::numeric_limits<double>::quiet_NaN();
  double grossTankVolume = std::numeric_limits<double>::quiet_NaN();
  double waterVolume = std::numeric_limits<double>::quiet_NaN();
  double maxVolume = std::numeric_limits<double>::quiet_NaN();
  std::int32_t usePumpData = 0;
  // Volume2Level: volume × this (cm per litre); NaN gives NaN.
  double levelPerLitre = std::numeric_limits<double>::quiet_NaN();
  // DataProductBaseDensity (DISPID 64) and DataTLTType (DISPID 92), answered through
  // IDispatch only.
  double productBaseDensity = std::numeric_limits<double>::quiet_NaN();
  std::uint32_t tltType = 0;
};

struct IFakeTankManagerControl : IFakePeerControl {
  static constexpr IID kIid = zem::com::MakeGuid("{D8B24C61-3F7A-4E05-9C1D-62A0E5B7F934}");
  // Adds or replaces the tank with that id; RemoveTank forgets it.
  virtual void SetTank(const FakeTank& tank) = 0;
  virtual void RemoveTank(std::int32_t id) = 0;
  // Number of TankByIdVB calls so far.
  virtual int TankReads() = 0;
  // Queue NewData / NewConfiguration (TankId, Status).
  virtual void FireNewData(std::int32_t tankId, std::int32_t status) = 0;
  virtual void FireNewConfiguration(std::int32_t tankId, std::int32_t status) = 0;
  // Queue NewTankTLTRequest (TankId, TLTType).
  virtual void FireNewTankTLTRequest(std::int32_t tankId, std::int32_t type) = 0;
};

}  // namespace zem::test
