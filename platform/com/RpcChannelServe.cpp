// The channel's serving side: the pool thread that takes the read turn from the event
// loop and runs the requests it reads (handing the turn over when one calls out), and
// the decoding and running of each request.
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Rpc.h"
#include "platform/com/RpcChannel.h"
#include "platform/com/RpcRequest.h"
#include "platform/com/RpcTurnWatch.h"
#include "platform/com/TypeLib.h"

namespace zem::com::rpc {

namespace {
thread_local Request t_request;
// The channel whose turn this thread holds while it runs a request, and the address
// that names this thread as its holder.
thread_local Channel* t_inline = nullptr;
thread_local char t_holder;
std::atomic<int> g_lingering{0};
}  // namespace

void Channel::HandOverInline() {
  Channel* ch = t_inline;
  if (!ch) return;
  t_inline = nullptr;
  ch->Flush();  // replies to the requests served before this one do not wait for it
  std::lock_guard lock(ch->mu_);
  if (ch->inlineHolder_ != &t_holder) return;
  ch->inlineHolder_ = nullptr;
  ch->PassTurnLocked();
}

void Channel::OnReady() {
  auto self = shared_from_this();
  {
    std::lock_guard lock(mu_);
    armed_ = false;
    if (dead_ || reading_) return;  // a caller reads; it gives the socket back to the loop
    reading_ = true;
    parked_ = false;
  }
  ServeWithTurn();
}

void Channel::ServeWithTurn() {
  for (;;) {
    Header h;
    std::span<const std::uint8_t> body;
    const Next next = NextFrame(&h, &body);
    if (next == Next::Bad) {
      RefuseHeader(h);
      MarkDead();
      return;
    }
    if (next == Next::More) {
      Flush();  // nothing more has come: the replies held back go before any wait
      // An accepted connection waits a little for its next request (the socket's
      // receive time-out), as long as few threads do so.
      const bool linger = accepted_ && g_lingering.fetch_add(1) < kMaxLingering;
      long n = linger ? Spin() : 0;
      if (n == 0) n = Fill(linger);
      if (accepted_) --g_lingering;
      if (n < 0) {
        MarkDead();
        return;
      }
      NoteProgress();
      if (n > 0) continue;
      std::lock_guard lock(mu_);
      PassTurnLocked();
      return;
    }
    if (h.kind == Kind::Reply) {
      Deliver(h, body);
      Consume(h);
      NoteProgress();
      continue;
    }
    Request& req = t_request;
    Decode(h, body, req);
    Consume(h);
    NoteProgress();
    // A request read with this one is served next: its reply goes out with this one's.
    Header nh;
    std::span<const std::uint8_t> nb;
    const bool hold = NextFrame(&nh, &nb) == Next::Frame;
    {
      std::unique_lock lock(mu_);
      if (dead_) {
        lock.unlock();
        req.Reset();
        return;
      }
      inlineHolder_ = &t_holder;
      since_ = TurnNowUs();
      ListLocked();
    }
    t_inline = this;
    Serve(req, hold);
    t_inline = nullptr;
    req.Reset();
    std::unique_lock lock(mu_);
    if (inlineHolder_ != &t_holder || dead_) {  // the turn went on meanwhile
      lock.unlock();
      Flush();
      return;
    }
    inlineHolder_ = nullptr;
  }
}

// ---- serving -------------------------------------------------------------------------

void Channel::Decode(const Header& h, std::span<const std::uint8_t> body, Request& req) {
  req.h = h;
  Reader r(body);
  const Op op = h.op;
  auto refuse = [&](HRESULT hr) { req.refused = hr; };
  if (op < Op::GetClassObject || op > Op::CreateInstance) return refuse(RPC_E_INVALIDMETHOD);
  if (op == Op::GetClassObject) {
    req.g1 = r.Guid();
    req.g2 = r.Guid();
    if (!r.ok() || !r.AtEnd()) refuse(RPC_E_INVALID_DATAPACKET);
    return;
  }
  if (op == Op::Release) {
    req.handle = r.U64();
    req.u = r.U32();
    if (!r.ok() || !r.AtEnd()) return refuse(RPC_E_INVALID_DATAPACKET);
    std::lock_guard lock(mu_);
    req.mark = replySeq_;
    return;
  }
  req.handle = r.U64();
  if (!r.ok()) return refuse(RPC_E_INVALID_DATAPACKET);
  req.obj = FindExport(req.handle);
  if (!req.obj) return refuse(RPC_E_INVALID_OBJECT);
  switch (op) {
    case Op::QueryInterface:
    case Op::CreateInstance:
    case Op::FindConnectionPoint:
      req.g1 = r.Guid();
      if (!r.ok() || !r.AtEnd()) refuse(RPC_E_INVALID_DATAPACKET);
      return;
    case Op::GetIDsOfNames: {
      req.g1 = r.Guid();
      req.u = r.U32();
      const std::uint32_t n = r.U32();
      if (!r.ok() || n == 0 || n > r.remaining() / 4 || !r.Charge(n * sizeof(std::string)))
        return refuse(RPC_E_INVALID_DATAPACKET);
      req.names.resize(n);
      for (auto& s : req.names) s = r.Str();
      if (!r.ok() || !r.AtEnd()) refuse(RPC_E_INVALID_DATAPACKET);
      return;
    }
    case Op::Invoke: {
      const HRESULT hr = ReadInvokeRequest(r, &req.invoke, *this);
      if (FAILED(hr)) refuse(hr);
      return;
    }
    case Op::Advise: {
      const HRESULT hr = ReadObject(r, false, &req.sink);
      if (FAILED(hr)) return refuse(hr);
      if (!r.AtEnd()) refuse(RPC_E_INVALID_DATAPACKET);
      return;
    }
    case Op::Unadvise:
      req.u = r.U32();
      if (!r.ok() || !r.AtEnd()) refuse(RPC_E_INVALID_DATAPACKET);
      return;
    case Op::GetConnectionInterface:
      if (!r.AtEnd()) refuse(RPC_E_INVALID_DATAPACKET);
      return;
    default: refuse(RPC_E_INVALIDMETHOD);
  }
}

void Channel::Serve(Request& req, bool hold) {
  if (req.h.op == Op::Release && SUCCEEDED(req.refused)) WaitDecoded(req.mark);
  Writer out;
  out.I32(S_OK);
  HRESULT hr;
  {
    zem::com::detail::CallerScope caller(&peer_);
    hr = FAILED(req.refused) ? req.refused : Run(req, out);
  }
  if (req.h.callId == 0) return;
  auto& b = out.bytes();
  const auto u = static_cast<std::uint32_t>(hr);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
  if (FAILED(req.refused)) b.resize(4);
  Send(Kind::Reply, req.h.op, req.h.callId, b, hold);
}

HRESULT Channel::Run(Request& req, Writer& out) {
  IUnknown* obj = req.obj.get();
  switch (req.h.op) {
    case Op::GetClassObject: {
      ComPtr<IUnknown> made;
      const HRESULT hr = zem::com::detail::ProcessLocalClassObject(req.g1, req.g2, made.put_void());
      if (FAILED(hr)) return hr;
      return WriteObject(out, made.get());
    }
    case Op::Release: {
      ComPtr<IUnknown> gone;
      std::lock_guard lock(mu_);
      auto it = exports_.find(req.handle);
      if (it == exports_.end()) return RPC_E_INVALID_OBJECT;
      if (req.u >= it->second.refs) {
        gone = std::move(it->second.obj);  // released after the lock (declared first)
        byIdentity_.erase(gone.get());
        exports_.erase(it);
        --g_exported;
      } else {
        it->second.refs -= req.u;
      }
      return S_OK;
    }
    case Op::QueryInterface: {
      ComPtr<IUnknown> q;
      return obj->QueryInterface(req.g1, q.put_void());
    }
    case Op::CreateInstance: {
      ComPtr<IClassFactory> f;
      if (FAILED(obj->QueryInterface(IID_IClassFactory, f.put_void()))) return E_NOINTERFACE;
      ComPtr<IUnknown> made;
      const HRESULT hr = f->CreateInstance(nullptr, req.g1, made.put_void());
      if (FAILED(hr)) return hr;
      const HRESULT w = WriteObject(out, made.get());
      return FAILED(w) ? w : hr;
    }
    case Op::GetIDsOfNames: {
      std::vector<const char*> ptrs;
      for (auto& s : req.names) ptrs.push_back(s.c_str());
      ComPtr<IDispatch> d;
      if (FAILED(obj->QueryInterface(IID_IDispatch, d.put_void()))) return E_NOINTERFACE;
      std::vector<DISPID> ids(req.names.size(), DISPID_UNKNOWN);
      const HRESULT hr = d->GetIDsOfNames(req.g1, ptrs.data(), static_cast<UINT>(ptrs.size()), req.u, ids.data());
      for (DISPID id : ids) out.I32(id);
      return hr;
    }
    case Op::Invoke: return ServeInvoke(req, out);
    case Op::FindConnectionPoint: {
      ComPtr<IConnectionPointContainer> c;
      if (FAILED(obj->QueryInterface(IID_IConnectionPointContainer, c.put_void()))) return E_NOINTERFACE;
      ComPtr<IConnectionPoint> cp;
      const HRESULT hr = c->FindConnectionPoint(req.g1, cp.put());
      if (FAILED(hr)) return hr;
      const HRESULT w = WriteObject(out, cp.get());
      return FAILED(w) ? w : hr;
    }
    case Op::Advise: {
      ComPtr<IConnectionPoint> cp;
      if (FAILED(obj->QueryInterface(IID_IConnectionPoint, cp.put_void()))) return E_NOINTERFACE;
      DWORD cookie = 0;
      const HRESULT hr = cp->Advise(req.sink.punkVal(), &cookie);
      out.U32(cookie);
      return hr;
    }
    case Op::Unadvise: {
      ComPtr<IConnectionPoint> cp;
      if (FAILED(obj->QueryInterface(IID_IConnectionPoint, cp.put_void()))) return E_NOINTERFACE;
      return cp->Unadvise(req.u);
    }
    case Op::GetConnectionInterface: {
      ComPtr<IConnectionPoint> cp;
      if (FAILED(obj->QueryInterface(IID_IConnectionPoint, cp.put_void()))) return E_NOINTERFACE;
      IID iid = GUID_NULL;
      const HRESULT hr = cp->GetConnectionInterface(&iid);
      out.Guid(iid);
      return hr;
    }
    default: return RPC_E_INVALIDMETHOD;
  }
}

HRESULT Channel::ServeInvoke(Request& req, Writer& out) {
  InvokeRequest& in = req.invoke;
  // A typed call names its interface: its own dispatch members answer, not the default
  // interface's. Only a described interface is known to derive from IDispatch; any other
  // IID the object grants (IUnknown, a connection point container, ...) has no Invoke.
  ComPtr<IDispatch> d;
  const IID dispatchIid = in.riid == IID_NULL ? IID_IDispatch : in.riid;
  if (FAILED(req.obj->QueryInterface(dispatchIid, d.put_void()))) return E_NOINTERFACE;
  if (dispatchIid != IID_IDispatch && !LookupInterfaceInfo(dispatchIid)) return E_NOINTERFACE;
  in.riid = IID_NULL;
  // A byref argument points at storage here; what it holds afterwards goes back. The
  // arguments are passed where they were decoded: a long list is not copied.
  std::uint32_t nByref = 0;
  for (std::size_t i = 0; i < in.args.size(); ++i) nByref += in.byref[i] ? 1 : 0;
  req.storage.resize(nByref);  // never resized below: the byref pointers stay valid
  for (std::size_t i = 0, k = 0; i < in.args.size(); ++i) {
    if (!in.byref[i]) continue;
    req.storage[k] = std::move(in.args[i]);
    in.args[i] = Variant::ByRef(VT_VARIANT, &req.storage[k]);
    ++k;
  }
  DISPPARAMS dp;
  dp.rgvarg = in.args.empty() ? nullptr : in.args.data();
  dp.cArgs = static_cast<UINT>(in.args.size());
  dp.rgdispidNamedArgs = in.named.empty() ? nullptr : in.named.data();
  dp.cNamedArgs = static_cast<UINT>(in.named.size());
  Variant result;
  EXCEPINFO excep;
  UINT argErr = 0;
  HRESULT hr = d->Invoke(in.dispid, in.riid, in.lcid, in.flags, &dp, in.wantResult ? &result : nullptr, &excep,
                         &argErr);
  HRESULT w = WriteValue(out, result, *this);
  out.U32(nByref);
  for (std::size_t i = 0, k = 0; i < in.args.size() && SUCCEEDED(w); ++i) {
    if (!in.byref[i]) continue;
    out.U32(static_cast<std::uint32_t>(i));
    w = WriteValue(out, req.storage[k++], *this);
  }
  const bool hasExcep = excep.scode != S_OK || excep.wCode != 0 || !excep.bstrDescription.empty();
  out.U8(hasExcep ? 1 : 0);
  if (hasExcep) {
    out.U16(excep.wCode);
    out.Str(excep.bstrSource.view());
    out.Str(excep.bstrDescription.view());
    out.I32(excep.scode);
  }
  out.U32(argErr);
  return FAILED(w) ? w : hr;
}

}  // namespace zem::com::rpc
