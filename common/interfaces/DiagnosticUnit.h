// The diagnostic manager (ProgID "DiagnosticUnit.DiagnosticManager"), a COM server outside
// this system that the kx4 engine reaches through the host's InterfaceManager. Only its
// interface identity is fixed; no member is called yet, and no CLSID is known (tests
// register a stand-in under a test-only one).
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr const char* kDiagnosticManagerProgId = "DiagnosticUnit.DiagnosticManager";

struct IDiagnosticManager : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{F777D531-1739-4BDB-A0B7-19E89E67BDD7}");
  static const zem::com::InterfaceInfo& Describe();
};
