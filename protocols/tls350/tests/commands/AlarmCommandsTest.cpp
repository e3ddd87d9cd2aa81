// The status, alarm and erase commands served on loopback with the real EventUnit, the
// tank manager stand-in and named sensors over a real system database, with a pinned
// clock: the replies against their files in replies/ (frame and checksum checked on their
// own), the record and line limits, the remote clear's acknowledgements and events, the
// delivery erase per tank, and the set-command gate.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/SinkConnection.h"
#include "protocols/tls350/tests/NamedSensors.h"
#include "protocols/tls350/tests/ReplyBytes.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using zem::com::ComPtr;

// Records what the event manager reports so that a test can compare it as plain strings. The lock
// is there because the test thread polls the list while an event may still be arriving.
class AlarmChangeSink final : public zem::com::Object<AlarmChangeSink, _IEventManagerEvents> {
 public:
  // Keeps the first and third arguments and ignores the rest: the clear of alarm 3, with signal 21
  // on object id 2, is recorded as "21/2".
  HRESULT Change(std::int32_t type, std::int32_t, std::int32_t sourceId, std::int32_t, std::int32_t) override {
    std::lock_guard lock(mu_);
    changes_.push_back(std::to_string(type) + "/" + std::to_string(sourceId));
    return S_OK;
  }
  HRESULT Save(std::int32_t) override { return S_OK; }
  // Returns a copy made under the lock, so the caller can compare it while further events are
  // added.
  std::vector<std::string> Changes() {
    std::lock_guard lock(mu_);
    return changes_;
  }

 private:
  // Private because the object is reference counted: it ends with its last Release, not by a
  // delete or by leaving a scope.
  ~AlarmChangeSink() override = default;
  std::mutex mu_;
  std::vector<std::string> changes_;
};

// The alarms of the reply files: each source kind once, active and ended, with their
// tank, sensors and line test.
constexpr const char* kAlarms =
    "INSERT INTO tb_tank (tnk_id, tnk_probe) VALUES (1, 5640208);"
    "INSERT INTO tb_sensor (snr_id, snr_addr, snr_model, snr_location) VALUES (21, 301, '5810-K-31R', 1), "
    "(24, 304, '5813-V', 18), (26, 306, 'leak sensor', 1);"
    "INSERT INTO tb_lldetector (lld_id, lld_name) VALUES (2, 'DIESEL LINE');"
    "INSERT INTO tb_lleakreport (rpt_id, rpt_lldid, rpt_leak_status, rpt_rate) VALUES (1, 2, 9, 0);"
    "INSERT INTO tb_alarm (alm_id, alm_state, alm_class, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
    "alm_overstep, alm_link, alm_occurs, alm_ends, alm_checkedout) VALUES "
    "(1, 1, 1, 0, 0, 0, 1, NULL, NULL, '2026-03-05 13:00:00', NULL, NULL), "
    "(2, 1, 1, 1, 1, 0, 17, NULL, NULL, '2026-03-05 12:30:00', NULL, NULL), "
    "(3, 2, 1, 1, 2, 0, 21, NULL, NULL, '2026-03-05 09:15:00', '2026-03-05 11:45:00', NULL), "
    "(4, 1, 7, 2, 21, 0, 66, 2, NULL, '2026-03-05 11:00:00', NULL, NULL), "
    "(5, 1, 7, 2, 24, 1, 66, 1, NULL, '2026-03-05 10:40:00', NULL, NULL), "
    "(6, 1, 7, 2, 26, 0, 66, NULL, NULL, '2026-03-05 10:20:00', NULL, NULL), "
    "(7, 1, 1, 3, 2, 0, 16, NULL, 1, '2026-03-05 10:00:00', NULL, NULL), "
    "(8, 1, 1, 9, 86, 2, 1, NULL, NULL, '2026-03-05 08:00:00', NULL, NULL), "
    "(9, 2, 1, 8, 1, 0, 2, NULL, NULL, '2026-03-04 20:00:00', '2026-03-04 21:00:00', '2026-03-04 22:00:00'), "
    "(10, 1, 1, 1, 3, 0, 36, NULL, NULL, '2026-03-05 07:00:00', NULL, NULL), "
    "(11, 1, 1, 6, 4, 0, 8, NULL, NULL, '2026-03-05 06:00:00', NULL, NULL), "
    "(12, 1, 1, 18, 5, 0, 6, NULL, NULL, '2026-03-05 05:00:00', NULL, NULL), "
    "(13, 1, 1, 10, 5640208, 0, 17, NULL, NULL, '2026-03-05 04:00:00', NULL, NULL);";

// Tests that need events call StartEvents; the others leave events_ null, and TearDown then skips
// the event manager's shutdown.
class AlarmCommandsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before root_, fake_ and db_ are used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"EventUnit", "test_fake_report_requester", "test_fake_output_manager"}));
    zem::test::LoadTanks(*fake_, zem::test::ExampleTanks());
    // Each request builds a new sensor manager. QueryInterface gives the caller its own reference,
    // so the object outlives the local pointer. Sensor 26 of the alarm rows is left out of the
    // names on purpose of coverage: the map holds 21 and 24.
    interfaces_->Offer(kSensorManagerProgId, [](IDispatch** out) {
      const auto sensors = zem::com::MakeObject<CNamedSensorManager>(
          std::map<std::int32_t, std::string>{{21, "SUMP WEST"}, {24, "INTERSTITIAL T1"}});
      return sensors->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    // The name has 26 characters, longer than the 20 of its field in the i11300 site block, so the
    // replies also show how it is cut.
    db_->Exec("DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name, sit_address1, sit_address2, sit_city, "
              "sit_state, sit_zip, sit_phone) VALUES ('S-042', 'NORTH ROAD SERVICE STATION', '12 North Road', "
              "'Unit 4', 'Lakeside', 'CA', '90210', '555-0100')");
  }
  void TearDown() override {
    if (events_) {
      // The sink is detached before the event manager stops and before its pointer is released. A
      // cookie of 0 means that StartEvents did not get as far as attaching it.
      if (sinkCookie_) zem::com::UnadviseSink(events_.get(), _IEventManagerEvents::kIid, sinkCookie_);
      events_->Stop(CMD_STOP);
      events_->Stop(CMD_FINI);
    }
    events_ = nullptr;
    // Comes last, so that the event manager is stopped and released while the base fixture's
    // environment still exists.
    ReportFixture::TearDown();
  }
  void StartEvents() {
    ASSERT_EQ(zem::com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(events_->Start(CMD_START), S_OK);
    sink_ = ComPtr<AlarmChangeSink>(new AlarmChangeSink());
    ASSERT_EQ(zem::com::AdviseSink(events_.get(), sink_->Identity(), _IEventManagerEvents::kIid, &sinkCookie_), S_OK);
    // Made available after the manager runs and the sink listens, so an event raised by a command
    // cannot come before the sink.
    interfaces_->Withhold(kEventManagerProgId, false);
  }
  // n active alarm keys: tanks 1 to n, one signal each, one minute apart.
  void ManyAlarms(int n) {
    // Alarm i gets id 1000 + i and starts i minutes before 14:00, so tank 1 (13:59) is the newest
    // and tank 30 (13:30) older. n must be at least 1, or the statement would end after VALUES.
    // The ids restart with each call, so rows of an earlier call are deleted first.
    std::string values;
    for (int i = 1; i <= n; ++i) {
      char row[160];
      std::snprintf(row, sizeof row, "%s(%d, 1, 1, 1, %d, 0, 17, datetime('2026-03-05 14:00:00', '-%d minutes'))",
                    i > 1 ? ", " : "", 1000 + i, i, i);
      values += row;
    }
    db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_class, alm_object, alm_objectid, alm_objectsubid, "
              "alm_signal, alm_occurs) VALUES " + values);
  }

  ComPtr<IEventManager> events_;
  ComPtr<AlarmChangeSink> sink_;
  DWORD sinkCookie_ = 0;
};

// The display body's lines after the line that holds heading (and the empty lines that
// follow it), up to the next empty line.
std::vector<std::string> LinesAfter(const std::string& reply, const std::string& heading) {
  std::vector<std::string> lines;
  std::size_t p = reply.find(heading);
  // A missing heading gives the same empty list as a heading with no lines below it.
  if (p == std::string::npos) return lines;
  // Moves to the start of the next line; the heading's own line must end in CR LF.
  p = reply.find("\r\n", p) + 2;
  while (reply.compare(p, 2, "\r\n") == 0) p += 2;
  // An empty line has end equal to p and stops the loop. With nothing under the heading, the skip
  // above reaches the ETX, which no CR LF follows, so the list stays empty.
  for (std::size_t end; (end = reply.find("\r\n", p)) != std::string::npos && end > p; p = end + 2)
    lines.push_back(reply.substr(p, end - p));
  return lines;
}

TEST_F(AlarmCommandsTest, RepliesMatchTheirFiles) {
  db_->Exec(kAlarms);
  MakeEngine("LCCK");
  // A lower-case request asks for the computer form and an upper-case one for the display form of
  // the same report.
  struct {
    const char* request;
    const char* file;
    std::size_t recordLength;  // computer form; 0 for display
  } cases[] = {
      {"i10100", "i10100.bin", 6},     {"I10100", "I10100.bin", 0}, {"i11100", "i11100.bin", 20},
      {"I11100", "I11100.bin", 0},     {"i11200", "i11200.bin", 20}, {"I11200", "I11200.bin", 0},
      {"i11300", "i11300.bin", 18},    {"I11300", "I11300.bin", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string reply = Ask(c.request);
    EXPECT_EQ(reply, ExpectedReply(c.file, reply));
    if (c.recordLength == 0) {
      // Eleven bytes: SOH and CR LF (3), the request (6) and CR LF (2). This is checked apart from
      // the reply file.
      EXPECT_EQ(reply.substr(0, 11), std::string("\x01\r\n") + c.request + "\r\n");
      EXPECT_EQ(reply.substr(reply.size() - 5), "\r\n\r\n\x03");
      continue;
    }
    std::string body = ComputerBody(reply, c.request);
    // The site block is four fields of 20 characters: id, name and two address lines, padded with
    // blanks or cut. It must be removed before the length check, since 80 is no multiple of the
    // 18-character record.
    if (c.request == std::string("i11300")) {
      EXPECT_EQ(body.substr(0, 80), std::string("S-042") + std::string(15, ' ') + "NORTH ROAD SERVICE S" +
                                        "12 North Road" + std::string(7, ' ') + "Unit 4" + std::string(14, ' '));
      body.erase(0, 80);
    }
    EXPECT_EQ(body.size() % c.recordLength, 0u) << body;
  }
  // The site block without a site row: 80 blanks.
  db_->Exec("DELETE FROM tb_site");
  for (const char* request : {"i11300", "I11300"}) {
    const std::string reply = Ask(request);
    EXPECT_EQ(reply, ExpectedReply(std::string(request) + "-no-site.bin", reply));
  }
  // Checked directly as well, so the blank block does not rest on the reply file alone.
  EXPECT_EQ(ComputerBody(Ask("i11300"), "i11300").substr(0, 80), std::string(80, ' '));
}

TEST_F(AlarmCommandsTest, StatusRecordsAndLinesAreCapped) {
  MakeEngine("LCCK");
  // No alarm: "00", and all functions normal.
  EXPECT_EQ(ComputerBody(Ask("i10100"), "i10100"), "00");
  const std::string normal = Ask("I10100");
  EXPECT_NE(normal.find("\r\nSYSTEM STATUS REPORT\r\n\r\n  ALL FUNCTIONS NORMAL\r\n\r\n\x03"), std::string::npos);
  EXPECT_NE(normal.find("NORTH ROAD SERVICE STATION ID: S-042"), std::string::npos);

  // Thirty lies between the two limits: the computer form still sends all 30 records of 6
  // characters, while the display stops at 25 lines.
  ManyAlarms(30);
  const std::string thirty = ComputerBody(Ask("i10100"), "i10100");
  EXPECT_EQ(thirty.size(), 30u * 6);
  EXPECT_EQ(thirty.substr(0, 12), "020401020402");  // newest first: tank 1, then tank 2
  const std::vector<std::string> lines = LinesAfter(Ask("I10100"), "SYSTEM STATUS REPORT");
  // Must be fatal, because lines[0] and lines[24] are read next.
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "T 1:OVERFILL ALARM      ");
  EXPECT_EQ(lines[24], "T25:OVERFILL ALARM      ");

  // Emptied first, so that exactly 200 alarms exist, above the computer form's limit of 150.
  db_->Exec("DELETE FROM tb_alarm");
  ManyAlarms(200);
  EXPECT_EQ(ComputerBody(Ask("i10100"), "i10100").size(), 150u * 6);
  EXPECT_EQ(LinesAfter(Ask("I11300"), "ID  CATEGORY").size(), 25u);
  const std::string active = ComputerBody(Ask("i11300"), "i11300");
  // The site block does not count toward the limit: 80 + 150 * 18 = 2780 characters.
  EXPECT_EQ(active.size(), 80u + 150 * 18);
  // The histories stop at 50 rows.
  EXPECT_EQ(ComputerBody(Ask("i11100"), "i11100").size(), 50u * 20);
  EXPECT_EQ(LinesAfter(Ask("I11100"), "ID  CATEGORY").size(), 50u);
}

TEST_F(AlarmCommandsTest, DatabaseErrorsGiveTheEmptyResults) {
  MakeEngine("LCCK");
  // A failing statement must look like an empty result, not end the reply: the status falls back
  // to "00" and the history to no records.
  db_->Exec("DROP TABLE tb_lldetector");  // every alarm statement joins it
  EXPECT_EQ(ComputerBody(Ask("i10100"), "i10100"), "00");
  EXPECT_NE(Ask("I10100").find("  ALL FUNCTIONS NORMAL\r\n"), std::string::npos);
  EXPECT_EQ(ComputerBody(Ask("i11200"), "i11200"), "");
  EXPECT_EQ(LinesAfter(Ask("I11200"), "ID  CATEGORY").size(), 0u);
  // The site block remains, as it does not depend on the dropped table.
  EXPECT_EQ(ComputerBody(Ask("i11300"), "i11300").size(), 80u);
}

TEST_F(AlarmCommandsTest, RemoteClearAcknowledgesEndedAlarmsAndRepliesWithoutBody) {
  db_->Exec(kAlarms);
  // The sink must be listening before the clear is sent, or its event would be missed.
  StartEvents();
  MakeEngine("LCCK");
  const std::string reply = Ask("s00300");
  // The checksum covers everything from SOH through "&&"; the ETX follows it.
  EXPECT_EQ(reply, "\x01s00300" + std::string(kReplyDate) + "&&" +
                       ChecksumOf("\x01s00300" + std::string(kReplyDate) + "&&") + "\x03");
  // Alarm 3 (tank 2) was ended and not acknowledged; alarm 9 was acknowledged before.
  EXPECT_TRUE(db_->Scalar("SELECT alm_checkedout FROM tb_alarm WHERE alm_id = 3").has_value());
  // Two are alarm 3, acknowledged now, and alarm 9, acknowledged before. The active alarms stay
  // unacknowledged.
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_alarm WHERE alm_checkedout IS NOT NULL"), "2");
  // The event may arrive after the reply, so the test waits for it.
  ASSERT_TRUE(zem::test::WaitUntil([&] { return !sink_->Changes().empty(); }));
  // Comparing the whole list also shows that alarm 9 and the active alarms had raised no event by
  // then.
  EXPECT_EQ(sink_->Changes(), std::vector<std::string>{"21/2"});
  EXPECT_EQ(db_->Scalar("SELECT rem_aid || ' ' || rem_time FROM tb_remediation"), "3 2026-03-05 14:07:09");
  // The display form: the same, its frame without a body.
  const std::string display = Ask("S00300");
  EXPECT_EQ(display.substr(0, 11), "\x01\r\nS00300\r\n");
  EXPECT_EQ(display.substr(display.size() - 5), "\r\n\r\n\x03");
  EXPECT_EQ(display.find("Kelda"), std::string::npos);
}

TEST_F(AlarmCommandsTest, DeliveryEraseRemovesTheFinishedDeliveriesOfTheTanks) {
  // Tank 1 has one delivery in each state from 0 to 3, which shows which states the erase takes: 0
  // and 3 go, 1 and 2 stay.
  db_->Exec("INSERT INTO tb_delivery (dry_id, dry_tankid, dry_state) VALUES (1, 1, 3), (2, 1, 0), (3, 1, 1), "
            "(4, 1, 2), (5, 3, 3), (6, 3, 0), (7, 3, 2), (8, 4, 3)");
  // The inner ORDER BY fixes the order of the ids. Without rows group_concat yields NULL, which
  // becomes an empty string.
  const auto left = [&] {
    return db_->Scalar("SELECT group_concat(dry_id, ',') FROM (SELECT dry_id FROM tb_delivery ORDER BY dry_id)")
        .value_or("");
  };
  MakeEngine("LCCK");
  const std::string reply = Ask("s05103");
  EXPECT_EQ(reply, "\x01s05103" + std::string(kReplyDate) + "&&" +
                       ChecksumOf("\x01s05103" + std::string(kReplyDate) + "&&") + "\x03");
  // Tank 3 loses 5 and 6 but keeps 7, which is in state 2; tanks 1 and 4 are untouched.
  EXPECT_EQ(left(), "1,2,3,4,7,8");
  // Tank number 00 means all tanks: 1, 2 and 8 go as well.
  const std::string display = Ask("S05100");
  EXPECT_NE(display.find("   Brevik Tankwarden Kelda\r\n\r\n\r\nDELIVERY REPORTS ERASED\r\n\r\n"), std::string::npos);
  EXPECT_EQ(display.find("NORTH ROAD"), std::string::npos);  // without the site
  EXPECT_EQ(left(), "3,4,7");  // open deliveries stay
}

TEST_F(AlarmCommandsTest, RestrictedSetCommandsAreRefusedAndLogged) {
  db_->Exec(kAlarms);
  db_->Exec("INSERT INTO tb_delivery (dry_id, dry_tankid, dry_state) VALUES (1, 1, 3)");
  StartEvents();
  // Set before the engine is made, so it is in force from the first request.
  SetRegDword(kFrameSettingsKey, "RestrictSetCommands", 1);
  MakeEngine("LCCK");
  // A client of its own instead of Ask, because the expected log text contains its local address.
  // Both requests use this one connection, so a refusal must leave it open.
  LoopbackClient client(port_);
  ASSERT_TRUE(client.Connected());
  for (const char* request : {"s00300", "s05100"}) {
    client.Send(std::string("\x01") + request);
    // The literal is split after \x01 because the digits that follow would otherwise be read as
    // part of the hex escape.
    EXPECT_EQ(client.ReadReply(), "\x01" "9999FF1B\x03") << request;
    ASSERT_TRUE(Logged(std::string("vrproto350: set command ") + request + " from " + client.LocalName() +
                       " refused: no security code"));
  }
  // The one is alarm 9, acknowledged in the inserted rows; alarm 3, which an accepted clear would
  // take, is still open.
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_alarm WHERE alm_checkedout IS NOT NULL"), "1");
  // The delivery is in state 3, which an accepted erase would remove, so its survival proves the
  // refusal.
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_delivery"), "1");
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_remediation"), "0");
}

}  // namespace
}  // namespace zem::protocols::test
