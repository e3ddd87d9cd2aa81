// Interfaces of the host's test modules (library host_test_modules; the watchdog and
// event manager stand-ins are shared, tests/support/fakes). Every call a test module receives is logged at priority 6 as
// "<tag> <call>", so a test sees it in order with the host's own lines on the LOG queue.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Com.h"
#include "common/interfaces/ModuleControlDescription.h"

namespace zem::host::test {

// Two module interfaces, so a look-up by IID can tell modules apart.
struct IHostTestModule : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E01}");
  static const zem::com::InterfaceInfo& Describe();
};
inline const zem::com::InterfaceInfo& IHostTestModule::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IHostTestModule>("IHostTestModule")).Done();
  return info;
}

struct IHostTestOther : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E02}");
  static const zem::com::InterfaceInfo& Describe();
};
inline const zem::com::InterfaceInfo& IHostTestOther::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IHostTestOther>("IHostTestOther")).Done();
  return info;
}

inline constexpr CLSID CLSID_HostTestAlpha = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E11}");
inline constexpr CLSID CLSID_HostTestBeta = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E12}");
inline constexpr CLSID CLSID_HostTestFailing = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E13}");
// HostTest.Probe: from its creation on, answers a message to its window "HOST_TEST_PROBE"
// with the log line "probe state <SystemState> ltnv <LTNVState>" of the host it runs in.
inline constexpr CLSID CLSID_HostTestProbe = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E15}");
inline constexpr const char* kProbeWindowClass = "HOST_TEST_PROBE";
// HostTest.Gate: looks modules up in the host at its CMD_INIT, then waits for a file.
inline constexpr CLSID CLSID_HostTestGate = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E16}");

}  // namespace zem::host::test
