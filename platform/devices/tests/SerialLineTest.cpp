// A serial line's tty on a real pty pair: the test keeps the master, the line opens the
// slave through its "COMn:" mapping. A pty keeps no parity enable and no character size
// below 8; every other flag and the rate read back as the line set them.
#include "platform/devices/SerialLine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/devices/ComPorts.h"
#include "platform/os/Fd.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "tests/support/TempRoot.h"

namespace zem::devices {
namespace {

// The master is opened before the constructor body runs, and slave stays empty when it cannot be
// opened, granted or unlocked, so a test asserts on slave before it goes on.
struct PtyPair {
  zem::os::Fd master{::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)};
  std::string slave;
  PtyPair() {
    if (master.get() >= 0 && ::grantpt(master.get()) == 0 && ::unlockpt(master.get()) == 0)
      slave = ::ptsname(master.get());
  }
  // On Linux a tcgetattr on the master reads the slave's settings, so the test can look at the
  // line without a further slave descriptor.
  termios Settings() const {
    termios t{};
    ::tcgetattr(master.get(), &t);
    return t;
  }
};

// The count includes the . and .. entries and the descriptor opendir itself uses, so it only
// serves to compare one call with another.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// The mode belongs to the tty, not the descriptor: one open descriptor of the slave sees an
// exclusive mode that another one set.
bool Exclusive(int fd) {
  int on = 0;
  return ::ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
}

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override { zem::os::CloseRegistryStore(); }
  void TearDown() override { zem::os::CloseRegistryStore(); }
  void Map(const std::string& name, const std::string& device) {
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kComPortsKey, key), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(name, device), ERROR_SUCCESS);
  }
  // The pty's slave as found: a cooked line at 1200 baud.
  termios Cook(const PtyPair& pty) {
    termios t = pty.Settings();
    t.c_lflag |= ICANON | ECHO;
    t.c_oflag |= OPOST;
    t.c_iflag |= ICRNL | IXON;
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    EXPECT_EQ(::tcsetattr(pty.master.get(), TCSANOW, &t), 0);
    // Read back rather than returned as asked, because the pty drops some flags and later
    // comparisons need what it really kept.
    return pty.Settings();
  }
  zem::test::TempRoot root_;
};

TEST_F(SerialLineTest, TheLineOpensExclusivelyWithItsSetUpAndClosesAsFound) {
  // A pty does not keep PARENB, so parity is told by INPCK and PARODD: both clear for none, INPCK
  // alone for even, both set for odd. The last row's set-up contradicts the modem line in rate,
  // stop bits and parity, and none of it may show.
  const struct {
    SerialLineSetup setup;
    SerialLineUse use;
    speed_t speed;
    bool twoStops, odd, inputParity;
  } cases[] = {
      {{9600, 8, 1, "N"}, SerialLineUse::kAsSetUp, B9600, false, false, false},
      {{19200, 7, 2, "E"}, SerialLineUse::kAsSetUp, B19200, true, false, true},
      {{4800, 8, 1, "O"}, SerialLineUse::kAsSetUp, B4800, false, true, true},
      {{1200, 7, 2, "O"}, SerialLineUse::kModem, B19200, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup.parity + std::to_string(c.setup.baud));
    PtyPair pty;
    ASSERT_FALSE(pty.slave.empty());
    const termios found = Cook(pty);
    Map("COM3:", pty.slave);
    // Once the line is exclusive, a later open can be refused with EBUSY. This descriptor also
    // keeps the tty in use after the line closes, so an exclusive mode left behind would still be
    // seen.
    const zem::os::Fd other(::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));  // before the exclusive open
    ASSERT_GE(other.get(), 0);

    const OpenedSerialLine line = OpenSerialLine("COM3:", c.setup, c.use);
    ASSERT_TRUE(line.Opened()) << line.error;
    ASSERT_GE(line.fd, 0);
    EXPECT_TRUE(Exclusive(other.get()));
    const termios now = pty.Settings();
    EXPECT_EQ(cfgetospeed(&now), c.speed);
    EXPECT_EQ(cfgetispeed(&now), c.speed);
    EXPECT_EQ((now.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ((now.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((now.c_iflag & INPCK) != 0, c.inputParity);
    EXPECT_EQ(now.c_iflag & (ICRNL | IXON | IXOFF), 0u);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(now.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(cfgetospeed(&line.found), static_cast<speed_t>(B1200));

    // Changed behind its back, the line takes its settings again.
    termios changed = now;
    cfsetospeed(&changed, B2400);
    // The master makes this change, so line.settings knows nothing of the 2400 baud and must bring
    // back c.speed.
    ASSERT_EQ(::tcsetattr(pty.master.get(), TCSANOW, &changed), 0);
    EXPECT_TRUE(ApplySerialSettings(line.fd, line.settings));
    const termios again = pty.Settings();
    EXPECT_EQ(cfgetospeed(&again), c.speed);

    CloseSerialLine(line.fd, line.found);
    EXPECT_FALSE(Exclusive(other.get()));
    const termios back = pty.Settings();
    EXPECT_EQ(cfgetospeed(&back), cfgetospeed(&found));
    EXPECT_EQ(back.c_iflag, found.c_iflag);
    EXPECT_EQ(back.c_oflag, found.c_oflag);
    EXPECT_EQ(back.c_lflag, found.c_lflag);
    EXPECT_EQ(back.c_cflag, found.c_cflag);
  }
}

// The rows stop the open at different depths: no mapping, no device, a plain file that opens but
// refuses TIOCEXCL, and a set-up refused after the line is already exclusive. The last kind goes
// through Failed, which has to end the exclusive mode as well as close.
TEST_F(SerialLineTest, AFailedOpenLeavesNothingOpenAndTheLineAsFound) {
  PtyPair pty;
  ASSERT_FALSE(pty.slave.empty());
  const termios found = Cook(pty);
  Map("COM3:", pty.slave);
  Map("COM4:", (root_.path() / "no-such-tty").string());
  Map("COM5:", root_.WriteFile("plain-file", "").string());
  const zem::os::Fd other(::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(other.get(), 0);
  // Counted once the pair and other are open, so each failed open must bring the number back to
  // this.
  const int descriptors = OpenDescriptors();
  const struct {
    const char* name;
    SerialLineSetup setup;
    SerialOpenStep step;
    int error;
  } cases[] = {
      {"ETH1", {9600, 8, 1, "N"}, SerialOpenStep::kDevice, ENOENT},    // no COM name
      {"COM4:", {9600, 8, 1, "N"}, SerialOpenStep::kDevice, ENOENT},   // the mapped device is missing
      {"COM5:", {9600, 8, 1, "N"}, SerialOpenStep::kDevice, ENOTTY},   // no tty
      {"COM3:", {12345, 8, 1, "N"}, SerialOpenStep::kMakeSettings, EINVAL},
      {"COM3:", {9600, 9, 1, "N"}, SerialOpenStep::kMakeSettings, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenedSerialLine line = OpenSerialLine(c.name, c.setup);
    EXPECT_FALSE(line.Opened());
    EXPECT_EQ(line.step, c.step);
    EXPECT_EQ(line.error, c.error);
    EXPECT_EQ(line.fd, -1);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_FALSE(Exclusive(other.get()));
    const termios now = pty.Settings();
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found));
  }
}

}  // namespace
}  // namespace zem::devices
