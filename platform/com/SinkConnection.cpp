/*
 * Pairs a source with the cookie its advise returned, so that the subscription can be ended later.
 * A zero cookie_ means no subscription, and mu_ guards all the state.
 */
#include "platform/com/SinkConnection.h"

#include <utility>

#include "platform/com/ConnectionPoint.h"

namespace zem::com {

HRESULT SinkConnection::Advise(IUnknown* source, IUnknown* sink, REFIID iid) {
  if (!source || !sink) return E_POINTER;
  std::lock_guard lock(mu_);
  if (cookie_ != 0) return S_FALSE;
  DWORD cookie = 0;
  const HRESULT hr = AdviseSink(source, sink, iid, &cookie);
  if (FAILED(hr)) return hr;
  source_ = source;
  iid_ = iid;
  cookie_ = cookie;
  return S_OK;
}

void SinkConnection::Unadvise() {
  ComPtr<IUnknown> source;
  DWORD cookie = 0;
  IID iid{};
  {
    std::lock_guard lock(mu_);
    // Emptied under the lock, so of two concurrent calls only one finds a cookie to unadvise.
    source.Swap(source_);
    cookie = std::exchange(cookie_, 0);
    iid = iid_;
  }
  if (source && cookie != 0) UnadviseSink(source.get(), iid, cookie);
}

bool SinkConnection::Advised() const {
  std::lock_guard lock(mu_);
  return cookie_ != 0;
}

}  // namespace zem::com
