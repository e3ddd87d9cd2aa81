// The "LOG" queue of the current root, read by a test: binds the queue socket and keeps
// every record it receives (priority, identity and text), with waits for a given line.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/Log.h"

namespace zem::test {

// One record of the LOG queue: priority and text (after "identity: ").
struct LogLine {
  int priority = 0;
  std::string identity;
  std::string text;
};

// Binds the LOG queue of the current root and keeps every record it receives.
class LogCollector {
 public:
  LogCollector() {
    const std::string path = zem::log::QueuePath();
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    path_ = path;
    if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~LogCollector() {
    if (fd_ >= 0) {
      ::shutdown(fd_, SHUT_RDWR);
      // A datagram socket does not wake from shutdown everywhere: poke it.
      const int poke = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
      stop_ = true;
      ::sendto(poke, "", 0, 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
      ::close(poke);
    }
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  LogCollector(const LogCollector&) = delete;
  LogCollector& operator=(const LogCollector&) = delete;

  bool Ok() const { return fd_ >= 0; }

  std::vector<LogLine> Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const LogLine& l : Lines()) out.push_back(l.text);
    return out;
  }
  // Texts that begin with the prefix, in order.
  std::vector<std::string> TextsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const LogLine& l : Lines())
      if (l.text.rfind(prefix, 0) == 0) out.push_back(l.text);
    return out;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const LogLine& l : Lines()) n += l.text == text;
    return n;
  }
  // Waits until a record with exactly this text has arrived (count times).
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5), int count = 1) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] {
      int n = 0;
      for (const LogLine& l : lines_) n += l.text == text;
      return n >= count;
    });
  }
  // Waits for the first record whose text begins with the prefix; false on time-out.
  bool WaitForPrefix(const std::string& prefix, LogLine* found,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] {
      for (const LogLine& l : lines_) {
        if (l.text.rfind(prefix, 0) == 0) {
          if (found) *found = l;
          return true;
        }
      }
      return false;
    });
  }
  // The priority of the first record with this text, or -1.
  int PriorityOf(const std::string& text) const {
    for (const LogLine& l : Lines())
      if (l.text == text) return l.priority;
    return -1;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.clear();
  }

 private:
  void Run() {
    char buffer[2048];
    while (!stop_) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer - 1, 0);
      if (n < 0) break;
      if (stop_) break;
      if (n == 0) continue;
      const std::string record(buffer, static_cast<std::size_t>(n));
      LogLine line;
      const std::size_t close = record.find('>');
      if (record.size() > 1 && record[0] == '<' && close != std::string::npos)
        line.priority = std::stoi(record.substr(1, close - 1)) & 7;
      // "<PRI>Mmm dd hh:mm:ss identity: text": the timestamp is 15 characters.
      const std::size_t idStart = close == std::string::npos ? 0 : close + 1 + 16;
      const std::size_t colon = record.find(": ", idStart);
      if (colon != std::string::npos) {
        line.identity = record.substr(idStart, colon - idStart);
        line.text = record.substr(colon + 2);
      } else {
        line.text = record;
      }
      while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\0')) line.text.pop_back();
      {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(std::move(line));
      }
      changed_.notify_all();
    }
  }

  int fd_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<LogLine> lines_;
};

}  // namespace zem::test
