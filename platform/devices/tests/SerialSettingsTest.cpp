// The line settings of a set-up: rate, character size, stop bits, parity and its input
// check, the modem's fixed line, and what stays as found.
#include "platform/devices/SerialSettings.h"

#include <gtest/gtest.h>

namespace zem::devices {
namespace {

// A cooked line with flow control, as a tty may be found.
termios CookedLine() {
  // The found line is set against what the tests ask for: CS7, odd parity, two stop bits and flow
  // control must all go for an 8N1 set-up. ONLCR and HUPCL are there to show that untouched flags
  // survive.
  termios t{};
  t.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | IGNPAR | INPCK | BRKINT;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  cfsetispeed(&t, B1200);
  cfsetospeed(&t, B1200);
  return t;
}

// The rows start from the same cooked line, which has two stop bits and odd parity set, so a flag
// expected clear must really have been cleared. The modem row with 12345 baud and 9 data bits
// passes only because those values are replaced before they are checked.
TEST(SerialSettings, TheSetUpGivesRateSizeStopBitsAndParity) {
  const struct {
    SerialLineSetup setup;
    SerialLineUse use;
    speed_t speed;
    tcflag_t size;
    bool twoStops, parity, odd;
  } cases[] = {
      {{9600, 8, 1, "N"}, SerialLineUse::kAsSetUp, B9600, CS8, false, false, false},
      {{19200, 7, 2, "E"}, SerialLineUse::kAsSetUp, B19200, CS7, true, true, false},
      {{4800, 8, 0, "O"}, SerialLineUse::kAsSetUp, B4800, CS8, false, true, true},  // 0 stop bits: one
      {{2400, 6, 3, "M"}, SerialLineUse::kAsSetUp, B2400, CS6, false, true, true},  // any other letter: odd
      {{300, 5, 1, "n"}, SerialLineUse::kAsSetUp, B300, CS5, false, true, true},    // only 'N' means none
      {{1200, 7, 1, "Even"}, SerialLineUse::kAsSetUp, B1200, CS7, false, true, false},  // the first character
      {{115200, 8, 2, ""}, SerialLineUse::kAsSetUp, B115200, CS8, true, true, true},  // no character: odd
      // A modem's line is 19200 8N1 whatever the row says, even a rate it could not take.
      {{1200, 7, 2, "E"}, SerialLineUse::kModem, B19200, CS8, false, false, false},
      {{12345, 9, 2, "O"}, SerialLineUse::kModem, B19200, CS8, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup.baud);
    SCOPED_TRACE(c.setup.parity);
    const auto t = MakeSerialSettings(CookedLine(), c.setup, c.use);
    ASSERT_TRUE(t);
    EXPECT_EQ(cfgetospeed(&*t), c.speed);
    EXPECT_EQ(cfgetispeed(&*t), c.speed);
    EXPECT_EQ(t->c_cflag & CSIZE, c.size);
    EXPECT_EQ((t->c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ((t->c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((t->c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((t->c_iflag & INPCK) != 0, c.parity) << "input parity is checked on a line with parity only";
  }
}

TEST(SerialSettings, TheLineRunsRawWithoutFlowControlAndKeepsItsModemControl) {
  const auto t = MakeSerialSettings(CookedLine(), {9600, 8, 1, "N"});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->c_iflag & (ICRNL | IXON | IXOFF | ISTRIP | IGNPAR | INPCK | BRKINT), 0u);
  EXPECT_EQ(t->c_oflag & OPOST, 0u);
  EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t->c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t->c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_NE(t->c_cflag & HUPCL, 0u) << "the modem control lines stay as found";
  // ONLCR acts only while OPOST is set, so leaving it does not change what is sent.
  EXPECT_EQ(t->c_oflag & ONLCR, static_cast<tcflag_t>(ONLCR)) << "only output processing as a whole is off";
  EXPECT_EQ(t->c_cc[VMIN], 0);
  EXPECT_EQ(t->c_cc[VTIME], 0);
}

TEST(SerialSettings, RatesAndSizesTheLineCannotTakeGiveNothing) {
  // Data bits 4 and 9 lie just outside the 5 to 8 that CharacterSize takes, and 0 is what a
  // default set-up holds. A rate of 0 must be refused too, although termios has a B0, which means
  // hang up.
  for (const SerialLineSetup& setup : {SerialLineSetup{12345, 8, 1, "N"}, SerialLineSetup{0, 8, 1, "N"},
                                       SerialLineSetup{9600, 9, 1, "N"}, SerialLineSetup{9600, 4, 1, "N"},
                                       SerialLineSetup{9600, 0, 1, "N"}}) {
    EXPECT_FALSE(MakeSerialSettings(CookedLine(), setup)) << setup.baud << " " << setup.dataBits;
  }
}

TEST(SerialSettings, RateAndCharacterLengthForPacing) {
  // Bits are start, data, parity and stop together: 5 data bits without parity give 1 + 5 + 0 + 1
  // = 7, and 8 with parity and two stops give 1 + 8 + 1 + 2 = 12. At 9600 baud and 10 bits a line
  // carries 960 characters a second.
  const struct {
    SerialLineSetup setup;
    std::uint32_t baud, bits;
  } cases[] = {
      {{9600, 8, 1, "N"}, 9600, 10},
      {{19200, 7, 2, "E"}, 19200, 11},
      {{300, 5, 1, "N"}, 300, 7},
      {{460800, 8, 2, "O"}, 460800, 12},
  };
  for (const auto& c : cases) {
    const auto t = MakeSerialSettings(CookedLine(), c.setup);
    ASSERT_TRUE(t);
    EXPECT_EQ(BaudOf(*t), c.baud);
    EXPECT_EQ(BitsPerCharacter(*t), c.bits) << c.baud;
  }
  termios unknown = CookedLine();
  // B50 is a valid termios speed that BaudOf does not know. Setting the output speed is enough, as
  // that is the one it reads.
  cfsetospeed(&unknown, B50);
  EXPECT_EQ(BaudOf(unknown), 0u);
}

}  // namespace
}  // namespace zem::devices
