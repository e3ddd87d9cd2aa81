// A request as the channel decoded it from a frame, kept until it has been served
// (RpcChannelServe.cpp); the reading thread hands it to the pool or serves it itself.
// A thread keeps its request for the next one: Reset keeps small lists' space and gives
// back what a large frame needed, so a server's memory returns to its level after a burst.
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
  std::vector<Variant> storage;  // what the byref arguments of an Invoke point at

  // Space a list keeps for the next request of its thread.
  static constexpr std::size_t kKeptListBytes = 64 * 1024;

  void Reset() {
    refused = S_OK;
    obj = nullptr;
    Empty(names);
    Empty(invoke.args);
    Empty(invoke.byref);
    Empty(invoke.named);
    sink = Variant();
    Empty(storage);
  }

 private:
  template <typename List>
  static void Empty(List& list) {
    if (list.capacity() * sizeof(typename List::value_type) > kKeptListBytes)
      List().swap(list);
    else
      list.clear();
  }
};

}  // namespace zem::com::rpc
