/*
 * Ends a benchmark early: a give-up unwinds as an exception to RunUntilGivenUp and becomes exit
 * code 1, while a missing peer exits the process on the spot.
 */
#include "bench/support/GiveUp.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zem::bench {

void GiveUp(const char* format, ...) {
  char reason[512];
  va_list args;
  va_start(args, format);
  // Cuts a longer reason to 511 characters.
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  throw GaveUp(reason);
}

int RunUntilGivenUp(const std::function<int()>& body) {
  try {
    return body();
  } catch (const GaveUp& e) {
    // Puts buffered figures ahead of the reason when both streams share a pipe.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: gave up: %s\n", program_invocation_short_name, e.what());
    return 1;
  }
}

void RequirePeer(const std::filesystem::path& program, const char* package) {
  std::error_code ec;
  // A failed lookup does not throw; it counts as missing.
  if (std::filesystem::exists(program, ec)) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: peer missing: %s is not installed (scripts/deps.sh installs %s); nothing measured\n",
               program_invocation_short_name, program.c_str(), package);
  // No unwinding here: destructors of the callers' locals do not run.
  std::exit(kPeerMissing);
}

}  // namespace zem::bench
