// What the TLS engine's tests share: the frame's fixture (a root with a fresh system.db
// and DataAccess, the LOG queue collected, registry settings), an InterfaceManager stand-in served by the test process that hands
// out the tank manager and line manager stand-ins, a sensor manager of its own and, when a
// test asks, the event manager created by its ProgID (each can be withheld), a loopback
// client, and engine configurations.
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
#include "common/interfaces/InterfaceManager.h"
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

namespace zem::protocols::test {

// Which managers the stand-in hands out, and the objects it hands out.
struct HandOut {
  static inline std::atomic<bool> tank{true};
  static inline std::atomic<bool> sensor{true};
  static inline std::atomic<bool> line{true};
  static inline std::atomic<bool> events{false};
  static inline IDispatch* tankManager = nullptr;
  static inline IDispatch* lineManager = nullptr;
  static inline std::atomic<int> requests{0};
};

class CTestSensorManager final : public zem::com::Object<CTestSensorManager, ISensorManager> {
 public:
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override { return S_OK; }
  HRESULT Stop(std::int32_t) override { return S_OK; }
  HRESULT get_ById(std::int32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT get_ByAddress(std::uint32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT get_Sensor(std::int32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT Data(std::int32_t, ISensorData**) override { return E_NOTIMPL; }
  HRESULT NumberOfSensors(std::int32_t* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT ChannelData(std::int32_t, std::int32_t, ISensorData**) override { return E_NOTIMPL; }

 protected:
  ~CTestSensorManager() override = default;
};

class CTestInterfaceManager final : public zem::com::Object<CTestInterfaceManager, IInterfaceManager> {
 public:
  HRESULT GetInterface(const GUID*, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetInterfaceVB(const zem::com::Bstr& name, IDispatch** out) override {
    *out = nullptr;
    ++HandOut::requests;
    if (name.str() == kTankManagerProgId && HandOut::tank && HandOut::tankManager)
      return HandOut::tankManager->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    if (name.str() == kLldManagerProgId && HandOut::line && HandOut::lineManager)
      return HandOut::lineManager->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    if (name.str() == kSensorManagerProgId && HandOut::sensor)
      return zem::com::CreateObject<CTestSensorManager>(nullptr, IDispatch::kIid, reinterpret_cast<void**>(out));
    if (name.str() == kEventManagerProgId && HandOut::events) {
      zem::com::ComPtr<IDispatch> events;
      const HRESULT hr = zem::com::CreateInstance<IDispatch>(kEventManagerProgId, &events);
      if (FAILED(hr)) return hr;
      return events->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    }
    return E_FAIL;
  }
  HRESULT get_InterfaceList(zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT get_SystemState(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Reload() override { return E_NOTIMPL; }
  HRESULT get_LTNVState(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_SystemClass(std::int32_t*) override { return E_NOTIMPL; }

 protected:
  ~CTestInterfaceManager() override = default;
};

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
    HandOut::tankManager = tankManager_.get();
    HandOut::lineManager = lineManager_.get();
    HandOut::tank = HandOut::sensor = HandOut::line = true;
    HandOut::events = false;
    ASSERT_EQ(CoRegisterClassObject(CLSID_InterfaceManager, zem::com::ClassFactory<CTestInterfaceManager>::Instance(),
                                    CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
    SetRegString(kFrameSettingsKey, "ListenAddress", "127.0.0.1");
    port_ = FreePort();
    row_.listen = ":" + std::to_string(port_);
  }
  void TearDown() override {
    CoRevokeClassObject(cookie_);
    HandOut::tankManager = HandOut::lineManager = nullptr;
    tankManager_ = nullptr;
    lineManager_ = nullptr;
    FrameFixture::TearDown();
  }
  int CountOf(const std::string& text) { return log_->Count(text); }

  zem::com::ComPtr<IDispatch> tankManager_;
  zem::com::ComPtr<IDispatch> lineManager_;
  DWORD cookie_ = 0;
  std::uint16_t port_ = 0;
  EngineRow row_;
};

inline std::string Soh(const std::string& body) { return "\x01" + body; }

}  // namespace zem::protocols::test
