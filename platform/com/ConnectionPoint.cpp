/*
 * Keeps lists of event subscribers and delivers events to them. A container owns its connection
 * points; Advise stores a sink under a cookie, Fire invokes the sinks from a copy of the list, and
 * Unadvise removes an entry by cookie. Each point's mu_ guards its list and cookie counter, and
 * sinks are invoked outside that lock. Enumerators walk a snapshot that holds its own references,
 * so later changes to the list do not reach them. The free functions at the end combine look-up
 * with Advise or Unadvise for clients.
 */
#include "platform/com/ConnectionPoint.h"

#include <algorithm>

#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/Rpc.h"
#include "platform/log/Log.h"

namespace zem::com {

namespace {

// A snapshot enumerator over a vector of items, for connections and connection points.
template <class Itf, class Item, class Copy>
class VectorEnum final : public Object<VectorEnum<Itf, Item, Copy>, Itf> {
 public:
  // Takes over the references already counted in items: the caller adds them, the destructor drops
  // them. keepAlive_ is a member, so it is released after the destructor body has dropped the
  // items.
  VectorEnum(std::vector<Item> items, ComPtr<IUnknown> keepAlive)
      : items_(std::move(items)), keepAlive_(std::move(keepAlive)) {}
  ~VectorEnum() override {
    for (auto& item : items_) Copy::Drop(item);
  }
  HRESULT Next(ULONG celt, Item* out, ULONG* fetched) override {
    // Without fetched a caller could not tell how many of several slots were filled; for a single
    // one the return code is enough. With 3 items and pos_ at 2, Next(2) fills one slot, sets
    // fetched to 1 and returns S_FALSE.
    if (!out || (celt > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < celt && pos_ < items_.size()) out[n++] = Copy::Dup(items_[pos_++]);
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    const std::size_t left = items_.size() - pos_;
    // Clamped, so pos_ never passes the end: at position 3 of 5, Skip(4) moves to 5 and returns
    // S_FALSE.
    pos_ += std::min<std::size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(Itf** out) override {
    if (!out) return E_POINTER;
    std::vector<Item> copy;
    // The clone needs references of its own, since both enumerators drop theirs on destruction. It
    // continues from the current position, not from the start.
    for (auto& item : items_) copy.push_back(Copy::Dup(item));
    auto* e = new VectorEnum(std::move(copy), keepAlive_);
    e->pos_ = pos_;
    e->AddRef();
    *out = e;
    return S_OK;
  }

 private:
  std::vector<Item> items_;
  ComPtr<IUnknown> keepAlive_;
  std::size_t pos_ = 0;
};

struct ConnectDataCopy {
  static CONNECTDATA Dup(const CONNECTDATA& c) {
    if (c.pUnk) c.pUnk->AddRef();
    return c;
  }
  static void Drop(CONNECTDATA& c) {
    if (c.pUnk) c.pUnk->Release();
  }
};

// No null check is needed as in ConnectDataCopy: the pointers come from the container's own
// points.
struct PointCopy {
  static IConnectionPoint* Dup(IConnectionPoint* p) {
    p->AddRef();
    return p;
  }
  static void Drop(IConnectionPoint* p) { p->Release(); }
};

}  // namespace

// The container pointer is not counted, because the container owns this point; a counted reference
// would be a cycle that keeps both alive.
ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID iid, std::size_t maxConnections)
    : container_(container), iid_(iid), max_(maxConnections) {}

ConnectionPoint::~ConnectionPoint() = default;

// Shares the container's reference count but not its interfaces: a query for another interface
// fails here, and the container is reached through GetConnectionPointContainer.
HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  container_->AddRef();
  *ppCPC = container_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (!pdwCookie) return E_POINTER;
  *pdwCookie = 0;
  if (!pUnkSink) return E_POINTER;
  // The result for iid_ is stored as an IDispatch pointer, so an event interface must derive from
  // IDispatch. Both queries run before the lock is taken, because they call into the sink, which
  // may call back into this point.
  ComPtr<IDispatch> sink;
  if (FAILED(pUnkSink->QueryInterface(iid_, sink.put_void())) &&
      FAILED(pUnkSink->QueryInterface(IID_IDispatch, sink.put_void())))
    return CONNECT_E_CANNOTCONNECT;
  std::lock_guard lock(mu_);
  if (max_ != 0 && connections_.size() >= max_) return CONNECT_E_ADVISELIMIT;
  const DWORD cookie = nextCookie_++;
  // When the counter wraps, 0 is skipped, as Advise writes 0 to the cookie on failure.
  if (nextCookie_ == 0) nextCookie_ = 1;
  connections_.push_back(Connection{cookie, ComPtr<IUnknown>(pUnkSink), std::move(sink)});
  *pdwCookie = cookie;
  return S_OK;
}

// The call that removes the entry gets S_OK and a later one with the same cookie
// CONNECT_E_NOCONNECTION; Fire relies on this to log a timed-out sink once.
HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
  Connection gone;
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Connection& c) { return c.cookie == dwCookie; });
    if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
    gone = std::move(*it);
    connections_.erase(it);
  }
  // The sink's last reference may go here: outside the lock, it may call back.
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<CONNECTDATA> items;
  {
    std::lock_guard lock(mu_);
    for (const auto& c : connections_) {
      // This reference belongs to the enumerator and is taken under the lock, before an Unadvise
      // could release the sink.
      c.unk->AddRef();
      items.push_back(CONNECTDATA{c.unk.get(), c.cookie});
    }
  }
  using Enum = VectorEnum<IEnumConnections, CONNECTDATA, ConnectDataCopy>;
  auto* e = new Enum(std::move(items), ComPtr<IUnknown>(static_cast<IUnknown*>(container_)));
  e->AddRef();
  *ppEnum = e;
  return S_OK;
}

std::size_t ConnectionPoint::ConnectionCount() const {
  std::lock_guard lock(mu_);
  return connections_.size();
}

std::vector<ComPtr<IDispatch>> ConnectionPoint::Sinks() const {
  std::lock_guard lock(mu_);
  std::vector<ComPtr<IDispatch>> sinks;
  sinks.reserve(connections_.size());
  for (const auto& c : connections_) sinks.push_back(c.sink);
  return sinks;
}

std::size_t ConnectionPoint::Fire(DISPID dispid, std::initializer_list<Variant> argsInOrder) {
  return Fire(dispid, std::vector<Variant>(argsInOrder));
}

std::size_t ConnectionPoint::Fire(DISPID dispid, const std::vector<Variant>& argsInOrder) {
  return Fire(dispid, argsInOrder, nullptr);
}

std::size_t ConnectionPoint::Fire(DISPID dispid, const std::vector<Variant>& argsInOrder,
                                  const std::function<void(IDispatch*)>& delivering) {
  // The cookie travels with each sink so that the loop can unadvise it later. Doing so is possible
  // mid-loop because the loop runs over this copy and mu_, which is not recursive, is free again.
  std::vector<std::pair<DWORD, ComPtr<IDispatch>>> sinks;
  {
    std::lock_guard lock(mu_);
    sinks.reserve(connections_.size());
    for (const auto& c : connections_) sinks.emplace_back(c.cookie, c.sink);
  }
  std::size_t delivered = 0;
  for (const auto& [cookie, sink] : sinks) {
    // Each sink gets its own copy: a sink may change its arguments.
    std::vector<Variant> rev(argsInOrder.rbegin(), argsInOrder.rend());
    // Arguments 10, 20 arrive as rgvarg[0] = 20 and rgvarg[1] = 10, with cArgs 2.
    DISPPARAMS dp;
    dp.rgvarg = rev.empty() ? nullptr : rev.data();
    dp.cArgs = static_cast<UINT>(rev.size());
    Variant result;
    if (delivering) delivering(sink.get());
    const HRESULT hr = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result, nullptr,
                                    nullptr);
    if (delivering) delivering(nullptr);
    // Success codes such as S_FALSE count as delivered too. Of the failures, only the two below
    // end the connection, and each needs more than the code: a local sink that itself returns
    // RPC_E_DISCONNECTED stays connected. After other failures the sink remains subscribed.
    if (SUCCEEDED(hr)) {
      ++delivered;
    } else if (hr == RPC_E_DISCONNECTED && detail::RpcIsDisconnectedProxy(sink.get())) {
      // The subscriber's process has gone: its connection can never deliver again, and
      // keeping it would keep the closed channel (and its socket) alive.
      Unadvise(cookie);
    } else if (hr == RPC_E_TIMEOUT) {
      // A remote sink that does not answer would cost every later event its time-out.
      // Firings from other threads may time out on it too: the one that disconnects it says so.
      if (const pid_t pid = detail::RpcProxyPeerPid(sink.get()); pid >= 0 && Unadvise(cookie) == S_OK)
        logMessage(LOG_PRI_WARNING, "event sink of process %d did not answer in time; disconnected",
                   static_cast<int>(pid));
    }
  }
  return delivered;
}

void ConnectionPoint::UnadviseAll() {
  // Declared outside the locked block, so the sinks are released when the function returns, with
  // mu_ free. The cookie counter is not reset.
  std::vector<Connection> gone;
  {
    std::lock_guard lock(mu_);
    gone.swap(connections_);
  }
}

// ---- container -------------------------------------------------------------------------

ConnectionPointContainerImpl::~ConnectionPointContainerImpl() = default;

ConnectionPoint& ConnectionPointContainerImpl::AddConnectionPoint(REFIID iid, std::size_t maxConnections) {
  // Held by unique_ptr, so the returned reference stays valid when the vector grows. points_ has
  // no lock.
  points_.push_back(std::make_unique<ConnectionPoint>(this, iid, maxConnections));
  return *points_.back();
}

// Adds no reference, so the result is good only while the container lives; FindConnectionPoint
// adds one for outside callers. If an IID was added twice, the first point is found.
ConnectionPoint* ConnectionPointContainerImpl::GetConnectionPoint(REFIID iid) const {
  for (const auto& p : points_)
    if (p->Iid() == iid) return p.get();
  return nullptr;
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  ConnectionPoint* p = GetConnectionPoint(riid);
  if (!p) return CONNECT_E_NOCONNECTION;
  p->AddRef();
  *ppCP = p;
  return S_OK;
}

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<IConnectionPoint*> items;
  for (const auto& p : points_) {
    // Counts on the container, since a point forwards AddRef to it.
    p->AddRef();
    items.push_back(p.get());
  }
  using Enum = VectorEnum<IEnumConnectionPoints, IConnectionPoint*, PointCopy>;
  auto* e = new Enum(std::move(items), ComPtr<IUnknown>(static_cast<IUnknown*>(this)));
  e->AddRef();
  *ppEnum = e;
  return S_OK;
}

// The cookie is zeroed first, so it reads 0 if a later step fails. The container and point
// references end with the call; the connection remains.
HRESULT AdviseSink(IUnknown* source, IUnknown* sink, REFIID iid, DWORD* cookie) {
  if (!source || !cookie) return E_POINTER;
  *cookie = 0;
  ComPtr<IConnectionPointContainer> cpc;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, cpc.put_void());
  if (FAILED(hr)) return hr;
  ComPtr<IConnectionPoint> cp;
  hr = cpc->FindConnectionPoint(iid, cp.put());
  if (FAILED(hr)) return hr;
  return cp->Advise(sink, cookie);
}

// Needs the same iid as AdviseSink: each point counts its own cookies, so two points of one source
// can both have a cookie 1.
HRESULT UnadviseSink(IUnknown* source, REFIID iid, DWORD cookie) {
  if (!source) return E_POINTER;
  ComPtr<IConnectionPointContainer> cpc;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, cpc.put_void());
  if (FAILED(hr)) return hr;
  ComPtr<IConnectionPoint> cp;
  hr = cpc->FindConnectionPoint(iid, cp.put());
  if (FAILED(hr)) return hr;
  return cp->Unadvise(cookie);
}

}  // namespace zem::com
