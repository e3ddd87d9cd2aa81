// The COM error hook of the modules: a failed COM call is logged with the module's tag.
//
// The first form only logs "<tag>: chance of exception hr=%d". The second logs
// "<tag>: chance of exception hr=x%X, <IID text>" and abandons the operation that made
// the call: it throws ComOperationAbandoned, which unwinds that operation only (its
// locks and references are released on the way out) and is caught where the operation
// was started, by RunAbandonable. It never crosses a COM call: every entry point that a
// peer or the host calls catches it, and a worker cycle catches it per operation, so the
// worker thread and the process go on.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

namespace zem {

class ComOperationAbandoned final : public std::exception {
 public:
  explicit ComOperationAbandoned(HRESULT hr) noexcept : hr_(hr) {}
  HRESULT Result() const noexcept { return hr_; }
  const char* what() const noexcept override { return "COM operation abandoned"; }

 private:
  HRESULT hr_;
};

void ComErrorHook(const char* tag, HRESULT hr);
[[noreturn]] void ComErrorHook(const char* tag, HRESULT hr, IUnknown* itf, REFIID iid);

// Runs one abandonable operation: its own result, or the HRESULT it was abandoned with.
template <class F>
HRESULT RunAbandonable(F&& operation) {
  try {
    if constexpr (std::is_void_v<decltype(std::forward<F>(operation)())>) {
      std::forward<F>(operation)();
      return S_OK;
    } else {
      return std::forward<F>(operation)();
    }
  } catch (const ComOperationAbandoned& abandoned) {
    return abandoned.Result();
  }
}

}  // namespace zem
