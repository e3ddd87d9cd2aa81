// The file copy of the archive request on a thread of its own, with its status word:
// 0 idle, 1 requested, 2 thread started, 3 copying.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace zem::supervisor {

inline constexpr int kCopyThreadStarted = 0x200;
inline constexpr int kErrCopyThread = -3334;  // FFFFF2FA

class CopyThread {
 public:
  // finished: called at the end when the supervisor thread waits in its archive state
  // (it then moves on); none: "Copy thread finished." is logged.
  explicit CopyThread(std::function<bool()> finished = {}) : finished_(std::move(finished)) {}
  ~CopyThread();
  CopyThread(const CopyThread&) = delete;
  CopyThread& operator=(const CopyThread&) = delete;

  // Console paths of the archive request.
  void SetPaths(std::string source, std::string destination);
  std::atomic<std::uint16_t>& CopyStatus() { return status_; }
  // kCopyThreadStarted, or kErrCopyThread when no thread can be created.
  int StartCopyThread();

 private:
  void Run();
  std::function<bool()> finished_;
  std::string source_;
  std::string destination_;
  std::atomic<std::uint16_t> status_{0};
  std::thread thread_;
};

}  // namespace zem::supervisor
