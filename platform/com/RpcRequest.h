// A request as the channel decoded it from a frame, kept until it has been served
// (RpcChannelServe.cpp); the reading thread hands it to the pool or serves it itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/RpcWire.h"
#include "platform/com/Variant.h"

namespace zem::com::rpc {

struct Request {
  Header h;
  HRESULT refused = S_OK;  // the request could not be decoded: its answer
  ComPtr<IUnknown> obj;
  GUID g1{}, g2{};
  std::uint64_t handle = 0;
  std::uint64_t mark = 0;  // Release: replies delivered before it
  std::uint32_t u = 0;
  std::vector<std::string> names;
  InvokeRequest invoke;
  Variant sink;
  std::vector<Variant> storage, args;

  void Reset() {
    refused = S_OK;
    obj = nullptr;
    names.clear();
    invoke.args.clear();
    invoke.byref.clear();
    invoke.named.clear();
    sink = Variant();
    storage.clear();
    args.clear();
  }
};

}  // namespace zem::com::rpc
