// The example module of ARCHITECTURE.md ("Adding a module"): ExampleUnit.Counter, a
// module the host runs like any other. It counts Bump calls between CMD_INIT and
// CMD_FINI and logs every control call as "example <call>".
//
// Its interface lives here because it is a test module; a module of the system declares
// its interfaces in common/interfaces/ (identities as the interface's description gives them).
#pragma once

#include <atomic>
#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Com.h"
#include "platform/com/Object.h"
#include "common/interfaces/ModuleControlDescription.h"

namespace zem::example {

struct IExampleCounter : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{7D3B2E10-5A4C-4F1E-8B2D-9C0E1F2A3B01}");
  virtual HRESULT Bump(std::int32_t* count) = 0;
  virtual HRESULT get_Count(std::int32_t* count) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
inline const zem::com::InterfaceInfo& IExampleCounter::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IExampleCounter>("IExampleCounter"))
          .MethodRetval<&IExampleCounter::Bump>(4, "Bump", {"pCount"})
          .Get<&IExampleCounter::get_Count>(5, "Count")
          .Done();
  return info;
}

inline constexpr CLSID CLSID_ExampleCounter = zem::com::MakeGuid("{7D3B2E10-5A4C-4F1E-8B2D-9C0E1F2A3B11}");
inline constexpr GUID LIBID_ExampleUnitLib = zem::com::MakeGuid("{7D3B2E10-5A4C-4F1E-8B2D-9C0E1F2A3B21}");
inline constexpr const char* kExampleCounterProgId = "ExampleUnit.Counter";

class CExampleCounter final : public zem::com::Object<CExampleCounter, IExampleCounter> {
 public:
  HRESULT Reload() override;
  HRESULT Start(std::int32_t state) override;
  HRESULT Stop(std::int32_t state) override;
  HRESULT Bump(std::int32_t* count) override;
  HRESULT get_Count(std::int32_t* count) override;

 protected:
  ~CExampleCounter() override = default;  // made by its class factory, freed by Release

 private:
  std::atomic<std::int32_t> count_{0};
  std::atomic<bool> running_{false};
};

}  // namespace zem::example
