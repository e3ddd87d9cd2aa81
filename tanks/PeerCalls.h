// How the tank manager reads its peers' 32-bit answers through IDispatch, whatever form
// (an [out] pointer or the result) the peer's description gives the answer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace zem::tanks {

// The description of the object's default dispatch interface (nullptr without one).
const com::InterfaceInfo* DispatchDescription(IDispatch* disp);

// Calls method `dispid` with the 32-bit inputs and reads its one 32-bit answer: from the
// result when the description marks it [out, retval] or gives none, else through a
// pointer argument after the inputs.
HRESULT InvokeForInt(IDispatch* disp, DISPID dispid, const std::vector<std::int32_t>& inputs, std::int32_t* answer);

}  // namespace zem::tanks
