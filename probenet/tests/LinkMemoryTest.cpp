// Frame link rules that need no line: arguments, capacity, the EOT decision, the
// resend pauses, a failing transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probenet/PNetFrameLink.h"
#include "probenet/tests/LinkTestSupport.h"

namespace zem::pnet {
namespace {

using test::Bytes;
using test::Data;

// The members are declared in the order they depend on each other: the port keeps a reference to
// the clock, and the link takes pointers to both. Time is the fake clock's, so waits and pauses
// cost no real time.
struct LinkFixture : ::testing::Test {
  test::FakeLinkClock clock;
  test::MemoryTransport port{clock};
  CPNetFrameLink link{&port, &clock};
  char buffer[2048];
  // Starts nonzero, like the address, so that a zero seen later must have been written by
  // ReadFrame.
  std::size_t length = 99;
  char address[2] = {'x', 'x'};
};

TEST_F(LinkFixture, RefusesMissingArguments) {
  std::size_t sent = 5;
  EXPECT_EQ(link.SendPoll(nullptr, false), E_INVALIDARG);
  EXPECT_EQ(link.SendFrame(nullptr, 0, &sent, "V1"), E_INVALIDARG);
  EXPECT_EQ(sent, 0u);
  EXPECT_EQ(link.SendFrame("x", 1, &sent, nullptr), E_INVALIDARG);
  EXPECT_EQ(link.ReadFrame(nullptr, 10, &length, address), E_INVALIDARG);
  EXPECT_EQ(link.ReadFrame(buffer, 0, &length, address), E_INVALIDARG);
  EXPECT_TRUE(port.writes_.empty());
}

TEST_F(LinkFixture, CapacityCountsTheAddressAndIsCutAboveTheBuffer) {
  struct Case {
    std::size_t capacity, payload;
    // Two address characters count: 2 + 8 fills a capacity of 10, 2 + 9 does not fit. However
    // large the capacity, 2 + 1020 still passes and 2 + 1021 is refused.
    HRESULT result;
  } cases[] = {{10, 8, S_OK}, {10, 9, E_FAIL}, {2048, 1018, S_OK}, {2048, 1021, E_FAIL}, {1024, 1020, S_OK}, {1024, 1022, E_FAIL}};
  for (const Case& c : cases) {
    port.writes_.clear();
    port.Queue(Data("V1", std::string(c.payload, 'p')));
    EXPECT_EQ(link.ReadFrame(buffer, c.capacity, &length, address), c.result) << c.capacity << "/" << c.payload;
    if (c.result == S_OK) {
      EXPECT_EQ(length, c.payload);
    }
    // Drop what is left of a refused frame.
    Bytes rest(1100);
    std::size_t got = 0;
    // One Read empties the queue, as the longest frame here is 1022 + 5 bytes; leftovers would run
    // into the next case.
    port.Read(rest.data(), rest.size(), &got, 0);
  }
}

TEST_F(LinkFixture, EotIsEmptyOnlyBeforeAFrameStarts) {
  // The stray byte ahead of the EOT is skipped.
  port.Queue({'z', EOT});
  EXPECT_EQ(link.ReadFrame(buffer, 64, &length, address), S_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(address[0], 0);
  EXPECT_EQ(address[1], 0);
  // Inside a frame an EOT is a data byte (here: part of the payload, check included).
  port.Queue(Data("V1", std::string("a\x04z")));
  ASSERT_EQ(link.ReadFrame(buffer, 64, &length, address), S_OK);
  EXPECT_EQ(std::string(buffer, length), std::string("a\x04z"));
  EXPECT_EQ(std::string(address, 2), "V1");
  EXPECT_EQ(port.writes_.back(), Bytes{ACK});
}

TEST_F(LinkFixture, ShortFramesAndATransportFailure) {
  // ETX comes after one address character instead of two.
  port.Queue({STX, 'V', ETX, 0x55});
  EXPECT_EQ(link.ReadFrame(buffer, 64, &length, address), E_FAIL);
  // Only reads fail; the write in SendFrame still succeeds, so its error comes from waiting for
  // the acknowledge.
  port.failReads_ = true;
  EXPECT_EQ(link.ReadFrame(buffer, 64, &length, address), PNET_E_TRANSPORT);
  std::size_t sent = 0;
  EXPECT_EQ(link.SendFrame("a", 1, &sent, "V1"), PNET_E_TRANSPORT);
}

TEST_F(LinkFixture, NakThreeTimesPausesAfterEachSend) {
  // Runs inside Write, so each NAK is queued before the link reads.
  port.onWrite = [this](const Bytes&) { port.Queue({NAK}); };
  std::size_t sent = 1;
  EXPECT_EQ(link.SendFrame("cmd", 3, &sent, "V1"), PNET_E_NOANSWER);
  EXPECT_EQ(port.writes_.size(), 3u);
  // The third send is followed by a pause too, though no resend comes.
  EXPECT_EQ(clock.Sleeps(), (std::vector<std::uint32_t>{10, 10, 10}));
  EXPECT_EQ(sent, 0u);
}

}  // namespace
}  // namespace zem::pnet
