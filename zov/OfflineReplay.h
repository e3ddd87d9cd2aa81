// The replay of data files collected on another console, run by the offline pass at
// start-up on one card folder at a time. Run answers -1 when the folder holds no
// collected files, else 0 once it replayed them; Stop asks a replay under way to end.
//
// NoCollectedFiles is the replay of this build: it finds no files in any folder, so the
// offline pass ends offline mode without an engine reset.
#pragma once

#include <atomic>
#include <string>

namespace zem::zov {

class COfflineReplay {
 public:
  virtual ~COfflineReplay() = default;
  virtual int Run(const std::string& folder) = 0;
  virtual void Stop() = 0;
};

inline constexpr int kNoCollectedFiles = -1;

class NoCollectedFiles final : public COfflineReplay {
 public:
  int Run(const std::string&) override { return kNoCollectedFiles; }
  void Stop() override { stopped_ = true; }
  bool Stopped() const { return stopped_; }

 private:
  std::atomic<bool> stopped_{false};
};

}  // namespace zem::zov
