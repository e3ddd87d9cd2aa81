// The serial channel on a socat pty pair (the engine's port at one end, the test at the
// other) and on modemsim for the modem cases, with a dial-up back end of the test's.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/devices/ComPorts.h"
#include "platform/devices/RasLines.h"
#include "protocols/SerialChannel.h"
#include "protocols/tests/FrameFixture.h"
#include "protocols/tests/TestPrograms.h"
#include "tests/support/ChildProcess.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using zem::test::ChildOptions;
using zem::test::ChildProcess;


struct Fd {
  int fd = -1;
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal; O_NONBLOCK keeps the
  // open and later reads from waiting.
  explicit Fd(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Line settings belong to the terminal, not to a descriptor, so this one sees what the engine
  // set through its own. If the call fails, the result is all zeros.
  termios Settings() const {
    termios t{};
    ::tcgetattr(fd, &t);
    return t;
  }
  // Counts the bytes queued for reading without taking them. -1 remains if the ioctl fails, so a
  // failure cannot pass for an empty queue.
  int Waiting() const {
    int n = -1;
    ::ioctl(fd, FIONREAD, &n);
    return n;
  }
};

// An echoing peer would send each reply back to the engine as a new request, and a line-buffered
// one would hold bytes until a newline.
void MakeRaw(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

// Reads from fd until the text holds `want` bytes or 10 s have passed.
std::string ReadFor(int fd, std::size_t want) {
  std::string got;
  // The steady clock keeps the limit right when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (got.size() < want && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Short waits of 100 ms let the loop look at the deadline again even if nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  // After a timeout this is whatever came, so the caller's comparison shows the partial text. It
  // can also be longer than `want`, since a read takes up to 256 bytes.
  return got;
}

// Adds a pair of linked ptys to the frame's root: COM3: maps to line_, which the engine opens, and
// the test talks through peer_.
class SerialChannelTest : public FrameFixture {
 protected:
  void SetUp() override {
    // Checked before anything is built. TearDown still runs after a failure here and only resets
    // empty pointers and closes the registry store.
    ASSERT_TRUE(::access(kSocat, X_OK) == 0) << kSocat << " is missing: scripts/deps.sh installs socat";
    FrameFixture::SetUp();
    line_ = (root_->path() / "ttyEngine").string();
    peer_ = (root_->path() / "ttyPeer").string();
    socat_ = std::make_unique<ChildProcess>(
        kSocat, std::vector<std::string>{"pty,raw,echo=0,link=" + line_, "pty,raw,echo=0,link=" + peer_},
        ChildOptions{{}, "/dev/null", false});
    // socat creates the links some time after it starts; an engine started earlier would find no
    // device.
    ASSERT_TRUE(zem::test::WaitUntil(
        [&] { return std::filesystem::exists(line_) && std::filesystem::exists(peer_); }));
    SetRegString(zem::devices::kComPortsKey, "COM3:", line_);
  }
  void TearDown() override {
    // socat must end before the base class removes the root that holds its links.
    socat_.reset();
    FrameFixture::TearDown();
  }
  void SetRow(const std::string& iface, int baud, int data, int stop, const std::string& parity) {
    // Deleting first leaves one row for the port, so a test can set the same port again with other
    // values.
    db_->Exec("DELETE FROM tb_serial WHERE ser_iface = '" + iface + "'");
    db_->Exec("INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('" + iface + "', " +
              std::to_string(baud) + ", " + std::to_string(data) + ", " + std::to_string(stop) + ", '" + parity + "')");
  }

  std::string line_, peer_;
  std::unique_ptr<ChildProcess> socat_;
};

// Parity "N" means none and "E" even; anything else, even an empty text, means odd. Both
// directions are then tried with real bytes.
TEST_F(SerialChannelTest, ThePortOpensWithTheRowsSettingsAndCarriesBytesBothWays) {
  const struct {
    int baud, data, stop;
    const char* parity;
    speed_t speed;
    tcflag_t size;
    bool twoStops, parityOn, odd;
  } cases[] = {
      {9600, 8, 1, "N", B9600, CS8, false, false, false},
      {19200, 7, 2, "E", B19200, CS7, true, true, false},
      {4800, 8, 1, "O", B4800, CS8, false, true, true},
      {115200, 8, 2, "M", B115200, CS8, true, true, true},  // any other letter: odd
      {2400, 8, 1, "", B2400, CS8, false, true, true},       // no letter at all: odd too
  };
  for (const auto& c : cases) {
    SetRow("COM3:", c.baud, c.data, c.stop, c.parity);
    Fd engineEnd(line_);  // opened before the engine: the exclusive open keeps later ones out
    Fd peer(peer_);
    ASSERT_GE(engineEnd.fd, 0);
    ASSERT_GE(peer.fd, 0);
    MakeRaw(peer.fd);
    TestEngine engine;
    ASSERT_EQ(engine.Open(0, "COM3:", ""), S_OK);
    // Start alone opens the port. The replies below also need the monitor and the worker that
    // Activate starts.
    ASSERT_EQ(engine.Activate(), S_OK) << c.baud;
    ASSERT_EQ(engine.Channel()->Kind(), kChannelSerial);
    const termios t = engineEnd.Settings();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    // A pty keeps neither parity nor a character size below 8: those are read from what
    // the channel applied.
    const termios applied = dynamic_cast<CSerialChannel*>(engine.Channel())->WorkingSettings();
    EXPECT_EQ(cfgetospeed(&applied), c.speed);
    // The character size is a field of several bits, so the whole masked value is compared, not
    // one flag.
    EXPECT_EQ(applied.c_cflag & CSIZE, c.size);
    EXPECT_EQ((applied.c_cflag & PARENB) != 0, c.parityOn);
    EXPECT_EQ((applied.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parityOn);  // input parity checked on a line with parity only
    // With these off, the bytes 0x11 and 0x13 are not taken as flow control and 0x0D is not turned
    // into 0x0A.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    int exclusive = 0;
    // Exclusive use is a state of the terminal, so it can be asked through the descriptor that was
    // opened before the engine's.
    ASSERT_EQ(::ioctl(engineEnd.fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    // Two requests in one write must give two answers in order: 11 bytes for "reply:ping\n" and 13
    // for "reply:second\n", 24 in all.
    ASSERT_EQ(::write(peer.fd, "ping\nsecond\n", 12), 12);
    EXPECT_EQ(ReadFor(peer.fd, 24), "reply:ping\nreply:second\n");
    ASSERT_EQ(engine.Deactivate(), S_OK);
    ASSERT_EQ(::ioctl(engineEnd.fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);  // given up with the port
  }
}

// A serial line has no connection to close, so dropping the client means setting the line up again
// and throwing away waiting input.
TEST_F(SerialChannelTest, DropClientReappliesTheSettingsAndFlushes) {
  SetRow("COM3:", 9600, 8, 1, "N");
  Fd engineEnd(line_);
  Fd peer(peer_);
  MakeRaw(peer.fd);
  TestEngine engine;
  // With this false, OnData returns before it reads, so the queue length is under the test's
  // control.
  engine.reading = false;  // the bytes stay in the port
  ASSERT_EQ(engine.Open(0, "COM3:", nullptr), S_OK);
  ASSERT_EQ(engine.Activate(), S_OK);
  ASSERT_EQ(::write(peer.fd, "stale bytes", 11), 11);
  // Without this wait the flush could run before the bytes have arrived, and they would be left
  // over after it.
  ASSERT_TRUE(zem::test::WaitUntil([&] { return engineEnd.Waiting() == 11; }));
  // Another speed is set behind the engine's back; only a fresh setup by DropClient can bring 9600
  // back.
  termios changed = engineEnd.Settings();
  cfsetospeed(&changed, B1200);
  cfsetispeed(&changed, B1200);
  ASSERT_EQ(::tcsetattr(engineEnd.fd, TCSANOW, &changed), 0);
  engine.DropClient();
  EXPECT_EQ(engineEnd.Waiting(), 0);
  const termios t = engineEnd.Settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  // Bytes after the drop are read again.
  engine.reading = true;
  // A leftover of the old bytes would show here as "reply:stale bytesfresh".
  ASSERT_EQ(::write(peer.fd, "fresh\n", 6), 6);
  EXPECT_EQ(ReadFor(peer.fd, 12), "reply:fresh\n");
}

// One engine goes through all the cases: each Open replaces the iface text, and a failed Start
// must leave the engine fit for the next one.
TEST_F(SerialChannelTest, PortsThatCannotBeOpenedFailWithTheirLines) {
  // No row.
  TestEngine engine;
  ASSERT_EQ(engine.Open(0, "COM2:", nullptr), S_OK);
  EXPECT_EQ(engine.Start(), E_FAIL);
  EXPECT_TRUE(Logged("there is no entry for COM2:"));
  EXPECT_EQ(log_->PriorityOf("there is no entry for COM2:"), LOG_PRI_ERR);
  // A row, but the mapped device is missing; and a name that is no COM port at all.
  SetRow("COM9:", 9600, 8, 1, "N");
  SetRegString(zem::devices::kComPortsKey, "COM9:", (root_->path() / "missing").string());
  ASSERT_EQ(engine.Open(0, "COM9:", nullptr), S_OK);
  // A port that has a row but cannot be opened gets a code of its own; a missing row gives plain
  // E_FAIL.
  EXPECT_EQ(engine.Start(), kSerialOpenFailed);
  EXPECT_TRUE(FAILED(kSerialOpenFailed));
  EXPECT_TRUE(Logged("can not open COM9:, error: 2"));
  // The path exists and has a row, but only mapped COM names are opened, so the error is again 2,
  // as for a missing file.
  SetRow(line_, 9600, 8, 1, "N");
  ASSERT_EQ(engine.Open(0, line_.c_str(), nullptr), S_OK);
  EXPECT_EQ(engine.Start(), kSerialOpenFailed);
  EXPECT_TRUE(Logged("can not open " + line_ + ", error: 2"));
  // A rate the line cannot take.
  SetRow("COM3:", 12345, 8, 1, "N");
  // The device opens, but 12345 is not among the standard termios speeds. The result is E_FAIL,
  // and the opened channel must not stay behind.
  ASSERT_EQ(engine.Open(0, "COM3:", nullptr), S_OK);
  EXPECT_EQ(engine.Start(), E_FAIL);
  EXPECT_EQ(engine.Channel(), nullptr);
  // The iface text reaches SQL only as a quoted literal.
  ASSERT_EQ(engine.Open(0, "COM3:' OR '1'='1", nullptr), S_OK);
  // E_FAIL alone would prove little, since the COM3: row with its bad rate fails the same way. The
  // line below shows that no row matched.
  EXPECT_EQ(engine.Start(), E_FAIL);
  EXPECT_TRUE(Logged("there is no entry for COM3:' OR '1'='1"));
}

// A dial-up server with the lines the test gives, recording what was asked of it.
class TestRasServer : public zem::devices::RasLineControl {
 public:
  // Installs itself for the whole process, so only one can be in use at a time. The tests declare
  // it before the engine: locals are destroyed in reverse order, and the engine's destructor may
  // still give a line back through it.
  explicit TestRasServer(std::vector<zem::devices::RasLine> lines) : lines_(std::move(lines)) {
    zem::devices::SetRasLineControl(this);
  }
  // Null brings back the platform's own back end.
  ~TestRasServer() override { zem::devices::SetRasLineControl(nullptr); }
  DWORD GetLines(std::vector<zem::devices::RasLine>& out) override {
    Note("status");
    // The list is filled even when an error is returned, so a refusal can be told from a missing
    // line.
    out = lines_;
    return statusError;
  }
  DWORD DisableLine(const zem::devices::RasLine& line) override {
    Note("disable " + line.deviceName);
    return ERROR_SUCCESS;
  }
  DWORD EnableLine(const zem::devices::RasLine& line) override {
    Note("enable " + line.deviceName);
    return ERROR_SUCCESS;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, so the caller can compare it while further calls are being
    // noted.
    return calls_;
  }
  DWORD statusError = ERROR_SUCCESS;

 private:
  void Note(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<zem::devices::RasLine> lines_;
};

// Adds a simulated modem on COM4:, a process of its own that each test starts with the arguments
// it needs and that records the commands it gets.
class ModemTest : public SerialChannelTest {
 protected:
  void SetUp() override {
    SerialChannelTest::SetUp();
    modemLink_ = (root_->path() / "ttyModem").string();
    record_ = root_->path() / "modem.log";
    SetRegString(zem::devices::kComPortsKey, "COM4:", modemLink_);
    SetRow("COM4:", 1200, 7, 2, "E");  // modem mode sets its own line
  }
  void TearDown() override {
    modem_.reset();
    SerialChannelTest::TearDown();
  }
  void StartModem(const std::vector<std::string>& extra = {}) {
    // An old record would mix the commands of an earlier run into this one.
    std::filesystem::remove(record_);
    std::vector<std::string> args = {"--link", modemLink_, "--record", record_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    modem_ = std::make_unique<ChildProcess>("modemsim", args, ChildOptions{{}, {}, true});
    // The modem prints this line once it is up; the test must not open the link before.
    ASSERT_EQ(modem_->ReadLine(10s).rfind("ready ", 0), 0u);
  }
  // A record that does not exist yet reads as no commands.
  std::vector<std::string> Commands() {
    std::ifstream in(record_);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Polls, because the record is written by another process. The whole list must match, order
  // included.
  bool CommandsAre(const std::vector<std::string>& expected) {
    return zem::test::WaitUntil([&] { return Commands() == expected; }, 10s);
  }
  static std::vector<zem::devices::RasLine> Lines() {
    // Two names contain COM4:, so a test can see which one is chosen and that part of a name is
    // enough for a match.
    return {{"COM1:", true, {}}, {"\\Modem on COM4:", true, {}}, {"COM4:", true, {}}};
  }

  std::string modemLink_;
  std::filesystem::path record_;
  std::unique_ptr<ChildProcess> modem_;
};

TEST_F(ModemTest, ALineOfTheDialUpServerIsTakenInitialisedHungUpAndGivenBack) {
  StartModem();
  SetRegString(kModemInitKey, "1", "ATZ<cr>");
  SetRegString(kModemInitKey, "2", "ATE0V1<cr>");
  TestRasServer ras(Lines());
  // Opened before the engine takes the port for itself, as in the plain serial test.
  Fd modemEnd(modemLink_);
  TestEngine engine;
  ASSERT_EQ(engine.Open(0, "COM4:", nullptr), S_OK);
  ASSERT_EQ(engine.Activate(), S_OK);
  auto* serial = dynamic_cast<CSerialChannel*>(engine.Channel());
  ASSERT_NE(serial, nullptr);
  EXPECT_TRUE(serial->ModemMode());
  EXPECT_EQ(ras.Calls(), (std::vector<std::string>{"status", "disable \\Modem on COM4:"}));  // the first match
  // The numbered values are sent in order, and the modem gets each without its carriage return
  // mark.
  EXPECT_TRUE(CommandsAre({"ATZ", "ATE0V1"}));
  const termios t = modemEnd.Settings();
  // The line runs at 19200 with 8 data bits, no parity and one stop bit, although the row for
  // COM4: says 1200, 7, even and 2.
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  // In modem mode a drop also hangs up: "+++" leaves data mode and ATH0 ends the call.
  engine.DropClient();
  EXPECT_TRUE(CommandsAre({"ATZ", "ATE0V1", "~+++~~ATH0"}));
  ASSERT_EQ(engine.Deactivate(), S_OK);
  // The line given back must be the very one that was disabled, not the plain "COM4:" entry.
  EXPECT_EQ(ras.Calls(), (std::vector<std::string>{"status", "disable \\Modem on COM4:", "enable \\Modem on COM4:"}));
}

// Values "1" and "2" must both exist. An empty one is skipped, but a missing one fails the open,
// as does a command that is not answered with OK.
TEST_F(ModemTest, AFailedInitFailsTheOpenAndGivesTheLineBack) {
  const struct {
    std::vector<std::string> modemArgs;
    std::vector<std::pair<std::string, std::string>> values;
  } cases[] = {
      {{}, {{"2", "ATE0<cr>"}}},                               // value "1" missing
      {{"--error", "ATZ"}, {{"1", "ATZ<cr>"}, {"2", ""}}},     // "1" not answered OK
      {{"--silent", "ATZ"}, {{"1", "ATZ<cr>"}, {"2", ""}}},    // "1" not answered at all
      {{}, {{"1", "ATZ<cr>"}}},                                // value "2" missing
  };
  // The log is not cleared between the rows, so the wait is for one more such line each time: the
  // fourth row waits for four.
  int failures = 0;
  for (const auto& c : cases) {
    StartModem(c.modemArgs);
    zem::os::RegKey init;
    // Values of the row before must go, or the last row would still find the "2" it is meant to
    // lack.
    if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, "Drivers\\Unimodem", init) == ERROR_SUCCESS)
      init.DeleteKey("Init");
    for (const auto& [name, value] : c.values) SetRegString(kModemInitKey, name, value);
    TestRasServer ras(Lines());
    TestEngine engine;
    ASSERT_EQ(engine.Open(0, "COM4:", nullptr), S_OK);
    EXPECT_EQ(engine.Start(), E_FAIL);
    EXPECT_TRUE(Logged("error on modem init at COM4:", ++failures));
    // The engine still exists here, so it is the failed Start that gave the line back and not the
    // destructor.
    EXPECT_EQ(ras.Calls(), (std::vector<std::string>{"status", "disable \\Modem on COM4:", "enable \\Modem on COM4:"}));
    // The old modem must end before the next row starts another on the same link.
    modem_.reset();
  }
  // Modem init with an empty value "1" goes on to "2".
  StartModem();
  SetRegString(kModemInitKey, "1", "");
  SetRegString(kModemInitKey, "2", "AT&F<cr>");
  TestRasServer ras(Lines());
  TestEngine engine;
  ASSERT_EQ(engine.Open(0, "COM4:", nullptr), S_OK);
  EXPECT_EQ(engine.Start(), S_OK);
  // The empty value "1" sends nothing, not even a bare carriage return.
  EXPECT_TRUE(CommandsAre({"AT&F"}));
}

// An error from the server fails the open; a server without a matching line, or no server, leaves
// an ordinary serial port.
TEST_F(ModemTest, AServerThatRefusesOrHasNoLineDecidesTheMode) {
  SetRow("COM3:", 9600, 8, 1, "N");
  {
    TestRasServer ras(Lines());
    // The list still holds COM4:, so it is the error that stops the open.
    ras.statusError = 5;
    TestEngine engine;
    ASSERT_EQ(engine.Open(0, "COM4:", nullptr), S_OK);
    EXPECT_EQ(engine.Start(), E_FAIL);
    EXPECT_TRUE(Logged("the COM4: was not released by Ras"));
  }
  {
    TestRasServer ras(Lines());  // no line for COM3: the port is used without modem mode
    TestEngine engine;
    ASSERT_EQ(engine.Open(0, "COM3:", nullptr), S_OK);
    ASSERT_EQ(engine.Start(), S_OK);
    EXPECT_FALSE(dynamic_cast<CSerialChannel*>(engine.Channel())->ModemMode());
    // Stopping before the check would bring out a wrong enable: a line that was never disabled
    // must not be given back.
    engine.Stop();
    EXPECT_EQ(ras.Calls(), (std::vector<std::string>{"status"}));
  }
  // The platform's own back end: no dial-up server, no modem.
  TestEngine engine;
  // The test server above has left its scope and removed itself, so this engine meets the default
  // back end.
  ASSERT_EQ(engine.Open(0, "COM3:", nullptr), S_OK);
  ASSERT_EQ(engine.Start(), S_OK);
  EXPECT_FALSE(dynamic_cast<CSerialChannel*>(engine.Channel())->ModemMode());
}

}  // namespace
}  // namespace zem::protocols::test
