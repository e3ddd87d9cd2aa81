// One connection between two processes (Rpc.h): frames out and in, the calls waiting
// for their replies, the objects each side exported over it and the proxies for the
// peer's objects, and the requests it serves.
//
// Reading: one thread at a time reads the socket (it holds the channel's read turn).
// A thread waiting for its own reply takes the turn itself and reads until the reply is
// there with a blocking receive (frames for other waiting callers are handed to them;
// requests that arrive in the meantime, event calls and calls back, go to the pool,
// since they may block). The other callers sleep on a word of their own, woken by the
// reader once their reply is there or the turn is theirs, after it has let go of the
// channel's lock (a waker holding it would have the woken caller block on it at once). A caller's connection (not an accepted one) is then left
// unwatched for kTurnHoldUs (RpcTurnWatch.h): the next call takes the turn without
// touching the event loop, and if none comes the socket goes back to the loop.
// When nobody waits, the event loop watches the socket and the pool thread it wakes
// reads and runs requests itself, keeping the turn while it runs them: a request that
// calls out (Call), or runs for longer than kTurnHoldUs, hands the turn over (to a waiting
// caller, to the pool for frames already read, or to the loop), so a request that
// blocks or calls back never holds up the connection for long. On an accepted
// connection the thread then waits a little for the next request (kLingerMs, at most
// kMaxLingering threads at once) before it gives the socket back to the loop, so a busy
// connection is served by one thread with one receive and one send per call. Requests
// read together (several callers of the peer) are answered with one send: a reply waits
// for the next one while another request is already read, and goes when nothing more is
// read, when the request after it calls out or is handed over, or with any other frame.
// Before a thread blocks in a receive for its reply (also while other callers of the
// channel wait: their replies are the next frames) or for the next request of a busy
// connection, it first tries receives without waiting, briefly (kSpinUs, rarer after
// misses): a peer that is running answers sooner than a blocked thread is woken.
// Frames are decoded one after another, each within its decode budget (RpcWire.h).
// A peer that sends part of a frame and stalls is closed after the stall time-out.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/CallerIdentity.h"
#include "platform/com/RpcLoop.h"
#include "platform/com/RpcWire.h"

namespace zem::com::rpc {

class Proxy;
class Channel;
struct Request;

// Asked of any IUnknown to learn whether it is one of our proxies (answered locally, never
// sent on the wire nor registered): a private marker of this layer, not an interface any
// module or client implements or calls, so it is not one of common/interfaces.
inline constexpr IID IID_RpcProxy = MakeGuid("{6B0E4B3A-1F2D-4C5E-9A7B-8C9D0E1F2A3B}");

// The credentials of the peer on a connected Unix socket (cred); true when it runs as
// this process's user.
bool PeerIsOurUser(int fd, ucred* cred);

// How long a thread that ran a request waits on its accepted connection for the next one.
inline constexpr int kLingerMs = 50;
inline constexpr int kMaxLingering = 8;
// How long a thread tries receives without waiting before it blocks in one; at most
// kMaxSpinning threads of the process at once, and none with one processor, where the
// peer could only answer once the spinning thread gives the processor up.
inline constexpr long long kSpinUs = 50;
inline constexpr int kMaxSpinning = 2;
// A spin that found nothing in time: the next ones wait without spinning, 1, 2, 4 ... up
// to this many times, until a spin finds bytes in time again.
inline constexpr unsigned kMaxSpinBackoff = 64;

// Timing of the transport (settings: RpcSettings.h).
extern std::atomic<long long> g_callbackTimeoutMs;
extern std::atomic<long long> g_stallTimeoutMs;
extern std::atomic<std::size_t> g_exported;

// The body of a reply after its HRESULT, while its caller decodes it. The peer's
// Release requests that arrive after this reply wait until it is decoded (the body is
// destroyed or reused): a reply may name an object of ours going home, whose handle the
// peer releases right after sending the reply.
struct ReplyBody : std::vector<std::uint8_t> {
  ReplyBody() : std::vector<std::uint8_t>(TakeBuffer()) {}
  ReplyBody(const ReplyBody&) = delete;
  ReplyBody& operator=(const ReplyBody&) = delete;
  ~ReplyBody() {
    Finish();
    GiveBuffer(std::move(*this));
  }
  // The reply has been decoded: Release requests that waited for it may go on.
  void Finish();

 private:
  friend class Channel;
  std::weak_ptr<Channel> channel_;
  std::uint64_t seq_ = 0;
};

class Channel final : public ObjectCodec, public Watched, public std::enable_shared_from_this<Channel> {
 public:
  // accepted: a connection a published class accepted (its calls into the peer's
  // objects time out); connections: the count of such connections it belongs to.
  Channel(int fd, bool accepted, std::shared_ptr<std::atomic<int>> connections = nullptr);
  ~Channel() override;

  void Start();
  bool Dead();
  void Close();
  const CallerIdentity& peer() const { return peer_; }

  // Sends a request and waits for its reply. Returns the remote HRESULT (rest: the reply
  // after it) or the transport's failure.
  HRESULT Call(Op op, Writer& body, ReplyBody* rest);
  void SendRelease(std::uint64_t handle, std::uint32_t count);

  HRESULT WriteObject(Writer& w, IUnknown* p) override;
  HRESULT ReadObject(Reader& r, bool dispatch, Variant* out) override;
  ComPtr<IUnknown> FindExport(std::uint64_t h);

  void OnReady() override;
  // A visit of the turn watch at now (TurnNowUs): hands over a turn held for too long;
  // the time the channel needs its next visit, or 0 when it needs none.
  long long OnTurnWatch(long long now);
  // Closes the channel when a frame has been coming for longer than the stall time-out;
  // true while a frame is still coming.
  bool CheckStall();

 private:
  friend class Proxy;
  friend struct ReplyBody;
  struct Pending {
    std::uint32_t id = 0;
    bool done = false;
    HRESULT hr = S_OK;
    std::uint64_t seq = 0;        // order of delivery, for Release requests that follow
    ReplyBody* body = nullptr;    // the reply after its HRESULT goes here
    std::atomic<std::uint32_t> wake{0};  // kAwake, kAsleep or kSignalled (RpcWakeWord.h)
  };
  struct Export {
    ComPtr<IUnknown> obj;
    std::uint64_t refs = 0;
    IID dispIid;
  };
  enum class Next { More, Frame, Bad };

  static IID DefaultDispatchIid(IUnknown* obj);
  Proxy* Import(std::uint64_t h, const IID& dispIid);
  void Decoded(std::uint64_t seq);
  void WaitDecoded(std::uint64_t mark);
  void Forget(std::uint32_t id);

  // hold: a reply kept back to go with the next frame sent (one send for the replies to
  // requests that were read together); any other frame sends what is held first.
  bool Send(Kind kind, Op op, std::uint32_t callId, std::span<const std::uint8_t> body, bool hold = false);
  // Sends the replies held back, if any.
  void Flush();
  bool SendLocked(std::span<const std::uint8_t> held, std::span<const std::uint8_t> head,
                  std::span<const std::uint8_t> body);
  // Reading (only with the read turn).
  long Fill(bool wait);
  // Fill without waiting, tried for up to kSpinUs while bytes are likely to come soon.
  long Spin();
  Next NextFrame(Header* h, std::span<const std::uint8_t>* body);
  void Consume(const Header& h);
  void NoteProgress();
  void RefuseHeader(const Header& h);
  void Deliver(const Header& h, std::span<const std::uint8_t> body);
  void DropReply(Op op, std::span<const std::uint8_t> body);
  // Tells the caller of slot to look again (under mu_): true when it sleeps, and the
  // waker must then wake it with slot->wake's address (after unlocking mu_ where it can).
  static bool Signal(Pending* slot);
  // Sleeps without mu_ until slot is signalled or the deadline passes.
  static void Await(Pending& slot, bool timed, std::chrono::steady_clock::time_point deadline);
  // Reads as the caller of slot until its reply is there, the channel ends or the deadline.
  void Lead(Pending* slot, bool timed, std::chrono::steady_clock::time_point deadline);
  // Gives the read turn up (under mu_): to a waiting caller, to the pool for frames
  // already read, or back to the event loop (park: a caller's connection is left
  // unwatched for kTurnHoldUs first, for the next call).
  // wakeLater: where the wake-up of a sleeping caller the turn went to is left for the
  // caller to make after unlocking mu_ (when null, it is made at once).
  void PassTurnLocked(bool park = false, std::atomic<std::uint32_t>** wakeLater = nullptr);
  void ListLocked();
  // The request this thread runs while holding the turn of its channel may block:
  // the turn goes on without it.
  static void HandOverInline();
  // Reads with the turn until no more is coming (accepted connections wait kLingerMs).
  void ServeWithTurn();

  void Decode(const Header& h, std::span<const std::uint8_t> body, Request& req);
  void Serve(Request& req, bool hold = false);
  HRESULT Run(Request& req, Writer& out);
  HRESULT ServeInvoke(Request& req, Writer& out);
  void MarkDead();

  const int fd_;
  const bool accepted_;
  const std::shared_ptr<std::atomic<int>> connections_;
  CallerIdentity peer_;
  std::uint64_t watchId_ = 0;
  std::mutex writeMu_;
  std::vector<std::uint8_t> held_;  // replies held back (with writeMu_)

  // Read state: used only by the holder of the read turn.
  std::vector<std::uint8_t> in_;
  std::size_t start_ = 0, end_ = 0;
  std::atomic<long long> frameSince_{0};  // steady ms when the incomplete frame began; 0 none
  unsigned spinBackoff_ = 0, spinSkip_ = 0;  // Spin's

  std::mutex mu_;
  bool dead_ = false;
  bool reading_ = false;           // someone holds the read turn
  bool armed_ = false;             // the loop watches the socket
  bool parked_ = false;            // nobody reads and the loop does not watch (for kTurnHoldUs)
  const void* inlineHolder_ = nullptr;  // the thread running a request with the turn
  bool listed_ = false;            // with the turn watch
  long long since_ = 0;            // when parking or the inline request began (TurnNowUs)
  Pending* handoff_ = nullptr;     // a waiting caller the turn was passed to
  std::vector<Pending*> waiting_;  // callers waiting for their reply without the turn
  std::uint32_t nextCall_ = 1;
  std::vector<std::pair<std::uint32_t, Pending*>> pending_;  // nullptr: its caller timed out
  std::uint64_t replySeq_ = 0;
  std::vector<std::uint64_t> undecoded_;  // replies delivered and not yet decoded, in order
  std::condition_variable decodedCv_;
  std::map<std::uint64_t, Export> exports_;
  std::unordered_map<IUnknown*, std::uint64_t> byIdentity_;
  std::uint64_t nextHandle_ = 1;
  std::unordered_map<std::uint64_t, Proxy*> imports_;
};

}  // namespace zem::com::rpc
