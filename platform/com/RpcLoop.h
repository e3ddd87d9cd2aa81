// The one event loop of the cross-process transport and its pool of threads.
//
// Every connection and listening socket of the process is watched by one epoll set; the
// pool's threads wait on it together and the one that is woken handles the descriptor
// itself (reads the frame and, for a request, runs it). A descriptor is armed for one
// event at a time and re-armed by its owner, so one thread handles it at a time. A
// thread that takes an event makes sure another one is left waiting, so a request that
// blocks or calls back never holds up other connections; idle threads beyond a few
// end. The pool thus grows with the work in flight, never with the connections.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zem::com::rpc {

class Watched {
 public:
  virtual ~Watched() = default;
  // The descriptor is readable, hung up or in error; it stays disarmed until Rearm.
  virtual void OnReady() = 0;
};

// Watches fd for w (kept alive until Unwatch) and arms it; gives the watch's id.
std::uint64_t Watch(int fd, std::shared_ptr<Watched> w);
void Rearm(int fd, std::uint64_t id);
// Stops events until the next Rearm.
void Disarm(int fd, std::uint64_t id);
// Stops watching; the loop's reference goes after the call (not under any lock).
void Unwatch(int fd, std::uint64_t id);
// Runs job on a pool thread.
void Post(std::function<void()> job);
// Calls sweep every period on a pool thread until StopSweeps (one sweep function at a
// time; starting it again while it runs changes nothing).
void StartSweeps(int periodMs, void (*sweep)());
void StopSweeps();

}  // namespace zem::com::rpc
