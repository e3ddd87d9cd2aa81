// One sink's subscription to one connection point of a source object, safe to advise and
// unadvise from several threads. The source is held while the sink is advised.
#pragma once

#include <mutex>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace zem::com {

class SinkConnection {
 public:
  SinkConnection() = default;
  SinkConnection(const SinkConnection&) = delete;
  SinkConnection& operator=(const SinkConnection&) = delete;
  ~SinkConnection() { Unadvise(); }

  // Advises `sink` to `source`'s connection point for `iid`. S_FALSE when a sink is
  // advised already (nothing changes), E_POINTER for a null source or sink, else the
  // result of the advise.
  HRESULT Advise(IUnknown* source, IUnknown* sink, REFIID iid);
  // Ends the subscription, if any. The call to the source runs outside the lock: the
  // source may be firing into the sink right now, and that event may still arrive.
  void Unadvise();
  bool Advised() const;

 private:
  mutable std::mutex mu_;
  ComPtr<IUnknown> source_;
  IID iid_{};
  DWORD cookie_ = 0;
};

}  // namespace zem::com
