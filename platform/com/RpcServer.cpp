// Published classes: a listening socket per class served for CLSCTX_LOCAL_SERVER,
// watched by the event loop; every accepted connection becomes a channel.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/com/Rpc.h"
#include "platform/com/RpcChannel.h"
#include "platform/com/RpcSettings.h"
#include "platform/log/Log.h"
#include "platform/os/UnixSocket.h"

namespace zem::com {
namespace rpc {
namespace {

// Connections this process has accepted and not yet closed, over all its classes.
const std::shared_ptr<std::atomic<int>>& Accepted() {
  static auto* n = new std::shared_ptr<std::atomic<int>>(std::make_shared<std::atomic<int>>(0));
  return *n;
}

class Listener final : public Watched {
 public:
  Listener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~Listener() override { ::close(fd_); }
  void Start(const std::shared_ptr<Listener>& self) {
    std::lock_guard lock(idMu_);  // a peer that connects at once waits for the id
    id_ = Watch(fd_, self);
  }
  void Stop() {
    Unwatch(fd_, Id());
    ::unlink(path_.c_str());
  }

  void OnReady() override {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR) continue;
        // Out of descriptors or memory: pending peers wait instead of a busy loop.
        if (errno != EAGAIN && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        break;
      }
      ucred cred{};
      if (!PeerIsOurUser(c, &cred)) {
        logMessage(LOG_PRI_WARNING, "object server %s: refused a peer of another user", path_.c_str());
        ::close(c);
        continue;
      }
      const auto& count = Accepted();
      const int limit = static_cast<int>(g_maxConnections.load());
      if (count->load() >= limit) {
        logMessage(LOG_PRI_WARNING, "object server %s: refused a connection of process %d: %d connections is the limit",
                   path_.c_str(), static_cast<int>(cred.pid), limit);
        ::close(c);
        continue;
      }
      ++*count;
      // A client that stops reading must not hold a server thread in send for long.
      const long long ms = g_callbackTimeoutMs.load();
      timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      // A thread that ran a request waits this long in a receive for the next one.
      timeval linger{0, kLingerMs * 1000};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &linger, sizeof linger);
      auto ch = std::make_shared<Channel>(c, true, count);
      ch->Start();
    }
    Rearm(fd_, Id());
  }

 private:
  std::uint64_t Id() {
    std::lock_guard lock(idMu_);
    return id_;
  }

  const int fd_;
  const std::string path_;
  std::mutex idMu_;
  std::uint64_t id_ = 0;
};

std::mutex g_mu;
std::unordered_map<CLSID, std::shared_ptr<Listener>>* g_listeners = new std::unordered_map<CLSID, std::shared_ptr<Listener>>;

// Room for the connection limit in the descriptor limit, as far as the hard limit allows.
void FitDescriptorLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  const rlim_t want = static_cast<rlim_t>(g_maxConnections.load()) + 256;
  if (rl.rlim_cur >= want) return;
  rl.rlim_cur = rl.rlim_max == RLIM_INFINITY ? want : std::min(want, rl.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &rl);
}

}  // namespace
}  // namespace rpc

namespace detail {

HRESULT RpcPublishClass(REFCLSID clsid) {
  using namespace rpc;
  std::lock_guard lock(g_mu);
  if (g_listeners->count(clsid)) return S_OK;
  LoadRpcSettings();
  FitDescriptorLimit();
  const std::string path = RpcClassSocketPath(clsid);
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    logMessage(LOG_PRI_ERR, "object server folder %s is not this user's own", dir.c_str());
    return E_ACCESSDENIED;
  }
  // A socket left by a server that died is taken over; a live one is not.
  const int probe = zem::os::ConnectUnix(path, SOCK_STREAM);
  if (probe >= 0) {
    ::close(probe);
    return HResultFromWin32(183);  // ERROR_ALREADY_EXISTS: another process serves the class
  }
  const int fd = zem::os::BindUnix(path, SOCK_STREAM | SOCK_NONBLOCK);
  if (fd < 0 && errno == ENAMETOOLONG) return HResultFromWin32(206);  // ERROR_FILENAME_EXCED_RANGE
  if (fd < 0 || ::listen(fd, 512) != 0) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    logMessage(LOG_PRI_ERR, "cannot serve class on %s: %s", path.c_str(), std::strerror(e));
    return E_ACCESSDENIED;
  }
  auto l = std::make_shared<Listener>(fd, path);
  l->Start(l);
  (*g_listeners)[clsid] = std::move(l);
  return S_OK;
}

void RpcUnpublishClass(REFCLSID clsid) {
  using namespace rpc;
  std::shared_ptr<Listener> gone;
  {
    std::lock_guard lock(g_mu);
    auto it = g_listeners->find(clsid);
    if (it == g_listeners->end()) return;
    gone = std::move(it->second);
    g_listeners->erase(it);
  }
  // Connections already made stay open.
  gone->Stop();
}

}  // namespace detail
}  // namespace zem::com
