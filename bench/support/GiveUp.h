// How a benchmark program stops when it cannot measure. GiveUp (a wait that ran out, a
// step that failed) throws; the program's main catches it in RunUntilGivenUp, which
// prints "<program>: gave up: <reason>" and gives exit code 1, so that the peers the
// program started end with the objects that own them. Called on the main thread only.
// A peer program that is not installed ends the program with kPeerMissing, which the
// short-mode test reports as skipped with the message, not as passed.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace zem::bench {

inline constexpr int kPeerMissing = 77;

class GaveUp : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void GiveUp(const char* format, ...) __attribute__((format(printf, 1, 2)));

// body's result, or 1 with the reason on standard error when it gave up.
int RunUntilGivenUp(const std::function<int()>& body);

// Ends the program with kPeerMissing, and a message naming the package, unless the peer
// program file exists.
void RequirePeer(const std::filesystem::path& program, const char* package);

}  // namespace zem::bench
