// The pty side: the host opens the slave as its COM device. A pty carries bytes at once,
// so the simulator paces its own bytes at the line's rate and counts the host's as
// arriving at that rate before it answers.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/devices/BaudRates.h"
#include "tools/pnetsim/Simulator.h"

namespace pnetsim {
namespace {

using Clock = std::chrono::steady_clock;

class PtyTransport final : public Simulator::Transport {
 public:
  PtyTransport(Simulator& owner, bool pacing) : owner_(owner), pacing_(pacing) {}
  ~PtyTransport() override {
    if (master_ >= 0) ::close(master_);
    if (keep_ >= 0) ::close(keep_);
  }

  bool Open(std::string* error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      if (error) *error = "no pty";
      return false;
    }
    const char* name = ::ptsname(master_);
    if (!name) return false;
    slave_ = name;
    // An open slave of our own keeps the master from hanging up while the host has the
    // line closed (no poll() storm between the host's Close and Open).
    keep_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keep_ < 0) return false;
    termios t{};
    if (::tcgetattr(keep_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(keep_, TCSANOW, &t);
    }
    return true;
  }

  std::string Where() const override { return slave_; }

  void Send(const SimUnit&, const Bytes& bytes, const Fault*) override {
    if (master_ < 0) return;
    const auto perChar = CharacterTime();
    for (std::uint8_t b : bytes) {
      if (perChar.count() > 0) {
        const auto now = Clock::now();
        if (lineFree_ < now) lineFree_ = now;
        std::this_thread::sleep_until(lineFree_);
        lineFree_ += perChar;
      }
      if (::write(master_, &b, 1) == 1) owner_.recorder().Add(Direction::kFromUnit, &b, 1);
    }
  }

  void Pause(int ms) override { owner_.PauseFor(ms); }

  void HangUp() override {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  void Poll(Engine& engine, int ms) override {
    if (master_ < 0) {
      owner_.PauseFor(ms);
      return;
    }
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    if (!(p.revents & POLLIN)) {
      owner_.PauseFor(ms);  // no slave at all: never spin
      return;
    }
    std::uint8_t buffer[512];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    owner_.recorder().Add(Direction::kFromHost, buffer, static_cast<std::size_t>(n));
    const auto perChar = CharacterTime();
    if (perChar.count() > 0) {
      // The bytes came at once; on the line the last one arrives n characters later.
      const auto now = Clock::now();
      if (lineFree_ < now) lineFree_ = now;
      lineFree_ += perChar * n;
      std::this_thread::sleep_until(lineFree_);
    }
    engine.Feed(buffer, static_cast<std::size_t>(n), "");
  }

 private:
  // The time of one character at the line's settings (the host sets them on the slave).
  std::chrono::nanoseconds CharacterTime() const {
    if (!pacing_ || master_ < 0) return std::chrono::nanoseconds(0);
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return std::chrono::nanoseconds(0);
    const long baud = static_cast<long>(zem::devices::BaudOfSpeed(cfgetospeed(&t)));
    if (baud == 0) return std::chrono::nanoseconds(0);
    long data = 8;
    switch (t.c_cflag & CSIZE) {
      case CS5: data = 5; break;
      case CS6: data = 6; break;
      case CS7: data = 7; break;
      default: break;
    }
    // A pty keeps no parity bit in its settings (the kernel clears it): PARODD stands in.
    const long bits = 1 + data + ((t.c_cflag & (PARENB | PARODD)) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    return std::chrono::nanoseconds(bits * 1000000000L / baud);
  }

  Simulator& owner_;
  bool pacing_;
  int master_ = -1;
  int keep_ = -1;
  std::string slave_;
  Clock::time_point lineFree_{};
};

}  // namespace

std::unique_ptr<Simulator> Simulator::StartPty(const PtyOptions& options, std::string* error) {
  std::unique_ptr<Simulator> sim(new Simulator());
  auto transport = std::make_unique<PtyTransport>(*sim, options.pacing);
  if (!transport->Open(error)) return nullptr;
  if (!sim->Start(std::move(transport), options.scenePath, error)) return nullptr;
  return sim;
}

}  // namespace pnetsim
