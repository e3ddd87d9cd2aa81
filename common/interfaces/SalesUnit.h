// Interfaces of the pump sales (type library SALESUNITLib, coclass SalesManager, ProgID
// "SalesUnit.SalesManager", in-process).
//
// So far the members that the tank inventory and its stand-in use: the module commands,
// the pump and tank inputs, and the per-tank reads; the members after TankStatus join
// with the sales subsystem. _ISalesManagerEvents: NewData (DISPID 1) after a tank's
// sales changed, NewStatus (DISPID 2) after its pump status changed.
//
// The IID of _ISalesManagerEvents is fixed nowhere this system's interfaces are defined:
// a subscriber finds it by the name kSalesManagerEventsName in the server's registered
// type library (LookupInterfaceIid), so no value is given here.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_SalesManager = zem::com::MakeGuid("{D6E9C110-3C24-4CB0-A522-B121468D06F6}");
inline constexpr const char* kSalesManagerProgId = "SalesUnit.SalesManager";
inline constexpr const char* kSalesManagerEventsName = "_ISalesManagerEvents";

inline constexpr DISPID DISPID_SALESEVENTS_NEWDATA = 1;
inline constexpr DISPID DISPID_SALESEVENTS_NEWSTATUS = 2;

struct ISalesManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{DA432239-858F-4A73-B476-8A222DE87029}");
  virtual HRESULT Transaction(std::uint32_t SeqNo, std::int32_t PumpNo, std::int32_t HoseNo, double VendVolume1,
                              double VendVolume2, double Totalizer1, double Totalizer2, double MaxTotal) = 0;
  virtual HRESULT PumpStatus(std::int32_t PumpNo, std::int32_t PumpStatus, std::int32_t HoseNo,
                             std::int32_t HoseStatus) = 0;
  // S_OK with the tank's record; S_FALSE without one: both totalizers NaN, both sales 0,
  // data type 0.
  virtual HRESULT Sale(std::int32_t TankId, double* pTotalizer, double* pTotalizerComp, double* pSale,
                       double* pSaleComp, std::int32_t* pDataType) = 0;
  // S_FALSE with Status 3 for a tank without record.
  virtual HRESULT Status(std::int32_t TankId, std::int32_t* pStatus) = 0;
  virtual HRESULT TankTransaction(std::int32_t TankId, double VendVolume, double Totalizer, double MaxTotal) = 0;
  virtual HRESULT TankStatus(std::int32_t TankId, std::int32_t State) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& ISalesManager::Describe() {
  using S = ISalesManager;
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<S>("ISalesManager"), "nState")
          .Method<&S::Transaction>(4, "Transaction",
                                   {"SeqNo", "PumpNo", "HoseNo", "VendVolume1", "VendVolume2", "Totalizer1",
                                    "Totalizer2", "MaxTotal"})
          .Method<&S::PumpStatus>(5, "PumpStatus", {"PumpNo", "PumpStatus", "HoseNo", "HoseStatus"})
          .Method<&S::Sale>(6, "Sale", {"TankId", "pTotalizer", "pTotalizerComp", "pSale", "pSaleComp", "pDataType"})
          .Method<&S::Status>(7, "Status", {"TankId", "pStatus"})
          .Method<&S::TankTransaction>(8, "TankTransaction", {"TankId", "VendVolume", "Totalizer", "MaxTotal"})
          .Method<&S::TankStatus>(9, "TankStatus", {"TankId", "State"})
          .Done();
  return info;
}
