// The "LOG" queue of the current root, read by a test: binds the queue socket and keeps
// every record it receives (priority, identity and text), with waits for a given line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/Log.h"
#include "platform/log/QueueReader.h"

namespace zem::test {

// One record of the LOG queue: priority and text (after "identity: ").
struct LogLine {
  int priority = 0;
  int facility = 0;  // the facility code (a multiple of 8)
  std::string identity;
  std::string text;
};

// Binds the LOG queue of the current root and keeps every record it receives. Paused, it
// reads nothing, as a log server that has stopped reading.
class LogCollector {
 public:
  LogCollector() {
    if (reader_.Open()) thread_ = std::thread([this] { Run(); });
  }
  ~LogCollector() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    resumed_.notify_all();
    if (thread_.joinable()) {
      reader_.Wake();
      thread_.join();
    }
  }
  LogCollector(const LogCollector&) = delete;
  LogCollector& operator=(const LogCollector&) = delete;

  // Stops reading; records wait in the socket (and writers wait for room) until Resume.
  void Pause() {
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = true;
    reader_.Wake();
  }
  void Resume() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      paused_ = false;
    }
    resumed_.notify_all();
  }

  bool Ok() const { return reader_.IsOpen(); }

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
    zem::log::QueueBatch batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        resumed_.wait(guard, [this] { return stop_ || !paused_; });
        if (stop_) return;
      }
      if (reader_.Wait(-1) != zem::log::QueueReader::WaitResult::Ready) continue;
      batch.clear();
      {
        // The read (it never waits) is under the lock, so nothing is read once Pause returned.
        std::lock_guard<std::mutex> guard(lock_);
        if (paused_) continue;  // paused while waiting: leave the message in the socket
        if (reader_.Read(batch, 64) <= 0) continue;
      }
      std::vector<LogLine> lines;
      for (std::size_t i = 0; i < batch.size(); ++i) lines.push_back(Parse(batch.Message(i)));
      {
        std::lock_guard<std::mutex> guard(lock_);
        for (LogLine& line : lines) lines_.push_back(std::move(line));
      }
      changed_.notify_all();
    }
  }

  static LogLine Parse(std::string_view message) {
    const std::string record(message);
    LogLine line;
    const std::size_t close = record.find('>');
    if (record.size() > 1 && record[0] == '<' && close != std::string::npos)
    {
      line.priority = std::atoi(record.c_str() + 1) & 7;
      line.facility = std::atoi(record.c_str() + 1) & ~7;
    }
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
    return line;
  }

  zem::log::QueueReader reader_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable resumed_;
  bool stop_ = false;    // guarded by lock_
  bool paused_ = false;  // guarded by lock_
  std::vector<LogLine> lines_;
};

}  // namespace zem::test
