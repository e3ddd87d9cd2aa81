// What the TLS engine's tests share: the frame's fixture (a root with a fresh system.db
// and DataAccess, the LOG queue collected, registry settings), the InterfaceManager
// stand-in that hands out the tank manager and line manager stand-ins, a sensor manager of
// its own and, when a test asks, the event manager created by its ProgID (each can be
// withheld), a loopback client, and engine configurations.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/LldUnit.h"
#include "common/interfaces/PosEngine.h"
#include "common/interfaces/SensorUnit.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/Activation.h"
#include "platform/com/Object.h"
#include "platform/log/Log.h"
#include "protocols/tests/FrameFixture.h"
#include "protocols/tls350/tests/ReplyBytes.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/fakes/FakeInterfaceManager.h"
#include "tests/support/fakes/FakeSensorManager.h"

namespace zem::protocols::test {

// The stand-in's offers as the engines meet them: the tank and line managers given, a new
// sensor manager of its own at each request and the event manager created by its ProgID,
// which is withheld until a test hands it out.
inline void OfferEngineManagers(zem::test::FakeInterfaceManager& interfaces, IDispatch* tankManager,
                                IDispatch* lineManager) {
  interfaces.Offer(kTankManagerProgId, tankManager);
  interfaces.Offer(kLldManagerProgId, lineManager);
  interfaces.Offer(kSensorManagerProgId, [](IDispatch** out) {
    return zem::com::CreateObject<zem::test::CFakeSensorManager>(nullptr, IDispatch::kIid,
                                                                reinterpret_cast<void**>(out));
  });
  interfaces.Offer(kEventManagerProgId, [](IDispatch** out) {
    zem::com::ComPtr<IDispatch> events;
    const HRESULT hr = zem::com::CreateInstance<IDispatch>(kEventManagerProgId, &events);
    if (FAILED(hr)) return hr;
    return events->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
  });
  interfaces.Withhold(kEventManagerProgId);
}

// The texts of a service row and the configuration that points at them.
struct EngineRow {
  std::string iface = "NET1";
  std::string listen;
  std::string units;
  std::string extras;
  PosEngineConfig Config(int index = 1) const {
    return PosEngineConfig{sizeof(PosEngineConfig), index, iface.c_str(), listen.c_str(), units.c_str(),
                           extras.c_str(), nullptr, nullptr};
  }
};

// A blocking loopback client with time-outs.
class LoopbackClient {
 public:
  explicit LoopbackClient(std::uint16_t port) : fd_(zem::test::ConnectLoopback(port)), connected_(fd_ >= 0) {}
  ~LoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool Connected() const { return connected_; }
  // "address:port" of this end, as the engine sees it.
  std::string LocalName() const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
  }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Sends what the socket takes now; false once the connection failed.
  bool SendSome(const std::string& bytes) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
  bool Ended() const { return eof_; }
  // Bytes up to and with the next ETX; what came so far when the time runs out or the
  // connection ends.
  std::string ReadReply(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t etx = pending_.find('\x03');
      if (etx != std::string::npos) {
        out = pending_.substr(0, etx + 1);
        pending_.erase(0, etx + 1);
        return out;
      }
      if (!Fill(until)) {
        out.swap(pending_);
        return out;
      }
    }
  }
  // Everything that arrives within the time (a quiet check that nothing more comes).
  std::string ReadFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (Fill(until)) {
    }
    std::string out;
    out.swap(pending_);
    return out;
  }
  // Whether the engine closed the connection within the time.
  bool ClosedWithin(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (Fill(until)) {
    }
    return eof_;
  }

 private:
  bool Fill(std::chrono::steady_clock::time_point until) {
    if (eof_) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string pending_;
};

class EngineFixture : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_tank_manager", "test_fake_lld_manager"}));
    ASSERT_EQ(zem::com::CreateInstance<IDispatch>(kTankManagerProgId, &tankManager_), S_OK);
    ASSERT_EQ(zem::com::CreateInstance<IDispatch>(kLldManagerProgId, &lineManager_), S_OK);
    interfaces_ = std::make_unique<zem::test::FakeInterfaceManager>();
    OfferEngineManagers(*interfaces_, tankManager_.get(), lineManager_.get());
    ASSERT_TRUE(interfaces_->Register());
    SetRegString(kFrameSettingsKey, "ListenAddress", "127.0.0.1");
    port_ = FreePort();
    row_.listen = ":" + std::to_string(port_);
  }
  void TearDown() override {
    interfaces_.reset();
    tankManager_ = nullptr;
    lineManager_ = nullptr;
    FrameFixture::TearDown();
  }
  int CountOf(const std::string& text) { return log_->Count(text); }

  zem::com::ComPtr<IDispatch> tankManager_;
  zem::com::ComPtr<IDispatch> lineManager_;
  // Refuses with E_FAIL.
  std::unique_ptr<zem::test::FakeInterfaceManager> interfaces_;
  std::uint16_t port_ = 0;
  EngineRow row_;
};

inline std::string Soh(const std::string& body) { return "\x01" + body; }

}  // namespace zem::protocols::test
