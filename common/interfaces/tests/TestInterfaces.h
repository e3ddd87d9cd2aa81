// Interfaces of the object model's test module (com_test_module).
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "common/interfaces/ModuleControlDescription.h"

inline constexpr GUID LIBID_ZemTestLib = zem::com::MakeGuid("{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F01}");
// CreatePeerTest also spells this value out as text, so the two must change together.
inline constexpr CLSID CLSID_ZemTestModule = zem::com::MakeGuid("{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F02}");
inline constexpr CLSID CLSID_ZemTestSingleton = zem::com::MakeGuid("{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F03}");

struct ITestModule : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F10}");
  // Members are added after those of IModuleControl, and their order fixes the vtable layout.
  // Reordering them breaks callers built against the old order.
  virtual HRESULT get_LastCommand(std::int32_t* value) = 0;
  virtual HRESULT Add(std::int32_t a, std::int32_t b, std::int32_t* sum) = 0;
  virtual HRESULT get_Setting(const zem::com::Bstr& name, zem::com::Variant* value) = 0;
  virtual HRESULT put_Setting(const zem::com::Bstr& name, const zem::com::Variant& value) = 0;
  virtual HRESULT get_Instances(std::int32_t* value) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& ITestModule::Describe() {
  // Initialised on the first call; later calls return the same object, which matters where
  // descriptions are compared by address. DISPIDs 1 to 3 belong to the inherited control methods,
  // so numbering goes on from 4. The get and put of Setting share 6 because they are one property.
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<ITestModule>("ITestModule"))
          .Get<&ITestModule::get_LastCommand>(4, "LastCommand")
          .MethodRetval<&ITestModule::Add>(5, "Add", {"a", "b", "sum"})
          .Get<&ITestModule::get_Setting>(6, "Setting", {"name", "value"})
          .Put<&ITestModule::put_Setting>(6, "Setting", {"name", "value"})
          .Get<&ITestModule::get_Instances>(7, "Instances")
          .Done();
  return info;
}

// Fired by Start (Started) and by every Setting put (Changed).
struct _ITestModuleEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F11}");
  // Handlers get the arguments in this order, so the names listed in Describe must follow it.
  virtual HRESULT Started(std::int32_t State) = 0;
  virtual HRESULT Changed(const zem::com::Bstr& name, const zem::com::Variant& value) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& _ITestModuleEvents::Describe() {
  // The Dispatch kind marks an event interface, which may hold methods only. DISPIDs count per
  // interface, so 1 and 2 here do not clash with the control methods of ITestModule.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_ITestModuleEvents>("_ITestModuleEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&_ITestModuleEvents::Started>(1, "Started", {"State"})
          .Method<&_ITestModuleEvents::Changed>(2, "Changed", {"name", "value"})
          .Done();
  return info;
}
