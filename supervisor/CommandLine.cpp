/*
 * Joins the arguments after the program name with single blanks into one line, then scans that
 * line for the first switch that decides how the supervisor runs. With no such switch the command
 * stays kRun.
 */
#include "supervisor/CommandLine.h"

#include <strings.h>

namespace zem::supervisor {

std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

SupervisorCommand ParseCommandLine(const std::string& line) {
  SupervisorCommand command;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '-' && line[i] != '/') continue;
    // The token is the whole rest of the line, so "-RegServer" matches only at the end:
    // "-RegServer x" is compared as "RegServer x" and skipped.
    const std::string token = line.substr(i + 1);
    if (::strcasecmp(token.c_str(), "UnregServer") == 0) {
      command.kind = SupervisorCommand::kUnregServer;
      return command;
    }
    if (::strcasecmp(token.c_str(), "RegServer") == 0) {
      command.kind = SupervisorCommand::kRegServer;
      return command;
    }
    if (token.compare(0, 4, "fin:") == 0) {
      const std::size_t open = token.find('"');
      if (open != std::string::npos) {
        const std::size_t close = token.find('"', open + 1);
        std::string path = token.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        if (path.size() > 255) path.resize(255);
        command.alternativePath = true;
        command.path = path;
      }
      return command;
    }
  }
  return command;
}

}  // namespace zem::supervisor
