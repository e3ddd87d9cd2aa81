/*
 * Runs the one offline pass of start-up and queues the ids of reports written meanwhile. Pass
 * creates the replay under the manager lock, runs it unlocked, then takes the lock again to report
 * pending tests and end offline mode. StopReplay works from another thread because replay_ stays
 * set during the run.
 */
#include "zov/OfflineMode.h"

#include <mutex>

namespace zem::zov {

COfflineMode::COfflineMode(std::shared_ptr<ZovManagerLock> lock) : lock_(std::move(lock)) {
  handOver_.Start(kOfflineHandOverMs);
}

COfflineMode::~COfflineMode() {
  StopReplay();
  std::lock_guard held(*lock_);
  replay_.reset();
}

void COfflineMode::Pass(COfflineHost& host) {
  if (!active_.load()) return;
  std::unique_lock held(*lock_);
  if (!replay_) replay_ = host.MakeReplay();
  if (replay_) {
    // The replay runs with the manager lock released, so that StopReplay reaches it.
    COfflineReplay* replay = replay_.get();
    held.unlock();
    bool hadFiles = false;
    for (const char* folder : kReplayFolders)
      if (replay->Run(folder) != kNoCollectedFiles) {
        // The first folder with files ends the search: if Disk3 answers -1 and Disk4 answers 0,
        // Disk2 is not tried.
        hadFiles = true;
        break;
      }
    handOver_.Start(kOfflineHandOverMs);
    held.lock();
    if (hadFiles) {
      for (Entry& e : entries_)
        if (e.pendingTestId != 0 && !e.final) {
          // Marked before the host is told, so the entry no longer counts as pending during the
          // call.
          e.final = true;
          host.OnTestResult(e.tankId, e.pendingTestId);
        }
      host.ResetEngine();
    }
    replay_.reset();
  }
  // Reached without a replay or files too, so a single pass ends offline mode either way.
  active_.store(false);
  ClearEntries();
  held.unlock();
  host.ClearLeakAutoReset();
}

void COfflineMode::StopReplay() {
  if (!active_.load()) return;
  std::lock_guard held(*lock_);
  if (replay_) replay_->Stop();
}

void COfflineMode::NoteComplianceReport(std::int32_t id) { complianceIds_.push_back(id); }
void COfflineMode::NoteDetailReport(std::int32_t id) { detailIds_.push_back(id); }

bool COfflineMode::HasReports() const { return !complianceIds_.empty() || !detailIds_.empty(); }

bool COfflineMode::TakeComplianceReport(std::int32_t* id) { return Take(complianceIds_, id); }
bool COfflineMode::TakeDetailReport(std::int32_t* id) { return Take(detailIds_, id); }

bool COfflineMode::Take(std::deque<std::int32_t>& ids, std::int32_t* id) {
  if (ids.empty()) return false;
  *id = ids.front();
  ids.pop_front();
  handOver_.Start(kOfflineHandOverMs);
  return true;
}

}  // namespace zem::zov
