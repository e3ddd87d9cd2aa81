// The supervisor logs through functions it binds by name: bound once per test program.
#pragma once

#include "supervisor/SupervisorLog.h"
#include "supervisor/tests/LogCapture.h"

namespace zem::supervisor::test {

inline const bool kLogBound = BindLogLibrary();

// The texts of the records that contain `part`.
inline std::vector<std::string> TextsWith(const std::vector<LogRecord>& records, const std::string& part) {
  std::vector<std::string> out;
  for (const LogRecord& r : records) {
    if (r.text.find(part) != std::string::npos) out.push_back(r.text);
  }
  return out;
}

inline bool Logged(const std::vector<LogRecord>& records, const std::string& text, int priority = -1) {
  for (const LogRecord& r : records) {
    if (r.text == text && (priority < 0 || r.priority == priority)) return true;
  }
  return false;
}

}  // namespace zem::supervisor::test
