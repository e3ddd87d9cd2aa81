#include "platform/os/RegistryWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/os/Clock.h"
#include "platform/os/Registry.h"

namespace zem::os {
namespace {

// IN_ATTRIB: the store's own writers stamp the file once a commit is published.
constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

RegistryWatch::RegistryWatch() {
  const std::filesystem::path store = RegistryStorePath();
  folder_ = store.parent_path().string();
  prefix_ = store.filename().string();
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) AddWatch();
}

RegistryWatch::~RegistryWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool RegistryWatch::AddWatch() {
  wd_ = ::inotify_add_watch(fd_, folder_.c_str(), kWatchMask);
  return wd_ >= 0;
}

bool RegistryWatch::Changed() {
  if (fd_ < 0) return true;
  // A folder made after the watch, or one that went and came back, is watched from now.
  if (wd_ < 0 && !AddWatch()) return true;
  bool changed = std::exchange(first_, false);
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        changed = true;
        // A moved folder keeps its watch, but the store is looked for at the old path:
        // the watch goes and is set again on the path. The end of an earlier watch (its
        // IN_IGNORED, read after a new one was set) leaves the new one alone.
        if ((e->mask & IN_MOVE_SELF) && e->wd == wd_) {
          ::inotify_rm_watch(fd_, wd_);
          wd_ = -1;
        }
        if ((e->mask & IN_IGNORED) && e->wd == wd_) wd_ = -1;
        continue;
      }
      if (e->len > 0 && std::strncmp(e->name, prefix_.c_str(), prefix_.size()) == 0) changed = true;
    }
  }
  if (wd_ < 0) {
    // The folder's watch ended (the folder was removed or moved): watched again next time.
    first_ = true;
    changed = true;
  }
  const std::uint64_t now = CurrentClock().Monotonic();
  if (changed) {
    settleUntil_ = now + static_cast<std::uint64_t>(kRegistrySettleMs) * kClockUnitsPerMs;
    return true;
  }
  return now < settleUntil_;
}

}  // namespace zem::os
