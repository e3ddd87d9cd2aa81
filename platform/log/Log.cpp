#include "platform/log/Log.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/log/DebugMask.h"
#include "platform/log/LogConnection.h"
#include "platform/log/TimeStamp.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "platform/os/UnixSocket.h"

namespace {

// One queue message holds at most 1024 bytes: the record, its NUL and the empty record
// that ends the list.
constexpr std::size_t kMaxMessage = 1024;
constexpr std::size_t kMaxRecord = kMaxMessage - 2;  // text bytes of one record

struct Identity {
  std::string name;
  int facility = LOG_FAC_USER;
  bool set = false;
};

std::mutex g_processLock;
Identity g_process;             // guarded by g_processLock
thread_local Identity t_thread;

Identity CurrentIdentity() {
  if (t_thread.set) return t_thread;
  std::lock_guard<std::mutex> lock(g_processLock);
  if (g_process.set) return g_process;
  Identity fallback;
  fallback.name = "zem";
  return fallback;
}

std::string DropNotice(std::uint64_t dropped) {
  Identity id = CurrentIdentity();
  char text[96];
  std::snprintf(text, sizeof text, "log queue full: %llu records dropped", static_cast<unsigned long long>(dropped));
  return zem::log::FormatRecord(id.facility + LOG_PRI_WARNING, id.name, text);
}

bool MirrorToStderr() {
  static const bool mirror = [] {
    const char* env = std::getenv("ZEM_LOG_STDERR");
    return env != nullptr && *env != '\0' && *env != '0';
  }();
  return mirror;
}

// The enabled debug masks, ZEM_LOG_DEBUG_MASK's until SetDebugMask changes them.
std::atomic<unsigned>& EnabledDebugMasks() {
  static std::atomic<unsigned> mask{[] {
    const char* env = std::getenv("ZEM_LOG_DEBUG_MASK");
    return env != nullptr ? static_cast<unsigned>(std::strtoul(env, nullptr, 0)) : 0u;
  }()};
  return mask;
}

std::atomic<bool> g_mirrorUnheard{false};

}  // namespace

namespace zem::log {
// While the process drops records after a time-out: true (the record counted as
// dropped) when the queue still has no room, so the record need not be formatted.
bool DroppedWhileFull();
// Whether the process drops records after a time-out on a full queue.
bool DroppingWhileFull();
}  // namespace zem::log

namespace {

void Send(const std::string& record) {
  const bool mirrored = MirrorToStderr();
  if (mirrored) std::fprintf(stderr, "%s\n", record.c_str());
  // The record travels with its NUL and the empty record that ends the list.
  std::string message = record;
  message.push_back('\0');
  message.push_back('\0');
  if (!zem::log::SendToQueue(message, zem::log::kQueueWaitMs) && !mirrored &&
      g_mirrorUnheard.load(std::memory_order_relaxed) && !zem::log::DroppingWhileFull())
    std::fprintf(stderr, "%s\n", record.c_str());
}

}  // namespace

namespace {

__attribute__((format(printf, 2, 0))) void VLog(int priority, const char* format, va_list args) {
  if (!MirrorToStderr() && zem::log::DroppedWhileFull()) return;
  Identity id = CurrentIdentity();
  char text[kMaxMessage];
  std::vsnprintf(text, sizeof text, format, args);
  Send(zem::log::FormatRecord(id.facility + (priority & 7), id.name, text));
}

void Open(const char* identity, int facility) {
  Identity id;
  id.name = identity != nullptr ? identity : "";
  id.facility = facility & ~7;
  id.set = true;
  t_thread = id;
  std::lock_guard<std::mutex> lock(g_processLock);
  if (!g_process.set) g_process = id;
}

}  // namespace

namespace zem::log {

std::string QueuePath() { return (zem::os::RunDir() / "LOG").string(); }

unsigned DebugMask() { return EnabledDebugMasks().load(std::memory_order_relaxed); }
void SetDebugMask(unsigned mask) { EnabledDebugMasks().store(mask, std::memory_order_relaxed); }

namespace {

// One socket per process, connected to the queue of the current root: a connected
// datagram socket polls writable only while the reader's queue has room. Callers share
// it and wait for room each on their own, so threads that log while the queue is full
// wait side by side, not one after the other; the socket closes with its last user.
class QueueSocket {
 public:
  QueueSocket(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~QueueSocket() { ::close(fd_); }
  QueueSocket(const QueueSocket&) = delete;
  QueueSocket& operator=(const QueueSocket&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

std::mutex& ConnectionLock() {
  static std::mutex* lock = new std::mutex;  // lives to the process end
  return *lock;
}
std::shared_ptr<QueueSocket>& Connection() {
  static auto* connection = new std::shared_ptr<QueueSocket>;  // guarded by ConnectionLock()
  return *connection;
}

// The file that the queue's path names (none, or a socket file).
struct PathIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const PathIdentity&) const = default;
};

PathIdentity IdentityOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// With no server on the queue the process does not try to connect for every record: it
// tries again once the path names another file than at the failure (a server bound it:
// always seen where there was no file; a stale file's replacement may reuse its inode
// number within one clock tick), else after the retry interval on the clock seam (also
// for failures that the path does not show, such as no descriptor left). Guarded by
// ConnectionLock().
struct ConnectBackoff {
  std::string target;  // empty: no failure to back off from
  PathIdentity identity;
  std::uint64_t retryAt = 0;  // monotonic count of the clock source
  std::uint64_t clockGeneration = 0;  // another source's count says nothing of retryAt
};
ConnectBackoff& Backoff() {
  static auto* backoff = new ConnectBackoff;
  return *backoff;
}

std::atomic<std::uint64_t> g_connectAttempts{0};

std::uint64_t MonotonicNow() { return zem::os::CurrentClock().Monotonic(); }

std::shared_ptr<QueueSocket> ConnectTo(const std::string& target) {
  ConnectBackoff& backoff = Backoff();
  // Taken before the attempt, so that a server binding meanwhile is not mistaken for
  // the file that failed.
  const PathIdentity identity = IdentityOf(target);
  if (backoff.target == target && identity == backoff.identity && backoff.clockGeneration == zem::os::ClockGeneration() &&
      MonotonicNow() < backoff.retryAt)
    return nullptr;
  g_connectAttempts.fetch_add(1, std::memory_order_relaxed);
  const int fd = zem::os::ConnectUnix(target, SOCK_DGRAM | SOCK_NONBLOCK);
  if (fd < 0) {
    backoff = {target, identity, MonotonicNow() + kConnectRetryMs * zem::os::kClockUnitsPerMs,
               zem::os::ClockGeneration()};
    return nullptr;
  }
  backoff.target.clear();
  return std::make_shared<QueueSocket>(fd, target);
}

// The queue's path without making its folder: the client has no use for a folder that no
// server made.
std::string ClientQueuePath() {
  std::string path = zem::os::Root().string();
  path += path.back() == '/' ? "run/LOG" : "/run/LOG";
  return path;
}

// The socket for the current root's queue; a failed one (stale) is replaced.
std::shared_ptr<QueueSocket> AcquireSocket(const std::shared_ptr<QueueSocket>& stale) {
  const std::string target = ClientQueuePath();
  std::lock_guard<std::mutex> lock(ConnectionLock());
  std::shared_ptr<QueueSocket>& current = Connection();
  if (current && (current == stale || current->path() != target)) current.reset();
  if (!current) current = ConnectTo(target);
  return current;
}

}  // namespace

namespace {

enum class SendResult { Sent, Full, Failed };

// One send without waiting. A reader that went away or was replaced by a new one gets
// one fresh connection, so the first record after a restart of the log server is not lost.
SendResult SendNow(std::shared_ptr<QueueSocket>& socket, std::string_view message) {
  for (bool reconnected = false;; reconnected = true) {
    if (::send(socket->fd(), message.data(), message.size(), MSG_NOSIGNAL) >= 0) return SendResult::Sent;
    if (errno == EAGAIN) return SendResult::Full;
    if (reconnected) return SendResult::Failed;
    socket = AcquireSocket(socket);
    if (!socket) return SendResult::Failed;
  }
}

// After a record timed out on a full queue the process stops waiting: records are
// dropped at once and counted until the queue takes the notice of how many were lost.
std::mutex g_dropLock;
std::atomic<bool> g_dropping{false};
std::uint64_t g_dropped = 0;  // guarded by g_dropLock

void StartDropping() {
  std::lock_guard<std::mutex> lock(g_dropLock);
  g_dropping.store(true, std::memory_order_release);
  ++g_dropped;
}

// While dropping: true when the queue took the notice (dropping ends), else the message
// counts as dropped.
bool Writable(const QueueSocket& socket) {
  pollfd p{socket.fd(), POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

bool SendDropNotice(std::shared_ptr<QueueSocket>& socket) {
  std::lock_guard<std::mutex> lock(g_dropLock);
  if (!g_dropping.load(std::memory_order_relaxed)) return true;
  if (!Writable(*socket)) {
    ++g_dropped;
    return false;
  }
  std::string notice = DropNotice(g_dropped);
  notice.append(2, '\0');
  if (SendNow(socket, notice) != SendResult::Sent) {
    ++g_dropped;
    return false;
  }
  g_dropped = 0;
  g_dropping.store(false, std::memory_order_release);
  return true;
}

}  // namespace

bool DroppingWhileFull() { return g_dropping.load(std::memory_order_acquire); }

void MirrorUnheardToStderr(bool on) { g_mirrorUnheard.store(on, std::memory_order_relaxed); }

bool DroppedWhileFull() {
  if (!g_dropping.load(std::memory_order_acquire)) return false;
  std::shared_ptr<QueueSocket> socket;
  {
    // The socket that timed out, as it stands: one look whether it has room yet.
    std::lock_guard<std::mutex> lock(ConnectionLock());
    socket = Connection();
  }
  if (!socket || Writable(*socket)) return false;  // the full path decides
  std::lock_guard<std::mutex> lock(g_dropLock);
  if (!g_dropping.load(std::memory_order_relaxed)) return false;
  ++g_dropped;
  return true;
}

bool SendToQueue(std::string_view message, int waitMs) {
  std::shared_ptr<QueueSocket> socket = AcquireSocket(nullptr);
  if (!socket) return false;
  if (g_dropping.load(std::memory_order_acquire) && !SendDropNotice(socket)) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    switch (SendNow(socket, message)) {
      case SendResult::Sent:
        return true;
      case SendResult::Failed:
        return false;
      case SendResult::Full:
        break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      if (waitMs > 0) StartDropping();  // a caller that asked not to wait did not time out
      return false;
    }
    pollfd p{socket->fd(), POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

std::uint64_t ConnectAttempts() { return g_connectAttempts.load(std::memory_order_relaxed); }

std::string FormatRecord(int pri, const std::string& identity, const std::string& text) {
  std::string record = "<" + std::to_string(pri) + ">" + LocalTimeStamp();
  record += identity;
  record += ": ";
  record += text;
  if (record.size() > kMaxRecord) record.resize(kMaxRecord);
  return record;
}

}  // namespace zem::log

void logOpen(const char* identity, int /*options*/, int facility) { Open(identity, facility); }
void logWOpen(const char* identity, int /*options*/, int facility) { Open(identity, facility); }

void logMessage(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLog(priority, format, args);
  va_end(args);
}

void logWMessage(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLog(priority, format, args);
  va_end(args);
}

void debugMessage(int mask, const char* format, ...) {
  if ((zem::log::DebugMask() & static_cast<unsigned>(mask)) == 0) return;
  va_list args;
  va_start(args, format);
  VLog(LOG_PRI_DEBUG, format, args);
  va_end(args);
}

void debugWMessage(int mask, const char* format, ...) {
  if ((zem::log::DebugMask() & static_cast<unsigned>(mask)) == 0) return;
  va_list args;
  va_start(args, format);
  VLog(LOG_PRI_DEBUG, format, args);
  va_end(args);
}

void logClose() { t_thread = Identity{}; }
