// The supervisor's command line: each "-" or "/" starts a token that runs to the end of
// the line. "UnregServer" and "RegServer" are compared with the whole rest regardless of
// case, "fin:" with the token's first four characters, case and all; the first of them
// found decides, other tokens are skipped. After "fin:", the text between the first
// double quote and the next (at most 255 characters) is the description's path.
#pragma once

#include <string>

namespace zem::supervisor {

struct SupervisorCommand {
  enum Kind { kRun, kRegServer, kUnregServer } kind = kRun;
  bool alternativePath = false;
  std::string path;  // with alternativePath
};

std::string JoinArguments(int argc, char** argv);
SupervisorCommand ParseCommandLine(const std::string& line);

}  // namespace zem::supervisor
