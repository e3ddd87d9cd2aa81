// The host's command line: an optional watchdog time-out in seconds at the start, and a
// switch ("-" or "/" followed by the rest of the line) "UnregServer", "RegServer" or
// "Embedding".
#pragma once

#include <cstdint>
#include <string>

namespace zem::host {

enum class HostSwitch { kNone, kUnregServer, kRegServer, kEmbedding };

inline constexpr std::uint32_t kDefaultWatchdogTimeoutMs = 120000;

// The argument vector joined with single blanks, as one command line.
std::string JoinCommandLine(int argc, char** argv);

// The first switch: each "-" or "/" starts a token that runs to the end of the line,
// compared without regard to case; the first token that names a switch decides.
HostSwitch FindSwitch(const std::string& commandLine);

// The decimal number at the start of the line (leading blanks and a sign allowed,
// reading stops at the first non-digit) times 1000; 120000 when that is not positive.
std::uint32_t WatchdogTimeoutMs(const std::string& commandLine);

}  // namespace zem::host
