// The clients seen in the field, replayed with nc and socat on loopback against a plug-in
// loaded as the gateway loads it: how one connection frames a request (every terminator,
// stray bytes after it, the request twice, a request then FIN), a new connection per
// request, and the fixture that activates the vrproto350 plug-in for them.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/interfaces/ModuleControl.h"
#include "platform/os/Clock.h"
#include "platform/time/OleDate.h"
#include "protocols/tests/TestPrograms.h"
#include "protocols/tls350/tests/EngineLibrary.h"
#include "protocols/tls350/tests/EngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"
#include "tests/support/fakes/FakeTankSets.h"

namespace zem::protocols::test {

// The frame of a reply around its records.
inline constexpr std::size_t kEchoAndDate = 1 + 6 + 10;  // SOH, the echo, YYMMDDhhmm
inline constexpr std::size_t kTrailer = 2 + 4 + 1;       // "&&", the checksum, ETX

// One client connection: the program, and what follows each SOH and request. Both
// programs half-close once their input is sent (nc -N, socat) and read the answers to the
// end.
struct ClientBehaviour {
  const char* name;
  const char* program;
  std::string after;
  int requests = 1;  // the framed request sent this many times on the connection

  std::vector<std::string> Args(std::uint16_t port) const {
    if (program == std::string(kSocat)) return {"-t", "10", "-", "TCP:127.0.0.1:" + std::to_string(port)};
    return {"-N", "127.0.0.1", std::to_string(port)};
  }
  std::string Input(const std::string& request) const {
    std::string bytes;
    for (int i = 0; i < requests; ++i) bytes += "\x01" + request + after;
    return bytes;
  }
};

inline const ClientBehaviour kClientBehaviours[] = {
    {"no terminator", kNc, ""},
    {"LF", kNc, "\n"},
    {"CR", kNc, "\r"},
    {"CR LF", kNc, "\r\n"},
    {"NUL", kNc, std::string(1, '\0')},
    {"stray bytes after a request", kNc, " and then some\r\nmore\n"},
    {"the request twice", kNc, "\r\n", 2},
    {"request then FIN (socat)", kSocat, ""},
    {"LF (socat)", kSocat, "\n"},
};

// The behaviour's connection with the request: what the client received.
inline zem::test::ProgramResult RunClient(const ClientBehaviour& b, const std::string& request, std::uint16_t port) {
  return zem::test::RunProgram(b.program, b.Args(port), b.Input(request), std::chrono::seconds(30));
}

// `count` connections one after another, reconnecting at once, each sending SOH, the
// request and the terminator: everything the clients received, in order ("failed" for a
// client that could not connect).
inline zem::test::ProgramResult ReconnectPerRequest(std::uint16_t port, const std::string& request, int count,
                                                    const std::string& terminator = "\r\n") {
  std::string format;
  for (unsigned char c : "\x01" + request + terminator) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", c);
    format += octal;
  }
  const std::string script = "for i in $(seq 1 " + std::to_string(count) + "); do printf '" + format + "' | " + kNc +
                             " -N 127.0.0.1 " + std::to_string(port) + " || echo failed; done";
  return zem::test::RunProgram("/bin/sh", {"-c", script}, "", std::chrono::seconds(180));
}

inline std::string Repeated(const std::string& reply, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += reply;
  return all;
}

// The clock of the expected reply files (replies/ beside the tests): local time
// 2026-03-05 14:07:09, one hour ahead of UTC.
class ReplyFilesClock {
 public:
  ReplyFilesClock() {
    zem::time::CalendarTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 5;
    t.hour = 13;
    t.minute = 7;
    t.second = 9;
    std::uint64_t utc = 0;
    zem::time::CalendarToFileTime(t, &utc);
    clock_.SetUtc(utc);
    clock_.SetLocalOffset(36000000000LL);
  }
  zem::os::ManualClock& Clock() { return clock_; }

 private:
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource scoped_{clock_};
};

// An expected reply file of replies/ beside the tests.
inline std::string ReplyFile(const std::string& name) {
  const auto path = zem::test::SourceDir() / "protocols" / "tls350" / "tests" / "replies" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "no expected reply file " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}


// The vrproto350 plug-in, dlopened and created as the gateway does, on the fixture's
// loopback port.
class PlugInFixture : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::access(kNc, X_OK) == 0) << kNc << " is missing: scripts/deps.sh installs netcat-openbsd";
    ASSERT_TRUE(::access(kSocat, X_OK) == 0) << kSocat << " is missing: scripts/deps.sh installs socat";
    EngineFixture::SetUp();
    library_ = std::make_unique<EngineLibrary>(ZEM_VRPROTO350_LIBRARY);
    ASSERT_TRUE(library_->Loaded());
  }
  void TearDown() override {
    if (engine_) {
      engine_->Deactivate();
      engine_->Release(0);
      engine_ = nullptr;
    }
    EngineFixture::TearDown();
  }
  void Activate() {
    ASSERT_EQ(library_->Create(&engine_), S_OK);
    const PosEngineConfig config = row_.Config();
    ASSERT_EQ(engine_->Init(&config), S_OK);
    ASSERT_EQ(engine_->Activate(), S_OK);
  }
  // The tank manager stand-in started, with these tanks (in this order unless one is given).
  void LoadTanks(const std::vector<zem::test::FakeTank>& tanks, const std::vector<std::int32_t>& order = {}) {
    zem::com::ComPtr<zem::test::IFakeTankManagerControl> fake;
    zem::com::ComPtr<ITankManager> manager;
    ASSERT_EQ(tankManager_->QueryInterface(zem::test::IFakeTankManagerControl::kIid, fake.put_void()), S_OK);
    ASSERT_EQ(tankManager_->QueryInterface(ITankManager::kIid, manager.put_void()), S_OK);
    fake->Reset();
    ASSERT_EQ(manager->Start(CMD_INIT), S_OK);
    ASSERT_EQ(manager->Start(CMD_START), S_OK);
    zem::test::LoadTanks(*fake, tanks);
    if (!order.empty()) fake->SetOrder(order);
  }
  // What the reply files were made from: the example tanks in the manager's order 3, 1, 4,
  // 2, the site row of the display headers, units LCCK.
  void LoadReplyFilesFixture() {
    LoadTanks(zem::test::ExampleTanks(), {3, 1, 4, 2});
    db_->Exec("DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name, sit_address1, sit_city, sit_state, sit_zip, "
              "sit_phone) VALUES ('S-042', 'NORTH ROAD', '12 North Road', 'Lakeside', 'CA', '90210', '555-0100')");
    row_.units = "LCCK";
  }
  std::string Port() const { return std::to_string(port_); }
  int Accepted() { return static_cast<int>(log_->TextsStartingWith("accept client 127.0.0.1:").size()); }

  std::unique_ptr<EngineLibrary> library_;
  IPOSEngine* engine_ = nullptr;
};

}  // namespace zem::protocols::test
