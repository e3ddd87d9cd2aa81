/*
 * Stands in for an object at the other end of a channel and turns COM calls on it into requests. A
 * method writes its arguments in the callback given to CallObject and reads the reply body in the
 * order the serving side wrote it, so both sides must change together. QueryInterface hands out
 * the proxy's own interfaces or typed views, after asking the remote object and remembering its
 * answer. The channel's mu_ covers the reference count and the import table, while qiMu_ covers
 * the remembered answers and the views.
 */
#include "platform/com/RpcProxy.h"

#include <typeinfo>

#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"

namespace zem::com::rpc {

HRESULT Proxy::GetTypeInfoCount(UINT* n) {
  if (!n) return E_POINTER;
  *n = Description() ? 1 : 0;
  return S_OK;
}

HRESULT Proxy::GetTypeInfo(UINT index, LCID, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const InterfaceInfo* info = Description();
  if (index != 0 || !info) return DISP_E_BADINDEX;
  return CreateTypeInfo(*info, out);
}

// The count reaches zero and the import entry goes under one hold of the channel's lock, so a
// lookup under that lock does not find a dying proxy.
ULONG Proxy::Release() {
  std::uint32_t remote = 0;
  bool sendRelease = false;
  ULONG n;
  {
    std::lock_guard lock(ch_->mu_);
    n = refs_.Release(typeid(*this));
    if (n == 0) {
      auto it = ch_->imports_.find(handle_);
      // The handle may by now belong to another proxy, whose entry must stay.
      if (it != ch_->imports_.end() && it->second == this) ch_->imports_.erase(it);
      remote = remoteRefs_;
      sendRelease = !ch_->dead_;
    }
  }
  if (n == 0) {
    // All references the peer counted for this proxy go back in one message: if its export holds 3
    // and remote is 2, 1 is left and the object stays exported.
    if (sendRelease) ch_->SendRelease(handle_, remote);
    delete this;
  }
  return n;
}

// The lock is not held during the call, so two threads may both ask for the same interface; either
// answer may be stored. The reply carries just the result, as the serving side drops the queried
// pointer itself.
HRESULT Proxy::RemoteQI(REFIID iid) {
  {
    std::lock_guard lock(qiMu_);
    auto it = qi_.find(iid);
    if (it != qi_.end()) return it->second;
  }
  ReplyBody rest;
  const HRESULT hr = CallObject(Op::QueryInterface, [&](Writer& w) {
    w.Guid(iid);
    return S_OK;
  }, &rest);
  // Only the object's own answers are kept; transport failures are asked again.
  if (hr == S_OK || hr == E_NOINTERFACE) {
    std::lock_guard lock(qiMu_);
    qi_[iid] = hr;
  }
  return hr;
}

HRESULT Proxy::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  void* p = nullptr;
  if (iid == IID_IUnknown || iid == IID_RpcProxy) {
    // The caller gets a Proxy pointer as void and must cast it back to exactly that type; neither
    // of these two interfaces needs a request.
    p = iid == IID_RpcProxy ? static_cast<void*>(this) : Identity();
  } else if (iid == IID_IDispatch || iid == IID_IClassFactory || iid == IID_IConnectionPointContainer ||
             iid == IID_IConnectionPoint) {
    const HRESULT hr = RemoteQI(iid);
    // A lost connection stays visible to the caller; other failures read as a missing interface.
    if (FAILED(hr)) return hr == RPC_E_DISCONNECTED ? hr : E_NOINTERFACE;
    if (iid == IID_IDispatch) p = static_cast<IDispatch*>(this);
    else if (iid == IID_IClassFactory) p = static_cast<IClassFactory*>(this);
    else if (iid == IID_IConnectionPointContainer) p = static_cast<IConnectionPointContainer*>(this);
    else p = static_cast<IConnectionPoint*>(this);
  } else {
    // Only described interfaces can be given out: their form is known.
    const InterfaceInfo* info = LookupInterfaceInfo(iid);
    if (!info) return E_NOINTERFACE;
    const HRESULT hr = RemoteQI(iid);
    if (FAILED(hr)) return hr == RPC_E_DISCONNECTED ? hr : E_NOINTERFACE;
    if (void* const* table = ViewTable(*info)) {
      std::lock_guard lock(qiMu_);
      // One view is kept for each interface, so repeated queries give the same pointer. The proxy
      // owns it, and the reference taken below is on the proxy.
      auto& view = views_[iid];
      if (!view) view.reset(new TypedView{table, static_cast<IDispatch*>(this)});
      p = view.get();
    } else if (info->kind == InterfaceKind::Dispatch) {
      p = static_cast<IDispatch*>(this);  // a dispinterface is IDispatch
    } else {
      return E_NOINTERFACE;
    }
  }
  AddRef();
  *ppv = p;
  return S_OK;
}

HRESULT Proxy::GetIDsOfNames(REFIID riid, const char* const* names, UINT count, LCID lcid, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  // The serving side refuses a request with no names, so the empty case is answered here.
  if (count == 0) return S_OK;
  ReplyBody rest;
  HRESULT hr = CallObject(Op::GetIDsOfNames, [&](Writer& w) {
    w.Guid(riid);
    w.U32(lcid);
    w.U32(count);
    for (UINT i = 0; i < count; ++i) w.Str(names[i] ? names[i] : "");
    return S_OK;
  }, &rest);
  Reader r(rest);
  // The ids are read aside first, so a short reply leaves the caller's array untouched. They are
  // also delivered with a failed result, since some names may have been found.
  std::vector<DISPID> got(count);
  for (auto& id : got) id = r.I32();
  if (!r.ok()) return FAILED(hr) ? hr : RPC_E_INVALID_DATAPACKET;
  for (UINT i = 0; i < count; ++i) ids[i] = got[i];
  return hr;
}

HRESULT Proxy::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) {
  const UINT cArgs = dp ? dp->cArgs : 0;
  const UINT cNamed = dp ? dp->cNamedArgs : 0;
  if (cArgs && !dp->rgvarg) return E_INVALIDARG;
  if (cNamed && (!dp->rgdispidNamedArgs || cNamed > cArgs)) return E_INVALIDARG;
  ReplyBody rest;
  HRESULT hr = CallObject(Op::Invoke, [&](Writer& w) {
    w.I32(dispid);
    w.Guid(riid);
    w.U32(lcid);
    w.U16(flags);
    // Tells the other side whether to ask for a result; the reply holds a value in either case, so
    // it is read below regardless.
    w.U8(result ? 1 : 0);
    w.U32(cArgs);
    for (UINT i = 0; i < cArgs; ++i) {
      const Variant& a = dp->rgvarg[i];
      w.U8(a.IsByRef() ? 1 : 0);
      const HRESULT e = WriteValue(w, a, *ch_);
      if (FAILED(e)) {
        if (argErr) *argErr = i;
        return e == E_INVALIDARG ? DISP_E_BADVARTYPE : e;
      }
    }
    w.U32(cNamed);
    for (UINT i = 0; i < cNamed; ++i) w.I32(dp->rgdispidNamedArgs[i]);
    return S_OK;
  }, &rest);
  Reader r(rest);
  Variant value;
  // A call refused before it reached the object has no body, and its error is passed on; success
  // without a body is a broken reply.
  if (r.remaining() == 0) return FAILED(hr) ? hr : RPC_E_INVALID_DATAPACKET;
  HRESULT d = ReadValue(r, &value, *ch_);
  const std::uint32_t nByref = r.U32();
  // Bounds the loop below. With three arguments of which 0 and 2 are byref, nByref is 2 and the
  // pairs carry the indexes 0 and 2.
  if (FAILED(d) || !r.ok() || nByref > cArgs) return RPC_E_INVALID_DATAPACKET;
  for (std::uint32_t k = 0; k < nByref; ++k) {
    const std::uint32_t index = r.U32();
    Variant v;
    d = ReadValue(r, &v, *ch_);
    // The index comes from the peer, so its range is checked before it is used on rgvarg, and the
    // argument must be one the caller passed by reference.
    if (FAILED(d) || !r.ok() || index >= cArgs || !dp->rgvarg[index].IsByRef()) return RPC_E_INVALID_DATAPACKET;
    StoreByRef(dp->rgvarg[index], std::move(v));
  }
  if (r.U8() != 0) {
    EXCEPINFO e;
    e.wCode = r.U16();
    e.bstrSource = Bstr(r.Str());
    e.bstrDescription = Bstr(r.Str());
    e.scode = r.I32();
    // The fields are read even if the caller wants no exception details, because the argument
    // error follows them in the reply.
    if (excep && r.ok()) *excep = std::move(e);
  }
  const UINT err = r.U32();
  if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
  if (argErr && FAILED(hr)) *argErr = err;
  if (result) *result = std::move(value);
  return hr;
}

// arg travels to the peer, while iid is asked of the object that comes back. The local Variant
// holds its own reference until return, so the caller keeps just the one QueryInterface adds.
HRESULT Proxy::CallForObject(Op op, REFGUID arg, REFIID iid, void** ppv) {
  ReplyBody rest;
  const HRESULT hr = CallObject(op, [&](Writer& w) {
    w.Guid(arg);
    return S_OK;
  }, &rest);
  if (FAILED(hr)) return hr;
  Reader r(rest);
  Variant v;
  if (FAILED(ch_->ReadObject(r, false, &v)) || !v.punkVal()) return RPC_E_INVALID_DATAPACKET;
  return v.punkVal()->QueryInterface(iid, ppv);
}

HRESULT Proxy::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The request has no place for an outer object; the serving side passes null to the real
  // factory.
  if (outer) return CLASS_E_NOAGGREGATION;
  return CallForObject(Op::CreateInstance, iid, iid, ppv);
}

HRESULT Proxy::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  return CallForObject(Op::FindConnectionPoint, riid, IID_IConnectionPoint, reinterpret_cast<void**>(ppCP));
}

HRESULT Proxy::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  ReplyBody rest;
  const HRESULT hr = CallObject(Op::GetConnectionInterface, [](Writer&) { return S_OK; }, &rest);
  if (FAILED(hr)) return hr;
  Reader r(rest);
  const IID iid = r.Guid();
  if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
  *pIID = iid;
  return hr;
}

HRESULT Proxy::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  ReplyBody rest;
  // The sink is sent as an object, not as data, so that the remote connection point can call back
  // to it over the channel.
  const HRESULT hr = CallObject(Op::Advise, [&](Writer& w) { return ch_->WriteObject(w, sink); }, &rest);
  if (FAILED(hr)) return hr;
  Reader r(rest);
  const std::uint32_t c = r.U32();
  if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
  *cookie = c;
  return hr;
}

// The cookie is the one the remote connection point gave out in Advise and goes back unchanged;
// the result is the whole answer, so the body is not read.
HRESULT Proxy::Unadvise(DWORD cookie) {
  ReplyBody rest;
  return CallObject(Op::Unadvise, [&](Writer& w) {
    w.U32(cookie);
    return S_OK;
  }, &rest);
}

}  // namespace zem::com::rpc
