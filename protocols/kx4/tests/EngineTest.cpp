// The engine object on loopback TCP, driven as the gateway drives it, against the tank
// manager stand-in, the test's recording sales manager and the real EventUnit on the
// test's system.db, with the silence run on the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/ModuleControl.h"
#include "platform/com/Activation.h"
#include "platform/os/Clock.h"
#include "protocols/kx4/Kx4Engine.h"
#include "protocols/kx4/tests/Kx4Client.h"
#include "protocols/kx4/tests/Kx4TestSupport.h"
#include "protocols/tests/FrameFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/fakes/FakeInterfaceManager.h"
#include "tests/support/fakes/FakeTankManager.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// The calls in a fixed order: the pumps come in the database's order of the hose map.
Calls Sorted(Calls calls) {
  // Works on its own copy, so the recorded order stays available to the caller.
  std::sort(calls.begin(), calls.end());
  return calls;
}

// The gateway's view of one engine: made, initialised from a row, released at the end.
struct EngineRow {
  // The strings are owned here because the engine's configuration takes plain pointers to them.
  std::string iface = "NET1";
  std::string listen{};
  std::string units{};
  std::string extras{};
  int index = 1;
};

// Runs real engines against the managers set up here. A test makes an engine, activates it, talks
// to it through a Kx4Client and then compares the recorded sales calls, the log and the alarm
// table. Engines made through MakeEngine are released in TearDown unless the test released them
// itself.
class EngineTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_tank_manager", "EventUnit", "kx4_test_diagnostic_manager"}));
    ASSERT_EQ(zem::com::CreateInstance<ITankManager>(kTankManagerProgId, &tanks_), S_OK);
    zem::com::ComPtr<zem::test::IFakeTankManagerControl> fake;
    ASSERT_EQ(tanks_->QueryInterface(zem::test::IFakeTankManagerControl::kIid, fake.put_void()), S_OK);
    fake->Reset();
    // Both managers are initialised and started before they are offered, so an engine finds them
    // ready.
    tanks_->Start(CMD_INIT);
    tanks_->Start(CMD_START);
    ASSERT_EQ(zem::com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(events_->Start(CMD_START), S_OK);
    sales_ = zem::com::ComPtr<CRecordingSalesManager>(new CRecordingSalesManager());
    interfaces_ = std::make_unique<zem::test::FakeInterfaceManager>();
    interfaces_->Offer(kTankManagerProgId, tanks_.get());
    interfaces_->Offer(kEventManagerProgId, events_.get());
    // Hands out the test's own object, so the calls an engine makes can be read from sales_
    // afterwards.
    interfaces_->Offer(kSalesManagerProgId, [this](IDispatch** out) {
      return sales_->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    // Creates a new object per request, as no test inspects this manager.
    interfaces_->Offer(kDiagnosticManagerProgId, [](IDispatch** out) {
      zem::com::ComPtr<IDispatch> diagnostics;
      const HRESULT hr = zem::com::CreateInstance<IDispatch>(kDiagnosticManagerProgId, &diagnostics);
      if (FAILED(hr)) return hr;
      return diagnostics->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    ASSERT_TRUE(interfaces_->Register());
    // The rows carry just ":port"; this setting keeps the listener on the loopback address.
    SetRegString(kFrameSettingsKey, "ListenAddress", "127.0.0.1");
    // Pumps 1 and 3 with two hoses each. The tests expect one PumpStatus per pump, so two calls
    // rather than four.
    db_->Exec("INSERT INTO tb_hosemap (hsm_pumpid, hsm_hoseid) VALUES (3, 1), (1, 1), (3, 2), (1, 2)");
  }
  void TearDown() override {
    // The engines go first, while the managers they may still call exist.
    for (IPOSEngine* engine : engines_) engine->Release(0);
    engines_.clear();
    interfaces_.reset();
    // Undoes CMD_START and CMD_INIT in reverse order.
    events_->Stop(CMD_STOP);
    events_->Stop(CMD_FINI);
    events_ = nullptr;
    tanks_ = nullptr;
    sales_ = nullptr;
    FrameFixture::TearDown();
  }

  // A new engine initialised from the row on a free port; its port in *port.
  CKX4Engine* MakeEngine(EngineRow row, std::uint16_t* port) {
    *port = FreePort();
    row.listen = ":" + std::to_string(*port);
    IPOSEngine* engine = nullptr;
    EXPECT_EQ(CreateKx4Engine(&engine), S_OK);
    // The pointers refer to this function's copy of the row and are valid only until it returns.
    const PosEngineConfig config{sizeof(PosEngineConfig), row.index, row.iface.c_str(), row.listen.c_str(),
                                 row.units.c_str(), row.extras.c_str(), nullptr, nullptr};
    EXPECT_EQ(engine->Init(&config), S_OK);
    engines_.push_back(engine);
    return static_cast<CKX4Engine*>(engine);
  }
  void Release(CKX4Engine* engine, int stale) {
    // Taken off the list before the release, so TearDown does not release the engine a second
    // time.
    std::erase(engines_, static_cast<IPOSEngine*>(engine));
    EXPECT_EQ(engine->Release(stale), 0);
  }

  // Advances the fake clock a silence at a time until the log line has come count times.
  bool SilenceUntil(zem::os::ManualClock& clock, const std::string& line, int count) {
    // The log is checked before the clock moves, so no further silence is added once the line is
    // there. Repeated steps cover a worker that had not begun its wait at the first one.
    return zem::test::WaitUntil([&] {
      if (log_->Count(line) >= count) return true;
      clock.AdvanceMs(kKx4WorkerTimeoutMs);
      return false;
    });
  }
  std::string AlarmColumn(const std::string& column, std::int32_t id) {
    // "none" for a missing row lets a comparison fail with a readable value.
    return db_->Scalar("SELECT " + column + " FROM tb_alarm WHERE alm_id = " + std::to_string(id)).value_or("none");
  }
  // Joins the columns with blanks, so one string compares the whole key: class, signal, object,
  // object id and sub-id.
  std::string AlarmKeyOf(std::int32_t id) {
    return db_->Scalar("SELECT alm_class || ' ' || alm_signal || ' ' || alm_object || ' ' || alm_objectid || ' ' || "
                       "alm_objectsubid FROM tb_alarm WHERE alm_id = " + std::to_string(id))
        .value_or("none");
  }
  bool Answered(Kx4Client& client, const std::string& data, const std::string& answer) {
    client.Send(Kx4Frame(data));
    return client.ReadAnswer() == answer;
  }

  zem::com::ComPtr<ITankManager> tanks_;
  zem::com::ComPtr<IEventManager> events_;
  zem::com::ComPtr<CRecordingSalesManager> sales_;
  std::unique_ptr<zem::test::FakeInterfaceManager> interfaces_;
  std::vector<IPOSEngine*> engines_;
};

TEST_F(EngineTest, ExtrasChooseAcrModeWithItsFacilityPumpLinkAndSecondGroup) {
  // "ACR" and "acr " show that the match is exact in case and length; both behave like an empty
  // setting.
  const struct {
    const char* extras;
    bool acr;
    int facility;
    Calls claim;
    std::string pAnswer;
  } cases[] = {
      {"acr", true, 184, {"SetProtocol 0 ok"}, "\x06"},
      {"ACR", false, 176, {}, ""},
      {"", false, 176, {}, ""},
      {"acr ", false, 176, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extras);
    // The sales manager and the log outlive the loop's engines, so what an earlier case left is
    // removed.
    sales_->ClearCalls();
    log_->Clear();
    std::uint16_t port = 0;
    CKX4Engine* engine = MakeEngine({.extras = c.extras}, &port);
    EXPECT_EQ(engine->AcrMode(), c.acr);
    // -1 holds until there has been a frame or a silence; the other tests see 1 after a frame and
    // 0 after a silence.
    EXPECT_EQ(engine->CommunicationState(), -1);
    ASSERT_EQ(engine->Activate(), S_OK);
    // Checked before a client connects: the claim belongs to Activate, not to the first frame.
    EXPECT_EQ(sales_->Calls(), c.claim);
    Kx4Client client = Kx4Client::Tcp(port);
    EXPECT_TRUE(Answered(client, "S01", Kx4Frame("@2")));
    client.Send(Kx4Frame("P01"));
    // A timed read fits both modes, since outside acr mode the expected answer is nothing.
    EXPECT_EQ(client.ReadFor(200ms), c.pAnswer);
    ASSERT_TRUE(Logged("communication restored with console"));
    for (const auto& l : log_->Lines())
      if (l.text == "communication restored with console") {
        EXPECT_EQ(l.identity, "zem/kx4");
        EXPECT_EQ(l.facility, c.facility);
        EXPECT_EQ(l.priority, LOG_PRI_INFO);
      }
    EXPECT_EQ(engine->Deactivate(), S_OK);
    // Outside acr mode no claim was made, so there is no call to look for.
    if (c.acr) {
      EXPECT_EQ(sales_->Calls().back(), "UnsetProtocol 0");
    }
    Release(engine, 0);
  }
}

TEST_F(EngineTest, SilenceReportsThePumpsAndRaisesTheAlarmTheNextFrameUndoesBoth) {
  // Installed before the engine is made, so that its silence runs on this clock and not in real
  // time.
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  std::uint16_t port = 0;
  CKX4Engine* engine = MakeEngine({.extras = "acr", .index = 3}, &port);
  ASSERT_EQ(engine->Activate(), S_OK);
  {
    Kx4Client client = Kx4Client::Tcp(port);
    EXPECT_TRUE(Answered(client, "S01", Kx4Frame("@2")));
    EXPECT_TRUE(Answered(client, "S02", Kx4Frame("@2")));
    // Two frames were answered, but each pump was reported once: the report belongs to the change
    // of state. The number after the pump is 2 with communication and 1 after the silence.
    EXPECT_EQ(Sorted(sales_->Calls()), (Calls{"PumpStatus 1 2 0 0", "PumpStatus 3 2 0 0", "SetProtocol 0 ok"}));
    sales_->ClearCalls();
    ASSERT_TRUE(SilenceUntil(clock, "no communication with console", 1));
    // This wait is in real time; the silence has already passed on the fake clock.
    EXPECT_TRUE(client.ClosedWithin(10s));
  }
  EXPECT_EQ(log_->PriorityOf("no communication with console"), LOG_PRI_WARNING);
  EXPECT_EQ(Sorted(sales_->Calls()), (Calls{"PumpStatus 1 1 0 0", "PumpStatus 3 1 0 0"}));
  EXPECT_EQ(engine->CommunicationState(), 0);
  const std::int32_t alarm = engine->AlarmId();
  ASSERT_NE(alarm, 0);
  // State 1 is an open alarm, 2 an ended one. The row is polled for, as it may appear after the
  // engine already knows the alarm's id.
  ASSERT_TRUE(zem::test::WaitUntil([&] { return AlarmColumn("alm_state", alarm) == "1"; }));
  // Class 9, signal 1, object 16, object id 1; the closing 3 is the engine's row index, which
  // keeps the alarms of several rows apart.
  EXPECT_EQ(AlarmKeyOf(alarm), "9 1 16 1 3");

  // A client that stays silent is dropped again, with no second alarm or log line.
  {
    Kx4Client idle = Kx4Client::Tcp(port);
    // The clock is moved again on each try, because the worker may accept this client after an
    // earlier step.
    ASSERT_TRUE(zem::test::WaitUntil([&] {
      clock.AdvanceMs(kKx4WorkerTimeoutMs);
      return idle.ClosedWithin(50ms);
    }));
  }
  Settle();
  EXPECT_EQ(log_->Count("no communication with console"), 1);
  EXPECT_EQ(engine->AlarmId(), alarm);
  // Counts the whole table, so a second alarm under another key would show as well.
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM tb_alarm"), "1");

  sales_->ClearCalls();
  Kx4Client back = Kx4Client::Tcp(port);
  EXPECT_TRUE(Answered(back, "S01", Kx4Frame("@2")));
  EXPECT_EQ(Sorted(sales_->Calls()), (Calls{"PumpStatus 1 2 0 0", "PumpStatus 3 2 0 0"}));
  EXPECT_EQ(engine->AlarmId(), 0);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return AlarmColumn("alm_state", alarm) == "2"; }));
  // The first of the two lines came with the first client's opening frame.
  EXPECT_TRUE(Logged("communication restored with console", 2));
}

TEST_F(EngineTest, AFrameWithABadBlockCheckCountsAsCommunication) {
  std::uint16_t port = 0;
  CKX4Engine* engine = MakeEngine({.extras = "acr"}, &port);
  ASSERT_EQ(engine->Activate(), S_OK);
  Kx4Client client = Kx4Client::Tcp(port);
  // The second argument spoils the check byte. 'V' is answered with a NAK and 'S' with nothing,
  // yet both are traffic from the console.
  client.Send(Kx4Frame("V01", 1));
  EXPECT_EQ(client.ReadAnswer(), "\x15");
  client.Send(Kx4Frame("S01", 1));
  EXPECT_EQ(client.ReadFor(200ms), "");
  EXPECT_EQ(engine->CommunicationState(), 1);
  // The pumps are reported as in communication although no valid frame has arrived.
  EXPECT_EQ(Sorted(sales_->Calls()), (Calls{"PumpStatus 1 2 0 0", "PumpStatus 3 2 0 0", "SetProtocol 0 ok"}));
  EXPECT_TRUE(Logged("communication restored with console"));
}

TEST_F(EngineTest, AnAlarmLeftOpenIsFoundAgainAndAStaleReleaseEndsIt) {
  // The fake clock lets the first engine reach its silence, and so its alarm, without a real wait.
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  std::uint16_t port = 0;
  CKX4Engine* first = MakeEngine({.extras = "acr", .index = 2}, &port);
  ASSERT_EQ(first->Activate(), S_OK);
  {
    Kx4Client client = Kx4Client::Tcp(port);
    EXPECT_TRUE(Answered(client, "S01", Kx4Frame("@2")));
    ASSERT_TRUE(SilenceUntil(clock, "no communication with console", 1));
    EXPECT_TRUE(client.ClosedWithin(10s));  // after the alarm was raised
  }
  const std::int32_t alarm = first->AlarmId();
  ASSERT_NE(alarm, 0);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return AlarmColumn("alm_state", alarm) == "1"; }));
  // An ordinary shutdown leaves it open; the next engine of the row finds it.
  first->Deactivate();
  // A stale argument of 0 leaves the alarm open; the 1 given to the second engine's release below
  // ends it.
  Release(first, 0);
  EXPECT_EQ(AlarmColumn("alm_state", alarm), "1");
  CKX4Engine* second = MakeEngine({.extras = "acr", .index = 2}, &port);
  // Found during Init, since this engine has not been activated. It has the same row index as the
  // first.
  EXPECT_EQ(second->AlarmId(), alarm);
  CKX4Engine* otherRow = MakeEngine({.extras = "acr", .index = 5}, &port);
  // The row index is part of the alarm's key, so row 5 does not pick up the alarm of row 2.
  EXPECT_EQ(otherRow->AlarmId(), 0);
  // The row went away: the alarm ends with end status 1.
  Release(second, 1);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return AlarmColumn("alm_state", alarm) == "2"; }));
  // End status 1 marks an alarm ended by a stale release; one ended by a returning client has 0,
  // as the next test shows.
  EXPECT_EQ(AlarmColumn("alm_status", alarm), "1");
}

TEST_F(EngineTest, OutsideAcrModeALeftoverAlarmEndsAtTheFirstFrame) {
  std::int32_t leftover = 0;
  // Opened directly, since the engine under test runs outside acr mode. The last key number, 4,
  // must equal the engine's index below for Init to find the alarm.
  ASSERT_EQ(BeginAlarm(AlarmKey{1, 16, 1, 4}, 9, &leftover), S_OK);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return AlarmColumn("alm_state", leftover) == "1"; }));
  std::uint16_t port = 0;
  CKX4Engine* engine = MakeEngine({.index = 4}, &port);
  EXPECT_EQ(engine->AlarmId(), leftover);
  ASSERT_EQ(engine->Activate(), S_OK);
  Kx4Client client = Kx4Client::Tcp(port);
  EXPECT_TRUE(Answered(client, "S01", Kx4Frame("@2")));
  EXPECT_EQ(engine->AlarmId(), 0);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return AlarmColumn("alm_state", leftover) == "2"; }));
  EXPECT_EQ(AlarmColumn("alm_status", leftover), "0");
  // Outside acr mode the sales manager receives neither a claim nor a pump report, even when an
  // alarm is ended.
  EXPECT_EQ(sales_->Calls(), Calls{});
}

TEST_F(EngineTest, ABusyClientKeepsThePortAndAnUnfinishedFrameGoesWithItsClient) {
  // Both limits are shortened, before the engine is made, to keep the real waits of this test
  // brief.
  SetRegDword(kFrameSettingsKey, "NewcomerYieldMs", 1000);
  SetRegDword(kFrameSettingsKey, "RequestTimeoutMs", 400);
  std::uint16_t port = 0;
  CKX4Engine* engine = MakeEngine({}, &port);
  ASSERT_EQ(engine->Activate(), S_OK);
  {
    // Served well past the newcomer limit since its accept, it is not let go for a newcomer.
    Kx4Client busy = Kx4Client::Tcp(port);
    // Twelve rounds with 100 ms pauses take at least 1.2 s, past the 1000 ms set above, while no
    // gap comes near the 400 ms request limit.
    for (int i = 0; i < 12; ++i) {
      EXPECT_TRUE(Answered(busy, "S01", Kx4Frame("@2")));
      std::this_thread::sleep_for(100ms);
    }
    Kx4Client newcomer = Kx4Client::Tcp(port);
    std::this_thread::sleep_for(100ms);
    // Asked while the newcomer is waiting, to show that its arrival does not disturb the client
    // being served.
    EXPECT_TRUE(Answered(busy, "S01", Kx4Frame("@2")));
    EXPECT_TRUE(newcomer.ClosedWithin(3s)) << "refused after its grace";
    // The newcomer sent nothing, but it must not be logged as a client that failed to complete a
    // request.
    EXPECT_EQ(log_->TextsStartingWith("no complete request for").size(), 0u);
  }
  {
    // A frame that stops before its check byte: discarded with its client.
    Kx4Client partial = Kx4Client::Tcp(port);
    // The start byte, the data and the end byte, without the check byte that would complete the
    // frame.
    partial.Send("\x02S01\x03");
    EXPECT_TRUE(partial.ClosedWithin(3s));
  }
  EXPECT_TRUE(zem::test::WaitUntil(
      [&] { return !log_->TextsStartingWith("request not complete within 400 ms. drop client").empty(); }));
  // The next client's frame is read for itself, not as the rest of the other one's.
  Kx4Client next = Kx4Client::Tcp(port);
  // Asks for another tank than the partial frame did; leftover bytes in front of this request
  // would spoil its answer.
  EXPECT_TRUE(Answered(next, "S02", Kx4Frame("@2")));
}

TEST_F(EngineTest, ActivationFailsWithoutTheTankManagerOrThePumpDataClaim) {
  std::uint16_t port = 0;
  interfaces_->Withhold(kTankManagerProgId);
  CKX4Engine* engine = MakeEngine({}, &port);
  // A missing tank manager fails the activation, unlike the optional peers checked at the end.
  EXPECT_EQ(engine->Activate(), E_FAIL);
  EXPECT_TRUE(Logged("kx4: can not open Tank interface error 80004005"));
  EXPECT_FALSE(Kx4Client::Tcp(port).Connected()) << "no listener left behind";
  // Offered again before the next engines are made, so that the claim alone decides their outcome.
  interfaces_->Withhold(kTankManagerProgId, false);

  std::uint16_t firstPort = 0;
  std::uint16_t secondPort = 0;
  CKX4Engine* first = MakeEngine({.extras = "acr"}, &firstPort);
  CKX4Engine* second = MakeEngine({.extras = "acr", .index = 2}, &secondPort);
  ASSERT_EQ(first->Activate(), S_OK);
  // Both engines are in acr mode and the claim is already held by the first, so the refusal comes
  // back as the result of Activate.
  EXPECT_EQ(second->Activate(), E_ACCESSDENIED);
  EXPECT_TRUE(Logged("kx4: can not open Sales interface. Error 80070005"));
  // The refused engine gives back nothing it does not hold.
  EXPECT_EQ(sales_->Calls(), (Calls{"SetProtocol 0 ok", "SetProtocol 0 refused"}));
  Kx4Client client = Kx4Client::Tcp(firstPort);
  // The first engine goes on serving after the second one's failed activation.
  EXPECT_TRUE(Answered(client, "S01", Kx4Frame("@2")));
  // Optional peers: no sensor manager or probe network host offered, the diagnostic
  // manager's stand-in reached.
  EXPECT_TRUE(Logged("kx4: can not open Sensor interface error 80004005"));
  EXPECT_TRUE(Logged("kx4: can not open PNet interface. Error 80004005"));
  Settle();
  // The absence of a line is checked after Settle, so that a late message would still be seen.
  EXPECT_EQ(log_->TextsStartingWith("kx4: can not open Diagnostic").size(), 0u);
}

}  // namespace
}  // namespace zem::protocols::test
