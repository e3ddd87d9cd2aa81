/*
 * Turns changes of the root folder and the mount table into card notices. A thread waits in poll
 * and, after any wake-up except the stop byte, lists the cards again and compares them with
 * known_, which only that thread touches once it runs.
 */
#include "common/StorageMonitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "common/StorageCard.h"
#include "platform/os/Paths.h"

namespace zem {

StorageMonitor::StorageMonitor(Handler handler) : handler_(std::move(handler)) {
  for (const std::string& card : ListStorageCards()) known_.insert(card);
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) return;
  ::inotify_add_watch(inotify_, zem::os::Root().c_str(),
                      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR);
  mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(inotify_);
    // Makes Watching() false and keeps the destructor from closing the descriptor a second time.
    inotify_ = -1;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

StorageMonitor::~StorageMonitor() {
  if (thread_.joinable()) {
    char stop = 1;
    // The byte wakes the thread from its endless poll; the descriptors are closed only after the
    // join, since Run still uses them.
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : {inotify_, mounts_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void StorageMonitor::Run() {
  for (;;) {
    // The mount table signals a change with POLLPRI (and POLLERR).
    pollfd fds[3] = {{stopPipe_[0], POLLIN, 0}, {inotify_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
    int n = ::poll(fds, mounts_ >= 0 ? 3 : 2, -1);
    if (n < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    if (fds[1].revents & POLLIN) {
      char buf[4096];
      // The events' contents are not needed, but unread ones would make the next poll return at
      // once. The descriptor is non-blocking, so the loop ends when the queue is empty.
      while (::read(inotify_, buf, sizeof buf) > 0) {
      }
    }
    Rescan();
  }
}

void StorageMonitor::Rescan() {
  std::set<std::string> now;
  for (const std::string& card : ListStorageCards()) now.insert(card);
  // Arrivals are reported before removals, so a renamed card first arrives under its new name.
  for (const std::string& card : now) {
    if (!known_.count(card)) handler_(kDeviceArrival, card);
  }
  for (const std::string& card : known_) {
    if (!now.count(card)) handler_(kDeviceRemoveComplete, card);
  }
  known_ = std::move(now);
}

}  // namespace zem
