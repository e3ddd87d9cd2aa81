// Arrival and removal of storage cards, as the platform's device-change notices.
//
// Watches the installation root (inotify: folders made, removed or renamed, and the
// card list file) and the mount table (/proc/self/mountinfo), and after each change
// compares the cards (IsStorageCard) with those seen before: every new card is an
// arrival, every vanished one a removal. Notices come on the monitor's own thread.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <thread>

namespace zem {

inline constexpr unsigned kDeviceArrival = 0x8000;         // DBT_DEVICEARRIVAL
inline constexpr unsigned kDeviceRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE

class StorageMonitor {
 public:
  using Handler = std::function<void(unsigned event, const std::string& cardName)>;

  // Takes the cards present now as known (no notices for them) and starts watching.
  explicit StorageMonitor(Handler handler);
  ~StorageMonitor();
  StorageMonitor(const StorageMonitor&) = delete;
  StorageMonitor& operator=(const StorageMonitor&) = delete;

  bool Watching() const { return inotify_ >= 0; }

 private:
  void Run();
  void Rescan();

  Handler handler_;
  std::set<std::string> known_;
  int inotify_ = -1;
  int mounts_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace zem
