// The relay outputs of the output server (type library OUTPUTUNITLib, coclass
// OutputManager, ProgID "OutputUnit.OutputManager", in-process). A module: Reload, Start
// and Stop come first.
//
// OutputState put, request values: 1 on, 2 off, 3 blink on, 4 blink off, 5 reset (all
// requests withdrawn); another value gives E_INVALIDARG, an Id without output
// E_NOINTERFACE. OutputState get: 3 while blink requests remain, else 1 while on
// requests remain, else 2; 6 (with E_NOINTERFACE) for an Id without output.
//
// No CLSID, LIBID or IID of this library is fixed anywhere this system's interfaces are
// defined; the server is found by its ProgID, and clients reach it through IDispatch with
// the DISPIDs below, which every output server answers. The IIDs, LIBID and CLSID below
// are this build's own values (QueryInterface between our own objects, registration of
// its server) and must not be taken as the server's registered ones.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr const char* kOutputManagerProgId = "OutputUnit.OutputManager";

inline constexpr GUID LIBID_OUTPUTUNITLib = zem::com::MakeGuid("{9A7F3C12-5D4E-4B81-A2C6-E81F0D3B6A71}");
inline constexpr CLSID CLSID_OutputManager = zem::com::MakeGuid("{9A7F3C12-5D4E-4B81-A2C6-E81F0D3B6A72}");

inline constexpr DISPID DISPID_OUTPUTMANAGER_OUTPUTLIST = 4;
inline constexpr DISPID DISPID_OUTPUTMANAGER_OUTPUTSTATE = 5;

inline constexpr std::int32_t OUTPUT_REQUEST_ON = 1;
inline constexpr std::int32_t OUTPUT_REQUEST_OFF = 2;
inline constexpr std::int32_t OUTPUT_REQUEST_BLINK_ON = 3;
inline constexpr std::int32_t OUTPUT_REQUEST_BLINK_OFF = 4;
inline constexpr std::int32_t OUTPUT_REQUEST_RESET = 5;
inline constexpr std::int32_t OUTPUT_STATE_NOT_FOUND = 6;

struct IOutputManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{9A7F3C12-5D4E-4B81-A2C6-E81F0D3B6A74}");
  // An array of VARIANT, one VT_I4 output id per output, in list order.
  virtual HRESULT get_OutputList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_OutputState(std::uint32_t Id, std::int32_t* pVal) = 0;
  virtual HRESULT put_OutputState(std::uint32_t Id, std::int32_t State) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The source interface: no members, never fired.
struct _IOutputManagerEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{9A7F3C12-5D4E-4B81-A2C6-E81F0D3B6A75}");
  static const zem::com::InterfaceInfo& Describe();
};
