// Collects the records that the code under test logs, through the logging client's
// mirror to standard error (ZEM_LOG_STDERR), which sees every record before it is sent:
// the "LOG" queue holds only a few datagrams, so a burst of records from one thread can
// outrun any reader of the socket and lose the tail.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log/Log.h"

namespace zem::supervisor::test {

// Set before main(), so the client reads it on its first record.
inline const bool kLogMirrorOn = ::setenv("ZEM_LOG_STDERR", "1", 1) == 0;

struct LogRecord {
  int priority = -1;  // the priority part of PRI
  std::string text;   // behind "identity: "
};

class LogCapture {
 public:
  LogCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(2);
    if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), 2) < 0) throw std::runtime_error("capture stderr");
  }
  ~LogCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every record logged since the last call.
  std::vector<LogRecord> Take() {
    std::fflush(stderr);
    std::string data;
    char buf[4096];
    for (ssize_t n; (n = ::pread(::fileno(file_), buf, sizeof buf, offset_)) > 0; offset_ += n) {
      data.append(buf, static_cast<std::size_t>(n));
    }
    std::vector<LogRecord> out;
    std::size_t start = 0;
    for (std::size_t end; (end = data.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string record = data.substr(start, end - start);
      LogRecord r;
      std::size_t close = record.find('>');
      if (record.size() > 1 && record[0] == '<' && close != std::string::npos) {
        r.priority = std::atoi(record.c_str() + 1) & 7;
      }
      std::size_t colon = record.find(": ");
      r.text = colon == std::string::npos ? record : record.substr(colon + 2);
      out.push_back(r);
    }
    offset_ -= static_cast<off_t>(data.size() - start);  // an unfinished line waits for the next call
    return out;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  off_t offset_ = 0;
};

}  // namespace zem::supervisor::test
