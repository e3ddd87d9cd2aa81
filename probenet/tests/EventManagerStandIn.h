// The host's InterfaceManager as the alarm tests need it: it hands out the test's event
// manager by its ProgID, and nothing while g_handOut is false.
#pragma once

#include <atomic>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Object.h"

namespace zem::pnet::test {

inline std::atomic<bool> g_handOut{true};
inline IEventManager* g_events = nullptr;

// Hands out the test's event manager by its ProgID (nothing while g_handOut is false).
class CTestInterfaceManager final : public zem::com::Object<CTestInterfaceManager, IInterfaceManager> {
 public:
  HRESULT GetInterface(const GUID*, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetInterfaceVB(const zem::com::Bstr& name, IDispatch** out) override {
    *out = nullptr;
    if (!g_handOut || !g_events || name.str() != kEventManagerProgId) return E_FAIL;
    return g_events->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
  }
  HRESULT get_InterfaceList(zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT get_SystemState(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Reload() override { return E_NOTIMPL; }
  HRESULT get_LTNVState(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_SystemClass(std::int32_t*) override { return E_NOTIMPL; }

 protected:
  ~CTestInterfaceManager() override = default;
};

}  // namespace zem::pnet::test
