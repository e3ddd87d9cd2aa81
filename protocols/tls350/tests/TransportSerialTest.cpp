// The inventory inquiries over a serial line: the vrproto350 plug-in on a tb_serial row of
// 9600 baud, 7 data bits, odd parity, 1 stop bit, on a socat pty pair, asked as a public
// serial poller asks (the request followed by two stray ASCII zeros) and read by that
// poller's rule: to ETX, framing stripped, the body split into records of fixed width.
// The bytes are those a TCP client gets (the reply files), and the records carry every
// example tank's values.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/ComPorts.h"
#include "protocols/tls350/tests/ClientCases.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using zem::test::FakeTank;

// The poller's end of the line: raw, reads to ETX.
class PollerPort {
 public:
  explicit PollerPort(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~PollerPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) { return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }
  // Bytes up to and with ETX; what came when 10 s have passed.
  std::string ReadToEtx() {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(fd_, &c, 1) != 1) continue;
      got += c;
      if (c == '\x03') break;
    }
    return got;
  }
  // Whatever arrives within the time.
  std::string ReadFor(std::chrono::milliseconds time) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
};

float HexFloat(const std::string& hex) {
  const auto bits = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double WaterOrZero(double level) { return std::isnan(level) || level < 0 ? 0.0 : level; }

// The fields a record carries for the tank (litres, centimetres, °C, kilograms).
std::vector<double> InventoryFields(const FakeTank& t) {
  return {t.grossProductVolume, t.netProductVolume, t.ullage, t.productLevel, WaterOrZero(t.waterLevel),
          t.averageTemperature, t.waterVolume};
}
std::vector<double> MassDensityFields(const FakeTank& t) {
  const double d = t.productDensity < 85 ? 141.5 / (t.productDensity + 131.5) * 1000 : t.productDensity;
  const double factor = d >= 85 ? d * 0.001 : d;
  return {t.grossProductVolume, factor * t.grossProductVolume, d, t.productLevel, WaterOrZero(t.waterLevel),
          t.averageTemperature};
}

class TransportSerialTest : public PlugInFixture {
 protected:
  void SetUp() override {
    PlugInFixture::SetUp();
    line_ = (root_->path() / "ttyEngine").string();
    poller_ = (root_->path() / "ttyPoller").string();
    socat_ = std::make_unique<zem::test::ChildProcess>(
        kSocat, std::vector<std::string>{"pty,raw,echo=0,link=" + line_, "pty,raw,echo=0,link=" + poller_},
        zem::test::ChildOptions{{}, "/dev/null", false});
    ASSERT_TRUE(zem::test::WaitUntil(
        [&] { return std::filesystem::exists(line_) && std::filesystem::exists(poller_); }));
    SetRegString(zem::devices::kComPortsKey, "COM3:", line_);
    db_->Exec("INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) "
              "VALUES ('COM3:', 9600, 7, 1, 'O')");
    row_.iface = "COM3:";
    row_.listen = "";
    LoadReplyFilesFixture();
  }
  void TearDown() override {
    PlugInFixture::TearDown();  // the engine lets the port go before the pty pair ends
    socat_.reset();
  }

  const std::vector<FakeTank> tanks_ = zem::test::ExampleTanks();
  std::string line_, poller_;
  std::unique_ptr<zem::test::ChildProcess> socat_;
};

TEST_F(TransportSerialTest, APollerReadsEveryTanksRecordAt9600SevenOddOne) {
  ReplyFilesClock clock;
  Activate();
  PollerPort port(poller_);
  ASSERT_TRUE(port.Open());
  const struct {
    const char* request;
    const char* file;
    std::size_t width;  // tank number, product code, status field, field count, the fields
    const char* count;
    std::vector<double> (*fields)(const FakeTank&);
  } inquiries[] = {
      {"i20100", "i20100-litres.bin", 2 + 1 + 4 + 2 + 7 * 8, "07", InventoryFields},
      {"i21400", "i21400-litres.bin", 2 + 1 + 4 + 2 + 6 * 8, "06", MassDensityFields},
  };
  // In the manager's order 3, 1, 4, 2: products 40 (past the code range), 1, 2, 12.
  const std::vector<FakeTank> inOrder = {tanks_[2], tanks_[0], tanks_[3], tanks_[1]};
  const char* products[] = {"?", "1", "2", "C"};
  const char* status[] = {"0004", "0000", "0000", "0003"};
  for (const auto& q : inquiries) {
    SCOPED_TRACE(q.request);
    ASSERT_TRUE(port.Send(std::string("\x01") + q.request + "00"));
    const std::string reply = port.ReadToEtx();
    EXPECT_EQ(reply, ReplyFile(q.file));  // the bytes a TCP client gets
    ASSERT_GE(reply.size(), kEchoAndDate + kTrailer) << reply;
    const std::size_t checksumAt = reply.size() - 5;
    EXPECT_EQ(reply.substr(checksumAt - 2, 2), "&&");
    EXPECT_EQ(reply.back(), '\x03');

    const std::string body = reply.substr(kEchoAndDate, checksumAt - 2 - kEchoAndDate);
    ASSERT_EQ(body.size(), q.width * inOrder.size()) << body;
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
      SCOPED_TRACE(inOrder[i].name);
      const std::string record = body.substr(i * q.width, q.width);
      EXPECT_EQ(std::stoi(record.substr(0, 2)), inOrder[i].id);
      EXPECT_EQ(record.substr(2, 1), products[i]);
      EXPECT_EQ(record.substr(3, 4), status[i]);
      EXPECT_EQ(record.substr(7, 2), q.count);
      const std::vector<double> expected = q.fields(inOrder[i]);
      for (std::size_t f = 0; f < expected.size(); ++f)
        EXPECT_FLOAT_EQ(HexFloat(record.substr(9 + 8 * f, 8)), static_cast<float>(expected[f])) << "field " << f;
    }
  }
  EXPECT_EQ(port.ReadFor(300ms), "");  // the stray zeros got nothing
}

}  // namespace
}  // namespace zem::protocols::test
