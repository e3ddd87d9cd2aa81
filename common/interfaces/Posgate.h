// Interfaces of the POS gateway (type library POSGATELib, coclass POS, ProgID
// "Posgate.POS", free-threaded, in-process): IPOS is the host's module contract only.
#pragma once

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr GUID LIBID_POSGATELib = zem::com::MakeGuid("{6FC6FC78-8A90-4201-B899-9DA6B310AD37}");
inline constexpr CLSID CLSID_POS = zem::com::MakeGuid("{E539FDED-5951-417D-B8E6-F79CCC6BF560}");
inline constexpr const char* kPosProgId = "Posgate.POS";
inline constexpr const char* kPosProgIdVersioned = "Posgate.POS.1";

// The result of a module command in the wrong state.
inline constexpr HRESULT POS_E_WRONG_STATE = 4317;

// Reload (DISPID 1), Start (2), Stop (3).
struct IPOS : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{3BF2C654-9267-45E1-91E1-B4DBCCEF1EE6}");
  static const zem::com::InterfaceInfo& Describe();
};
