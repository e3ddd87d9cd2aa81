// The control shape every module's default interface shares: Reload (DISPID 1),
// Start (DISPID 2) and Stop (DISPID 3), each taking one int command. The host drives
// modules through IDispatch::Invoke with these DISPIDs and one VT_I4 argument.
//
// A module's default interface derives from IModuleControl and lists the three members
// first in its description:
//
//   struct IEventManager : IModuleControl {
//     using BaseInterface = IModuleControl;   // QueryInterface answers IID_IModuleControl too
//     static constexpr IID kIid = ...;
//     virtual HRESULT Create(int32_t id, IEvent** event) = 0;
//     ...
//     static const zem::com::InterfaceInfo& Describe();
//   };
//
// and its description, in common/interfaces/EventManager.cpp, starts with the three
// through DescribeModuleControl (common/interfaces/ModuleControlDescription.h).
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"

// Commands of Start and Stop.
inline constexpr std::int32_t CMD_INIT = 0;
inline constexpr std::int32_t CMD_START = 1;
inline constexpr std::int32_t CMD_STOP = 1;
inline constexpr std::int32_t CMD_FINI = 0;
// The answer of a module that checks its state to a command in the wrong state.
inline constexpr HRESULT kModuleWrongState = 4317;

inline constexpr DISPID DISPID_MODULE_RELOAD = 1;
inline constexpr DISPID DISPID_MODULE_START = 2;
inline constexpr DISPID DISPID_MODULE_STOP = 3;

// No type library describes IModuleControl on its own, so no registered IID exists for
// it: the value below is this build's own, answered by QueryInterface between our own
// objects only. Peers reach Reload, Start and Stop through IDispatch with the DISPIDs
// above.
struct IModuleControl : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{6B0E4C2A-91D7-4F3B-A5E8-2C7D90F1B3A4}");
  virtual HRESULT Reload() = 0;
  virtual HRESULT Start(std::int32_t State) = 0;
  virtual HRESULT Stop(std::int32_t State) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline constexpr IID IID_IModuleControl = IModuleControl::kIid;
