// The records that the real log server of a test root writes to its console: the
// supervisor starts logkeeper as an application, which takes the root's LOG queue, so a
// test reads the records from the output file that zeminit and its children share
// (a `*.info console` rule in syslog.cfg). A line is "Mmm dd hh:mm:ss <fac.pri> ident: text".
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zem::supervisor::test {

class ConsoleRecords {
 public:
  explicit ConsoleRecords(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

  // The text of every record line (after "ident: "), in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t head = line.find("> ");
      if (line.size() < 16 || head == std::string::npos || line[16] != '<') continue;
      const std::size_t ident = line.find(": ", head + 2);
      if (ident == std::string::npos) continue;
      out.push_back(line.substr(ident + 2));
    }
    return out;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& t : Texts()) n += t == text;
    return n;
  }
  int CountStartingWith(const std::string& prefix) const {
    int n = 0;
    for (const std::string& t : Texts()) n += t.rfind(prefix, 0) == 0;
    return n;
  }
  // Waits until a record with exactly this text was written count times.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               int count = 1) const {
    return WaitUntil([&] { return Count(text) >= count; }, timeout);
  }
  bool WaitForPrefix(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                     int count = 1) const {
    return WaitUntil([&] { return CountStartingWith(prefix) >= count; }, timeout);
  }

 private:
  template <class Done>
  static bool WaitUntil(Done done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::filesystem::path file_;
};

}  // namespace zem::supervisor::test
