// A program run in a process group of its own, with a bound on its time: everything it
// and its children write to standard output and error is passed on as it comes and kept;
// when the bound runs out, or once the program has ended, every process left in the
// group is killed, so no peer outlives the run or holds its output open.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zem::bench {

struct GroupRunResult {
  enum class End { kExited, kSignalled, kTimedOut, kNotStarted };
  End end = End::kNotStarted;
  int code = 0;            // exit code, signal number, or the errno of a failed start
  bool leftovers = false;  // processes of its group still ran after it ended (killed)
  std::string output;      // standard output and error, interleaved as written
  std::chrono::milliseconds took{0};
};

// env: "NAME=value" entries that replace the inherited ones. The output is copied to echo.
GroupRunResult RunInGroup(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, std::chrono::milliseconds bound, std::FILE* echo);

}  // namespace zem::bench
