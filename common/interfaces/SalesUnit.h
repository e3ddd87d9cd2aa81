// Interfaces of the pump sales (type library SALESUNITLib, coclass SalesManager, ProgID
// "SalesUnit.SalesManager", in-process, one object per process).
//
// ISalesManager: the module commands, the pump and tank inputs that protocol engines
// queue, the per-tank reads (Sale, Status), the protocol claim and the hose meter
// corrections, in slot order. _ISalesManagerEvents: NewData (DISPID 1) after a tank's
// sales changed, NewStatus (2) after its busy state changed, PumpTransaction (3) for each
// pump transaction and PumpStatus (4) for each pump status, fired on the sales worker.
//
// The CLSID and the IID of ISalesManager are the registered ones. No LIBID and no IID of
// _ISalesManagerEvents are fixed anywhere this system's interfaces are defined: the two
// values marked "this build's own" let the module register its library and its
// connection point; a subscriber finds the event interface by the name
// kSalesManagerEventsName in the server's registered type library (LookupInterfaceIid),
// as the stand-in of tests/support/fakes registers another value under that name.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_SalesManager = zem::com::MakeGuid("{D6E9C110-3C24-4CB0-A522-B121468D06F6}");
// This build's own (see above).
inline constexpr GUID LIBID_SALESUNITLib = zem::com::MakeGuid("{F4ADE955-70B6-463B-B4D9-BA97AA8A637F}");
inline constexpr const char* kSalesManagerProgId = "SalesUnit.SalesManager";
inline constexpr const char* kSalesManagerEventsName = "_ISalesManagerEvents";

inline constexpr DISPID DISPID_SALESEVENTS_NEWDATA = 1;
inline constexpr DISPID DISPID_SALESEVENTS_NEWSTATUS = 2;
inline constexpr DISPID DISPID_SALESEVENTS_PUMPTRANSACTION = 3;
inline constexpr DISPID DISPID_SALESEVENTS_PUMPSTATUS = 4;

struct ISalesManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{DA432239-858F-4A73-B476-8A222DE87029}");
  // DISP_E_BADINDEX for a repeated SeqNo (same number and pump as the previous call).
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
  virtual HRESULT GroupOpen() = 0;
  virtual HRESULT GroupClose() = 0;
  // Type 0 pump-level data, 1 tank-level data; E_ACCESSDENIED while another claim holds.
  virtual HRESULT SetProtocol(std::int32_t Type) = 0;
  virtual HRESULT UnsetProtocol(std::int32_t Type) = 0;
  virtual HRESULT get_HoseOffset1(std::int32_t PumpNo, std::int32_t HoseNo, double* pVal) = 0;
  virtual HRESULT get_HoseOffset2(std::int32_t PumpNo, std::int32_t HoseNo, double* pVal) = 0;
  // Each offset strictly between -1 and 1.
  virtual HRESULT ChangeHoseOffsets(std::int32_t PumpNo, std::int32_t HoseNo, double Offset1, double Offset2) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

struct _ISalesManagerEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{C6C79282-3287-4B7B-8C28-4D2C0809B27C}");  // this build's own
  virtual HRESULT NewData(std::int32_t TankId, double Totalizer, double TotalizerComp, double Sale, double SaleComp,
                          std::int32_t DataType) = 0;
  virtual HRESULT NewStatus(std::int32_t TankId, std::int32_t Status) = 0;
  virtual HRESULT PumpTransaction(std::int32_t PumpId, std::int32_t HoseId, double Vend1, double Vend2, double Total1,
                                  double Total2, double MaxTotal) = 0;
  virtual HRESULT PumpStatus(std::int32_t PumpId, std::int32_t PumpStatus, std::int32_t HoseId,
                             std::int32_t HoseStatus) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
