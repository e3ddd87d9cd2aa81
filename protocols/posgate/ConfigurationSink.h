// The gateway's sink on a manager's event interface: NewConfiguration (DISPID 2) with
// Status 0 reloads the gateway on the firing thread; every other call is answered S_OK.
//
// The sink reaches its owner through a pointer that Detach clears; Detach waits for a
// reload under way, so the owner is never used once it has detached.
#pragma once

#include <functional>
#include <mutex>

#include "platform/com/Object.h"

namespace zem::posgate {

inline constexpr DISPID kNewConfigurationDispid = 2;

class CConfigurationSink final : public zem::com::Object<CConfigurationSink, IDispatch> {
 public:
  using ReloadFn = std::function<void()>;
  explicit CConfigurationSink(ReloadFn reload) : reload_(std::move(reload)) {}

  void Detach();

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, const char* const*, UINT, LCID, DISPID*) override;
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

 protected:
  ~CConfigurationSink() override = default;

 private:
  std::mutex lock_;
  ReloadFn reload_;
};

}  // namespace zem::posgate
