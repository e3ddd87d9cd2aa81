/*
 * Receives log messages from a bound datagram socket into a batch of fixed-size slots. Once Open
 * has succeeded, Wait polls the socket together with an eventfd, so Wake can end it from another
 * thread without sending a message. Read then reserves slots at the batch's end, lets the kernel
 * fill them directly and commits each length, which is what makes a message count.
 */
#include "platform/log/QueueReader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log/Log.h"
#include "platform/os/UnixSocket.h"

namespace zem::log {

void QueueBatch::Append(const QueueBatch& other) {
  char* at = Reserve(other.size());
  std::memcpy(at, other.bytes_.data(), other.size() * kSlotBytes);
  sizes_.insert(sizes_.end(), other.sizes_.begin(), other.sizes_.end());
}

void QueueBatch::Add(std::string_view message) {
  if (message.size() > kMaxMessageBytes) message = message.substr(0, kMaxMessageBytes);
  std::memcpy(Reserve(1), message.data(), message.size());
  Commit(message.size());
}

// Growing may move the storage, so a pointer from an earlier Reserve must not be used afterwards.
// With 4 messages held, the returned slot starts at byte 4 * 1026 = 4104.
char* QueueBatch::Reserve(std::size_t n) {
  const std::size_t needed = (sizes_.size() + n) * kSlotBytes;
  if (bytes_.size() < needed) bytes_.resize(needed);
  return bytes_.data() + sizes_.size() * kSlotBytes;
}

// length must not exceed kMaxMessageBytes: at 1024 the NULs take bytes 1024 and 1025, the slot's
// last two.
void QueueBatch::Commit(std::size_t length) {
  char* slot = bytes_.data() + sizes_.size() * kSlotBytes;
  slot[length] = '\0';
  slot[length + 1] = '\0';
  sizes_.push_back(static_cast<std::uint32_t>(length));
}

QueueReader::~QueueReader() { Close(); }

bool QueueReader::Open() {
  if (fd_ >= 0) return true;
  const std::string path = QueuePath();
  const int fd = zem::os::BindUnix(path, SOCK_DGRAM | SOCK_NONBLOCK);
  if (fd < 0) return false;
  if (wake_ < 0) wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    // The cleanup calls may overwrite errno, and the caller needs the eventfd's error.
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = e;
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void QueueReader::Close() {
  if (fd_ >= 0) {
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  if (wake_ >= 0) {
    ::close(wake_);
    wake_ = -1;
  }
}

QueueReader::WaitResult QueueReader::Wait(int timeoutMs) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int n = ::poll(fds, 2, timeoutMs);
  if (n < 0) return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
  // Tested before the socket, so a wake wins when both are ready and the message stays queued for
  // the next Wait. Reading resets the counter to zero, so several wakes before it end only one
  // wait.
  if (fds[1].revents != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t r = ::read(wake_, &count, sizeof count);
    return WaitResult::Woken;
  }
  if (n == 0) return WaitResult::TimedOut;
  // POLLERR, POLLHUP and POLLNVAL count as ready too: the read tells the error.
  return WaitResult::Ready;
}

void QueueReader::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_, &one, sizeof one);
}

int QueueReader::Read(QueueBatch& batch, std::size_t max) {
  constexpr std::size_t kChunk = 64;  // messages per system call
  int total = 0;
  while (max > 0) {
    const std::size_t want = max < kChunk ? max : kChunk;
    char* first = batch.Reserve(want);
    mmsghdr headers[kChunk];
    iovec vectors[kChunk];
    for (std::size_t i = 0; i < want; ++i) {
      vectors[i] = {first + i * QueueBatch::kSlotBytes, QueueBatch::kMaxMessageBytes};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(fd_, headers, static_cast<unsigned>(want), MSG_DONTWAIT, nullptr);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return total;
      return total > 0 ? total : -1;  // the error shows again at the next read
    }
    // Messages fill the slots in order, so the i-th Commit closes the slot that already holds
    // message i.
    for (int i = 0; i < n; ++i) batch.Commit(headers[i].msg_len);
    total += n;
    max -= static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < want) break;  // the socket is empty
  }
  return total;
}

bool QueueReader::HasWaiting() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace zem::log
