// Local-server activation: the connection to a class's socket (kept per socket and
// shared by every object of that server), the start of a server program that is not
// running, and the first request for the class object.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/com/Rpc.h"
#include "platform/com/RpcChannel.h"
#include "platform/com/RpcProxy.h"
#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "platform/os/UnixSocket.h"

extern char** environ;

namespace zem::com {
namespace rpc {
namespace {

std::atomic<long long> g_startTimeoutMs{10000};

struct Registry {
  std::mutex mu;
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
  const int fd = zem::os::ConnectUnix(path, SOCK_STREAM);
  if (fd < 0) {
    *hr = RPC_S_SERVER_UNAVAILABLE;
    return nullptr;
  }
  ucred cred{};
  if (!PeerIsOurUser(fd, &cred)) {
    ::close(fd);
    *hr = E_ACCESSDENIED;
    return nullptr;
  }
  auto ch = std::make_shared<Channel>(fd, false);
  ch->Start();
  std::lock_guard lock(reg.mu);
  auto [it, added] = reg.clients.emplace(path, ch);
  if (!added) {
    if (it->second->Dead()) it->second = ch;
    else ch->Close();  // another thread connected first: use its connection
  }
  return it->second;
}

void DropClient(const std::string& path, const std::shared_ptr<Channel>& ch) {
  auto& reg = Reg();
  std::lock_guard lock(reg.mu);
  auto it = reg.clients.find(path);
  if (it != reg.clients.end() && it->second == ch) reg.clients.erase(it);
}

// Starts the local server program with "-Embedding" and waits for path to answer.
std::shared_ptr<Channel> StartServer(const std::string& program, const std::string& path, HRESULT* hr) {
  auto& reg = Reg();
  std::lock_guard start(reg.startMu);
  if (auto ch = Connect(path, hr)) return ch;  // started meanwhile by another thread

  std::vector<std::string> args{program, "-Embedding"};
  std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: the server outlives the client that started it. It takes none of
  // the client's blocked or ignored signals (a supervisor blocks SIGTERM and SIGINT to
  // read them on one thread), so a stop reaches it.
  zem::os::SpawnWithDefaultSignals(attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    logMessage(LOG_PRI_ERR, "cannot start local server %s: %s", program.c_str(), std::strerror(rc));
    *hr = CO_E_SERVER_EXEC_FAILURE;
    return nullptr;
  }
  auto exited = std::make_shared<std::atomic<bool>>(false);
  auto status = std::make_shared<std::atomic<int>>(0);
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

std::string RpcClassSocketPath(REFCLSID clsid) {
  return (zem::os::RunDir() / "com" / GuidToString(clsid)).string();
}

namespace detail {

pid_t RpcProxyPeerPid(IUnknown* p) {
  using namespace rpc;
  Proxy* px = nullptr;
  if (!p || FAILED(p->QueryInterface(IID_RpcProxy, reinterpret_cast<void**>(&px))) || !px) return -1;
  const pid_t pid = px->channel()->peer().pid;
  px->Release();
  return pid;
}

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
