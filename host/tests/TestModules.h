// Interfaces of the host's test modules (libraries host_test_modules, host_test_watchdog
// and host_test_events). Every call a test module receives is logged at priority 6 as
// "<tag> <call>", so a test sees it in order with the host's own lines on the LOG queue.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Com.h"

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

// The supervisor's watchdog as the host calls it.
struct IFakeWatchdog : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{0C501838-6014-421D-8052-42485657F9CE}");
  virtual HRESULT Resume(std::int32_t cookie, std::int32_t tmout) = 0;
  virtual HRESULT Suspend(std::int32_t cookie) = 0;
  virtual HRESULT Ping(std::int32_t cookie) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
inline const zem::com::InterfaceInfo& IFakeWatchdog::Describe() {
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IFakeWatchdog>("IWatchdog")
      .Method<&IFakeWatchdog::Resume>(1, "Resume", {"cookie", "tmout"})
      .Method<&IFakeWatchdog::Suspend>(2, "Suspend", {"cookie"})
      .Method<&IFakeWatchdog::Ping>(3, "Ping", {"cookie"})
      .Done();
  return info;
}

// The event manager and its events, as far as the host uses them.
struct IFakeEvent : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{23C09EED-B6A4-4C61-BF5D-4A93ABB6572A}");
  virtual HRESULT Begin() = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT get_Id(std::int32_t* v) = 0;
  virtual HRESULT put_Class(std::int32_t v) = 0;
  virtual HRESULT put_Type(std::int32_t v) = 0;
  virtual HRESULT put_SourceType(std::int32_t v) = 0;
  virtual HRESULT put_SourceId(std::int32_t v) = 0;
  virtual HRESULT put_Overstep(float v) = 0;
  virtual HRESULT put_StartTimeSystem(std::int64_t v) = 0;
  virtual HRESULT put_EndTimeSystem(std::int64_t v) = 0;
  virtual HRESULT put_StartTimeUser(const zem::com::Variant& v) = 0;
  virtual HRESULT put_EndTimeUser(const zem::com::Variant& v) = 0;
  virtual HRESULT put_SourceChannel(std::int32_t v) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
inline const zem::com::InterfaceInfo& IFakeEvent::Describe() {
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IFakeEvent>("IEvent")
      .Method<&IFakeEvent::Begin>(1, "Begin")
      .Method<&IFakeEvent::End>(2, "End")
      .Get<&IFakeEvent::get_Id>(5, "Id")
      .Put<&IFakeEvent::put_Class>(6, "Class")
      .Put<&IFakeEvent::put_Type>(7, "Type")
      .Put<&IFakeEvent::put_SourceType>(8, "SourceType")
      .Put<&IFakeEvent::put_SourceId>(9, "SourceId")
      .Put<&IFakeEvent::put_Overstep>(10, "Overstep")
      .Put<&IFakeEvent::put_StartTimeSystem>(11, "StartTimeSystem")
      .Put<&IFakeEvent::put_EndTimeSystem>(12, "EndTimeSystem")
      .Put<&IFakeEvent::put_StartTimeUser>(14, "StartTimeUser")
      .Put<&IFakeEvent::put_EndTimeUser>(15, "EndTimeUser")
      .Put<&IFakeEvent::put_SourceChannel>(19, "SourceChannel")
      .Done();
  return info;
}

struct IFakeEventManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{0C511762-8009-424C-BD16-FC3CFE1461E8}");
  virtual HRESULT Create(std::int32_t id, IFakeEvent** event) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
inline const zem::com::InterfaceInfo& IFakeEventManager::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IFakeEventManager>("IEventManager"))
          .MethodRetval<&IFakeEventManager::Create>(4, "Create", {"Id", "ppEvent"})
          .Done();
  return info;
}

}  // namespace zem::host::test
