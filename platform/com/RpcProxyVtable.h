// The typed form of a described interface on a proxy: an object whose vtable is built
// from the interface description. Each described member's entry is its ProxySlot
// (Dispatch.h), a function with the member's own signature that makes the call through
// Invoke on the owner; the IUnknown and IDispatch entries go to the owner, so identity
// and reference count are the owner's.
//
// This is the one compiler-specific part of the object layer: the entry of a member is
// found from its member pointer as the Itanium C++ ABI lays it out (a virtual member's
// pointer holds its vtable offset, plus one; the ARM variant keeps the offset and marks
// "virtual" in the low bit of the adjustment), and the table has the ABI's offset-to-top
// and type information before the entries (GCC and Clang on Linux, x86-64 and ARM).
#pragma once

#include <array>
#include <cstddef>

#include "platform/com/Dispatch.h"

namespace zem::com::rpc {

struct TypedView {
  void* const* vptr;
  IDispatch* owner;
};

// The vtable slot of a virtual member from its member-pointer bytes; false when the
// bytes are not a virtual member's pointer of this ABI.
bool VirtualSlot(const std::array<unsigned char, 16>& key, std::size_t* slot);

// The vtable for an interface, or nullptr when a member cannot be placed. Built once per
// interface; never freed.
void* const* ViewTable(const InterfaceInfo& info);

}  // namespace zem::com::rpc
