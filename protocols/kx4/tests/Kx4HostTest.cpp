// The kx4 plug-in as an installation runs it: the real posgate in zem loads it from
// \Disk\ZEM\Lib\POS for a tb_zemservice row, beside the tank manager stand-in (its tanks
// unset, so every tank reads as missing). A framing client gets the 'S' and 'H' replies on
// loopback, a client that sends nothing is dropped after the (shortened) silence, and a
// tb_serial line on a socat pty pair serves the same frames.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/ComPorts.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/WindowMessages.h"
#include "protocols/FrameSettings.h"
#include "protocols/kx4/tests/Kx4Client.h"
#include "protocols/kx4/tests/Kx4TestSupport.h"
#include "protocols/tests/TestPrograms.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;

// A missing tank's part of an 'H' reply, after its two-digit number: 3 + 22 + 1 = 26 characters,
// so 28 with the number.
const std::string kNoTankRecord = "@2L" + std::string(22, '0') + "=";

// Writes text when isText is set and value otherwise; the other argument is ignored. A failed
// ASSERT leaves just this helper, so the caller runs on with the failure recorded.
void SetValue(const char* key, const std::string& name, const std::string& text, DWORD value, bool isText) {
  zem::os::RegKey k;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, key, k), ERROR_SUCCESS);
  ASSERT_EQ(isText ? k.SetString(name, text) : k.SetDword(name, value), ERROR_SUCCESS);
}

class Kx4HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zem::os::CloseRegistryStore();
    ASSERT_TRUE(log_.Ok());
    zem::test::PrepareHostStorage(root_);
    root_.MakeDir("Disk/ZEM/Tmp");
    const std::filesystem::path engines = root_.MakeDir("Disk/ZEM/Lib/POS");
    // The file name has to match srv_proto below: posgate turns 'kx4' into
    // \Disk\ZEM\Lib\POS\kx4.dll and looks for that name with .so on disk.
    std::filesystem::copy_file(ZEM_KX4_LIBRARY, engines / "kx4.so");
    SetValue(kFrameSettingsKey, "ListenAddress", "127.0.0.1", 0, true);
    // 1500 ms is longer than the 300 ms of quiet the test waits for on a live client and well
    // inside the 10 s it gives the idle one.
    SetValue(kFrameSettingsKey, "SilenceTimeoutMs", "", 1500, false);
    port_ = zem::test::FreeLoopbackPort();
    line_ = (root_.path() / "ttyEngine").string();
    console_ = (root_.path() / "ttyConsole").string();
    socat_ = std::make_unique<zem::test::ChildProcess>(
        kSocat, std::vector<std::string>{"pty,raw,echo=0,link=" + line_, "pty,raw,echo=0,link=" + console_},
        zem::test::ChildOptions{{}, "/dev/null", false});
    // socat makes the two links some time after it starts, and COM3: is mapped to one of them
    // next, so both must exist first. Bytes written to one end come out of the other.
    ASSERT_TRUE(zem::test::WaitUntil([&] { return std::filesystem::exists(line_) && std::filesystem::exists(console_); }));
    SetValue(zem::devices::kComPortsKey, "COM3:", line_, 0, true);
    db_.Exec("INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('COM3:', 9600, 8, 1, 'N')");
    db_.Exec("INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto, srv_listen, srv_units, srv_extras) "
             "VALUES ('pos', 'Y', 'NET1', 'kx4', ':" + std::to_string(port_) + "', '', ''), "
             "('pos', 'Y', 'COM3:', 'kx4', '', '', '')");
    const std::vector<std::string> run{"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                                       "TankUnit.TankManager:ITankManager", "SensorUnit.SensorManager:ISensorManager",
                                       "Posgate.POS:IPOS"};
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"DataAccess", "EventUnit", "test_fake_pnethost", "test_fake_tank_manager",
                                                   "SensorUnit", "posgate", "test_fake_watchdog", "zem"}));
    zem::test::WriteServiceList(zem::test::kHostRunListKey, run);
    // Stopping runs in reverse order, so posgate, which holds references to the tank and sensor
    // managers, goes first.
    zem::test::WriteServiceList(zem::test::kHostStopListKey, {run.rbegin(), run.rend()});
    // The host is a process of its own and has to find the values written above, so this process
    // closes its store before the host starts.
    zem::os::CloseRegistryStore();
    host_ = std::make_unique<zem::test::ChildProcess>("zem", std::vector<std::string>{},
                                                      std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
    ASSERT_TRUE(log_.WaitFor(" ====================================", 60s));
  }
  void TearDown() override {
    // host_ is null when SetUp gave up early. socat is ended after the host, so the serial line is
    // still there while the host shuts down.
    if (host_) {
      const HWND window = FindWindow("ZEM_APP");
      if (window) PostMessage(window, RegisterWindowMessage("ZEMDownMessage"), 0, 0);
      EXPECT_EQ(host_->Wait(30s), 0);
    }
    socat_.reset();
  }

  // The order of the members matters: db_ is built from root_, and destruction runs from the last
  // member up, so both processes go before the directory they use.
  zem::test::TempRoot root_;
  zem::test::LogCollector log_;
  zem::test::TestDatabase db_{root_};
  std::uint16_t port_ = 0;
  std::string line_;
  std::string console_;
  std::unique_ptr<zem::test::ChildProcess> socat_;
  std::unique_ptr<zem::test::ChildProcess> host_;
};

TEST_F(Kx4HostTest, ServesFramesOnLoopbackAndOnASerialLineAndDropsASilentClient) {
  EXPECT_TRUE(log_.WaitFor("pos: register POS1 [kx4] on NET1 :" + std::to_string(port_)));
  {
    Kx4Client client = Kx4Client::Tcp(port_);
    ASSERT_TRUE(client.Connected());
    client.Send(Kx4Frame("S0103"));
    EXPECT_EQ(client.ReadAnswer(), Kx4Frame("@2@2@2"));
    // Garbage and a request split in two writes.
    client.Send("junk" + Kx4Frame("H0102").substr(0, 3));
    // The 8-byte frame is cut after STX, 'H' and '0': the engine has to skip the four bytes of
    // junk and keep these 3 bytes until the other 5 arrive.
    client.Send(Kx4Frame("H0102").substr(3));
    EXPECT_EQ(client.ReadAnswer(), Kx4Frame("2=01" + kNoTankRecord + "02" + kNoTankRecord));
    // The block check is one too high, and such a frame gets no answer at all, not even an error
    // reply.
    client.Send(Kx4Frame("S01", 1));
    EXPECT_EQ(client.ReadFor(300ms), "");
  }
  EXPECT_TRUE(log_.WaitFor("communication restored with console"));
  {
    Kx4Client idle = Kx4Client::Tcp(port_);
    ASSERT_TRUE(idle.Connected());
    EXPECT_TRUE(idle.ClosedWithin(10s)) << "dropped after the silence";
  }

  const int fd = ::open(console_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Raw mode on the test's end: line mode would hold a reply back until a newline, and echo would
  // send it back to the engine.
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  Kx4Client console(fd);
  console.Send(Kx4Frame("S0103"));
  EXPECT_EQ(console.ReadAnswer(), Kx4Frame("@2@2@2"));
  console.Send(Kx4Frame("H0102"));
  EXPECT_EQ(console.ReadAnswer(), Kx4Frame("2=01" + kNoTankRecord + "02" + kNoTankRecord));
}

}  // namespace
}  // namespace zem::protocols::test
