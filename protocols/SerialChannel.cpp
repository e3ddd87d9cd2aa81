/*
 * Serves an engine over a serial port, with or without a modem on it. Open takes the line from
 * Ras, opens the port and sets up the modem, and a failure on the way gives back what was taken;
 * Shutdown undoes it all. The monitor only signals that bytes have come, and the worker fetches
 * them with Read. Both threads can reach the port, so its use and the receive buffer are guarded
 * by ioLock_.
 */
#include "protocols/SerialChannel.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/SerialLineRow.h"
#include "platform/devices/SerialLine.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"

namespace zem::protocols {
namespace {

using Clock = std::chrono::steady_clock;

// How long a modem may take to answer a command.
constexpr int kModemReplyMs = 2000;
constexpr std::size_t kModemReplySize = 16;
// How often the monitor reads the modem status of a line that has one.
constexpr int kCarrierPollMs = 200;

// Never negative, because poll would take a negative time as waiting without end; 0 tells the
// callers that the time is up.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 0x7FFFFFFF)) : 0;
}

}  // namespace

std::string ExpandModemCommand(const std::string& command) {
  std::string out;
  for (std::size_t i = 0; i < command.size(); ++i) {
    // For "ATZ<cr>" the match is at index 3; i moves to the '>' at 6 and the loop steps past it. A
    // '<' as the last character is copied, since compare then sees an empty rest.
    if (command[i] == '<' && command.compare(i + 1, 2, "cr") == 0) {
      out += '\r';
      i += 3;  // "cr>"
    } else {
      out += command[i];
    }
  }
  return out;
}

CSerialChannel::CSerialChannel(std::string name) : CChannel(std::move(name)) {}

CSerialChannel::~CSerialChannel() { Shutdown(); }

HRESULT CSerialChannel::Open(const std::string& iface, std::uint16_t) {
  Shutdown();
  // TakeRasLine only ever sets this flag, so a channel opened again must start without it.
  modem_ = false;
  zem::devices::SerialLineSetup setup;
  const HRESULT hr = zem::ReadSerialLineRow(iface, &setup);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) {
    logMessage(LOG_PRI_ERR, "there is no entry for %s", iface.c_str());
    return E_FAIL;
  }
  // Must come before the port is opened: it frees the device and sets modem_, which chooses the
  // use passed to OpenSerialLine.
  if (!TakeRasLine(iface)) {
    logMessage(LOG_PRI_ERR, "the %s was not released by Ras", iface.c_str());
    return E_FAIL;
  }
  const auto line = zem::devices::OpenSerialLine(
      iface, setup, modem_ ? zem::devices::SerialLineUse::kModem : zem::devices::SerialLineUse::kAsSetUp);
  if (line.step == zem::devices::SerialOpenStep::kDevice) {
    logMessage(LOG_PRI_ERR, "can not open %s, error: %u", iface.c_str(), static_cast<unsigned>(line.error));
    ReturnRasLine();
    return kSerialOpenFailed;
  }
  if (!line.Opened()) {
    ReturnRasLine();
    return E_FAIL;
  }
  {
    // The lock ends with this block because InitModem takes it again.
    std::lock_guard lock(ioLock_);
    fd_ = line.fd;
    found_ = line.found;
    working_ = line.settings;
  }
  if (modem_ && !InitModem()) {
    logMessage(LOG_PRI_ERR, "error on modem init at %s", iface.c_str());
    ClosePort();
    ReturnRasLine();
    return E_FAIL;
  }
  return S_OK;
}

bool CSerialChannel::ApplySettings() { return zem::devices::ApplySerialSettings(fd_, working_); }

void CSerialChannel::Shutdown() {
  // The monitor goes first, as it waits on the descriptor that ClosePort closes. No lock is held
  // here, since the monitor may itself be in DropClient waiting for ioLock_. Ras gets the line
  // back last, once the port is closed.
  StopMonitor();
  ClosePort();
  ReturnRasLine();
}

void CSerialChannel::ClosePort() {
  std::lock_guard lock(ioLock_);
  if (fd_ < 0) return;
  zem::devices::CloseSerialLine(fd_, found_);
  fd_ = -1;
  // Bytes of the closed port must not come out of the next one opened.
  rxPos_ = rxEnd_ = 0;
}

bool CSerialChannel::Read(void* buffer, std::size_t size, std::size_t* count) {
  *count = 0;
  std::lock_guard lock(ioLock_);
  if (fd_ < 0) return false;
  // The port is read only when the buffer is used up. If 10 bytes arrive and the caller asks for
  // 1, the other 9 stay in rx_ for the next calls.
  if (rxPos_ == rxEnd_) {
    const ssize_t n = ::read(fd_, rx_, sizeof rx_);
    if (n < 0) return errno == EAGAIN || errno == EINTR;  // nothing waiting
    rxPos_ = 0;
    rxEnd_ = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(size, rxEnd_ - rxPos_);
  std::memcpy(buffer, rx_ + rxPos_, n);
  rxPos_ += n;
  *count = n;
  return true;
}

void CSerialChannel::AfterTurn() {
  bool left = false;
  {
    std::lock_guard lock(ioLock_);
    int waiting = 0;
    // Both places count: bytes in rx_ that Read has not handed out, and bytes still queued in the
    // driver.
    left = fd_ >= 0 && (rxPos_ != rxEnd_ || (::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0));
  }
  // The worker left bytes for later: another turn, since the port signals new arrivals only.
  if (left) SignalData();
}

bool CSerialChannel::Write(const void* bytes, std::size_t length, std::size_t* count) {
  std::lock_guard lock(ioLock_);
  return WriteLocked(bytes, length, count);
}

bool CSerialChannel::WriteLocked(const void* bytes, std::size_t length, std::size_t* count) {
  *count = 0;
  if (fd_ < 0) return false;
  // One deadline for the whole write, not for each piece: 100 bytes at a time-out of 1000 ms get
  // 1100 ms.
  const auto deadline = Clock::now() + std::chrono::milliseconds(writeTimeoutMs_ + length);
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd_, p + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    const int left = RemainingMs(deadline);
    pollfd room{fd_, POLLOUT, 0};
    if (left == 0 || ::poll(&room, 1, left) <= 0 || (room.revents & (POLLERR | POLLNVAL))) break;
  }
  *count = done;
  return done == length;
}

std::string CSerialChannel::ReadReplyLocked() {
  // Up to 16 bytes, until a line of text has ended or the modem's time is up.
  std::string reply;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kModemReplyMs);
  while (reply.size() < kModemReplySize) {
    // Leading line ends are skipped, so the blank line before an answer does not count as the
    // answer: "\r\nOK\r\n" is complete at its second '\n', not at its first.
    const std::size_t line = reply.find_first_not_of("\r\n");
    if (line != std::string::npos && reply.find('\n', line) != std::string::npos) break;
    pollfd in{fd_, POLLIN, 0};
    const int left = RemainingMs(deadline);
    if (left == 0 || ::poll(&in, 1, left) <= 0) break;
    char buffer[kModemReplySize];
    // Asking only for what is missing keeps the reply within kModemReplySize.
    const ssize_t n = ::read(fd_, buffer, kModemReplySize - reply.size());
    if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  return reply;
}

void CSerialChannel::DropClient() {
  std::lock_guard lock(ioLock_);
  if (!ApplySettings()) return;
  // The driver's queues and rx_ are emptied together, so that nothing from the old client is taken
  // for the next one's request.
  zem::devices::PurgeSerialLine(fd_);
  rxPos_ = rxEnd_ = 0;
  if (!modem_) return;
  std::size_t sent = 0;
  // The answer is read only to get it off the line, where the worker would take it for client
  // data. ioLock_ stays held meanwhile, so a Read or Write can wait for the write time-out plus 2
  // seconds.
  if (WriteLocked(kModemHangUp, sizeof kModemHangUp - 1, &sent)) ReadReplyLocked();
}

bool CSerialChannel::TakeRasLine(const std::string& iface) {
  auto& ras = zem::devices::CurrentRasLineControl();
  std::vector<zem::devices::RasLine> lines;
  DWORD result = ras.GetLines(lines);
  if (result != ERROR_SUCCESS) return false;
  const std::size_t slash = iface.rfind('\\');
  // The name behind the last backslash, or the whole text without one.
  const std::string port = slash == std::string::npos ? iface : iface.substr(slash + 1);
  for (const auto& line : lines) {
    if (line.deviceName.find(port) == std::string::npos) continue;
    // A listed line counts as a modem even when it is not enabled; there is then nothing to
    // disable and nothing owed.
    modem_ = true;
    if (line.enabled) {
      result = ras.DisableLine(line);
      // Owed back only when it was really taken.
      if (result == ERROR_SUCCESS) {
        rasLine_ = line;
        rasOwed_ = true;
      }
    }
    break;
  }
  // With no matching line this is still the success of GetLines, and the port is used without a
  // modem.
  return result == ERROR_SUCCESS;
}

bool CSerialChannel::ReturnRasLine() {
  if (!rasOwed_) return true;
  // Cleared before the call, so the line is given back at most once however often Shutdown runs.
  rasOwed_ = false;
  return zem::devices::CurrentRasLineControl().EnableLine(rasLine_) == ERROR_SUCCESS;
}

bool CSerialChannel::InitModem() {
  if (!modem_) return true;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kModemInitKey, key) != ERROR_SUCCESS) return false;
  std::lock_guard lock(ioLock_);
  for (const char* name : {"1", "2"}) {
    std::string value;
    if (key.GetString(name, value) != ERROR_SUCCESS) return false;
    if (value.size() > 260) value.resize(260);
    if (value.empty()) continue;
    const std::string command = ExpandModemCommand(value);
    std::size_t sent = 0;
    if (!WriteLocked(command.data(), command.size(), &sent)) return false;
    const std::string reply = ReadReplyLocked();
    // Only the first command must be answered with "OK"; the second reply is read but not judged.
    if (name[0] == '1' && reply.find("OK") == std::string::npos) return false;
  }
  return true;
}

void CSerialChannel::MonitorLoop() {
  int fd;
  {
    std::lock_guard lock(ioLock_);
    // The copy stays valid for the whole loop, because Shutdown joins this thread before it closes
    // the port.
    fd = fd_;
  }
  const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0 || epollFd < 0) {
    if (epollFd >= 0) ::close(epollFd);
    return;
  }
  epoll_event wake{EPOLLIN, {.u64 = 0}};
  // Edge-triggered, because this thread never reads the port: otherwise the wait would return
  // again and again until the worker had fetched the bytes. The wake descriptor is level-triggered
  // and is therefore emptied by TakeWake.
  epoll_event port{EPOLLIN | EPOLLET, {.u64 = 1}};
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd_, &wake);
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &port);
  // The carrier is watched on a line with modem status only (a pty has none).
  int status = 0;
  const bool watchCarrier = ::ioctl(fd, TIOCMGET, &status) == 0;
  bool carrier = watchCarrier && (status & TIOCM_CAR);
  epoll_event events[2];
  while (!Stopping()) {
    // Only a watched carrier needs the regular time-out; without one the thread sleeps until bytes
    // or a wake arrive.
    const int n = ::epoll_wait(epollFd, events, 2, watchCarrier ? kCarrierPollMs : -1);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == 0) TakeWake();
      else SignalData();
    }
    if (watchCarrier && ::ioctl(fd, TIOCMGET, &status) == 0) {
      const bool now = status & TIOCM_CAR;
      // Acts on the change from present to absent only, so a line that starts without a carrier is
      // not dropped every 200 ms.
      if (carrier && !now) DropClient();  // hang up on carrier loss
      carrier = now;
    }
  }
  ::close(epollFd);
}

}  // namespace zem::protocols
