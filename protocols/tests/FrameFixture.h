// What the engine frame's tests share: a temporary root with a fresh system.db and
// DataAccess registered, the LOG queue collected, registry settings, and a test engine
// that answers each line "<text>\n" with "reply:<text>\n" ("flood" with up to 64 MiB).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "protocols/FrameSettings.h"
#include "protocols/ProtocolFrame.h"
#include "tests/support/LogCollector.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::protocols::test {

inline void SetRegString(const std::string& key, const std::string& name, const std::string& value) {
  zem::os::RegKey k;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, key, k), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString(name, value), ERROR_SUCCESS);
}
inline void SetRegDword(const std::string& key, const std::string& name, DWORD value) {
  zem::os::RegKey k;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, key, k), ERROR_SUCCESS);
  ASSERT_EQ(k.SetDword(name, value), ERROR_SUCCESS);
}

// A loopback port that nothing listens on now.
inline std::uint16_t FreePort() { return zem::test::FreeLoopbackPort(); }

class TestEngine : public CProtocolFrame {
 public:
  static constexpr std::size_t kFloodChunk = 64 * 1024;
  static constexpr std::size_t kFloodLimit = 64 * 1024 * 1024;

  TestEngine() : CProtocolFrame("testproto") {
    SetDefaultPort(2374);
    SetWaitTimeout(60000);
  }
  ~TestEngine() override {
    Stop();
    Close(false);
  }
  // The steps of an engine's activation on the frame.
  HRESULT Activate() {
    HRESULT hr = Start();
    if (hr != S_OK) return hr;
    zem::os::Event* data = Channel()->StartMonitor();
    if (!data) return E_FAIL;
    SetDataEvent(data);
    return StartWorker();
  }
  HRESULT Deactivate() { return Stop(); }

  std::atomic<bool> reading{true};
  std::atomic<int> requests{0};
  std::atomic<int> timeouts{0};
  std::atomic<std::size_t> flooded{0};
  std::atomic<int> turns{0};  // OnData calls

 protected:
  int OnStart() override {
    logWOpen("zem/testproto", kLogOptions, LOG_FAC_POS);
    return 0;
  }
  void OnData() override {
    ++turns;
    if (!reading) return;
    // One bounded turn: the frame gives bytes left for later another turn.
    for (int taken = 0; taken < 4096; ++taken) {
      char c;
      std::size_t n = 0;
      if (!Channel()->Read(&c, 1, &n) || n == 0) break;
      if (c != '\n') {
        if (line_.size() < kRequestBufferSize) line_ += c;
        continue;
      }
      ++requests;
      Answer(line_);
      line_.clear();
    }
  }
  void OnTimeout() override {
    ++timeouts;
    line_.clear();
    DropClient();
  }

 private:
  void Answer(const std::string& line) {
    std::size_t sent = 0;
    if (line == "flood") {
      const std::string chunk(kFloodChunk, 'x');
      for (std::size_t total = 0; total < kFloodLimit; total += kFloodChunk)
        if (!Channel()->Write(chunk.data(), chunk.size(), &sent)) break;
      flooded = 1;
      return;
    }
    if (line == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker busy in its turn
    const std::string reply = "reply:" + line + "\n";
    Channel()->Write(reply.data(), reply.size(), &sent);
  }
  std::string line_;
};

class FrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    log_ = std::make_unique<zem::test::LogCollector>();
    ASSERT_TRUE(log_->Ok());
    // The test's thread logs under an identity of its own, as a host's main thread does,
    // so the first engine thread to open its log does not lend the process its identity.
    logOpen("test", kLogOptions, LOG_FAC_POS);
  }
  void TearDown() override {
    log_.reset();
    zem::os::CloseRegistryStore();
    db_.reset();
    root_.reset();
  }
  bool Logged(const std::string& text, int count = 1) { return log_->WaitFor(text, std::chrono::seconds(10), count); }
  // Every record so far has arrived once this marker has (logged by the test's thread).
  void Settle() {
    static int marker = 0;
    const std::string text = "marker " + std::to_string(++marker);
    logMessage(LOG_PRI_DEBUG, "%s", text.c_str());
    ASSERT_TRUE(Logged(text));
  }
  std::vector<std::string> LinesOf(const std::string& identity) {
    std::vector<std::string> out;
    for (const auto& l : log_->Lines())
      if (l.identity == identity && l.text.rfind("marker ", 0) != 0) out.push_back(l.text);
    return out;
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<zem::test::LogCollector> log_;
};

}  // namespace zem::protocols::test
