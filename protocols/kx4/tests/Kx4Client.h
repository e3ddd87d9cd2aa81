// A small framing client of the kx4 protocol over any byte descriptor (a loopback socket
// or the far end of a pty): sends frames, reads one answer (a frame through its block
// check, or a single ACK or NAK) with a time-out.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/LoopbackPort.h"

namespace zem::protocols::test {

class Kx4Client {
 public:
  // A loopback TCP client of the port.
  static Kx4Client Tcp(std::uint16_t port) { return Kx4Client(zem::test::ConnectLoopback(port)); }
  // Takes the descriptor over.
  explicit Kx4Client(int fd) : fd_(fd) {}
  Kx4Client(Kx4Client&& other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_)), eof_(other.eof_) {
    other.fd_ = -1;
  }
  ~Kx4Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }

  bool Send(const std::string& bytes) {
    return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // One answer; what came so far when the time runs out or the peer closes.
  std::string ReadAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t end = AnswerEnd();
      if (end != std::string::npos) {
        std::string answer = pending_.substr(0, end);
        pending_.erase(0, end);
        return answer;
      }
      if (!Fill(until)) {
        std::string rest;
        rest.swap(pending_);
        return rest;
      }
    }
  }
  // Everything that arrives within the time.
  std::string ReadFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (Fill(until)) {
    }
    std::string rest;
    rest.swap(pending_);
    return rest;
  }
  bool ClosedWithin(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (Fill(until)) {
    }
    return eof_;
  }

 private:
  // The length of the first whole answer in pending_, or npos.
  std::size_t AnswerEnd() const {
    if (pending_.empty()) return std::string::npos;
    if (pending_[0] == '\x06' || pending_[0] == '\x15') return 1;
    const std::size_t etx = pending_.find('\x03');
    return etx != std::string::npos && etx + 1 < pending_.size() ? etx + 2 : std::string::npos;
  }
  bool Fill(std::chrono::steady_clock::time_point until) {
    if (eof_ || fd_ < 0) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[1024];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string pending_;
  bool eof_ = false;
};

}  // namespace zem::protocols::test
