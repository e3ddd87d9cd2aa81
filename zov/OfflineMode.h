// COfflineMode: the manager's offline mode of start-up. Active from construction until
// the first Pass: that pass replays the collected files of the first card folder that
// holds any, hands the tests found to the manager, resets the engine when a folder had
// files, ends offline mode for the life of the process and switches the engine's
// automatic leak reset off. It also keeps the ids of the reports written while offline,
// which the manager merges into its report lists (Take*), and a 12-hour deadline for
// that hand-over, restarted by the pass and by every id taken.
//
// The controller's lock is the manager lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/TickDeadline.h"
#include "zov/OfflineReplay.h"
#include "zov/ZovTankOwner.h"

namespace zem::zov {

inline constexpr std::uint32_t kOfflineHandOverMs = 43'200'000;  // 12 hours
// The card folders of collected files, in the order they are tried.
inline constexpr const char* kReplayFolders[] = {"Disk3/SLDDCin", "Disk4/SLDDCin", "Disk2/SLDDCin"};

// What the pass needs of the manager.
class COfflineHost {
 public:
  virtual ~COfflineHost() = default;
  // A replay bound to the manager, or null.
  virtual std::unique_ptr<COfflineReplay> MakeReplay() = 0;
  virtual void OnTestResult(std::int32_t tankId, std::int32_t testId) = 0;
  virtual void ResetEngine() = 0;
  // The engine's StatisticsLeakAutoReset to 0.
  virtual void ClearLeakAutoReset() = 0;
};

class COfflineMode {
 public:
  // A tank's test still pending when the replay ended.
  struct Entry {
    std::int32_t tankId = 0;
    std::int32_t pendingTestId = 0;  // 0: none
    bool final = false;
  };

  explicit COfflineMode(std::shared_ptr<ZovManagerLock> lock);
  ~COfflineMode();
  COfflineMode(const COfflineMode&) = delete;
  COfflineMode& operator=(const COfflineMode&) = delete;

  bool Active() const { return active_.load(); }
  // One offline pass (nothing once offline mode has ended).
  void Pass(COfflineHost& host);
  // Asks a replay under way to stop.
  void StopReplay();

  // The ids of reports written while offline.
  void NoteComplianceReport(std::int32_t id);
  void NoteDetailReport(std::int32_t id);
  bool HasReports() const;
  // The oldest id of the list, restarting the hand-over deadline; false when empty.
  bool TakeComplianceReport(std::int32_t* id);
  bool TakeDetailReport(std::int32_t* id);
  bool HandOverDue() const { return handOver_.Expired(); }

  std::vector<Entry>& Entries() { return entries_; }
  void ClearEntries() { entries_.clear(); }

 private:
  bool Take(std::deque<std::int32_t>& ids, std::int32_t* id);

  std::shared_ptr<ZovManagerLock> lock_;
  std::unique_ptr<COfflineReplay> replay_;
  std::atomic<bool> active_{true};
  WindowTickDeadline handOver_;
  std::vector<Entry> entries_;
  std::deque<std::int32_t> complianceIds_;
  std::deque<std::int32_t> detailIds_;
};

}  // namespace zem::zov
