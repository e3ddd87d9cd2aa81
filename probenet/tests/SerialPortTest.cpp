// The COM transport's set-up: its tb_serial row, the "COMn:" mapping, the line settings
// it applies and the ones it gives back at Close.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/devices/ComPorts.h"
#include "platform/devices/SerialSettings.h"
#include "probenet/tests/PtyFixture.h"

namespace zem::pnet::test {
namespace {

// A bare pty pair: the test keeps the master, the port opens the slave.
struct PtyPair {
  int master = -1;
  std::string slave;
  PtyPair() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
  }
  ~PtyPair() {
    if (master >= 0) ::close(master);
  }
  termios Settings() const {
    termios t{};
    ::tcgetattr(master, &t);
    return t;
  }
};

using SerialPortTest = DatabaseFixture;

TEST_F(SerialPortTest, MissingRowGivesItsText) {
  CPNetSerialPort port(&clock_);
  EXPECT_EQ(port.Open("COM9:", 1000), E_FAIL);
  EXPECT_TRUE(Logged("there is no comm setup for COM9:"));
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, OnlyMappedComNamesOpen) {
  PtyPair pty;
  ASSERT_FALSE(pty.slave.empty());
  for (const std::string& name : {pty.slave, std::string("COM0:"), std::string("COM3"), std::string("ETH1"),
                                  std::string("COMX:"), std::string("COM256:"), std::string("../COM3:")}) {
    AddSerialRow(name, 9600, 8, 1, "N");
    SetSetting("Ports", name, pty.slave);  // even a mapping does not make these names COM ports
    CPNetSerialPort port(&clock_);
    EXPECT_EQ(port.Open(name.c_str(), 1000), PNET_E_OPENPORT) << name;
    EXPECT_TRUE(Logged("can not open " + name + ", error: 2")) << name;
  }
  // The default mapping of a COM name without a setting: the n-1th serial device.
  EXPECT_EQ(zem::devices::MapComName("COM1:"), "/dev/ttyS0");
  EXPECT_EQ(zem::devices::MapComName("COM12:"), "/dev/ttyS11");
  EXPECT_EQ(zem::devices::MapComName("com2:"), "/dev/ttyS1");
  // A mapped device that does not exist fails the same way, with the system's error.
  AddSerialRow("COM4:", 9600, 8, 1, "N");
  SetSetting("Ports", "COM4:", root_->path().string() + "/no-such-tty");
  CPNetSerialPort port(&clock_);
  EXPECT_EQ(port.Open("COM4:", 1000), PNET_E_OPENPORT);
  EXPECT_TRUE(Logged("can not open COM4:, error: 2"));
}

TEST_F(SerialPortTest, RowSettingsAreAppliedAndCloseRestoresTheOldOnes) {
  struct Case {
    const char* name;
    int baud, data, stop;
    const char* parity;
    speed_t speed;
    bool twoStops, parityOn, odd;
    tcflag_t size;
  } cases[] = {
      {"COM1:", 9600, 8, 1, "N", B9600, false, false, false, CS8},
      {"COM2:", 19200, 7, 2, "E", B19200, true, true, false, CS7},
      {"COM3:", 4800, 8, 0, "O", B4800, false, true, true, CS8},
      {"COM5:", 2400, 7, 1, "M", B2400, false, true, true, CS7},
      {"COM6:", 115200, 8, 2, "", B115200, true, true, true, CS8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty;
    termios old = pty.Settings();
    old.c_lflag |= ICANON | ECHO;  // a cooked line as found
    old.c_oflag |= OPOST;
    cfsetospeed(&old, B1200);
    cfsetispeed(&old, B1200);
    ASSERT_EQ(::tcsetattr(pty.master, TCSANOW, &old), 0);
    old = pty.Settings();
    AddSerialRow(c.name, c.baud, c.data, c.stop, c.parity);
    SetSetting("Ports", c.name, pty.slave);

    // What the row asks for, in full.
    zem::devices::SerialLineSetup setup{c.baud, c.data, c.stop, c.parity};
    const auto wanted = zem::devices::MakeSerialSettings(old, setup);
    ASSERT_TRUE(wanted);
    EXPECT_EQ((wanted->c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ((wanted->c_cflag & PARENB) != 0, c.parityOn);
    EXPECT_EQ((wanted->c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ(wanted->c_cflag & CSIZE, c.size);

    CPNetSerialPort port(&clock_);
    ASSERT_EQ(port.Open(c.name, 1000), S_OK);
    // What the line reads back (a pty keeps no parity enable and no character size).
    const termios now = pty.Settings();
    EXPECT_EQ(cfgetospeed(&now), c.speed);
    EXPECT_EQ((now.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ((now.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(now.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(now.c_cflag & CLOCAL, 0u);

    port.Close();
    const termios back = pty.Settings();
    EXPECT_EQ(cfgetospeed(&back), B1200);
    EXPECT_EQ(back.c_lflag, old.c_lflag);
    EXPECT_EQ(back.c_oflag, old.c_oflag);
    EXPECT_EQ(back.c_iflag, old.c_iflag);
    EXPECT_EQ(back.c_cflag, old.c_cflag);
    EXPECT_EQ(clock_.Sleeps().back(), 100u);  // Close settles through the link clock
  }
}

TEST_F(SerialPortTest, SettingsTheLineCannotTakeFailOpen) {
  PtyPair pty;
  for (const auto& [name, baud, data] : {std::tuple{"COM1:", 12345, 8}, std::tuple{"COM2:", 9600, 9}}) {
    AddSerialRow(name, baud, data, 1, "N");
    SetSetting("Ports", name, pty.slave);
    CPNetSerialPort port(&clock_);
    EXPECT_EQ(port.Open(name, 1000), PNET_E_OPENPORT) << name;
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST_F(SerialPortTest, WritePurgesStaleInputFirst) {
  PtyPair pty;
  AddSerialRow("COM1:", 9600, 8, 1, "N");
  SetSetting("Ports", "COM1:", pty.slave);
  CPNetSerialPort port(&clock_);
  ASSERT_EQ(port.Open("COM1:", 1000), S_OK);
  ASSERT_EQ(::write(pty.master, "stale", 5), 5);
  ::usleep(20000);
  std::size_t written = 0;
  const std::uint8_t poll[1] = {EOT};
  ASSERT_TRUE(port.Write(poll, 1, &written));
  EXPECT_EQ(written, 1u);
  std::uint8_t byte = 0;
  std::size_t got = 9;
  EXPECT_TRUE(port.Read(&byte, 1, &got, 50));
  EXPECT_EQ(got, 0u);
  char seen = 0;
  EXPECT_EQ(::read(pty.master, &seen, 1), 1);
  EXPECT_EQ(seen, EOT);
}

}  // namespace
}  // namespace zem::pnet::test
