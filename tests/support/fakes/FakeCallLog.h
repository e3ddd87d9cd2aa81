// The call log of the report and output stand-ins: one line per call appended to
// "<root>/fake-calls.txt", where the tests read it.
#pragma once

#include <fstream>
#include <string>

#include "platform/os/Paths.h"

namespace zem::test {

inline void NoteFakeCall(const std::string& line) {
  std::ofstream out(zem::os::Root() / "fake-calls.txt", std::ios::app);
  out << line << '\n';
}

}  // namespace zem::test
