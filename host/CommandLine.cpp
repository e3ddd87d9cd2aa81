/*
 * Joins the program's arguments into one line and reads a watchdog time-out and a switch from it.
 * The program name is left out, so a time-out can stand at the very start. The two readers scan
 * the line independently.
 */
#include "host/CommandLine.h"

#include <strings.h>

#include <cctype>

namespace zem::host {

std::string JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

HostSwitch FindSwitch(const std::string& commandLine) {
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    if (commandLine[i] != '-' && commandLine[i] != '/') continue;
    // The token reaches to the end of the line, so "30 -RegServer" matches but "-RegServer 30"
    // does not.
    const char* token = commandLine.c_str() + i + 1;
    if (strcasecmp(token, "UnregServer") == 0) return HostSwitch::kUnregServer;
    if (strcasecmp(token, "RegServer") == 0) return HostSwitch::kRegServer;
    if (strcasecmp(token, "Embedding") == 0) return HostSwitch::kEmbedding;
  }
  return HostSwitch::kNone;
}

std::uint32_t WatchdogTimeoutMs(const std::string& commandLine) {
  std::size_t i = 0;
  while (i < commandLine.size() && std::isspace(static_cast<unsigned char>(commandLine[i]))) ++i;
  bool negative = false;
  if (i < commandLine.size() && (commandLine[i] == '+' || commandLine[i] == '-')) negative = commandLine[i++] == '-';
  std::uint64_t seconds = 0;
  for (; i < commandLine.size() && std::isdigit(static_cast<unsigned char>(commandLine[i])); ++i) {
    seconds = seconds * 10 + static_cast<unsigned>(commandLine[i] - '0');
    // The cap is 4294967 seconds, whose 4294967000 milliseconds still fit in 32 bits.
    if (seconds > 0xFFFFFFFFull / 1000) seconds = 0xFFFFFFFFull / 1000;  // no wrap to a short time-out
  }
  // A negative time-out would wrap to days; it counts as none given.
  if (negative || seconds == 0) return kDefaultWatchdogTimeoutMs;
  return static_cast<std::uint32_t>(seconds * 1000);
}

}  // namespace zem::host
