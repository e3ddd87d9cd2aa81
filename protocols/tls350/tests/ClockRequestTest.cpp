// The clock request of s50100 and 500: which ten characters are a date and time, the text
// the time service gets, and that a refused request never reaches it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/Paths.h"
#include "protocols/tests/FrameFixture.h"
#include "protocols/tls350/ClockRequest.h"
#include "tests/support/RegisterModules.h"

namespace zem::protocols::test {
namespace {

// One input and the text it must format to. The digits are a C string, so a row ends at its first
// NUL and its length is what the parser sees, which the nine- and eleven-character rows rely on.
struct ClockCase {
  const char* digits;
  const char* text;  // nullptr: refused
};

TEST(ClockRequest, AcceptsOnlyRealDatesAndTimes) {
  // The two-digit year counts from 2000, so 99 becomes 2099, and the seconds, which the request
  // lacks, come out as 00: 2406151230 gives 2024/06/15 12:30:00.
  const ClockCase cases[] = {
      {"2406151230", "2024/06/15 12:30:00"},
      {"0001010000", "2000/01/01 00:00:00"},
      {"9912312359", "2099/12/31 23:59:00"},
      {"2402291200", "2024/02/29 12:00:00"},  // leap day
      {"0002291200", "2000/02/29 12:00:00"},  // 2000 is a leap year
      {"2302291200", nullptr},                // no leap year
      {"2404311200", nullptr},                // April has 30 days
      {"2400151230", nullptr},                // month 0
      {"2413151230", nullptr},                // month 13
      {"2406001230", nullptr},                // day 0
      {"2406152430", nullptr},                // hour 24
      {"2406151260", nullptr},                // minute 60
      {"24061512a0", nullptr},                // not a digit
      {"24 6151230", nullptr},
      {"-406151230", nullptr},
      {"240615123", nullptr},    // nine characters
      {"24061512300", nullptr},  // eleven
      {"", nullptr},
  };
  for (const ClockCase& c : cases) {
    const auto time = ParseClockRequest(c.digits);
    if (!c.text) {
      EXPECT_FALSE(time) << c.digits;
      // A refused row has no time to format, so it must not reach the dereference below.
      continue;
    }
    ASSERT_TRUE(time) << c.digits;
    EXPECT_EQ(FormatZemLocalTime(*time), c.text) << c.digits;
  }
  EXPECT_FALSE(ParseClockRequest(std::string_view("2406\0151230", 10)));
}

class ClockServiceTest : public FrameFixture {
 protected:
  // The whole record of calls under the test's root, read afresh each time; a file that does not
  // exist yet reads as an empty string.
  std::string Calls() const {
    std::ifstream in(zem::os::Root() / "fake-calls.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ClockServiceTest, HandsOnlyValidTimesToTheTimeService) {
  const std::string peer = "10.0.0.7:4711";
  // Made before any module is registered: even a valid time then ends in kNoTimeService. The same
  // call succeeds after the registration, so the earlier miss is not remembered.
  EXPECT_EQ(SetClockFromRequest("2406151230", "vrproto350", peer), ClockSetOutcome::kNoTimeService);
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_watchdog"}));

  EXPECT_EQ(SetClockFromRequest("2406151230", "vrproto350", peer), ClockSetOutcome::kSet);
  EXPECT_EQ(Calls(), "zemtime SetZemLocalTime 2024/06/15 12:30:00\n");

  EXPECT_EQ(SetClockFromRequest("24AB151230", "vrproto350", peer), ClockSetOutcome::kRejected);
  EXPECT_EQ(SetClockFromRequest("2413151230", "pexa2000", peer), ClockSetOutcome::kRejected);
  // The literal is split because a hex escape takes every hex digit after it: unsplit, \x7f would
  // swallow 151230. The length is 2 + 1 + 1 + 6 = 10, so the request is refused for its
  // characters, not its size.
  EXPECT_EQ(SetClockFromRequest(std::string_view("24\x01\x7f" "151230", 10), "vrproto350", peer),
            ClockSetOutcome::kRejected);
  // Still the single line of the accepted request, so none of the three refused ones got through.
  EXPECT_EQ(Calls(), "zemtime SetZemLocalTime 2024/06/15 12:30:00\n");
  EXPECT_TRUE(Logged("vrproto350: set time 24AB151230 from 10.0.0.7:4711 refused: no valid date and time"));
  EXPECT_TRUE(Logged("pexa2000: set time 2413151230 from 10.0.0.7:4711 refused: no valid date and time"));
  // The bytes 01 and 7F are each logged as a dot, which keeps control characters from the peer out
  // of the log.
  EXPECT_TRUE(Logged("vrproto350: set time 24..151230 from 10.0.0.7:4711 refused: no valid date and time"));
}

}  // namespace
}  // namespace zem::protocols::test
