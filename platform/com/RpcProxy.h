// The client's side of a remote object: one proxy per remote object and connection
// (Rpc.h tells what it answers).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/com/ReferenceCount.h"
#include "platform/com/RpcChannel.h"
#include "platform/com/RpcProxyVtable.h"
#include "platform/com/TypeLib.h"

namespace zem::com::rpc {

class Proxy final : public IDispatch, public IClassFactory, public IConnectionPointContainer, public IConnectionPoint {
 public:
  Proxy(std::shared_ptr<Channel> ch, std::uint64_t handle, const IID& dispIid)
      : ch_(std::move(ch)), handle_(handle), dispIid_(dispIid) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return refs_.AddRef(); }
  // At 0 (under the channel's lock, so that Import does not find it any more) the proxy
  // leaves the channel's table, the peer is told and the proxy is deleted.
  ULONG Release() override;

  HRESULT GetTypeInfoCount(UINT* n) override;
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** out) override;
  HRESULT GetIDsOfNames(REFIID riid, const char* const* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override;

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override;
  HRESULT LockServer(bool) override { return S_OK; }  // holding the proxy keeps the class object

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
    if (ppEnum) *ppEnum = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override {
    if (ppCPC) *ppCPC = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override {
    if (ppEnum) *ppEnum = nullptr;
    return E_NOTIMPL;
  }

  IUnknown* Identity() { return static_cast<IDispatch*>(this); }
  Channel* channel() const { return ch_.get(); }
  std::uint64_t handle() const { return handle_; }
  // The IID of the remote object's default dispatch interface (GUID_NULL: not known).
  const IID& DispatchIid() const { return dispIid_; }

 private:
  friend class Channel;
  ~Proxy() = default;
  const InterfaceInfo* Description() const { return dispIid_ == GUID_NULL ? nullptr : LookupInterfaceInfo(dispIid_); }
  HRESULT RemoteQI(REFIID iid);
  // Calls op on the remote object: the handle is written first, then fill's part.
  template <class Fill>
  HRESULT CallObject(Op op, Fill&& fill, ReplyBody* rest) {
    Writer w;
    w.U64(handle_);
    const HRESULT hr = fill(w);
    if (FAILED(hr)) return hr;
    return ch_->Call(op, w, rest);
  }
  // Calls op with one GUID argument; the reply carries an object, handed out as iid.
  HRESULT CallForObject(Op op, REFGUID arg, REFIID iid, void** ppv);

  std::shared_ptr<Channel> ch_;
  const std::uint64_t handle_;
  const IID dispIid_;
  ReferenceCount refs_;  // the channel's Import takes the first reference
  std::uint32_t remoteRefs_ = 1;  // guarded by the channel's mutex
  std::mutex qiMu_;
  std::unordered_map<IID, HRESULT> qi_;
  std::unordered_map<IID, std::unique_ptr<TypedView>> views_;  // under qiMu_
};

}  // namespace zem::com::rpc
