#include "probenet/PNetSerialPort.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/SerialLineRow.h"
#include "platform/devices/SerialLine.h"
#include "platform/log/Log.h"

namespace zem::pnet {
namespace {

constexpr std::uint32_t kWriteWaitMs = 1000;  // the longest a write waits for room
constexpr std::uint32_t kCloseSettleMs = 100;

HRESULT OpenFailed(const std::string& name, int error) {
  logMessage(LOG_PRI_ERR, "can not open %s, error: %x", name.c_str(), static_cast<unsigned>(error));
  return PNET_E_OPENPORT;
}

}  // namespace

HRESULT CPNetSerialPort::Open(const char* name, std::uint32_t readTimeoutMs) {
  if (!name) return E_INVALIDARG;
  Close();
  const std::string iface = name;
  zem::devices::SerialLineSetup setup;
  const HRESULT hr = zem::ReadSerialLineRow(iface, &setup);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) {
    logMessage(LOG_PRI_ERR, "there is no comm setup for %s", iface.c_str());
    return E_FAIL;
  }
  const zem::devices::OpenedSerialLine line = zem::devices::OpenSerialLine(iface, setup);
  if (line.step == zem::devices::SerialOpenStep::kReadSettings) return E_FAIL;
  if (!line.Opened()) return OpenFailed(iface, line.error);
  found_ = line.found;
  settings_ = line.settings;
  readTimeoutMs_ = readTimeoutMs;
  rxPos_ = rxEnd_ = 0;
  const std::uint32_t baud = zem::devices::BaudOf(settings_);
  charTime_ = std::chrono::nanoseconds(baud ? zem::devices::BitsPerCharacter(settings_) * 1000000000ull / baud : 0);
  fd_ = line.fd;
  return S_OK;
}

bool CPNetSerialPort::Recover() {
  const int fd = fd_.load();
  if (fd < 0 || !zem::devices::ApplySerialSettings(fd, settings_)) return false;
  zem::devices::PurgeSerialLine(fd);
  rxPos_ = rxEnd_ = 0;
  return true;
}

int CPNetSerialPort::Close() {
  const int fd = fd_.exchange(-1);
  if (fd < 0) return 0;
  zem::devices::CloseSerialLine(fd, found_);
  Clock().Sleep(kCloseSettleMs);
  return 0;
}

bool CPNetSerialPort::Write(const std::uint8_t* buffer, std::size_t count, std::size_t* written) {
  if (written) *written = 0;
  if (fd_ < 0) return false;
  zem::devices::PurgeSerialInput(fd_);  // stale input is dropped before every request
  rxPos_ = rxEnd_ = 0;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, buffer + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(kWriteWaitMs)) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
  }
  if (written) *written = done;
  // The bytes leave at the line's rate: the answer's wire time counts from their end.
  lastArrival_ = std::chrono::steady_clock::now() + charTime_ * static_cast<long>(done);
  firstAfterWrite_ = true;
  gap_.reset();
  return done == count;
}

bool CPNetSerialPort::WaitForAnnounced(std::uint32_t maxWaitMs) {
  if (readAhead_ <= 1 || charTime_.count() == 0) return false;
  const auto now = std::chrono::steady_clock::now();
  // Half a character past the last announced byte's arrival, so that it is there.
  const auto due = lastArrival_ + charTime_ * static_cast<long>(readAhead_) +
                   charTime_ * static_cast<long>(silenceAhead16_) / 16 + charTime_ / 2;
  const auto until = std::min(due, now + std::chrono::milliseconds(maxWaitMs));
  if (until <= now) return false;
  // On the real clock: this is the line's own timing, not a time-out.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
  return true;
}

bool CPNetSerialPort::Read(std::uint8_t* buffer, std::size_t wanted, std::size_t* got, std::uint32_t maxWaitMs) {
  *got = 0;
  const int fd = fd_.load();
  if (fd < 0) return false;
  if (wanted == 0) return true;
  if (rxPos_ == rxEnd_) {
    const auto start = std::chrono::steady_clock::now();
    const bool paced = WaitForAnnounced(maxWaitMs);
    ssize_t n = 0;
    // After a paced wait the bytes are there as a rule: one read takes them. Else (and
    // when they are late) wait, then take everything that is there.
    if (paced) {
      n = ::read(fd, rx_, sizeof rx_);
      // A raw tty without data answers 0 (or EAGAIN); a hung-up one EIO.
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
    const bool waited = n <= 0;
    if (waited) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const auto left = static_cast<std::uint32_t>(std::max<std::int64_t>(0, maxWaitMs - spent.count()));
      const int revents = Clock().WaitReadable(fd, std::min(readTimeoutMs_, left));
      if (revents < 0 || (revents & (POLLNVAL | POLLERR | POLLHUP))) return false;
      if (revents == 0) return true;  // nothing arrived in time
      n = ::read(fd, rx_, sizeof rx_);
      if (n < 0) return errno == EAGAIN || errno == EINTR;
    }
    rxPos_ = 0;
    rxEnd_ = static_cast<std::size_t>(n);
    // The arrival of the last byte read: now when a wait woke for it (also after a gap
    // in the middle of a burst); after a paced wait that found the bytes, on the line's
    // schedule (they came one character apart).
    if (n > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (firstAfterWrite_ && waited && charTime_.count() > 0) {
        // The first of the n bytes came n - 1 characters before the last.
        const auto silence = now - charTime_ * (n - 1) - lastArrival_;
        gap_ = silence.count() > 0 ? static_cast<std::size_t>(silence * 16 / charTime_) : 0;
      }
      // After a write, a paced wait counted from the write's end, not from an arrival.
      lastArrival_ = waited || firstAfterWrite_ ? now : std::min(now, lastArrival_ + charTime_ * n);
      firstAfterWrite_ = false;
    }
  }
  const std::size_t n = std::min(wanted, rxEnd_ - rxPos_);
  std::memcpy(buffer, rx_ + rxPos_, n);
  rxPos_ += n;
  *got = n;
  return true;
}

}  // namespace zem::pnet
