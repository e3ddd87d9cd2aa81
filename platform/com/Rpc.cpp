// Connections, proxies, the request pool, class publishing and local-server start.
#include "platform/com/Rpc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"
#include "platform/com/TypeLib.h"
#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "platform/os/UnixSocket.h"

extern char** environ;

namespace zem::com {
namespace rpc {
namespace {

// In milliseconds. It limits how long a call over an accepted connection waits for its reply, and
// is also set as the socket's send timeout when a connection is accepted. A change applies to
// later calls at once, but to the send timeout only of connections accepted afterwards. Zero means
// waiting without limit.
std::atomic<long long> g_callbackTimeoutMs{5000};
std::atomic<long long> g_startTimeoutMs{10000};
// Counts export table entries over all channels, not references: an object sent twice over one
// channel counts once, and one sent over two channels counts twice.
std::atomic<std::size_t> g_exported{0};

// Asked of any IUnknown to learn whether it is one of our proxies (answered locally).
constexpr IID IID_RpcProxy = MakeGuid("{6B0E4B3A-1F2D-4C5E-9A7B-8C9D0E1F2A3B}");

// ---- request pool --------------------------------------------------------------------

class Pool {
 public:
  // The queue length is compared with the idle count, because a thread that was notified still
  // counts as idle until it wakes. With one idle thread, a first job leaves 1 > 1 false and that
  // thread takes it; a second job posted before it wakes makes 2 > 1 and starts another thread.
  // Once kMaxThreads is reached, jobs wait in the queue.
  void Post(std::function<void()> job) {
    std::lock_guard lock(mu_);
    q_.push_back(std::move(job));
    // Every queued job gets a thread of its own when all are busy: a job may wait for a
    // reply that only a later job (a re-entrant call) can produce.
    if (q_.size() > idle_ && threads_ < kMaxThreads) {
      // Raised under the lock and before the thread runs, so posts that follow each other closely
      // cannot pass the limit together.
      ++threads_;
      std::thread([this] { Run(); }).detach();
    }
    cv_.notify_one();
  }

 private:
  static constexpr std::size_t kMaxThreads = 256;
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [&] { return !q_.empty(); });
      --idle_;
      auto job = std::move(q_.front());
      q_.pop_front();
      lock.unlock();
      job();
      // What the job captured is destroyed while the lock is free. Dropping the last reference to
      // an object or channel can run code that posts another job, and mu_ cannot be locked twice
      // by one thread.
      job = nullptr;
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

Pool& Workers() {
  // Reached through a pointer that is never deleted, so no static destructor takes the mutex and
  // queue away from the detached threads at exit.
  static Pool* p = new Pool;  // threads run until the process ends
  return *p;
}

class Channel;
struct TypedView;

// The body of a reply after its HRESULT, while its caller decodes it. The peer's
// Release requests that arrive after this reply wait until it is decoded (the body is
// destroyed or reused): a reply may name an object of ours going home, whose handle the
// peer releases right after sending the reply.
struct ReplyBody : std::vector<std::uint8_t> {
  ReplyBody() = default;
  ReplyBody(const ReplyBody&) = delete;
  ReplyBody& operator=(const ReplyBody&) = delete;
  ~ReplyBody() { Finish(); }
  // The callback is emptied before it runs, so an explicit Finish followed by the destructor
  // reports the reply as decoded only once.
  void Finish() {
    if (auto f = std::exchange(onDecoded, nullptr)) f();
  }
  std::function<void()> onDecoded;
};

// ---- proxy ---------------------------------------------------------------------------

class Proxy final : public IDispatch, public IClassFactory, public IConnectionPointContainer, public IConnectionPoint {
 public:
  // Both refs_ and remoteRefs_ start at 1: Import gives its caller one reference, and the peer has
  // sent the handle once.
  Proxy(std::shared_ptr<Channel> ch, std::uint64_t handle, const IID& dispIid)
      : ch_(std::move(ch)), handle_(handle), dispIid_(dispIid) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  // Needs no lock, because whoever calls it already holds a reference. Import, which finds a proxy
  // without holding one, raises refs_ under the channel's mutex, the same one Release counts down
  // under.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  HRESULT GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = Description() ? 1 : 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Type information comes from this process's own description of dispIid_; the peer is not
    // asked.
    const InterfaceInfo* info = Description();
    if (index != 0 || !info) return DISP_E_BADINDEX;
    return CreateTypeInfo(*info, out);
  }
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

  // Each of the four bases brings its own IUnknown. The one of IDispatch is picked as the
  // identity, and a query for IUnknown gives this pointer whichever interface or view it is asked
  // through, so comparing identities works.
  IUnknown* Identity() { return static_cast<IDispatch*>(this); }
  Channel* channel() const { return ch_.get(); }
  std::uint64_t handle() const { return handle_; }

 private:
  friend class Channel;
  ~Proxy();
  // GUID_NULL is what DefaultDispatchIid sends for an object without usable type information; the
  // proxy then reports a count of 0.
  const InterfaceInfo* Description() const { return dispIid_ == GUID_NULL ? nullptr : LookupInterfaceInfo(dispIid_); }
  HRESULT RemoteQI(REFIID iid);
  // Calls op on the remote object: the handle is written first, then fill's part.
  HRESULT CallObject(Op op, const std::function<HRESULT(Writer&)>& fill, ReplyBody* rest);

  // Keeps the channel object, and the mutex Release locks, alive even after the connection has
  // ended. The channel points back through plain pointers in imports_, so the two do not keep each
  // other alive.
  std::shared_ptr<Channel> ch_;
  const std::uint64_t handle_;
  const IID dispIid_;
  std::atomic<ULONG> refs_{1};
  std::uint32_t remoteRefs_ = 1;  // guarded by the channel's mutex
  std::mutex qiMu_;
  // The remote object's answers by interface, S_OK or E_NOINTERFACE, kept as long as the proxy
  // lives. This relies on the COM rule that an object's answer for an interface does not change.
  std::unordered_map<IID, HRESULT> qi_;
  std::unordered_map<IID, std::unique_ptr<TypedView>> views_;  // under qiMu_
};

// ---- typed views ---------------------------------------------------------------------
//
// The typed form of a described interface on a proxy: an object whose vtable is built
// from the description. Each described member's entry is its ProxySlot (Dispatch.h), a
// function with the member's own signature that makes the call through Invoke; the
// IUnknown and IDispatch entries go to the proxy, so identity and reference count are
// the proxy's. The entry of a member is found from its member pointer as the Itanium
// C++ ABI lays it out (a virtual member's pointer holds its vtable offset, plus one; the
// ARM variant keeps the offset and marks "virtual" in the low bit of the adjustment).

struct TypedView {
  // Has to stay the first member: code that holds the view as an interface pointer reads the
  // vtable pointer at offset 0. The owner is not counted, since the view belongs to the proxy's
  // views_ and goes with it.
  void* const* vptr;
  Proxy* owner;
};

Proxy::~Proxy() = default;

// Reads the two words of a member pointer and turns the vtable offset into an index. With 8-byte
// pointers, the entry at offset 24 is stored as 25, and (25 - 1) / 8 gives slot 3. A member that
// is not virtual, or one that needs the object pointer adjusted, returns false, because a view has
// a single table at a single address.
bool VirtualSlot(const std::array<unsigned char, 16>& key, std::size_t* slot) {
  std::intptr_t ptr = 0;
  std::ptrdiff_t adj = 0;
  std::memcpy(&ptr, key.data(), sizeof ptr);
  std::memcpy(&adj, key.data() + sizeof ptr, sizeof adj);
#if defined(__arm__) || defined(__aarch64__)
  // Here the offset is stored as it is and the low bit of adj says "virtual": ptr 24 with adj 1 is
  // slot 3. The rest of adj, shifted right by one, is the real adjustment and must be 0.
  if ((adj & 1) == 0 || (adj >> 1) != 0 || ptr < 0) return false;
  *slot = static_cast<std::size_t>(ptr) / sizeof(void*);
#else
  if ((ptr & 1) == 0 || adj != 0 || ptr < 1) return false;
  *slot = static_cast<std::size_t>(ptr - 1) / sizeof(void*);
#endif
  return true;
}

template <auto Pm>
std::size_t SlotOf() {
  std::size_t slot = 0;
  if (!VirtualSlot(detail::MemberKey<Pm>(), &slot)) std::abort();  // the platform's ABI is not the one assumed
  return slot;
}

// The View functions take the object as an ordinary first argument. They can stand in a vtable
// because the ABI passes the object pointer of a virtual member in that same place.
IDispatch* Owner(void* view) { return static_cast<IDispatch*>(static_cast<TypedView*>(view)->owner); }
HRESULT ViewQueryInterface(void* v, REFIID iid, void** ppv) { return Owner(v)->QueryInterface(iid, ppv); }
ULONG ViewAddRef(void* v) { return Owner(v)->AddRef(); }
ULONG ViewRelease(void* v) { return Owner(v)->Release(); }
HRESULT ViewGetTypeInfoCount(void* v, UINT* n) { return Owner(v)->GetTypeInfoCount(n); }
HRESULT ViewGetTypeInfo(void* v, UINT i, LCID lcid, ITypeInfo** out) { return Owner(v)->GetTypeInfo(i, lcid, out); }
HRESULT ViewGetIDsOfNames(void* v, REFIID riid, const char* const* names, UINT n, LCID lcid, DISPID* ids) {
  return Owner(v)->GetIDsOfNames(riid, names, n, lcid, ids);
}
HRESULT ViewInvoke(void* v, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) {
  return Owner(v)->Invoke(id, riid, lcid, flags, dp, result, excep, argErr);
}
void ViewDestructor(void*) {}             // interfaces are never deleted through a pointer
HRESULT NotDescribed() { return E_NOTIMPL; }  // a virtual member the description leaves out

template <class F>
void* Entry(F f) {
  return reinterpret_cast<void*>(f);
}

// The vtable for an interface (offset-to-top and type information before the entries),
// or nullptr when a member cannot be placed. Built once per interface; never freed.
void* const* ViewTable(const InterfaceInfo& info) {
  static std::mutex mu;
  static auto* tables = new std::unordered_map<IID, std::vector<void*>*>;
  std::lock_guard lock(mu);
  auto it = tables->find(info.iid);
  // Callers get the address after the two leading words, where a vtable pointer points. An
  // interface that could not be laid out is remembered as nullptr, so it is examined only once.
  if (it != tables->end()) return it->second ? it->second->data() + 2 : nullptr;

  // The positions are taken from the compiler's own member pointers and not written as numbers, so
  // the table follows the real layout, including however many destructor entries it has.
  const std::size_t qi = SlotOf<static_cast<HRESULT (IUnknown::*)(REFIID, void**)>(&IUnknown::QueryInterface)>();
  const std::size_t addRef = SlotOf<&IUnknown::AddRef>();
  const std::size_t release = SlotOf<&IUnknown::Release>();
  const std::size_t count = SlotOf<&IDispatch::GetTypeInfoCount>();
  const std::size_t typeInfo = SlotOf<&IDispatch::GetTypeInfo>();
  const std::size_t names = SlotOf<&IDispatch::GetIDsOfNames>();
  const std::size_t invoke = SlotOf<&IDispatch::Invoke>();
  std::size_t size = invoke + 1;
  bool ok = true;
  for (const MemberInfo& m : info.members) {
    std::size_t slot = 0;
    // A described member must lie behind Invoke, the last IDispatch entry, or it would overwrite
    // one of the base entries below. One member that fails refuses the whole interface, and
    // QueryInterface then falls back to plain IDispatch or E_NOINTERFACE.
    if (!m.proxySlot || !VirtualSlot(m.key, &slot) || slot <= invoke) {
      ok = false;
      break;
    }
    // Members may be listed in any order, so the table reaches to the highest slot found. If that
    // is 12, size is 13 and 15 pointers are allocated with the two leading words; gaps between
    // members keep NotDescribed.
    size = std::max(size, slot + 1);
  }
  std::vector<void*>* table = nullptr;
  if (ok) {
    table = new std::vector<void*>(size + 2, Entry(&NotDescribed));
    void** v = table->data() + 2;
    (*table)[0] = nullptr;  // offset to top
    // Type information of the interface itself, so that checks of the dynamic type
    // (sanitizers, dynamic_cast) see an object of that interface.
    (*table)[1] = const_cast<void*>(static_cast<const void*>(info.type ? info.type : &typeid(IDispatch)));
    // Every slot below GetTypeInfoCount is filled first, and the three IUnknown entries then
    // replace theirs. What remains are the destructor entries, so this loop has to come before the
    // assignments that follow.
    for (std::size_t k = 0; k < count; ++k) v[k] = Entry(&ViewDestructor);  // the destructor entries
    v[qi] = Entry(&ViewQueryInterface);
    v[addRef] = Entry(&ViewAddRef);
    v[release] = Entry(&ViewRelease);
    v[count] = Entry(&ViewGetTypeInfoCount);
    v[typeInfo] = Entry(&ViewGetTypeInfo);
    v[names] = Entry(&ViewGetIDsOfNames);
    v[invoke] = Entry(&ViewInvoke);
    for (const MemberInfo& m : info.members) {
      std::size_t slot = 0;
      VirtualSlot(m.key, &slot);
      v[slot] = Entry(m.proxySlot);
    }
  }
  (*tables)[info.iid] = table;
  return table ? table->data() + 2 : nullptr;
}

// ---- connection ----------------------------------------------------------------------

class Channel final : public ObjectCodec, public std::enable_shared_from_this<Channel> {
 public:
  // The channel owns fd. accepted is true for a connection taken by a Listener and false for one
  // made by Connect; it decides whether Call limits its wait.
  Channel(int fd, bool accepted) : fd_(fd), accepted_(accepted) {}
  // Runs only when the reader thread, the proxies and the queued jobs have all let go of the
  // channel. Until then the socket is merely shut down, so its descriptor number cannot be given
  // to another file while somebody may still use it.
  ~Channel() override { ::close(fd_); }

  // The channel must already be owned by a shared_ptr. The thread keeps its own reference, so the
  // channel lives at least until ReadLoop returns, even when nobody else holds it.
  void Start() {
    auto self = shared_from_this();
    std::thread([self] { self->ReadLoop(); }).detach();
  }
  bool Dead() {
    std::lock_guard lock(mu_);
    return dead_;
  }
  void Close() {
    ::shutdown(fd_, SHUT_RDWR);  // the reader sees the end and cleans up
  }

  // Sends a request and waits for its reply. Returns the remote HRESULT (rest: the reply
  // after it) or the transport's failure.
  HRESULT Call(Op op, Writer& body, ReplyBody* rest) {
    // A ReplyBody may be used for a second call, as RpcGetClassObject does. The earlier reply is
    // reported as decoded before its bytes are dropped, or Release requests queued behind it would
    // keep waiting.
    rest->Finish();
    rest->clear();
    auto slot = std::make_shared<Pending>();
    std::uint32_t id;
    {
      std::lock_guard lock(mu_);
      if (dead_) return RPC_E_DISCONNECTED;
      id = nextCall_++;
      // Id 0 is passed over when the counter wraps, so 4294967295 is followed by 1. A request with
      // id 0 gets no reply, and a call using it would wait for nothing.
      if (nextCall_ == 0) nextCall_ = 1;
      // The slot is entered before the request is sent, because the reader thread may receive the
      // reply before Send has returned here.
      pending_[id] = slot;
    }
    if (!Send(Kind::Request, op, id, body.bytes())) {
      Forget(id);
      return RPC_E_DISCONNECTED;
    }
    std::unique_lock lock(mu_);
    const auto done = [&] { return slot->done || dead_; };
    // Calls from the serving side into a client are limited, so a client that hangs cannot hold a
    // server thread for ever. A client waits for its server without limit, since a method may
    // rightly run long; only the end of the connection wakes it early.
    const long long t = accepted_ ? g_callbackTimeoutMs.load() : 0;
    if (t > 0) {
      if (!slot->cv.wait_for(lock, std::chrono::milliseconds(t), done)) {
        // The slot stays: a late reply may carry references the peer counted for us.
        slot->abandoned = true;
        return RPC_E_TIMEOUT;
      }
    } else {
      slot->cv.wait(lock, done);
    }
    pending_.erase(id);
    // A reply delivered just before the connection ended is still used. Only a slot that never got
    // one fails.
    if (!slot->done) return RPC_E_DISCONNECTED;
    if (slot->seq != 0) {
      // The callback is attached before the reply is looked at, so the error return below also
      // counts as decoded once the caller drops the body. The weak pointer keeps a body that is
      // still around from holding the channel open.
      std::weak_ptr<Channel> weak = weak_from_this();
      rest->onDecoded = [weak, seq = slot->seq] {
        if (auto ch = weak.lock()) ch->Decoded(seq);
      };
    }
    Reader r(slot->body);
    const HRESULT hr = r.I32();
    if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
    // The first four bytes are the HRESULT just read; the caller gets the rest.
    rest->assign(slot->body.begin() + 4, slot->body.end());
    return hr;
  }

  // Goes out with call id 0, so nobody waits for an answer. A failed send needs no handling: when
  // the connection ends, the peer's MarkDead drops all it had exported here.
  void SendRelease(std::uint64_t handle, std::uint32_t count) {
    Writer w;
    w.U64(handle);
    w.U32(count);
    Send(Kind::Request, Op::Release, 0, w.bytes());
  }

  // ObjectCodec
  HRESULT WriteObject(Writer& w, IUnknown* p) override {
    // An object is written as a kind byte and its data: 0 is null, 1 is an object the receiver
    // reaches through a proxy (handle and dispatch IID), 2 is one of the receiver's own objects
    // coming home (handle alone). ReadObject is the counterpart and must change together with
    // this.
    if (!p) {
      w.U8(0);
      return S_OK;
    }
    Proxy* px = nullptr;
    if (SUCCEEDED(p->QueryInterface(IID_RpcProxy, reinterpret_cast<void**>(&px))) && px) {
      // Only a proxy of this very channel goes home. A proxy that belongs to another connection is
      // exported like a local object, and calls to it then pass through this process.
      const bool home = px->channel() == this;
      const std::uint64_t h = px->handle();
      if (home) w.Keep(p);  // the peer's handle stays exported until this frame has gone
      px->Release();
      if (home) {
        w.U8(2);
        w.U64(h);
        return S_OK;
      }
    }
    // The tables are keyed by the object's IUnknown, so an object reached through two different
    // interfaces still gets one handle and, on the other side, one proxy.
    ComPtr<IUnknown> identity;
    if (FAILED(p->QueryInterface(IID_IUnknown, identity.put_void())) || !identity) return E_NOINTERFACE;
    std::uint64_t h = 0;
    IID dispIid = GUID_NULL;
    {
      std::lock_guard lock(mu_);
      if (dead_) return RPC_E_DISCONNECTED;
      auto it = byIdentity_.find(identity.get());
      if (it != byIdentity_.end()) {
        h = it->second;
        Export& e = exports_[h];
        // Counts how often the handle has been sent. The peer counts each arrival in remoteRefs_
        // and gives the sum back in its Release request.
        ++e.refs;
        dispIid = e.dispIid;
      }
    }
    if (h == 0) {
      // This calls into the object, which may call back into the channel, so mu_ is not held.
      // Another thread can export the same object in the meantime, which is why the table is
      // searched again under the second lock.
      dispIid = DefaultDispatchIid(identity.get());
      std::lock_guard lock(mu_);
      if (dead_) return RPC_E_DISCONNECTED;
      auto it = byIdentity_.find(identity.get());
      if (it != byIdentity_.end()) {
        h = it->second;
      } else {
        h = nextHandle_++;
        byIdentity_[identity.get()] = h;
        // The entry holds a reference to the object. Its address therefore cannot be reused by a
        // new object while byIdentity_ still maps it to this handle. refs starts at 0 and is
        // raised just below, in common with the case where another thread was first.
        exports_[h] = Export{identity, 0, dispIid};
        ++g_exported;
      }
      ++exports_[h].refs;
    }
    w.U8(1);
    w.U64(h);
    w.Guid(dispIid);
    return S_OK;
  }

  HRESULT ReadObject(Reader& r, bool dispatch, Variant* out) override {
    const std::uint8_t kind = r.U8();
    if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
    if (kind == 0) {
      *out = dispatch ? Variant(static_cast<IDispatch*>(nullptr)) : Variant(static_cast<IUnknown*>(nullptr));
      return S_OK;
    }
    if (kind == 1) {
      const std::uint64_t h = r.U64();
      const IID iid = r.Guid();
      // Handles are given out from 1 upwards, so 0 never names an object.
      if (!r.ok() || h == 0) return RPC_E_INVALID_DATAPACKET;
      Proxy* p = Import(h, iid);
      if (!p) return RPC_E_DISCONNECTED;
      *out = dispatch ? Variant(static_cast<IDispatch*>(p)) : Variant(p->Identity());
      p->Release();  // the Variant holds it now
      return S_OK;
    }
    if (kind == 2) {
      const std::uint64_t h = r.U64();
      if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
      // Kind 2 names an export of this side, so the real object comes out and no proxy is made: an
      // object sent to the peer and back is the same pointer again.
      ComPtr<IUnknown> obj = FindExport(h);
      if (!obj) return RPC_E_INVALID_OBJECT;
      if (!dispatch) {
        *out = Variant(obj.get());
        return S_OK;
      }
      ComPtr<IDispatch> d;
      if (FAILED(obj->QueryInterface(IID_IDispatch, d.put_void()))) return DISP_E_TYPEMISMATCH;
      *out = Variant(d.get());
      return S_OK;
    }
    return RPC_E_INVALID_DATAPACKET;
  }

  // The copy is made under the lock and holds its own reference, so the object stays usable for
  // the request even if a Release request removes the export right afterwards.
  ComPtr<IUnknown> FindExport(std::uint64_t h) {
    std::lock_guard lock(mu_);
    auto it = exports_.find(h);
    return it == exports_.end() ? nullptr : it->second.obj;
  }

 private:
  friend class Proxy;
  void Decoded(std::uint64_t seq) {
    std::lock_guard lock(mu_);
    undecoded_.erase(seq);
    decodedCv_.notify_all();
  }
  // Until every reply delivered before mark has been decoded (or the connection ends).
  void WaitDecoded(std::uint64_t mark) {
    // The set is ordered, so its first element is the oldest reply still being decoded. With {4,
    // 7} and mark 5 the wait is for 4; once the set is {7} it ends, because reply 7 came after the
    // Release request.
    std::unique_lock lock(mu_);
    decodedCv_.wait(lock, [&] { return dead_ || undecoded_.empty() || *undecoded_.begin() > mark; });
  }

  // Shared by the waiting caller and pending_, and guarded by mu_. Exactly one side removes it
  // from the map: the caller after a reply, a failed send or a disconnection, the reader when a
  // reply comes for an abandoned call.
  struct Pending {
    std::uint64_t seq = 0;  // order of delivery, for Release requests that follow
    bool done = false;
    bool abandoned = false;  // its caller timed out
    std::vector<std::uint8_t> body;
    std::condition_variable cv;  // waited on with the channel's mutex
  };
  // However large refs grows, obj is a single COM reference, dropped when the peer has given back
  // the last of them.
  struct Export {
    ComPtr<IUnknown> obj;
    std::uint64_t refs = 0;
    IID dispIid;
  };

  // The interface sent along with a handle, from which the peer's proxy finds its local
  // description. A failure on the way is no error: GUID_NULL gives a proxy that works without type
  // information.
  static IID DefaultDispatchIid(IUnknown* obj) {
    ComPtr<IDispatch> d;
    if (FAILED(obj->QueryInterface(IID_IDispatch, d.put_void()))) return GUID_NULL;
    ComPtr<ITypeInfo> ti;
    if (FAILED(d->GetTypeInfo(0, 0, ti.put())) || !ti) return GUID_NULL;
    const InterfaceInfo* info = ti->GetInterfaceInfo();
    return info ? info->iid : GUID_NULL;
  }

  // A proxy for the peer's object h with one reference for the caller and one more
  // remote reference counted.
  Proxy* Import(std::uint64_t h, const IID& dispIid) {
    std::lock_guard lock(mu_);
    // Checked under the same lock in which MarkDead clears imports_, so no proxy is entered in the
    // table after it was cleared.
    if (dead_) return nullptr;
    auto it = imports_.find(h);
    if (it != imports_.end()) {
      // One proxy stands for a handle however often it arrives, so identity comparisons hold on
      // this side too. A new proxy already starts with both counts at 1, so they are raised only
      // here.
      ++it->second->refs_;
      ++it->second->remoteRefs_;
      return it->second;
    }
    auto* p = new Proxy(shared_from_this(), h, dispIid);
    imports_[h] = p;
    return p;
  }

  void Forget(std::uint32_t id) {
    std::lock_guard lock(mu_);
    pending_.erase(id);
  }

  // The header has the body size in bytes 0 to 3, the kind in 4, the op in 5 and the call id in 8
  // to 11, numbers with the low byte first; the other bytes stay 0. A body of 300 bytes starts the
  // frame with 2C 01 00 00. A body above kMaxFrameBody returns false with nothing sent, and the
  // connection goes on.
  bool Send(Kind kind, Op op, std::uint32_t callId, const std::vector<std::uint8_t>& body) {
    if (body.size() > kMaxFrameBody) return false;
    std::vector<std::uint8_t> frame(kHeaderSize + body.size());
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(size >> (8 * i));
    frame[4] = static_cast<std::uint8_t>(kind);
    frame[5] = static_cast<std::uint8_t>(op);
    for (int i = 0; i < 4; ++i) frame[8 + i] = static_cast<std::uint8_t>(callId >> (8 * i));
    if (!body.empty()) std::memcpy(frame.data() + kHeaderSize, body.data(), body.size());
    // Held for the whole frame, since send may take only part of it and another thread's bytes in
    // between would break the stream. It is separate from mu_ so that a blocked write does not
    // keep the reader from delivering replies.
    std::lock_guard lock(writeMu_);
    std::size_t off = 0;
    while (off < frame.size()) {
      // MSG_NOSIGNAL makes a vanished peer an error return here, where a SIGPIPE would by default
      // end the process.
      const ssize_t n = ::send(fd_, frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A peer that stopped reading (or a half-written frame): the stream is lost.
        ::shutdown(fd_, SHUT_RDWR);
        return false;
      }
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Gathers n bytes over as many reads as it takes. False means the peer closed or the socket
  // failed, possibly in the middle of a frame.
  bool ReadFull(void* p, std::size_t n) {
    auto* c = static_cast<std::uint8_t*>(p);
    while (n > 0) {
      const ssize_t k = ::recv(fd_, c, n, 0);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      c += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }

  // The only reader of the socket. It never runs a request itself: an object being served may call
  // back to the peer and wait for the reply, which only this loop can deliver. When the loop ends
  // for any reason, MarkDead runs once behind it.
  void ReadLoop() {
    for (;;) {
      std::uint8_t hb[kHeaderSize];
      if (!ReadFull(hb, sizeof hb)) break;
      Header h;
      // After a header that cannot be understood there is no telling where the next frame starts,
      // so the peer is told once, with call id 0, and the connection ends.
      if (!ParseHeader(hb, &h)) {
        Writer w;
        w.I32(RPC_E_INVALID_HEADER);
        Send(Kind::Reply, h.op, 0, w.bytes());
        break;
      }
      std::vector<std::uint8_t> body(h.size);
      if (h.size && !ReadFull(body.data(), h.size)) break;
      if (h.kind == Kind::Reply) {
        std::unique_lock lock(mu_);
        auto it = pending_.find(h.callId);
        if (it == pending_.end()) continue;
        // The caller has timed out, but the reply may hold handles counted for this side. It is
        // decoded on a pool thread, after mu_ is unlocked, because taking its objects locks mu_
        // again and letting them go sends on the socket.
        if (it->second->abandoned) {
          pending_.erase(it);
          lock.unlock();
          auto self = shared_from_this();
          Workers().Post([self, h, body = std::move(body)] { self->DropReply(h.op, body); });
          continue;
        }
        it->second->body = std::move(body);
        // Numbered and entered as undecoded before the next frame is read, so a Release request
        // behind this reply always gets a mark that covers it.
        it->second->seq = ++replySeq_;
        undecoded_.insert(it->second->seq);
        it->second->done = true;
        it->second->cv.notify_one();
        continue;
      }
      auto self = shared_from_this();
      if (h.op == Op::Release) {
        std::uint64_t mark;
        {
          std::lock_guard lock(mu_);
          mark = replySeq_;
        }
        // The wait for decoding takes up a pool thread and not the reader, which must go on
        // delivering replies meanwhile. The mark is taken above, in the order of arrival, because
        // by the time the job runs later replies may already have raised replySeq_.
        Workers().Post([self, h, mark, body = std::move(body)]() mutable {
          self->WaitDecoded(mark);
          self->Serve(h, body);
        });
        continue;
      }
      Workers().Post([self, h, body = std::move(body)]() mutable { self->Serve(h, body); });
    }
    MarkDead();
  }

  // A reply that came after its call timed out: the objects in it are taken and let go,
  // so that the peer's count of them comes back down.
  void DropReply(Op op, const std::vector<std::uint8_t>& body) {
    Reader r(body);
    if (FAILED(r.I32()) || !r.ok()) return;
    // Each new value put into v lets the previous one go. A proxy held by nothing else then sends
    // its count back to the peer; one in use elsewhere keeps the added count until its own last
    // Release.
    Variant v;
    if (op == Op::GetClassObject || op == Op::CreateInstance || op == Op::FindConnectionPoint) {
      ReadObject(r, false, &v);
    } else if (op == Op::Invoke && SUCCEEDED(ReadValue(r, &v, *this))) {
      const std::uint32_t n = r.U32();
      for (std::uint32_t k = 0; k < n && r.ok() && k < r.remaining(); ++k) {
        r.U32();
        if (FAILED(ReadValue(r, &v, *this))) break;
      }
    }
  }

  void MarkDead() {
    std::map<std::uint64_t, Export> gone;
    {
      // dead_ is tested under this mutex wherever a call, an export or an import is added, so
      // nothing new gets in after this block and the table swapped out is complete.
      std::lock_guard lock(mu_);
      if (dead_) return;
      dead_ = true;
      gone.swap(exports_);
      byIdentity_.clear();
      imports_.clear();  // proxies stay with their holders and fail from now on
      // The waiting callers see dead_, erase their own slots and return RPC_E_DISCONNECTED.
      for (auto& [id, slot] : pending_) slot->cv.notify_all();
      decodedCv_.notify_all();
    }
    ::shutdown(fd_, SHUT_RDWR);
    g_exported -= gone.size();
    gone.clear();  // the objects held for the peer go, outside the lock
  }

  void Serve(const Header& h, const std::vector<std::uint8_t>& body) {
    Reader r(body);
    Writer out;
    // Holds the place of the result, which is known only after Dispatch has written what follows
    // it. The loop below puts the real HRESULT over these four bytes, low byte first.
    out.I32(S_OK);
    const HRESULT hr = Dispatch(h.op, r, out);
    if (h.callId == 0) return;
    auto& b = out.bytes();
    const auto u = static_cast<std::uint32_t>(hr);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
    Send(Kind::Reply, h.op, h.callId, b);
  }

  // Decodes and runs one request; writes the reply after its HRESULT into out (left
  // empty after the HRESULT when the request itself was refused).
  HRESULT Dispatch(Op op, Reader& r, Writer& out) {
    if (op < Op::GetClassObject || op > Op::CreateInstance) return RPC_E_INVALIDMETHOD;
    if (op == Op::GetClassObject) {
      const CLSID clsid = r.Guid();
      const IID iid = r.Guid();
      if (!r.ok() || !r.AtEnd()) return RPC_E_INVALID_DATAPACKET;
      ComPtr<IUnknown> obj;
      HRESULT hr = detail::ProcessLocalClassObject(clsid, iid, obj.put_void());
      if (FAILED(hr)) return hr;
      hr = WriteObject(out, obj.get());
      return hr;
    }
    if (op == Op::Release) {
      const std::uint64_t h = r.U64();
      const std::uint32_t count = r.U32();
      if (!r.ok() || !r.AtEnd()) return RPC_E_INVALID_DATAPACKET;
      ComPtr<IUnknown> gone;
      std::lock_guard lock(mu_);
      auto it = exports_.find(h);
      if (it == exports_.end()) return RPC_E_INVALID_OBJECT;
      // The count can be smaller than refs when the handle was sent again while the request was on
      // its way: with refs 3 and count 2, one reference stays and so does the object. Comparing
      // with >= also keeps too large a count from wrapping the unsigned refs.
      if (count >= it->second.refs) {
        gone = std::move(it->second.obj);  // released after the lock (declared first)
        byIdentity_.erase(gone.get());
        exports_.erase(it);
        --g_exported;
      } else {
        it->second.refs -= count;
      }
      return S_OK;
    }
    const std::uint64_t h = r.U64();
    if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
    ComPtr<IUnknown> obj = FindExport(h);
    if (!obj) return RPC_E_INVALID_OBJECT;
    switch (op) {
      case Op::QueryInterface: {
        const IID iid = r.Guid();
        if (!r.ok() || !r.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        ComPtr<IUnknown> q;
        // Only the answer travels. The pointer obtained is let go at once, and the proxy on the
        // other side makes its own form of the interface.
        return obj->QueryInterface(iid, q.put_void());
      }
      case Op::CreateInstance: {
        const IID iid = r.Guid();
        if (!r.ok() || !r.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        ComPtr<IClassFactory> f;
        if (FAILED(obj->QueryInterface(IID_IClassFactory, f.put_void()))) return E_NOINTERFACE;
        ComPtr<IUnknown> made;
        const HRESULT hr = f->CreateInstance(nullptr, iid, made.put_void());
        if (FAILED(hr)) return hr;
        const HRESULT w = WriteObject(out, made.get());
        // When the object was written, the factory's own hr is returned and not S_OK, so other
        // success codes reach the caller unchanged.
        return FAILED(w) ? w : hr;
      }
      case Op::GetIDsOfNames: {
        const IID riid = r.Guid();
        const LCID lcid = r.U32();
        const std::uint32_t n = r.U32();
        // The count is tied to the bytes that really arrived before a vector is sized by it: with
        // 40 bytes left, at most 10 names are accepted.
        if (!r.ok() || n == 0 || n > r.remaining() / 4) return RPC_E_INVALID_DATAPACKET;
        std::vector<std::string> names(n);
        for (auto& s : names) s = r.Str();
        if (!r.ok() || !r.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        std::vector<const char*> ptrs;
        for (auto& s : names) ptrs.push_back(s.c_str());
        ComPtr<IDispatch> d;
        if (FAILED(obj->QueryInterface(IID_IDispatch, d.put_void()))) return E_NOINTERFACE;
        std::vector<DISPID> ids(n, DISPID_UNKNOWN);
        const HRESULT hr = d->GetIDsOfNames(riid, ptrs.data(), n, lcid, ids.data());
        // The ids are sent even when hr is a failure, so the caller can see which names were
        // unknown; those not filled in remain DISPID_UNKNOWN.
        for (DISPID id : ids) out.I32(id);
        return hr;
      }
      case Op::Invoke: return ServeInvoke(obj.get(), r, out);
      case Op::FindConnectionPoint: {
        const IID iid = r.Guid();
        if (!r.ok() || !r.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        ComPtr<IConnectionPointContainer> c;
        if (FAILED(obj->QueryInterface(IID_IConnectionPointContainer, c.put_void()))) return E_NOINTERFACE;
        ComPtr<IConnectionPoint> cp;
        const HRESULT hr = c->FindConnectionPoint(iid, cp.put());
        if (FAILED(hr)) return hr;
        const HRESULT w = WriteObject(out, cp.get());
        return FAILED(w) ? w : hr;
      }
      case Op::Advise: {
        Variant sink;
        HRESULT hr = ReadObject(r, false, &sink);
        if (FAILED(hr)) return hr;
        if (!r.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        ComPtr<IConnectionPoint> cp;
        if (FAILED(obj->QueryInterface(IID_IConnectionPoint, cp.put_void()))) return E_NOINTERFACE;
        DWORD cookie = 0;
        hr = cp->Advise(sink.punkVal(), &cookie);
        out.U32(cookie);
        return hr;
      }
      case Op::Unadvise: {
        const std::uint32_t cookie = r.U32();
        if (!r.ok() || !r.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        ComPtr<IConnectionPoint> cp;
        if (FAILED(obj->QueryInterface(IID_IConnectionPoint, cp.put_void()))) return E_NOINTERFACE;
        return cp->Unadvise(cookie);
      }
      case Op::GetConnectionInterface: {
        if (!r.AtEnd()) return RPC_E_INVALID_DATAPACKET;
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

  HRESULT ServeInvoke(IUnknown* obj, Reader& r, Writer& out) {
    InvokeRequest req;
    HRESULT hr = ReadInvokeRequest(r, &req, *this);
    if (FAILED(hr)) return hr;
    ComPtr<IDispatch> d;
    if (FAILED(obj->QueryInterface(IID_IDispatch, d.put_void()))) return E_NOINTERFACE;
    // A byref argument points at storage here; what it holds afterwards goes back.
    std::vector<Variant> storage(req.args.size());
    // Both vectors have their final size from the start. The byref arguments point at elements of
    // storage, and growing it would move them.
    std::vector<Variant> args(req.args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (req.byref[i]) {
        storage[i] = std::move(req.args[i]);
        args[i] = Variant::ByRef(VT_VARIANT, &storage[i]);
      } else {
        args[i] = std::move(req.args[i]);
      }
    }
    DISPPARAMS dp;
    dp.rgvarg = args.empty() ? nullptr : args.data();
    dp.cArgs = static_cast<UINT>(args.size());
    dp.rgdispidNamedArgs = req.named.empty() ? nullptr : req.named.data();
    dp.cNamedArgs = static_cast<UINT>(req.named.size());
    Variant result;
    EXCEPINFO excep;
    UINT argErr = 0;
    hr = d->Invoke(req.dispid, req.riid, req.lcid, req.flags, &dp, req.wantResult ? &result : nullptr, &excep,
                   &argErr);
    // The reply has a fixed order that Proxy::Invoke reads back: result, number of byref values,
    // each as index and value, exception flag and fields, then argErr. The result is written even
    // when it was not asked for or the call failed, so the positions do not shift.
    HRESULT w = WriteValue(out, result, *this);
    std::uint32_t nByref = 0;
    for (std::size_t i = 0; i < args.size(); ++i) nByref += req.byref[i] ? 1 : 0;
    out.U32(nByref);
    for (std::size_t i = 0; i < args.size() && SUCCEEDED(w); ++i) {
      if (!req.byref[i]) continue;
      out.U32(static_cast<std::uint32_t>(i));
      w = WriteValue(out, storage[i], *this);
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

  const int fd_;
  const bool accepted_;
  std::mutex writeMu_;
  // Guards the fields below it, the Pending slots and the proxies' remoteRefs_.
  std::mutex mu_;
  bool dead_ = false;
  std::uint32_t nextCall_ = 1;
  std::unordered_map<std::uint32_t, std::shared_ptr<Pending>> pending_;
  std::uint64_t replySeq_ = 0;
  std::set<std::uint64_t> undecoded_;  // replies delivered and not yet decoded
  std::condition_variable decodedCv_;
  std::map<std::uint64_t, Export> exports_;
  std::unordered_map<IUnknown*, std::uint64_t> byIdentity_;
  std::uint64_t nextHandle_ = 1;
  // Plain pointers, not references. Proxy::Release takes its entry out under mu_ before the proxy
  // is deleted.
  std::unordered_map<std::uint64_t, Proxy*> imports_;
};

// ---- proxy members -------------------------------------------------------------------

ULONG Proxy::Release() {
  std::uint32_t remote = 0;
  bool sendRelease = false;
  ULONG n;
  {
    // The count goes down and the table entry goes away in one locked step, so Import can never
    // hand out a proxy that has reached 0; if the handle arrives again later, a new proxy is made.
    // Sending waits until the lock is free, since it may block, and so does the deletion, which
    // can destroy the channel together with this mutex.
    std::lock_guard lock(ch_->mu_);
    n = --refs_;
    if (n == 0) {
      auto it = ch_->imports_.find(handle_);
      if (it != ch_->imports_.end() && it->second == this) ch_->imports_.erase(it);
      remote = remoteRefs_;
      sendRelease = !ch_->dead_;
    }
  }
  if (n == 0) {
    if (sendRelease) ch_->SendRelease(handle_, remote);
    delete this;
  }
  return n;
}

HRESULT Proxy::CallObject(Op op, const std::function<HRESULT(Writer&)>& fill, ReplyBody* rest) {
  Writer w;
  w.U64(handle_);
  if (fill) {
    const HRESULT hr = fill(w);
    if (FAILED(hr)) return hr;
  }
  return ch_->Call(op, w, rest);
}

// qiMu_ is not held during the call. Two threads may therefore ask about the same interface at
// once, and both then store the answer.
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
    // For IID_RpcProxy the pointer is the Proxy itself and not an interface of it, which is why
    // the callers in this file cast the result straight to Proxy.
    p = iid == IID_RpcProxy ? static_cast<void*>(this) : Identity();
  } else if (iid == IID_IDispatch || iid == IID_IClassFactory || iid == IID_IConnectionPointContainer ||
             iid == IID_IConnectionPoint) {
    const HRESULT hr = RemoteQI(iid);
    // A lost connection is passed on so that callers can tell it from an object that lacks the
    // interface. Other failures turn into E_NOINTERFACE.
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
      auto& view = views_[iid];
      // Made on the first query and kept, so asking again for the interface gives the same
      // pointer.
      if (!view) view.reset(new TypedView{table, this});
      p = view.get();
    } else if (info->kind == InterfaceKind::Dispatch) {
      p = static_cast<IDispatch*>(this);  // a dispinterface is IDispatch
    } else {
      return E_NOINTERFACE;
    }
  }
  // One count covers whichever pointer is handed out, because the entries of a view forward AddRef
  // and Release to the proxy.
  AddRef();
  *ppv = p;
  return S_OK;
}

HRESULT Proxy::GetIDsOfNames(REFIID riid, const char* const* names, UINT count, LCID lcid, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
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
  std::vector<DISPID> got(count);
  for (auto& id : got) id = r.I32();
  // The ids are read even after a failure, since the peer sends them with an unknown name too. If
  // they are missing, the failure itself is returned, and the caller's array stays as it was.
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
    w.U8(result ? 1 : 0);
    w.U32(cArgs);
    for (UINT i = 0; i < cArgs; ++i) {
      const Variant& a = dp->rgvarg[i];
      w.U8(a.IsByRef() ? 1 : 0);
      const HRESULT e = WriteValue(w, a, *ch_);
      if (FAILED(e)) {
        if (argErr) *argErr = i;
        // A value of a type that cannot be sent is reported in the terms of Invoke:
        // DISP_E_BADVARTYPE, with the position in argErr. The request is then never sent.
        return e == E_INVALIDARG ? DISP_E_BADVARTYPE : e;
      }
    }
    w.U32(cNamed);
    for (UINT i = 0; i < cNamed; ++i) w.I32(dp->rgdispidNamedArgs[i]);
    return S_OK;
  }, &rest);
  Reader r(rest);
  Variant value;
  // No bytes after the HRESULT means the method's answer is not there: the request was refused or
  // the transport failed. An accompanying success code makes no sense and counts as a bad packet.
  if (r.remaining() == 0) return FAILED(hr) ? hr : RPC_E_INVALID_DATAPACKET;
  HRESULT d = ReadValue(r, &value, *ch_);
  const std::uint32_t nByref = r.U32();
  if (FAILED(d) || !r.ok() || nByref > cArgs) return RPC_E_INVALID_DATAPACKET;
  for (std::uint32_t k = 0; k < nByref; ++k) {
    const std::uint32_t index = r.U32();
    Variant v;
    d = ReadValue(r, &v, *ch_);
    // The index comes from the peer, so it is checked against the caller's own arguments: only one
    // that the caller passed by reference may be written through.
    if (FAILED(d) || !r.ok() || index >= cArgs || !dp->rgvarg[index].IsByRef()) return RPC_E_INVALID_DATAPACKET;
    StoreByRef(dp->rgvarg[index], std::move(v));
  }
  if (r.U8() != 0) {
    EXCEPINFO e;
    e.wCode = r.U16();
    e.bstrSource = Bstr(r.Str());
    e.bstrDescription = Bstr(r.Str());
    e.scode = r.I32();
    // The caller's structure is replaced only once all four fields have been read.
    if (excep && r.ok()) *excep = std::move(e);
  }
  const UINT err = r.U32();
  if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
  if (argErr && FAILED(hr)) *argErr = err;
  if (result) *result = std::move(value);
  return hr;
}

HRESULT Proxy::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  ReplyBody rest;
  const HRESULT hr = CallObject(Op::CreateInstance, [&](Writer& w) {
    w.Guid(iid);
    return S_OK;
  }, &rest);
  if (FAILED(hr)) return hr;
  Reader r(rest);
  Variant v;
  if (FAILED(ch_->ReadObject(r, false, &v)) || !v.punkVal()) return RPC_E_INVALID_DATAPACKET;
  // v holds the proxy only until this function returns. The query takes the caller's own reference
  // and, for a typed interface, gives the view and not the bare proxy.
  return v.punkVal()->QueryInterface(iid, ppv);
}

HRESULT Proxy::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  ReplyBody rest;
  const HRESULT hr = CallObject(Op::FindConnectionPoint, [&](Writer& w) {
    w.Guid(riid);
    return S_OK;
  }, &rest);
  if (FAILED(hr)) return hr;
  Reader r(rest);
  Variant v;
  if (FAILED(ch_->ReadObject(r, false, &v)) || !v.punkVal()) return RPC_E_INVALID_DATAPACKET;
  return v.punkVal()->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(ppCP));
}

HRESULT Proxy::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  ReplyBody rest;
  const HRESULT hr = CallObject(Op::GetConnectionInterface, nullptr, &rest);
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
  // The sink is exported to the peer. Its events then arrive as Invoke requests on this channel
  // and run on this process's pool threads, not on the thread that called Advise.
  const HRESULT hr = CallObject(Op::Advise, [&](Writer& w) { return ch_->WriteObject(w, sink); }, &rest);
  if (FAILED(hr)) return hr;
  Reader r(rest);
  const std::uint32_t c = r.U32();
  if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
  *cookie = c;
  return hr;
}

HRESULT Proxy::Unadvise(DWORD cookie) {
  ReplyBody rest;
  return CallObject(Op::Unadvise, [&](Writer& w) {
    w.U32(cookie);
    return S_OK;
  }, &rest);
}

// ---- sockets -------------------------------------------------------------------------

bool PeerIsOurUser(int fd) {
  // The kernel supplies the peer's user id, so the peer cannot state another one. If it cannot be
  // read, the peer counts as a stranger.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// A connected socket to path, or -1 (errno kept).
int ConnectTo(const std::string& path) { return zem::os::ConnectUnix(path, SOCK_STREAM); }

// ---- published classes ---------------------------------------------------------------

class Listener {
 public:
  Listener(int fd, std::string path) : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC)), path_(std::move(path)) {
    // Started in the body, when the descriptors and the path are already set, because Run uses
    // them at once.
    thread_ = std::thread([this] { Run(); });
  }
  ~Listener() {
    // Makes wake_ readable, which ends the endless poll in Run. The thread must be joined before
    // the descriptors are closed, as it may still be using them.
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
    }
    thread_.join();
    ::unlink(path_.c_str());
    ::close(fd_);
    ::close(wake_);
  }

 private:
  void Run() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      if (!(p[0].revents & POLLIN)) continue;
      // The close-on-exec flag keeps client connections out of any server program this process
      // starts; an inherited copy would hold the connection open.
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        // Out of descriptors or memory: pending peers wait instead of a busy loop.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      if (!PeerIsOurUser(c)) {
        logMessage(LOG_PRI_WARNING, "object server %s: refused a peer of another user", path_.c_str());
        ::close(c);
        continue;
      }
      // A client that stops reading must not hold a server thread in send for long.
      const long long ms = g_callbackTimeoutMs.load();
      // Seconds and the rest in microseconds: 2500 ms becomes 2 s and 500000 us.
      timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      // The listener keeps no pointer to it. The channel is held by its own reader thread and
      // therefore outlives the listener when the class is withdrawn.
      auto ch = std::make_shared<Channel>(c, true);
      ch->Start();
    }
  }
  const int fd_;
  const int wake_;
  const std::string path_;
  std::thread thread_;
};

struct Registry {
  // Guards both maps.
  std::mutex mu;
  std::unordered_map<CLSID, std::unique_ptr<Listener>> listeners;
  std::unordered_map<std::string, std::shared_ptr<Channel>> clients;  // by socket path
  std::mutex startMu;  // one server start at a time in this process
};

Registry& Reg() {
  static auto* r = new Registry;
  return *r;
}

// The cached connection to path, or a new one; nullptr when nothing answers there.
std::shared_ptr<Channel> Connect(const std::string& path, HRESULT* hr) {
  auto& reg = Reg();
  {
    std::lock_guard lock(reg.mu);
    auto it = reg.clients.find(path);
    if (it != reg.clients.end()) {
      if (!it->second->Dead()) return it->second;
      reg.clients.erase(it);
    }
  }
  const int fd = ConnectTo(path);
  if (fd < 0) {
    *hr = RPC_S_SERVER_UNAVAILABLE;
    return nullptr;
  }
  if (!PeerIsOurUser(fd)) {
    ::close(fd);
    *hr = E_ACCESSDENIED;
    return nullptr;
  }
  auto ch = std::make_shared<Channel>(fd, false);
  ch->Start();
  std::lock_guard lock(reg.mu);
  auto [it, added] = reg.clients.emplace(path, ch);
  if (!added) {
    // emplace leaves an entry that another thread put there in the meantime. It is replaced only
    // if that connection has already ended, so all callers share one live connection per path.
    if (it->second->Dead()) it->second = ch;
    else ch->Close();  // another thread connected first: use its connection
  }
  return it->second;
}

void DropClient(const std::string& path, const std::shared_ptr<Channel>& ch) {
  auto& reg = Reg();
  std::lock_guard lock(reg.mu);
  auto it = reg.clients.find(path);
  // The entry goes only if it is still this channel. Another thread may already have put a fresh
  // connection there, and that one must stay.
  if (it != reg.clients.end() && it->second == ch) reg.clients.erase(it);
}

// Starts the local server program with "-Embedding" and waits for path to answer.
std::shared_ptr<Channel> StartServer(const std::string& program, const std::string& path, HRESULT* hr) {
  auto& reg = Reg();
  // Held until the server answers or fails, so threads wanting the same class wait here and then
  // find its connection in the next line. Starts of other programs wait as well.
  std::lock_guard start(reg.startMu);
  if (auto ch = Connect(path, hr)) return ch;  // started meanwhile by another thread

  std::vector<std::string> args{program, "-Embedding"};
  std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: the server outlives the client that started it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    logMessage(LOG_PRI_ERR, "cannot start local server %s: %s", program.c_str(), std::strerror(rc));
    *hr = CO_E_SERVER_EXEC_FAILURE;
    return nullptr;
  }
  // Shared pointers, because the thread that waits for the process usually runs on long after this
  // function has returned.
  auto exited = std::make_shared<std::atomic<bool>>(false);
  auto status = std::make_shared<std::atomic<int>>(0);
  // Waiting for the child keeps it from remaining as a zombie when it ends. The status is stored
  // before the flag, so whoever sees exited as true also sees the final status.
  std::thread([pid, exited, status] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    status->store(st);
    exited->store(true);
  }).detach();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_startTimeoutMs.load());
  for (;;) {
    const bool gone = exited->load();  // read before trying: a server that published and then ended still counts
    if (auto ch = Connect(path, hr)) return ch;
    if (gone) {
      logMessage(LOG_PRI_ERR, "local server %s ended (status %d) without serving its class",
                 program.c_str(), status->load());
      *hr = CO_E_SERVER_EXEC_FAILURE;
      return nullptr;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      logMessage(LOG_PRI_ERR, "local server %s did not serve its class in time", program.c_str());
      *hr = CO_E_SERVER_EXEC_FAILURE;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace
}  // namespace rpc

void SetRpcCallbackTimeout(std::chrono::milliseconds timeout) { rpc::g_callbackTimeoutMs = timeout.count(); }
void SetRpcServerStartTimeout(std::chrono::milliseconds timeout) { rpc::g_startTimeoutMs = timeout.count(); }
std::size_t RpcExportedObjectCount() { return rpc::g_exported.load(); }

namespace detail {
// Turns a typed view back into the proxy behind it, without taking a reference.
IDispatch* ProxyViewTarget(void* view) { return rpc::Owner(view); }
}  // namespace detail

std::string RpcClassSocketPath(REFCLSID clsid) {
  // Server and client both derive the path from the CLSID alone, so a client finds a running
  // server without asking anyone.
  return (zem::os::RunDir() / "com" / GuidToString(clsid)).string();
}

namespace detail {

HRESULT RpcPublishClass(REFCLSID clsid) {
  using namespace rpc;
  auto& reg = Reg();
  // Held to the end, so two threads cannot both find the class free and bind its socket.
  std::lock_guard lock(reg.mu);
  if (reg.listeners.count(clsid)) return S_OK;
  const std::string path = RpcClassSocketPath(clsid);
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  struct stat st {};
  // lstat does not follow a link, so a link in place of the folder is refused. No group or other
  // permission may be set: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and does not. This check
  // decides, which is why the results of creating the folder and of chmod are not looked at.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    logMessage(LOG_PRI_ERR, "object server folder %s is not this user's own", dir.c_str());
    return E_ACCESSDENIED;
  }
  // A socket left by a server that died is taken over; a live one is not.
  const int probe = ConnectTo(path);
  if (probe >= 0) {
    ::close(probe);
    return HResultFromWin32(183);  // ERROR_ALREADY_EXISTS: another process serves the class
  }
  const int fd = zem::os::BindUnix(path, SOCK_STREAM);
  if (fd < 0 && errno == ENAMETOOLONG) return HResultFromWin32(206);  // ERROR_FILENAME_EXCED_RANGE
  if (fd < 0 || ::listen(fd, 64) != 0) {
    // Saved first, because close and the log call can change errno.
    const int e = errno;
    if (fd >= 0) ::close(fd);
    logMessage(LOG_PRI_ERR, "cannot serve class on %s: %s", path.c_str(), std::strerror(e));
    return E_ACCESSDENIED;
  }
  reg.listeners[clsid] = std::make_unique<Listener>(fd, path);
  return S_OK;
}

void RpcUnpublishClass(REFCLSID clsid) {
  using namespace rpc;
  std::unique_ptr<Listener> gone;
  {
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    auto it = reg.listeners.find(clsid);
    if (it == reg.listeners.end()) return;
    gone = std::move(it->second);
    reg.listeners.erase(it);
  }
  // Joined outside the lock; connections already made stay open.
}

// A null pointer and an object that is not a proxy give false, as does a proxy whose connection
// still stands.
bool RpcIsDisconnectedProxy(IUnknown* p) {
  using namespace rpc;
  Proxy* px = nullptr;
  if (!p || FAILED(p->QueryInterface(IID_RpcProxy, reinterpret_cast<void**>(&px))) || !px) return false;
  const bool dead = px->channel()->Dead();
  px->Release();
  return dead;
}

HRESULT RpcGetClassObject(REFCLSID clsid, const std::string& localServerPath, REFIID iid, void** ppv) {
  using namespace rpc;
  *ppv = nullptr;
  const std::string path = RpcClassSocketPath(clsid);
  HRESULT hr = S_OK;
  std::shared_ptr<Channel> ch = Connect(path, &hr);
  // E_ACCESSDENIED means something answered on the path but runs as another user. Starting a
  // server would not change that, so the error is returned.
  if (!ch && hr != E_ACCESSDENIED) {
    if (localServerPath.empty()) return REGDB_E_CLASSNOTREG;
    ch = StartServer(localServerPath, path, &hr);
  }
  if (!ch) return hr;
  Writer w;
  w.Guid(clsid);
  w.Guid(iid);
  ReplyBody rest;
  hr = ch->Call(Op::GetClassObject, w, &rest);
  if (hr == CLASS_E_CLASSNOTAVAILABLE || hr == RPC_E_DISCONNECTED) {
    // A kept connection to a server that revoked the class or ended meanwhile: a
    // server that serves it now is on a new connection (or is started).
    DropClient(path, ch);
    ch = Connect(path, &hr);
    if (!ch && hr != E_ACCESSDENIED && !localServerPath.empty()) ch = StartServer(localServerPath, path, &hr);
    if (!ch) return hr == RPC_S_SERVER_UNAVAILABLE ? CLASS_E_CLASSNOTAVAILABLE : hr;
    // The same request is sent once more and no further, so a server that keeps refusing the class
    // cannot cause an endless loop.
    hr = ch->Call(Op::GetClassObject, w, &rest);
  }
  if (FAILED(hr)) return hr;
  Reader r(rest);
  Variant v;
  if (FAILED(ch->ReadObject(r, false, &v)) || !v.punkVal()) return RPC_E_INVALID_DATAPACKET;
  return v.punkVal()->QueryInterface(iid, ppv);
}

}  // namespace detail
}  // namespace zem::com
