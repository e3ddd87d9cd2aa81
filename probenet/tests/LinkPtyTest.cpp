// The frame link over a real pty pair with pnetsim: every frame kind byte for byte on
// the recorder, and one table of faults with their results, wire bytes and log texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "probenet/tests/PtyFixture.h"

namespace zem::pnet::test {
namespace {

using pnetsim::Direction;

enum class Op { kPollAndRead, kSend, kBroadcast };

std::string Hex(std::uint8_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02x", v);
  return b;
}

TEST_F(PtyLinkFixture, FaultTable) {
  const Bytes d1 = Data("V1", "D1");
  const std::uint8_t d1Check = d1.back();
  const Bytes d1Bad = Data("V1", "D1", 0x5A);
  const std::string badText = "bad checksum " + Hex(d1Check ^ 0x5A) + ", shd " + Hex(d1Check);
  const std::string big(1018, 'b');
  struct Case {
    const char* what;
    std::string scene;
    Op op;
    std::string payload;  // sent, or expected when read
    std::size_t capacity;
    HRESULT result;
    Bytes fromHost, fromUnit;
    std::string logText;  // "" for none expected
  } cases[] = {
      {"answer", "unit V1\nanswer D1\n", Op::kPollAndRead, "D1", 64, S_OK, Cat({Poll("V1"), {ACK}}), d1, ""},
      {"lone EOT", "unit V1\n", Op::kPollAndRead, "", 64, S_OK, Poll("V1"), {EOT}, ""},
      {"silence", "unit W1\n", Op::kPollAndRead, "", 64, PNET_E_NOANSWER, Poll("V1"), {}, ""},
      {"stray bytes", "unit V1\nanswer D1\nfault stray 1 41 42\n", Op::kPollAndRead, "D1", 64, S_OK,
       Cat({Poll("V1"), {ACK}}), Cat({{0x41, 0x42}, d1}), "unexpected char [42]"},
      {"bad check twice", "unit V1\nanswer D1\nfault badcheck 2\n", Op::kPollAndRead, "D1", 64, S_OK,
       Cat({Poll("V1"), {NAK, NAK, ACK}}), Cat({d1Bad, d1Bad, d1}), badText},
      {"bad check three times", "unit V1\nanswer D1\nfault badcheck 3\n", Op::kPollAndRead, "", 64, PNET_E_CHECKSUM,
       Cat({Poll("V1"), {NAK, NAK, ACK}}), Cat({d1Bad, d1Bad, d1Bad}), "max NAK to V1"},
      {"no ETX", "unit V1\nanswer D1\nfault noetx 1\n", Op::kPollAndRead, "", 64, E_FAIL, Poll("V1"),
       Bytes{STX, 'V', '1', 'D', '1'}, "no frame in time"},
      {"oversize", "unit V1\nanswer D1\nfault oversize 1 30\n", Op::kPollAndRead, "", 20, E_FAIL, Poll("V1"),
       Data("V1", std::string(30, 'X')), "too long frame from V1"},
      {"command ACKed", "unit V1\n", Op::kSend, "CMD", 0, S_OK, Data("V1", "CMD"), {ACK}, ""},
      {"NAK always", "unit V1\nfault nak always\n", Op::kSend, "CMD", 0, PNET_E_NOANSWER,
       Cat({Data("V1", "CMD"), Data("V1", "CMD"), Data("V1", "CMD")}), {NAK, NAK, NAK}, "3 times no ACK from V1"},
      {"wrong acknowledge byte", "unit V1\nfault wrongack 1 41\n", Op::kSend, "CMD", 0, S_OK, Data("V1", "CMD"),
       {0x41, ACK}, "unknown ACK char: 41"},
      // The ACK comes after the wait: the frame goes again and the late ACK (or the one
      // of the repeat) ends the send.
      {"late ACK", "unit V1\nfault late 1 600\n", Op::kSend, "CMD", 0, S_OK,
       Cat({Data("V1", "CMD"), Data("V1", "CMD")}), {ACK, ACK}, ""},
      {"broadcast", "unit V1\n", Op::kBroadcast, "T5", 0, S_OK, Data("@@", "T5"), {}, ""},
      {"largest payload", "unit V1\n", Op::kSend, big, 0, S_OK, Data("V1", big), {ACK}, ""},
      {"payload one too long", "unit V1\n", Op::kSend, big + "b", 0, PNET_E_TOOLONG, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartLine(c.scene);
    log_->Clear();
    char buffer[1100];
    std::size_t length = 77, sent = 77;
    char address[2] = {'?', '?'};
    switch (c.op) {
      case Op::kPollAndRead:
        ASSERT_EQ(link_->SendPoll("V1", true), S_OK);
        EXPECT_EQ(link_->ReadFrame(buffer, c.capacity, &length, address), c.result);
        if (c.result == S_OK) {
          EXPECT_EQ(std::string(buffer, length), c.payload);
          EXPECT_EQ(std::string(address, 2), c.payload.empty() ? std::string(2, '\0') : "V1");
        } else {
          EXPECT_EQ(length, 0u);
        }
        break;
      case Op::kSend:
      case Op::kBroadcast:
        EXPECT_EQ(c.op == Op::kSend ? link_->SendFrame(c.payload.data(), c.payload.size(), &sent, "V1")
                                    : link_->SendBroadcast(c.payload.data(), c.payload.size(), &sent),
                  c.result);
        EXPECT_EQ(sent, c.result == S_OK ? c.payload.size() : 0u);
        break;
    }
    EXPECT_EQ(Wire(Direction::kFromHost, c.fromHost.size()), c.fromHost);
    EXPECT_EQ(Wire(Direction::kFromUnit, c.fromUnit.size()), c.fromUnit);
    if (!c.logText.empty()) {
      EXPECT_TRUE(Logged(c.logText)) << c.logText;
    }
    if (c.op == Op::kBroadcast) {
      EXPECT_EQ(sim_->Counters("V1").broadcasts, 1);
    }
  }
}

TEST_F(PtyLinkFixture, ThirdBadCheckIsAckedAndWarnedWithAddressAndKind) {
  StartLine("unit V1\nanswer D1\nfault badcheck 3\n");
  char buffer[64];
  std::size_t length = 0;
  ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
  EXPECT_EQ(link_->ReadFrame(buffer, sizeof buffer, &length, nullptr), PNET_E_CHECKSUM);
  EXPECT_TRUE(Logged("ACK to V1 after a bad checksum, frame [D] dropped"));
  EXPECT_EQ(log_->PriorityOf("ACK to V1 after a bad checksum, frame [D] dropped"), LOG_PRI_WARNING);
}

TEST_F(PtyLinkFixture, SceneChangesReachTheRunningSimulator) {
  StartLine("unit V1\nanswer D1\n");
  char buffer[64];
  std::size_t length = 0;
  ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
  ASSERT_EQ(link_->ReadFrame(buffer, sizeof buffer, &length, nullptr), S_OK);
  WriteScene("# V1 unplugged\nunit W1\n");
  ASSERT_TRUE(sim_->WaitForSceneLoads(2));
  ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
  EXPECT_EQ(link_->ReadFrame(buffer, sizeof buffer, &length, nullptr), PNET_E_NOANSWER);
}

TEST_F(PtyLinkFixture, SilentUnitWaitsInPollAndNeverSpins) {
  StartLine("unit W1\n");
  char buffer[64];
  std::size_t length = 0;
  const int waitsBefore = clock_.Waits();
  ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
  EXPECT_EQ(link_->ReadFrame(buffer, sizeof buffer, &length, nullptr), PNET_E_NOANSWER);
  // One wait covers the whole 1000 ms deadline.
  EXPECT_LE(clock_.Waits() - waitsBefore, 2);
}

TEST_F(PtyLinkFixture, VanishedDeviceIsATransportFailureNotABadFrame) {
  StartLine("unit V1\nanswer D1\nfault hangup 1\n");
  char buffer[64];
  std::size_t length = 0;
  ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
  EXPECT_EQ(link_->ReadFrame(buffer, sizeof buffer, &length, nullptr), PNET_E_TRANSPORT);
  // Reads keep failing at once, without waiting in a loop.
  const int waitsBefore = clock_.Waits();
  std::uint8_t byte = 0;
  std::size_t got = 0;
  EXPECT_FALSE(port_->Read(&byte, 1, &got, 1000));
  EXPECT_LE(clock_.Waits() - waitsBefore, 1);
  std::size_t sent = 0;
  EXPECT_EQ(link_->SendFrame("x", 1, &sent, "V1"), PNET_E_TRANSPORT);
}

}  // namespace
}  // namespace zem::pnet::test

namespace zem::pnet::test {
namespace {

// Paced at 1200 baud 8N1 (8.33 ms a character), the unit's answer cannot come faster
// than its bytes take on the line. Only a lower bound: a slow machine passes too.
TEST_F(PtyLinkFixture, PacedLineCarriesBytesNoFasterThanTheBaudRate) {
  db_->Exec("UPDATE tb_serial SET ser_brate = 1200 WHERE ser_iface = 'COM7:'");
  StartLine("unit V1\nanswer 0123456789\n", true);
  clock_.SetRealCap(5000);  // no time-out is meant here: a loaded machine must not fake one
  char buffer[64];
  std::size_t length = 0;
  ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
  ASSERT_EQ(link_->ReadFrame(buffer, sizeof buffer, &length, nullptr), S_OK);
  // The host may read the check byte before the simulator has recorded it.
  ASSERT_EQ(Wire(Direction::kFromUnit, 15).size(), 15u);
  std::vector<std::int64_t> unitTimes;
  std::int64_t pollSeen = -1;
  for (const pnetsim::Record& r : sim_->recorder().Records()) {
    if (r.direction == Direction::kFromHost && pollSeen < 0) pollSeen = r.microseconds;
    if (r.direction == Direction::kFromUnit)
      for (std::size_t i = 0; i < r.bytes.size(); ++i) unitTimes.push_back(r.microseconds);
  }
  ASSERT_EQ(unitTimes.size(), 15u);
  const std::int64_t charUs = 10 * 1000000 / 1200;
  // The poll's five characters arrive before the unit starts answering, and its 15
  // characters follow at the line's rate. Bounds from the poll, since a record is taken
  // after its write and a busy machine may delay any one of them.
  EXPECT_GE(unitTimes.front() - pollSeen, 5 * charUs);
  EXPECT_GE(unitTimes.back() - pollSeen, (5 + 14) * charUs);
}

}  // namespace
}  // namespace zem::pnet::test

namespace zem::pnet::test {
namespace {

// On a paced line the reader waits for the wire time of the bytes it knows are coming
// and takes several at once: every frame is still read whole (its end seen late, never
// lost), also when its bytes are split by a stall, when its header is cut short, when
// ETX comes earlier than the header announced, and when it never ends.
TEST_F(PtyLinkFixture, PacedReadsTakeEveryFrameWhole) {
  db_->Exec("UPDATE tb_serial SET ser_brate = 2400 WHERE ser_iface = 'COM7:'");
  const std::string longAnswer(120, 'L');
  struct Case {
    const char* what;
    std::string scene;
    std::size_t capacity;
    HRESULT result;
    std::string payload;
  } cases[] = {
      {"answer", "unit V1\nanswer D1\n", 64, S_OK, "D1"},
      {"long answer", "unit V1\nanswer " + longAnswer + "\n", 512, S_OK, longAnswer},
      {"lone EOT", "unit V1\n", 64, S_OK, ""},
      {"stall after STX", "unit V1\nanswer D1,2,3\nfault stall 1 300\n", 64, S_OK, "D1,2,3"},
      {"stray bytes", "unit V1\nanswer D1\nfault stray 1 41 42\n", 64, S_OK, "D1"},
      {"bad check twice", "unit V1\nanswer D1\nfault badcheck 2\n", 64, S_OK, "D1"},
      {"header cut short", "unit V1\nanswer D1\nfault stray 1 02 03\n", 64, E_FAIL, ""},
      {"ETX right after the address", "unit V1\nanswer \\x03D1\n", 64, PNET_E_CHECKSUM, ""},
      {"oversize", "unit V1\nanswer D1\nfault oversize 1 30\n", 20, E_FAIL, ""},
      {"no ETX", "unit V1\nanswer D1\nfault noetx 1\n", 64, E_FAIL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartLine(c.scene, true);
    clock_.SetRealCap(5000);  // no time-out is meant here: a loaded machine must not fake one
    char buffer[600];
    std::size_t length = 77;
    ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
    EXPECT_EQ(link_->ReadFrame(buffer, c.capacity, &length, nullptr), c.result);
    EXPECT_EQ(std::string(buffer, length), c.payload);
  }
}

}  // namespace
}  // namespace zem::pnet::test

namespace zem::pnet::test {
namespace {

// With the unit's last answers known, the reader sleeps through most of the next one:
// an answer shorter or longer than those before, or one stalled after STX, is still
// read whole.
TEST_F(PtyLinkFixture, AnswersOfAnotherLengthThanTheLastAreReadWhole) {
  db_->Exec("UPDATE tb_serial SET ser_brate = 2400 WHERE ser_iface = 'COM7:'");
  const std::string longAnswer(40, 'L');
  // The unit's answers take turns.
  StartLine("unit V1\nanswer " + longAnswer + "\nanswer " + longAnswer + "\nanswer D1\nanswer " + longAnswer + "\n",
            true);
  clock_.SetRealCap(5000);  // no time-out is meant here: a loaded machine must not fake one
  const auto exchange = [&](const std::string& payload) {
    char buffer[128];
    std::size_t length = 77;
    ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
    EXPECT_EQ(link_->ReadFrame(buffer, sizeof buffer, &length, nullptr), S_OK);
    EXPECT_EQ(std::string(buffer, length), payload);
  };
  for (const std::string& payload : {longAnswer, longAnswer, std::string("D1"), longAnswer}) exchange(payload);
  // Replaced at once, so that the simulator never loads it half written.
  root_->WriteFile("scene.next", "unit V1\nanswer D1,2,3,4,5,6\nfault stall 1 300\n");
  std::filesystem::rename(root_->path() / "scene.next", scene_);
  ASSERT_TRUE(sim_->WaitForSceneLoads(2));
  exchange("D1,2,3,4,5,6");  // stalled after STX
  exchange("D1,2,3,4,5,6");
}

}  // namespace
}  // namespace zem::pnet::test

namespace zem::pnet::test {
namespace {

// With the silence before the unit's last answers known, the reader sleeps from the
// request through the whole next answer: one that comes sooner or later than those before
// is still read whole.
TEST_F(PtyLinkFixture, AnswersSoonerOrLaterThanTheLastAreReadWhole) {
  db_->Exec("UPDATE tb_serial SET ser_brate = 2400 WHERE ser_iface = 'COM7:'");
  StartLine("unit V1\nanswer D1,2,3\nfault late 2 100\n", true);
  clock_.SetRealCap(5000);  // no time-out is meant here: a loaded machine must not fake one
  const auto exchange = [&] {
    char buffer[64];
    std::size_t length = 77;
    ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
    EXPECT_EQ(link_->ReadFrame(buffer, sizeof buffer, &length, nullptr), S_OK);
    EXPECT_EQ(std::string(buffer, length), "D1,2,3");
  };
  exchange();  // late
  exchange();  // late
  exchange();  // sooner than those before
  exchange();
  root_->WriteFile("scene.next", "unit V1\nanswer D1,2,3\nfault late 1 200\n");
  std::filesystem::rename(root_->path() / "scene.next", scene_);
  ASSERT_TRUE(sim_->WaitForSceneLoads(2));
  exchange();  // later than those before
  exchange();
}

}  // namespace
}  // namespace zem::pnet::test
