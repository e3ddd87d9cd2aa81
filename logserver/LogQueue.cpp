/*
 * Moves datagrams from a bound Unix socket into a bounded in-memory deque that a consumer drains.
 * Open starts one thread running Intake, which sleeps in poll until data or a stop byte arrives;
 * Pop hands messages out in arrival order and tells Intake that there is room again. The deque,
 * the high-water mark and both flags are shared under lock_.
 */
#include "logserver/LogQueue.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/log/Log.h"
#include "platform/os/UnixSocket.h"

namespace zem::logserver {
LogQueueReader::~LogQueueReader() { Close(); }

bool LogQueueReader::Open() {
  if (fd_ >= 0) return true;
  int fd = zem::os::BindUnix(zem::log::QueuePath(), SOCK_DGRAM | SOCK_NONBLOCK);  // writers: the system's user only
  if (fd < 0) return false;
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  int buffer = 4 * 1024 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  fd_ = fd;
  {
    // Reset before the thread starts: after an earlier Close, Intake would otherwise see the old
    // stopping_ and return.
    std::lock_guard<std::mutex> lock(lock_);
    closed_ = false;
    stopping_ = false;
  }
  thread_ = std::thread([this] { Intake(); });
  return true;
}

void LogQueueReader::Close() {
  if (fd_ < 0) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Intake can be waiting in two places: the notification ends its wait for room, the pipe byte
    // below ends its poll.
    stopping_ = true;
    room_.notify_all();
  }
  char stop = 1;
  [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &stop, 1);
  // Join before the descriptors are closed, since Intake polls both of them.
  if (thread_.joinable()) thread_.join();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  stopPipe_[0] = stopPipe_[1] = -1;
  ::unlink(zem::log::QueuePath().c_str());
  ::close(fd_);
  fd_ = -1;
  std::lock_guard<std::mutex> lock(lock_);
  closed_ = true;
  ready_.notify_all();
}

void LogQueueReader::Intake() {
  char buf[kMaxMessageBytes + 2];
  for (;;) {
    {
      // While the queue holds its limit, leave the rest in the socket: writers then wait
      // (at most their time-out) for room instead of losing records here.
      std::unique_lock<std::mutex> lock(lock_);
      room_.wait(lock, [this] { return closed_ || stopping_ || messages_.size() < kMaxMessages; });
      if (stopping_) return;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    // Drains the socket until recv has nothing more (it does not block) or the deque is full. The
    // lock is taken anew for each message so that Pop can get in between.
    for (;;) {
      std::lock_guard<std::mutex> lock(lock_);
      if (messages_.size() >= kMaxMessages) break;
      ssize_t n = ::recv(fd_, buf, kMaxMessageBytes, 0);
      if (n < 0) break;
      messages_.emplace_back(buf, static_cast<std::size_t>(n));
      if (messages_.size() > highWater_) highWater_ = messages_.size();
      ready_.notify_one();
    }
  }
}

std::optional<std::string> LogQueueReader::Pop(int timeoutMs) {
  std::unique_lock<std::mutex> lock(lock_);
  // closed_ ends the wait at once, but messages still held are handed out first; nullopt comes
  // when none are left.
  if (!ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return closed_ || !messages_.empty(); })) {
    return std::nullopt;
  }
  if (messages_.empty()) return std::nullopt;
  std::string message = std::move(messages_.front());
  messages_.pop_front();
  room_.notify_one();
  return message;
}

long LogQueueReader::CurrentMessages() const {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<long>(messages_.size());
}

long LogQueueReader::MaxMessages() const {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<long>(highWater_);
}

bool WriteLogQueue(std::string_view message) {
  return zem::log::SendToQueue(message.substr(0, LogQueueReader::kMaxMessageBytes), zem::log::kQueueWaitMs);
}

}  // namespace zem::logserver
