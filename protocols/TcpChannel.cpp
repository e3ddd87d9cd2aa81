#include "protocols/TcpChannel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/log/Log.h"

namespace zem::protocols {
namespace {

enum : std::uint64_t { kTagWake = 0, kTagListen = 1, kTagClient = 2 };

// How long the worker waits on the client's socket itself after an answer: the socket's
// receive time-out. The kernel counts it in whole ticks and never ends it early, so the
// wait lasts one to two ticks (4 to 8 ms at 250 Hz): a stop or a pause of the worker
// waits that long at most, the silence time-out starts that much later.
constexpr int kFollowUpWaitMs = 2;
// The monitor hears of the client once, then not until the worker is back in its wait and
// arms it again (CTcpChannel::AfterTurn).
constexpr std::uint32_t kClientEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
// How long a newcomer waits in the backlog for the client's hang-up before it is refused.
// A client that closes and connects again at once may be seen connecting before its close
// reaches this side (the kernel orders nothing between two connections).
constexpr auto kRefuseGrace = std::chrono::milliseconds(200);

// Steady milliseconds for the request limits (real time: the monitor's waits are real).
long long TcpSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string PeerText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

struct CTcpChannel::Client {
  Client(int socket, std::string from, std::uint64_t number)
      : fd(socket), peer(std::move(from)), serial(number), lastComplete(TcpSteadyMs()) {}
  ~Client() { ::close(fd); }
  const int fd;
  const std::string peer;  // "address:port"
  const std::uint64_t serial;
  // Written by the worker, read by the monitor (steady ms): when the open request began
  // (0: none open), and the accept or the last complete request.
  std::atomic<long long> requestSince{0};
  std::atomic<long long> lastComplete;
  bool monitorTold = false;          // worker: the monitor was woken for the open request
  // The worker's receive buffer: one system call serves many one-byte reads.
  std::uint8_t rx[512];
  std::size_t pos = 0, end = 0;
  bool drained = false;              // worker: this turn's last receive emptied the socket
  bool eof = false;                  // worker: the peer's end (or a failure) was read
  bool answered = false;             // worker: this turn wrote to the client
  bool canWait = false;              // the receive time-out is set: a blocking receive ends
  std::atomic<bool> hungUp{false};   // monitor: the peer closed or reset its side
};

CTcpChannel::CTcpChannel(std::string name, std::string listenAddress)
    : CChannel(std::move(name)), listenAddress_(std::move(listenAddress)) {}

CTcpChannel::~CTcpChannel() { Shutdown(); }

HRESULT CTcpChannel::Open(const std::string& iface, std::uint16_t port) {
  const bool net = iface.compare(0, 3, "NET") == 0 || iface.compare(0, 3, "ETH") == 0;
  if (!net && port == 0) return E_INVALIDARG;
  CloseSockets();
  int error = 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, listenAddress_.c_str(), &address.sin_addr) != 1) error = EINVAL;
  if (!error && (listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) < 0) error = errno;
  const int on = 1;
  // A reload binds again at once while the dropped connections sit in TIME_WAIT.
  if (!error && ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) error = errno;
  if (!error && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) error = errno;
  if (!error && (epollFd_ = ::epoll_create1(EPOLL_CLOEXEC)) < 0) error = errno;
  epoll_event wake{EPOLLIN, {.u64 = kTagWake}};
  if (!error && (wakeFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake) != 0)) error = wakeFd_ < 0 ? EMFILE : errno;
  epoll_event listen{0, {.u64 = kTagListen}};
  if (!error && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &listen) != 0) error = errno;
  if (error) {
    Shutdown();
    logMessage(LOG_PRI_ERR, "can not create socket [%u]. error %d", static_cast<unsigned>(port), error);
    return E_FAIL;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length) == 0) boundPort_ = ntohs(bound.sin_port);
  // Listening here rather than on the monitor: the port takes connections once Open returns.
  if (::listen(listenFd_, 1) != 0) logMessage(LOG_PRI_ERR, "listen error %d", errno);
  return S_OK;
}

void CTcpChannel::Shutdown() {
  StopMonitor();
  CloseSockets();
}

void CTcpChannel::CloseSockets() {
  watched_.reset();
  {
    std::lock_guard lock(clientLock_);
    client_.reset();
    handedOver_.clear();
  }
  if (epollFd_ >= 0) ::close(epollFd_);
  if (listenFd_ >= 0) ::close(listenFd_);
  epollFd_ = listenFd_ = -1;
  boundPort_ = 0;
  listenerArmed_ = false;
  refusing_ = false;
}

std::shared_ptr<CTcpChannel::Client> CTcpChannel::CurrentClient() {
  std::lock_guard lock(clientLock_);
  return client_;
}

bool CTcpChannel::Read(void* buffer, std::size_t size, std::size_t* count) {
  *count = 0;
  const auto c = CurrentClient();
  if (!c || size == 0) return false;
  if (c->pos == c->end) {
    if (c->eof) return true;
    // Bytes that come after a receive that emptied the socket are met by AfterTurn.
    if (c->drained) return false;
    if (!Receive(*c, MSG_DONTWAIT)) return false;
    if (c->eof) return true;
  }
  const std::size_t n = std::min(size, c->end - c->pos);
  std::memcpy(buffer, c->rx + c->pos, n);
  c->pos += n;
  *count = n;
  return true;
}

bool CTcpChannel::Write(const void* bytes, std::size_t length, std::size_t* count) {
  *count = 0;
  const auto c = CurrentClient();
  if (!c) return false;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::size_t done = 0;
  bool stalled = false;
  // The whole reply must leave within the write time-out: a client that takes a byte now
  // and then does not hold the worker for longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs_);
  while (done < length) {
    const ssize_t n = ::send(c->fd, p + done, length - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      c->eof = true;  // the peer is gone: let go as closed by the peer
      break;
    }
    // No room: wait for the peer to take bytes, until the reply's deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd room{c->fd, POLLOUT, 0};
    const int ready =
        left.count() <= 0 ? 0 : ::poll(&room, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 0x7FFFFFFF)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      stalled = true;
      break;
    }
    if (ready < 0 || (room.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      c->eof = true;
      break;
    }
  }
  *count = done;
  if (done > 0) c->answered = true;
  if (stalled) {
    logMessage(LOG_PRI_WARNING, "write time-out, %zu of %zu bytes sent. drop client %s", done, length,
               c->peer.c_str());
    Release(c, CloseBy::Host);
  }
  return done == length;
}

std::string CTcpChannel::PeerName() {
  const auto c = CurrentClient();
  return c ? c->peer : std::string();
}

void CTcpChannel::RequestBegun() {
  const auto c = CurrentClient();
  if (!c || c->requestSince.load() != 0) return;  // the open request keeps its deadline
  c->requestSince = TcpSteadyMs();
  c->monitorTold = false;
}

void CTcpChannel::RequestEnded(bool complete) {
  const auto c = CurrentClient();
  if (!c) return;
  c->requestSince = 0;
  if (complete) c->lastComplete = TcpSteadyMs();
}

std::uint64_t CTcpChannel::ClientSerial() {
  const auto c = CurrentClient();
  return c ? c->serial : 0;
}

void CTcpChannel::DropClient() {
  if (const auto c = CurrentClient()) Release(c, CloseBy::Host);
}

void CTcpChannel::AfterTurn() {
  const auto c = CurrentClient();
  if (!c) return;
  c->drained = false;
  const bool answered = std::exchange(c->answered, false);
  // A request left open past this turn: the monitor learns of its deadline (once per
  // request, so a request read whole in one turn costs the monitor nothing).
  if (requestTimeoutMs_ != 0 && c->requestSince.load() != 0 && !std::exchange(c->monitorTold, true)) Wake();
  if (c->pos != c->end) {
    // The worker left bytes for later: another turn, since no new arrival may signal them.
    SignalData();
    return;
  }
  if (!c->eof) {
    // Bytes (or the end) that came meanwhile get another turn. A client that asks again
    // (or hangs up) right after its answer is met by the worker itself, without the
    // monitor's hand-over: one receive that waits at most the socket's receive time-out
    // (set at the accept; see kFollowUpWaitMs).
    const bool wait = answered && !c->hungUp && c->canWait;
    if (Receive(*c, wait ? 0 : MSG_DONTWAIT) && !c->eof) {
      SignalData();
      return;
    }
  }
  if (!c->eof) {
    // Back to the wait: the monitor signals the client's next bytes (at once when some
    // have come meanwhile: a re-armed descriptor that is ready reports at once).
    epoll_event e{kClientEvents, {.u64 = kTagClient}};
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c->fd, &e);
  }
  // A hang-up seen after the receive above is reported by the re-armed descriptor.
  if (c->eof) Release(c, CloseBy::Peer);
}

bool CTcpChannel::Receive(Client& c, int flags) {
  const ssize_t n = ::recv(c.fd, c.rx, sizeof c.rx, flags);
  if (n == 0) {
    c.eof = true;  // the peer's end: answered once this turn is over (AfterTurn)
    return true;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.eof = true;
    return false;
  }
  c.pos = 0;
  c.end = static_cast<std::size_t>(n);
  c.drained = c.end < sizeof c.rx;
  return true;
}

bool CTcpChannel::Release(const std::shared_ptr<Client>& client, CloseBy by) {
  {
    std::lock_guard lock(clientLock_);
    if (client_ != client) return false;
    client_.reset();
    handedOver_.emplace_back(client, by);
  }
  Wake();
  return true;
}

void CTcpChannel::ArmListener(bool armed) {
  if (armed == listenerArmed_ || listenFd_ < 0) return;
  epoll_event e{armed ? static_cast<std::uint32_t>(EPOLLIN) : 0u, {.u64 = kTagListen}};
  if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &e) == 0) listenerArmed_ = armed;
}

void CTcpChannel::Accept(bool graceOver) {
  if (watched_ && !watched_->hungUp) {
    // The monitor hears of the client only while the worker waits: a hang-up may not have
    // reached it yet.
    pollfd p{watched_->fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) watched_->hungUp = true;
  }
  if (watched_ && watched_->hungUp) {
    // The client hung up and is let go once answered: the newcomer waits in the backlog.
    ArmListener(false);
    return;
  }
  if (watched_ && newcomerYieldMs_ != 0 && TcpSteadyMs() - watched_->lastComplete.load() >= newcomerYieldMs_) {
    // A client without a complete request for that long makes room: the newcomer waits in
    // the backlog until the monitor has closed it.
    ArmListener(false);
    refusing_ = false;
    if (Release(watched_, CloseBy::Host))
      logMessage(LOG_PRI_WARNING, "no complete request for %u ms while a newcomer waits. drop client %s",
                 static_cast<unsigned>(newcomerYieldMs_), watched_->peer.c_str());
    return;
  }
  if (watched_ && !graceOver) {
    // The client's hang-up may still be on its way: the newcomer waits a moment in the
    // backlog (MonitorLoop calls again when the client is let go or the grace is over).
    ArmListener(false);
    refuseAt_ = std::chrono::steady_clock::now() + kRefuseGrace;
    refusing_ = true;
    return;
  }
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // A blocking socket: every receive and send but AfterTurn's follow-up wait is made
  // with MSG_DONTWAIT, and that one waits at most the receive time-out set below.
  const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) {
    if (watched_) ArmListener(true);  // the newcomer left during its grace
    return;
  }
  const std::string address = PeerText(peer);
  const unsigned port = ntohs(peer.sin_port);
  if (watched_) {
    ::close(fd);
    logMessage(LOG_PRI_WARNING, "reject client %s:%u. too many clients", address.c_str(), port);
    ArmListener(true);  // the next newcomer gets its own grace
    return;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const timeval followUp{0, kFollowUpWaitMs * 1000};
  const bool canWait = ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &followUp, sizeof followUp) == 0;
  auto client = std::make_shared<Client>(fd, address + ":" + std::to_string(port), ++clients_);
  client->canWait = canWait;
  epoll_event e{kClientEvents, {.u64 = kTagClient}};
  if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e) != 0) return;  // closed with the last reference
  watched_ = client;
  {
    std::lock_guard lock(clientLock_);
    client_ = client;
  }
  logMessage(LOG_PRI_INFO, "accept client %s:%u", address.c_str(), port);
  SignalData();
}

long long CTcpChannel::RequestDeadline() const {
  if (!watched_ || requestTimeoutMs_ == 0) return 0;
  const long long since = watched_->requestSince.load();
  return since == 0 ? 0 : since + requestTimeoutMs_;
}

bool CTcpChannel::CloseHandedOver() {
  std::vector<std::pair<std::shared_ptr<Client>, CloseBy>> handed;
  {
    std::lock_guard lock(clientLock_);
    handed.swap(handedOver_);
  }
  bool closed = false;
  for (auto& [client, by] : handed) {
    if (client != watched_) continue;
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, client->fd, nullptr);
    ::shutdown(client->fd, SHUT_RDWR);  // the peer sees the end now, whoever still holds it
    watched_.reset();
    closed = true;
    logMessage(LOG_PRI_INFO, by == CloseBy::Host ? "connection close by host" : "connection close by peer");
  }
  return closed;
}

void CTcpChannel::MonitorLoop() {
  if (epollFd_ < 0) return;
  ArmListener(true);
  epoll_event events[4];
  while (!Stopping()) {
    int timeout = -1;
    if (refusing_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(refuseAt_ - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    if (const long long due = RequestDeadline(); due != 0) {
      const int left = static_cast<int>(std::clamp<long long>(due - TcpSteadyMs(), 0, 0x7FFFFFFF));
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    const int n = ::epoll_wait(epollFd_, events, 4, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bool accept = false;
    for (int i = 0; i < n; ++i) {
      switch (events[i].data.u64) {
        case kTagWake: TakeWake(); break;
        case kTagListen: accept = true; break;
        case kTagClient:
          if (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
            if (watched_) watched_->hungUp = true;
          }
          SignalData();
          break;
      }
    }
    if (const long long due = RequestDeadline(); due != 0 && TcpSteadyMs() >= due) {
      // The begun request is discarded with its client (the reader starts afresh with the next).
      if (Release(watched_, CloseBy::Host))
        logMessage(LOG_PRI_WARNING, "request not complete within %u ms. drop client %s",
                   static_cast<unsigned>(requestTimeoutMs_), watched_->peer.c_str());
    }
    // A client let go makes room: one waiting in the backlog is taken at once.
    if (CloseHandedOver()) accept = true;
    if (Stopping()) break;
    bool graceOver = false;
    if (refusing_ && (!watched_ || std::chrono::steady_clock::now() >= refuseAt_)) {
      refusing_ = false;
      graceOver = accept = true;
    }
    if (!watched_) ArmListener(true);
    if (accept) Accept(graceOver);
  }
  if (watched_) {
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, watched_->fd, nullptr);
    ::shutdown(watched_->fd, SHUT_RDWR);
    watched_.reset();
  }
}

}  // namespace zem::protocols
