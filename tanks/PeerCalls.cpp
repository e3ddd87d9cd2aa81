/*
 * Looks up in a peer's type description where a method puts its 32-bit answer, then calls the
 * method through IDispatch and reads the answer there.
 */
#include "tanks/PeerCalls.h"

#include "platform/com/ComPtr.h"
#include "platform/com/TypeLib.h"

namespace zem::tanks {

const com::InterfaceInfo* DispatchDescription(IDispatch* disp) {
  com::ComPtr<ITypeInfo> info;
  if (!disp || FAILED(disp->GetTypeInfo(0, 0, info.put())) || !info) return nullptr;
  return info->GetInterfaceInfo();
}

HRESULT InvokeForInt(IDispatch* disp, DISPID dispid, const std::vector<std::int32_t>& inputs, std::int32_t* answer) {
  if (!disp) return E_POINTER;
  bool byPointer = false;
  if (const com::InterfaceInfo* info = DispatchDescription(disp)) {
    for (const com::MemberInfo& m : info->members)
      if (m.dispid == dispid && m.kind == com::MemberKind::Method) {
        // With one input, a method described with two parameters and no retval takes the pointer;
        // with one parameter it answers through the result.
        byPointer = m.RetvalIndex() < 0 && m.params.size() > inputs.size();
        break;
      }
  }
  std::vector<com::Variant> args;
  for (std::int32_t v : inputs) args.push_back(com::Variant::I4(v));
  std::int32_t out = 0;
  if (byPointer) args.push_back(com::Variant::ByRef(VT_I4, &out));
  com::Variant result;
  const HRESULT hr = com::InvokeFlags(disp, dispid, DISPATCH_METHOD, std::move(args), {}, &result);
  // On failure *answer keeps the caller's value.
  if (FAILED(hr)) return hr;
  *answer = byPointer ? out : result.ToI4();
  return hr;
}

}  // namespace zem::tanks
