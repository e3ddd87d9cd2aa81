// The digital inputs of the input server (type library INPUTUNITLib, coclass
// InputManager, ProgID "InputUnit.InputManager", in-process). A module: Reload, Start
// and Stop come first.
//
// InputList: an array of VARIANT, one VT_I4 input id per input, in list order
// (E_ACCESSDENIED unless running). InputState put: a software input (addresses 5 to 8)
// is set to the value, with the toggled flag; other addresses are ignored (S_OK).
//
// No CLSID, LIBID or IID of this library is fixed anywhere this system's interfaces are
// defined; the server is found by its ProgID and reached through IDispatch with the
// DISPIDs below. The identities here are this build's own values and must not be taken
// for the server's registered ones.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr const char* kInputManagerProgId = "InputUnit.InputManager";

inline constexpr GUID LIBID_INPUTUNITLib = zem::com::MakeGuid("{B4E81A27-6C3D-4F90-8A15-2D7C9E0F4B31}");
inline constexpr CLSID CLSID_InputManager = zem::com::MakeGuid("{B4E81A27-6C3D-4F90-8A15-2D7C9E0F4B32}");

inline constexpr DISPID DISPID_INPUTMANAGER_INPUTLIST = 4;
inline constexpr DISPID DISPID_INPUTMANAGER_INPUTSTATE = 5;

struct IInputManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{B4E81A27-6C3D-4F90-8A15-2D7C9E0F4B33}");
  virtual HRESULT get_InputList(zem::com::Variant* pVal) = 0;
  virtual HRESULT put_InputState(std::int32_t nAddr, std::int32_t bToogled, std::int32_t value) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The source interface: no members, never fired.
struct _IInputManagerEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{B4E81A27-6C3D-4F90-8A15-2D7C9E0F4B34}");
  static const zem::com::InterfaceInfo& Describe();
};
