// The channel's calls and their slots, the object handles it exports and imports, its
// frames out and in with the stall watch, and its end. The wait machinery is in
// RpcChannelWait.cpp, the serving side in RpcChannelServe.cpp.
#include "platform/com/RpcChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/com/Activation.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Rpc.h"
#include "platform/com/RpcProxy.h"
#include "platform/com/RpcRequest.h"
#include "platform/com/RpcTurnWatch.h"
#include "platform/com/RpcWakeWord.h"
#include "platform/com/TypeLib.h"
#include "platform/log/Log.h"

namespace zem::com::rpc {

std::atomic<long long> g_callbackTimeoutMs{5000};
std::atomic<long long> g_stallTimeoutMs{10000};
std::atomic<std::size_t> g_exported{0};

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kKeptReadBuffer = 64 * 1024;
// Replies held back for one send with the next frame (Send's hold): at most this much.
constexpr std::size_t kMaxHeld = 16 * 1024;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Channels with a frame under way, watched for stalls by the loop's sweep.
std::mutex g_stallMu;
std::set<std::weak_ptr<Channel>, std::owner_less<std::weak_ptr<Channel>>>* g_stalling =
    new std::set<std::weak_ptr<Channel>, std::owner_less<std::weak_ptr<Channel>>>;

void SweepStalls() {
  std::vector<std::shared_ptr<Channel>> live;
  {
    std::lock_guard lock(g_stallMu);
    for (auto it = g_stalling->begin(); it != g_stalling->end();) {
      if (auto ch = it->lock()) {
        live.push_back(std::move(ch));
        ++it;
      } else {
        it = g_stalling->erase(it);
      }
    }
  }
  std::vector<Channel*> done;
  for (auto& ch : live)
    if (!ch->CheckStall()) done.push_back(ch.get());
  std::lock_guard lock(g_stallMu);
  for (auto& ch : live)
    if (std::find(done.begin(), done.end(), ch.get()) != done.end()) g_stalling->erase(ch);
  if (g_stalling->empty()) StopSweeps();  // started again (under the same lock) by the next
}

void WatchStall(const std::shared_ptr<Channel>& ch) {
  std::lock_guard lock(g_stallMu);
  g_stalling->insert(ch);
  const long long t = std::max<long long>(g_stallTimeoutMs.load(), 40);
  StartSweeps(static_cast<int>(std::min<long long>(t / 4, 1000)), &SweepStalls);
}

}  // namespace

bool PeerIsOurUser(int fd, ucred* cred) {
  socklen_t len = sizeof *cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) != 0) return false;
  return cred->uid == ::geteuid();
}

Channel::Channel(int fd, bool accepted, std::shared_ptr<std::atomic<int>> connections)
    : fd_(fd), accepted_(accepted), connections_(std::move(connections)) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
    peer_ = zem::com::detail::IdentityOf(cred.pid, cred.uid);
}

Channel::~Channel() { ::close(fd_); }

void Channel::Start() {
  std::lock_guard lock(mu_);  // an event that comes at once waits for the id
  watchId_ = Watch(fd_, shared_from_this());
  armed_ = true;
}

bool Channel::Dead() {
  std::lock_guard lock(mu_);
  return dead_;
}

void Channel::Close() {
  ::shutdown(fd_, SHUT_RDWR);  // the reader sees the end and cleans up
}

// ---- calls ---------------------------------------------------------------------------

HRESULT Channel::Call(Op op, Writer& body, ReplyBody* rest) {
  HandOverInline();  // waiting for a peer may take long: the connection being served goes on
  rest->Finish();
  rest->clear();
  Pending slot;
  slot.body = rest;
  {
    std::lock_guard lock(mu_);
    if (dead_) return RPC_E_DISCONNECTED;
    slot.id = nextCall_++;
    if (nextCall_ == 0) nextCall_ = 1;
    pending_.emplace_back(slot.id, &slot);
  }
  if (!Send(Kind::Request, op, slot.id, body.bytes())) {
    Forget(slot.id);
    return RPC_E_DISCONNECTED;
  }
  const long long t = accepted_ ? g_callbackTimeoutMs.load() : 0;
  const bool timed = t > 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(t);
  // The wake-up of the caller this one's turn went to, made once mu_ is unlocked (the
  // guard goes after the lock), so that the woken caller does not find mu_ held.
  struct LateWake {
    std::atomic<std::uint32_t>* word = nullptr;
    ~LateWake() {
      if (word) WakeUp(word);
    }
  } late;
  std::unique_lock lock(mu_);
  bool timedOut = false;
  for (;;) {
    if (slot.done || dead_) break;
    if (timed && std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    if (!reading_) {
      reading_ = true;
      if (handoff_ == &slot) handoff_ = nullptr;
      parked_ = false;
      // The reply is this thread's to read: the loop would only wake a thread for nothing.
      if (armed_) {
        armed_ = false;
        Disarm(fd_, watchId_);
      }
      lock.unlock();
      if (late.word) WakeUp(std::exchange(late.word, nullptr));
      Lead(&slot, timed, deadline);
      lock.lock();
      PassTurnLocked(!accepted_, late.word ? nullptr : &late.word);
      continue;
    }
    waiting_.push_back(&slot);
    slot.wake.store(kAsleep, std::memory_order_relaxed);  // signalled only under mu_
    lock.unlock();
    Await(slot, timed, deadline);
    lock.lock();
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &slot));
  }
  // A turn passed to this caller that it does not use goes on.
  if (handoff_ == &slot) {
    handoff_ = nullptr;
    if (!reading_) PassTurnLocked(false, late.word ? nullptr : &late.word);
  }
  for (auto& p : pending_) {
    if (p.second != &slot) continue;
    if (timedOut && !slot.done) {
      // The entry stays: a late reply may carry references the peer counted for us.
      p.second = nullptr;
    } else {
      p = pending_.back();
      pending_.pop_back();
    }
    break;
  }
  if (timedOut && !slot.done) return RPC_E_TIMEOUT;
  if (!slot.done) return RPC_E_DISCONNECTED;
  if (slot.seq != 0) {
    rest->channel_ = weak_from_this();
    rest->seq_ = slot.seq;
  }
  return slot.hr;
}

void ReplyBody::Finish() {
  if (seq_ == 0) return;
  if (auto ch = channel_.lock()) ch->Decoded(seq_);
  channel_.reset();
  seq_ = 0;
}

void Channel::SendRelease(std::uint64_t handle, std::uint32_t count) {
  Writer w;
  w.U64(handle);
  w.U32(count);
  Send(Kind::Request, Op::Release, 0, w.bytes());
}

void Channel::Forget(std::uint32_t id) {
  std::lock_guard lock(mu_);
  for (auto& p : pending_) {
    if (p.first != id) continue;
    p = pending_.back();
    pending_.pop_back();
    break;
  }
}

void Channel::Decoded(std::uint64_t seq) {
  std::lock_guard lock(mu_);
  undecoded_.erase(std::remove(undecoded_.begin(), undecoded_.end(), seq), undecoded_.end());
  decodedCv_.notify_all();
}

void Channel::WaitDecoded(std::uint64_t mark) {
  std::unique_lock lock(mu_);
  const auto ready = [&] { return dead_ || undecoded_.empty() || undecoded_.front() > mark; };
  if (ready()) return;
  lock.unlock();
  HandOverInline();
  lock.lock();
  decodedCv_.wait(lock, ready);
}

// ---- objects -------------------------------------------------------------------------

HRESULT Channel::WriteObject(Writer& w, IUnknown* p) {
  if (!p) {
    w.U8(0);
    return S_OK;
  }
  Proxy* px = nullptr;
  if (SUCCEEDED(p->QueryInterface(IID_RpcProxy, reinterpret_cast<void**>(&px))) && px) {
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
      ++e.refs;
      dispIid = e.dispIid;
    }
  }
  if (h == 0) {
    dispIid = DefaultDispatchIid(identity.get());
    std::lock_guard lock(mu_);
    if (dead_) return RPC_E_DISCONNECTED;
    auto it = byIdentity_.find(identity.get());
    if (it != byIdentity_.end()) {
      h = it->second;
    } else {
      h = nextHandle_++;
      byIdentity_[identity.get()] = h;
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

HRESULT Channel::ReadObject(Reader& r, bool dispatch, Variant* out) {
  const std::uint8_t kind = r.U8();
  if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
  if (kind == 0) {
    *out = dispatch ? Variant(static_cast<IDispatch*>(nullptr)) : Variant(static_cast<IUnknown*>(nullptr));
    return S_OK;
  }
  if (kind == 1) {
    const std::uint64_t h = r.U64();
    const IID iid = r.Guid();
    if (!r.ok() || h == 0 || !r.Charge(sizeof(Proxy))) return RPC_E_INVALID_DATAPACKET;
    Proxy* p = Import(h, iid);
    if (!p) return RPC_E_DISCONNECTED;
    *out = dispatch ? Variant(static_cast<IDispatch*>(p)) : Variant(p->Identity());
    p->Release();  // the Variant holds it now
    return S_OK;
  }
  if (kind == 2) {
    const std::uint64_t h = r.U64();
    if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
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

ComPtr<IUnknown> Channel::FindExport(std::uint64_t h) {
  std::lock_guard lock(mu_);
  auto it = exports_.find(h);
  return it == exports_.end() ? nullptr : it->second.obj;
}

IID Channel::DefaultDispatchIid(IUnknown* obj) {
  ComPtr<IDispatch> d;
  if (FAILED(obj->QueryInterface(IID_IDispatch, d.put_void()))) return GUID_NULL;
  ComPtr<ITypeInfo> ti;
  if (FAILED(d->GetTypeInfo(0, 0, ti.put())) || !ti) return GUID_NULL;
  const InterfaceInfo* info = ti->GetInterfaceInfo();
  return info ? info->iid : GUID_NULL;
}

// A proxy for the peer's object h with one reference for the caller and one more
// remote reference counted.
Proxy* Channel::Import(std::uint64_t h, const IID& dispIid) {
  std::lock_guard lock(mu_);
  if (dead_) return nullptr;
  auto it = imports_.find(h);
  if (it != imports_.end()) {
    it->second->AddRef();  // above 0: a proxy leaves the table with its last Release
    ++it->second->remoteRefs_;
    return it->second;
  }
  auto* p = new Proxy(shared_from_this(), h, dispIid);
  p->AddRef();
  imports_[h] = p;
  return p;
}

// ---- frames --------------------------------------------------------------------------

void Channel::Flush() {
  std::lock_guard lock(writeMu_);
  if (!held_.empty()) SendLocked({held_.data(), held_.size()}, {}, {});
}

bool Channel::Send(Kind kind, Op op, std::uint32_t callId, std::span<const std::uint8_t> body, bool hold) {
  if (body.size() > kMaxFrameBody) return false;
  std::uint8_t head[kHeaderSize] = {};
  const auto size = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) head[i] = static_cast<std::uint8_t>(size >> (8 * i));
  head[4] = static_cast<std::uint8_t>(kind);
  head[5] = static_cast<std::uint8_t>(op);
  for (int i = 0; i < 4; ++i) head[8 + i] = static_cast<std::uint8_t>(callId >> (8 * i));
  std::lock_guard lock(writeMu_);
  if (hold && held_.size() + kHeaderSize + body.size() <= kMaxHeld) {
    held_.insert(held_.end(), head, head + kHeaderSize);
    held_.insert(held_.end(), body.begin(), body.end());
    return true;
  }
  return SendLocked({held_.data(), held_.size()}, {head, kHeaderSize}, body);
}

// One send of the three pieces, in order (with writeMu_); what was held goes with it.
bool Channel::SendLocked(std::span<const std::uint8_t> held, std::span<const std::uint8_t> head,
                         std::span<const std::uint8_t> body) {
  iovec iov[3];
  msghdr msg{};
  msg.msg_iov = iov;
  std::size_t left = 0;
  for (auto piece : {held, head, body}) {
    if (piece.empty()) continue;
    iov[msg.msg_iovlen++] = {const_cast<std::uint8_t*>(piece.data()), piece.size()};
    left += piece.size();
  }
  while (left > 0) {
    const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A peer that stopped reading (or a half-written frame): the stream is lost.
      ::shutdown(fd_, SHUT_RDWR);
      held_.clear();
      return false;
    }
    left -= static_cast<std::size_t>(n);
    auto k = static_cast<std::size_t>(n);
    while (msg.msg_iovlen > 0 && k >= msg.msg_iov[0].iov_len) {
      k -= msg.msg_iov[0].iov_len;
      ++msg.msg_iov;
      --msg.msg_iovlen;
    }
    if (msg.msg_iovlen > 0) {
      msg.msg_iov[0].iov_base = static_cast<std::uint8_t*>(msg.msg_iov[0].iov_base) + k;
      msg.msg_iov[0].iov_len -= k;
    }
  }
  held_.clear();
  return true;
}

// Reads what the socket has (waiting for it when wait is set): the bytes read, 0 when
// there were none, -1 when the connection has ended. Space grows with what arrives,
// never with what a header announces.
long Channel::Fill(bool wait) {
  const std::size_t have = end_ - start_;
  if (start_ > 0) {
    if (have) std::memmove(in_.data(), in_.data() + start_, have);
    start_ = 0;
    end_ = have;
  }
  std::size_t want = kReadChunk;
  Header h;
  if (have >= kHeaderSize && ParseHeader(in_.data(), &h))
    want = std::min<std::size_t>(kHeaderSize + h.size - have, std::max(have, kKeptReadBuffer));
  if (in_.size() - end_ < want) in_.resize(end_ + std::max(want, kReadChunk));
  for (;;) {
    const ssize_t n = ::recv(fd_, in_.data() + end_, in_.size() - end_, wait ? 0 : MSG_DONTWAIT);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return n;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return -1;
  }
}

Channel::Next Channel::NextFrame(Header* h, std::span<const std::uint8_t>* body) {
  const std::size_t have = end_ - start_;
  if (have < kHeaderSize) return Next::More;
  if (!ParseHeader(in_.data() + start_, h)) return Next::Bad;
  if (have < kHeaderSize + h->size) return Next::More;
  *body = std::span<const std::uint8_t>(in_.data() + start_ + kHeaderSize, h->size);
  return Next::Frame;
}

void Channel::Consume(const Header& h) {
  start_ += kHeaderSize + h.size;
  frameSince_ = 0;  // a frame that follows began with this read (NoteProgress)
  if (start_ == end_) {
    start_ = end_ = 0;
    if (in_.size() > kKeptReadBuffer) std::vector<std::uint8_t>().swap(in_);  // a large frame's space goes
  }
}

// After a read: a frame under way (header or body not yet whole) is watched for a stall.
void Channel::NoteProgress() {
  const std::size_t have = end_ - start_;
  Header h;
  if (have == 0 || (have >= kHeaderSize && ParseHeader(in_.data() + start_, &h) && have >= kHeaderSize + h.size)) {
    frameSince_ = 0;  // nothing buffered, or a whole frame: nothing can stall
    return;
  }
  if (frameSince_.load() == 0) {
    frameSince_ = NowMs();
    WatchStall(shared_from_this());
  }
}

bool Channel::CheckStall() {
  const long long since = frameSince_.load();
  if (since == 0) return false;
  if (NowMs() - since < g_stallTimeoutMs.load()) return true;
  logMessage(LOG_PRI_WARNING, "object connection of process %d (%s): part of a frame and then nothing for %lld ms; closed",
             static_cast<int>(peer_.pid), peer_.program.c_str(), g_stallTimeoutMs.load());
  Close();
  return false;
}

void Channel::RefuseHeader(const Header& h) {
  Writer w;
  w.I32(RPC_E_INVALID_HEADER);
  Send(Kind::Reply, h.op, 0, w.bytes());
}

void Channel::Deliver(const Header& h, std::span<const std::uint8_t> body) {
  std::unique_lock lock(mu_);
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.first == h.callId; });
  if (it == pending_.end()) return;
  Pending* slot = it->second;
  if (!slot) {
    *it = pending_.back();
    pending_.pop_back();
    lock.unlock();
    DropReply(h.op, body);
    return;
  }
  Reader r(body);
  slot->hr = r.I32();
  if (!r.ok()) slot->hr = RPC_E_INVALID_DATAPACKET;
  else slot->body->assign(body.begin() + 4, body.end());
  slot->seq = ++replySeq_;
  undecoded_.push_back(slot->seq);
  slot->done = true;
  std::atomic<std::uint32_t>* const sleeper = Signal(slot) ? &slot->wake : nullptr;
  lock.unlock();
  // After unlocking, so that the caller woken does not find mu_ held; its slot may be
  // gone by now (only the address is used).
  if (sleeper) WakeUp(sleeper);
}

// A reply that came after its call timed out: the objects in it are taken and let go,
// so that the peer's count of them comes back down.
void Channel::DropReply(Op op, std::span<const std::uint8_t> body) {
  Reader r(body);
  if (FAILED(r.I32()) || !r.ok()) return;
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

void Channel::Lead(Pending* slot, bool timed, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    Header h;
    std::span<const std::uint8_t> body;
    const Next next = NextFrame(&h, &body);
    if (next == Next::Bad) {
      RefuseHeader(h);
      MarkDead();
      return;
    }
    if (next == Next::Frame) {
      if (h.kind == Kind::Reply) {
        Deliver(h, body);
      } else {
        // Served on the pool: an event or a call back may block or call again.
        auto req = std::make_shared<Request>();
        Decode(h, body, *req);
        std::weak_ptr<Channel> weak = weak_from_this();
        Post([weak, req] {
          if (auto ch = weak.lock()) ch->Serve(*req);
        });
      }
      Consume(h);
      NoteProgress();
      std::lock_guard lock(mu_);
      if (dead_) return;
      // Replies already read for other callers are delivered before the turn goes on:
      // cheaper than waking the next reader for them.
      if (slot->done && NextFrame(&h, &body) != Next::Frame) return;
      continue;
    }
    const bool partial = end_ != start_;
    // Also while other callers wait: their replies come sooner than a sleeping reader
    // is woken, and the spin yields the processor to them between its tries.
    if (const long n = Spin(); n != 0) {
      if (n < 0) {
        MarkDead();
        return;
      }
      NoteProgress();
      continue;
    }
    if (!timed && !partial) {
      const long n = Fill(true);  // 0: an accepted socket's receive time-out (kLingerMs)
      if (n < 0) {
        MarkDead();
        return;
      }
      if (n > 0) NoteProgress();
      continue;
    }
    long long ms = -1;
    if (timed)
      ms = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now()).count() + 1);
    if (partial) {
      const long long left = std::max<long long>(0, frameSince_.load() + g_stallTimeoutMs.load() - NowMs());
      ms = ms < 0 ? left : std::min(ms, left);
    }
    pollfd p{fd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    if (rc < 0 && errno != EINTR) {
      MarkDead();
      return;
    }
    if (rc == 0) {
      if (partial && !CheckStall()) {
        MarkDead();
        return;
      }
      if (timed && std::chrono::steady_clock::now() >= deadline) return;
      continue;
    }
    if (rc > 0 && Fill(false) < 0) {
      MarkDead();
      return;
    }
    NoteProgress();
  }
}

void Channel::MarkDead() {
  std::map<std::uint64_t, Export> gone;
  {
    std::lock_guard lock(mu_);
    reading_ = false;
    if (dead_) return;
    dead_ = true;
    gone.swap(exports_);
    byIdentity_.clear();
    imports_.clear();  // proxies stay with their holders and fail from now on
    for (auto& [id, slot] : pending_)
      if (slot && Signal(slot)) WakeUp(&slot->wake);
    for (Pending* p : waiting_)
      if (Signal(p)) WakeUp(&p->wake);
    decodedCv_.notify_all();
  }
  frameSince_ = 0;
  ::shutdown(fd_, SHUT_RDWR);
  if (connections_) --*connections_;
  Unwatch(fd_, watchId_);
  g_exported -= gone.size();
  gone.clear();  // the objects held for the peer go, outside the lock
}

}  // namespace zem::com::rpc
