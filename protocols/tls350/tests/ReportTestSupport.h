// What the report tests share: the engine fixture with a pinned clock (local time
// 2026-03-05 14:07:09), the tank manager stand-in started and reset, an engine of the
// first build made and activated with a units text, and expected reply files kept in
// replies/ beside the tests (ZEM_UPDATE_REPLIES=1 writes them from the replies instead).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/os/Clock.h"
#include "platform/time/OleDate.h"
#include "protocols/tls350/TlsEngine.h"
#include "protocols/tls350/tests/EngineTestSupport.h"
#include "protocols/tls350/tests/ReplyBytes.h"
#include "tests/support/fakes/FakeTankManager.h"
#include "tests/support/fakes/FakeTankSets.h"

namespace zem::protocols::test {

inline std::uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
  zem::time::CalendarTime t;
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint16_t>(month);
  t.day = static_cast<std::uint16_t>(day);
  t.hour = static_cast<std::uint16_t>(hour);
  t.minute = static_cast<std::uint16_t>(minute);
  t.second = static_cast<std::uint16_t>(second);
  std::uint64_t ft = 0;
  zem::time::CalendarToFileTime(t, &ft);
  return ft;
}

// The engine with the members the handlers use opened to the tests.
class ReportEngine : public CTlsEngine {
 public:
  explicit ReportEngine(const TlsEngineBuild& build = kVrproto350Build) : CTlsEngine(build) {}
  ~ReportEngine() override { StopWorker(); }
  using CTlsEngine::Database;
  using CTlsEngine::Reports;
  using CTlsEngine::TankManager;
  // Serves without a tank, sensor or line manager when the stand-in withholds it, as an
  // engine that could not open one would meet its handlers.
  HRESULT OpenClients() override {
    const HRESULT hr = CTlsEngine::OpenClients();
    return hr != S_OK && managerWithheld && Database().IsOpen() ? S_OK : hr;
  }
  bool managerWithheld = false;
};

class ReportFixture : public EngineFixture {
 protected:
  // One hour ahead of UTC, so that the local time is what every date shows.
  static constexpr std::int64_t kLocalOffset = 36000000000LL;

  void SetUp() override {
    clock_.SetUtc(FileTimeOf(2026, 3, 5, 13, 7, 9));
    clock_.SetLocalOffset(kLocalOffset);
    scoped_ = std::make_unique<zem::os::ScopedClockSource>(clock_);
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(tankManager_->QueryInterface(zem::test::IFakeTankManagerControl::kIid, fake_.put_void()), S_OK);
    fake_->Reset();
    zem::com::ComPtr<ITankManager> tanks;
    ASSERT_EQ(tankManager_.As(&tanks), S_OK);
    tanks->Start(CMD_INIT);
    tanks->Start(CMD_START);
  }
  void TearDown() override {
    if (engine_) engine_->Deactivate();
    engine_.reset();
    if (fake_) fake_->Reset();
    fake_ = nullptr;
    EngineFixture::TearDown();
    scoped_.reset();
  }
  // Made with the units text, its clients opened; served on the loopback port when serve.
  void MakeEngine(const std::string& units, bool serve = true, const TlsEngineBuild& build = kVrproto350Build) {
    row_.units = units;
    engine_ = std::make_unique<ReportEngine>(build);
    engine_->managerWithheld = interfaces_->Withheld(kTankManagerProgId) ||
                               interfaces_->Withheld(kSensorManagerProgId) || interfaces_->Withheld(kLldManagerProgId);
    const PosEngineConfig config = row_.Config();
    ASSERT_EQ(engine_->Init(&config), S_OK);
    if (serve) ASSERT_EQ(engine_->Activate(), S_OK);
    else ASSERT_EQ(engine_->OpenClients(), S_OK);
  }
  // The reply to one request on a connection of its own.
  std::string Ask(const std::string& request) {
    LoopbackClient client(port_);
    EXPECT_TRUE(client.Connected());
    client.Send("\x01" + request);
    return client.ReadReply();
  }

  zem::os::ManualClock clock_;
  std::unique_ptr<zem::os::ScopedClockSource> scoped_;
  zem::com::ComPtr<zem::test::IFakeTankManagerControl> fake_;
  std::unique_ptr<ReportEngine> engine_;
};

// The pinned clock's date in a computer-form reply.
inline constexpr const char* kReplyDate = "2603051407";

// SOH, echo, date, body, "&&", checksum over everything before it, ETX; the body.
inline std::string ComputerBody(const std::string& reply, const std::string& request) {
  const std::string start = "\x01" + request + kReplyDate;
  EXPECT_GE(reply.size(), start.size() + 7);
  if (reply.size() < start.size() + 7) return {};
  EXPECT_EQ(reply.substr(0, start.size()), start);
  const std::size_t amps = reply.size() - 7;
  EXPECT_EQ(reply.substr(amps, 2), "&&");
  EXPECT_EQ(reply.substr(amps + 2, 4), ChecksumOf(reply.substr(0, amps + 2)));
  EXPECT_EQ(reply.back(), '\x03');
  return reply.substr(start.size(), amps - start.size());
}

// The expected reply file's bytes, or (ZEM_UPDATE_REPLIES=1) the reply written to it.
inline std::string ExpectedReply(const std::string& name, const std::string& reply) {
  const std::string path = std::string(ZEM_TLS_REPLIES_DIR) + "/" + name;
  if (const char* update = std::getenv("ZEM_UPDATE_REPLIES"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << reply;
    return reply;
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "no expected reply file " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zem::protocols::test
