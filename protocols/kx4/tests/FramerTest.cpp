// The framer on an in-memory channel: frames read whole or in pieces, the frames it
// discards and why, and what it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/kx4/Kx4Framer.h"
#include "protocols/kx4/tests/Kx4TestSupport.h"
#include "protocols/tls350/tests/MemoryChannel.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::protocols::test {
namespace {

// One ReadFrame result: the HRESULT and the data of a good frame.
struct ReadOutcome {
  HRESULT result;
  // Also filled when the block check failed, because the framer still hands over that frame's
  // data; empty for the other results.
  std::string data;
  bool operator==(const ReadOutcome&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages in place of a
// raw byte dump.
void PrintTo(const ReadOutcome& o, std::ostream* out) { *out << o.result << " [" << o.data << "]"; }

// Every result, with the engine's capacity, until the channel has no more bytes (that
// last result included).
std::vector<ReadOutcome> ReadUntilEmpty(CKX4Framer& framer) {
  std::vector<ReadOutcome> out;
  for (;;) {
    char buffer[1024];
    std::size_t length = 0;
    // The capacity passed is 128 although the buffer is larger, so the limit under test is the
    // argument. STX, 126 data characters and ETX fill it exactly; a 127th is too many.
    const HRESULT hr = framer.ReadFrame(buffer, 128, &length);
    // The length is used only for the two results that deliver data, so rows that expect an error
    // compare against an empty string.
    out.push_back({hr, hr == S_OK || hr == kKx4BadBlockCheck ? std::string(buffer, length) : std::string()});
    if (hr == kKx4NoMoreBytes) return out;
  }
}

class FramerTest : public ::testing::Test {
 protected:
  void SetUp() override { framer_.SetChannel(&channel_); }
  std::vector<ReadOutcome> ReadAll() { return ReadUntilEmpty(framer_); }
  // Declared before the framer, so it is destroyed after it and the pointer given in SetUp stays
  // valid for the framer's whole life.
  MemoryChannel channel_;
  CKX4Framer framer_;
};

// This result means only that the channel ran dry; it also comes back while a frame is still half
// read.
const ReadOutcome kDone{kKx4NoMoreBytes, ""};

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<ReadOutcome> outcomes;
};

// The check byte is the XOR of STX, the data and ETX. For "AB" that is 02^41^42^03 = 02, the STX
// value itself, so the byte after ETX must be taken as the check before it is looked at as a
// start. For an empty frame it is 01, so an STX in that place is a bad check and the "S" after it
// is skipped as garbage.
TEST_F(FramerTest, ReadsTheFramesOfAByteStream) {
  const std::string good = Kx4Frame("S0104");
  // The literals are split or given a length where needed: "\x02AB" would be read as one long hex
  // escape, and a NUL would end a string built without a count.
  const ReadCase cases[] = {
      {"the S0104 frame", "\x02S0104\x03" + std::string(1, static_cast<char>(0x02 ^ 'S' ^ '0' ^ '1' ^ '0' ^ '4' ^ 0x03)),
       {{S_OK, "S0104"}, kDone}},
      {"a BCC off by one, then a good frame", Kx4Frame("S0104", 1) + good,
       {{kKx4BadBlockCheck, "S0104"}, {S_OK, "S0104"}, kDone}},
      {"garbage before the STX", "xyz\r\n\x03\x06" + good, {{S_OK, "S0104"}, kDone}},
      {"an STX inside a frame restarts it", "\x02H01" + good, {{S_OK, "S0104"}, kDone}},
      {"an STX right after ETX is the BCC", "\x02\x03\x02" "S", {{kKx4BadBlockCheck, ""}, kDone}},
      {"an STX as the BCC that matches", "\x02" "AB\x03\x02", {{S_OK, "AB"}, kDone}},
      {"a NUL drops the frame", std::string("\x02S0\0", 4) + "104\x03x" + good, {{S_OK, "S0104"}, kDone}},
      {"an empty frame", Kx4Frame(""), {{S_OK, ""}, kDone}},
      {"126 data characters", Kx4Frame(std::string(126, 'a')), {{S_OK, std::string(126, 'a')}, kDone}},
      {"127 data characters", Kx4Frame(std::string(127, 'a')) + good, {{E_FAIL, ""}, {S_OK, "S0104"}, kDone}},
      {"a frame that never ends", "\x02" + std::string(300, 'a') + good, {{E_FAIL, ""}, {S_OK, "S0104"}, kDone}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new framer and channel for each row keep a half-read frame or leftover bytes from reaching
    // the next one.
    CKX4Framer fresh;
    MemoryChannel channel;
    fresh.SetChannel(&channel);
    channel.Give(c.bytes);
    EXPECT_EQ(ReadUntilEmpty(fresh), c.outcomes);
    // Dropped and too long frames must leave the framer idle too; what remains of them is skipped
    // up to the next STX.
    EXPECT_FALSE(fresh.FrameInProgress());
  }
}

TEST_F(FramerTest, AssemblesAFrameAcrossCalls) {
  const std::string frame = Kx4Frame("H0103");
  // The frame is 8 bytes, so the cuts run from 1 to 7. The last one holds back only the check
  // byte, which shows that a frame stays in progress after its ETX. The same framer serves all
  // cuts, so each finished frame must also leave it ready for the next.
  for (std::size_t cut = 1; cut < frame.size(); ++cut) {
    SCOPED_TRACE(cut);
    channel_.Give(frame.substr(0, cut));
    EXPECT_EQ(ReadAll(), std::vector<ReadOutcome>{kDone});
    EXPECT_TRUE(framer_.FrameInProgress());
    channel_.Give(frame.substr(cut));
    EXPECT_EQ(ReadAll(), (std::vector<ReadOutcome>{{S_OK, "H0103"}, kDone}));
  }
}

// A memory channel that notes what the reader tells it and serves one client after another.
class TrackingChannel : public MemoryChannel {
 public:
  void RequestBegun() override { notes += "begun "; }
  void RequestEnded(bool complete) override { notes += complete ? "complete " : "dropped "; }
  std::uint64_t ClientSerial() override { return client; }
  std::string notes;
  // Changing this between reads plays a new client arriving on the same channel.
  std::uint64_t client = 1;
};

TEST(Kx4FramerChannelTest, TellsTheChannelWhereTheClientsFrameStands) {
  // Each begun frame gets one ending, and a failed check counts as dropped even though ReadFrame
  // returns its data. An STX inside a frame restarts the data without a second "begun", and an
  // unfinished frame has no ending yet.
  const struct {
    const char* name;
    std::string bytes;
    std::string notes;
  } cases[] = {
      {"a good frame", Kx4Frame("S01"), "begun complete "},
      {"a bad check", Kx4Frame("S01", 1), "begun dropped "},
      {"an STX inside keeps the frame begun", "\x02H" + Kx4Frame("S01"), "begun complete "},
      {"a NUL", std::string("\x02S\0", 3), "begun dropped "},
      {"too long", Kx4Frame(std::string(127, 'a')), "begun dropped "},
      {"a frame not finished yet", "\x02S01", "begun "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackingChannel channel;
    CKX4Framer framer;
    framer.SetChannel(&channel);
    channel.Give(c.bytes);
    ReadUntilEmpty(framer);
    EXPECT_EQ(channel.notes, c.notes);
  }
}

TEST(Kx4FramerChannelTest, AFrameBegunByOneClientIsNotEndedByTheNext) {
  TrackingChannel channel;
  CKX4Framer framer;
  framer.SetChannel(&channel);
  // The first client leaves before its check byte; the next one's STX is not taken for it.
  channel.Give("\x02S01\x03");
  EXPECT_EQ(ReadUntilEmpty(framer), std::vector<ReadOutcome>{kDone});
  // The framer is now waiting for a check byte, which for "S01" would be 0x53. Without the changed
  // serial it would take the next client's STX as a wrong check and lose the "H01" frame.
  channel.client = 2;
  channel.Give(Kx4Frame("H01"));
  EXPECT_EQ(ReadUntilEmpty(framer), (std::vector<ReadOutcome>{{S_OK, "H01"}, kDone}));
  // Nor is a frame continued on another channel.
  MemoryChannel other;
  channel.Give("\x02S01\x03");
  ReadUntilEmpty(framer);
  // Setting a channel discards the half-read frame, so the STX from the new one starts afresh.
  framer.SetChannel(&other);
  other.Give(Kx4Frame("H02"));
  EXPECT_EQ(ReadUntilEmpty(framer), (std::vector<ReadOutcome>{{S_OK, "H02"}, kDone}));
}

TEST_F(FramerTest, AtTheBuffersOwnCapacityAFrameStopsAtItsLastByte) {
  // 1022 data characters fill the buffer with STX and ETX; a frame that runs on is dropped
  // at the first byte past the buffer's end.
  char buffer[1024];
  std::size_t length = 0;
  channel_.Give(Kx4Frame(std::string(1022, 'a')));
  // The check byte takes no room in the buffer: 1 + 1022 + 1 is already 1024.
  EXPECT_EQ(framer_.ReadFrame(buffer, sizeof buffer, &length), S_OK);
  EXPECT_EQ(length, 1022u);
  // STX and 1023 characters fill the buffer; the last character is the one that does not fit.
  channel_.Give("\x02" + std::string(1024, 'a'));
  EXPECT_EQ(framer_.ReadFrame(buffer, sizeof buffer, &length), E_FAIL);
  EXPECT_FALSE(framer_.FrameInProgress());
}

TEST_F(FramerTest, LogsBadAndTooLongFrames) {
  zem::test::TempRoot root;
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  const std::string bad = Kx4Frame("S0104", 1);
  channel_.Give(bad + Kx4Frame(std::string(127, 'a')));
  ReadAll();
  char expected[32];
  // The sent check is one above the right one, 0x58 for 0x57, so the text is "bad CRC 58 exp. 57".
  // The casts stop a negative char from printing as eight hex digits.
  std::snprintf(expected, sizeof expected, "bad CRC %02X exp. %02X", static_cast<unsigned char>(bad.back()),
                static_cast<unsigned char>(bad.back() - 1));
  // Waiting comes first because the message may not have reached the collector yet when its
  // priority is asked for.
  EXPECT_TRUE(log.WaitFor(expected));
  EXPECT_EQ(log.PriorityOf(expected), LOG_PRI_WARNING);
  EXPECT_TRUE(log.WaitFor("too long protocol frame"));
  EXPECT_EQ(log.PriorityOf("too long protocol frame"), LOG_PRI_WARNING);
}

TEST_F(FramerTest, RefusesReadsWithoutRoom) {
  char buffer[4];
  std::size_t length = 7;
  // The channel is empty here, so getting E_INVALIDARG and not kKx4NoMoreBytes shows that the
  // arguments are checked before any reading.
  EXPECT_EQ(framer_.ReadFrame(nullptr, 4, &length), E_INVALIDARG);
  EXPECT_EQ(framer_.ReadFrame(buffer, 0, &length), E_INVALIDARG);
}

TEST_F(FramerTest, SendsFramesAndSingleByteAnswers) {
  // A value no call here would report, so the check below proves that SendFrame set it. The count
  // covers the data only, not STX, ETX and the check byte.
  std::size_t sent = 99;
  EXPECT_EQ(framer_.SendFrame("@0@2", 4, &sent), S_OK);
  EXPECT_EQ(sent, 4u);
  EXPECT_EQ(channel_.Sent(), Kx4Frame("@0@2"));

  const std::string big(1021, 'x');
  // The most data one frame may carry is 1020 characters. A longer block is refused whole, with a
  // count of 0, not cut or split.
  EXPECT_EQ(framer_.SendFrame(big.data(), big.size(), &sent), kKx4FrameTooLong);
  EXPECT_EQ(sent, 0u);
  EXPECT_EQ(framer_.SendFrame(big.data(), 1020, &sent), S_OK);
  EXPECT_EQ(sent, 1020u);
  EXPECT_EQ(framer_.SendFrame(nullptr, 1, &sent), E_INVALIDARG);

  // Clears the frames sent above, so the later check sees just the answer bytes.
  channel_.writes.clear();
  // The return value is the number of bytes sent: success sends ACK, a bad block check sends NAK,
  // and the other two codes send nothing.
  EXPECT_EQ(framer_.SendAck(S_OK), 1);
  EXPECT_EQ(framer_.SendAck(kKx4BadBlockCheck), 1);
  EXPECT_EQ(framer_.SendAck(5), 0);
  EXPECT_EQ(framer_.SendAck(E_FAIL), 0);
  EXPECT_EQ(channel_.Sent(), "\x06\x15");

  // A failing channel must surface as E_FAIL with a count of 0, so the caller does not take the
  // frame as sent.
  channel_.failWrites = true;
  EXPECT_EQ(framer_.SendFrame("S", 1, &sent), E_FAIL);
  EXPECT_EQ(sent, 0u);
}

}  // namespace
}  // namespace zem::protocols::test
