// The UDP side: every unit answers from its own IP address (or the one a fault gives);
// the units hear the host's subnet broadcast address and their own addresses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "tools/pnetsim/Simulator.h"

namespace pnetsim {
namespace {

// Keeps one bound socket per IP address, so the socket a datagram is sent from decides which
// source address the host sees. Open binds the broadcast address, SceneLoaded the units'
// addresses, and Send may add one more for a fault.
class UdpTransport final : public Simulator::Transport {
 public:
  UdpTransport(Simulator& owner, const UdpOptions& options) : owner_(owner), options_(options) {}
  ~UdpTransport() override {
    for (auto& [ip, fd] : sockets_) ::close(fd);
  }

  bool Open(std::string* error) {
    // Bound before any scene loads, so a wrong address fails the start early.
    if (Socket(options_.broadcast) < 0) {
      if (error) *error = "cannot bind " + options_.broadcast + ":" + std::to_string(options_.port);
      return false;
    }
    return true;
  }

  std::string Where() const override { return options_.broadcast + ":" + std::to_string(options_.port); }

  // Binding here makes a bad address fail the load. Sockets of units no longer in the scene stay
  // open until the destructor.
  bool SceneLoaded(const Scene& scene, std::string* error) override {
    for (const SimUnit& u : scene.units) {
      if (u.ip.empty()) {
        if (error) *error = "unit " + u.address + " has no ip";
        return false;
      }
      if (Socket(u.ip) < 0) {
        if (error) *error = "cannot bind " + u.ip;
        return false;
      }
    }
    return true;
  }

  void Send(const SimUnit& unit, const Bytes& bytes, const Fault* from) override {
    // Until the first datagram arrives there is no address to answer to.
    if (!haveHost_ || bytes.empty()) return;
    // A fault's text takes the place of the unit's own IP address as the source.
    const int fd = Socket(from ? from->text : unit.ip);
    if (fd < 0) return;
    if (::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&host_), sizeof host_) > 0)
      owner_.recorder().Add(Direction::kFromUnit, bytes.data(), bytes.size());
  }

  void Pause(int ms) override { owner_.PauseFor(ms); }
  void HangUp() override {}

  void Poll(Engine& engine, int ms) override {
    // The descriptors and addresses are copied in step, so index i names the same socket in both,
    // and a socket added while the engine answers does not disturb this loop.
    std::vector<pollfd> fds;
    std::vector<std::string> ips;
    for (auto& [ip, fd] : sockets_) {
      fds.push_back(pollfd{fd, POLLIN, 0});
      ips.push_back(ip);
    }
    if (::poll(fds.data(), fds.size(), ms) <= 0) return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      std::uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      // Poll can report a datagram that the kernel then discards; without MSG_DONTWAIT the read
      // would block the simulator's thread.
      const ssize_t n = ::recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      // Answers go to the latest sender, so this must be set before the engine is fed.
      host_ = from;
      haveHost_ = true;
      owner_.recorder().Add(Direction::kFromHost, buffer, static_cast<std::size_t>(n));
      // An empty address marks bytes heard on the broadcast address; otherwise the engine learns
      // which IP address was called.
      engine.Feed(buffer, static_cast<std::size_t>(n), ips[i] == options_.broadcast ? "" : ips[i]);
    }
  }

 private:
  // The socket bound to ip:port, made on first use.
  int Socket(const std::string& ip) {
    const auto it = sockets_.find(ip);
    if (it != sockets_.end()) return it->second;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(options_.port);
    // Accepts only a dotted IPv4 address; a host name or an empty text gives -1.
    if (::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    // Only a bound socket is stored, so a failed address is tried again on the next call.
    sockets_[ip] = fd;
    return fd;
  }

  Simulator& owner_;
  UdpOptions options_;
  std::map<std::string, int> sockets_;
  sockaddr_in host_{};
  bool haveHost_ = false;
};

}  // namespace

std::unique_ptr<Simulator> Simulator::StartUdp(const UdpOptions& options, std::string* error) {
  std::unique_ptr<Simulator> sim(new Simulator());
  // The transport keeps a reference to the simulator, which then owns it, so the reference stays
  // valid for the transport's whole life.
  auto transport = std::make_unique<UdpTransport>(*sim, options);
  if (!transport->Open(error)) return nullptr;
  if (!sim->Start(std::move(transport), options.scenePath, error)) return nullptr;
  return sim;
}

}  // namespace pnetsim
