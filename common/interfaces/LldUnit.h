// Identities of the line leak detection (type library LLDUNITLib, coclass LldManager,
// ProgID "LldUnit.LldManager", in-process).
//
// So far what the tank inventory uses: IsTankActive (DISPID 7: TankId in, State out,
// non-zero while a product line of the tank is active) and the event TankActivity
// (DISPID 3: TankId, bState) of _ILldManagerEvents. The IIDs of ILldManager and of its
// event interface are fixed nowhere this system's interfaces are defined: clients call
// IsTankActive through IDispatch, and a subscriber finds the event interface by the name
// kLldManagerEventsName in the server's registered type library (LookupInterfaceIid).
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

inline constexpr CLSID CLSID_LldManager = zem::com::MakeGuid("{B3354C35-65DF-4CB4-90AE-8ED02BD12196}");
inline constexpr const char* kLldManagerProgId = "LldUnit.LldManager";
inline constexpr const char* kLldManagerEventsName = "_ILldManagerEvents";

inline constexpr DISPID DISPID_LLDMANAGER_ISTANKACTIVE = 7;
inline constexpr DISPID DISPID_LLDEVENTS_TANKACTIVITY = 3;
