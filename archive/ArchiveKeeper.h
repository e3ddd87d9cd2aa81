// CArchiveKeeper: the archive keeper's worker. Its wait time-out drives the pass, one
// state per time-out:
//
//   0 create   three DataAccess objects (live, archive, source)              → 1, or 6
//   1 open     the live database; a converted archive "<archive>-sqlite" as the source,
//              and then the archive rebuilt in "<archive>-temp", else the archive itself
//                                                                             → 2, or 5
//   2 tables   the live tables from sqlite_master (schema version 357 and later); names
//              left by an interrupted pass are kept                           → 3, or 5
//   3 prune    rows past the prune age, in the archive and then in the live database
//   4 table    one table per step brought into the archive (imported first from the
//              source when there is one, and then the live table is not trimmed);
//              with none left                                                   → 5
//   5 close    the databases; a completed rebuild is put in place: the temp file becomes
//              the archive and the source "<archive>-sqlite-bak"                → 6
//   6 rest     the objects released, the rest time-out set                     → 0
//
// The state is changed by atomic exchange and read from any thread. A stop ends the
// table step between rows; the exit hook closes what is open without the renames.
//
// Tests run the steps on their own thread (Step) with short timings; the stop probe
// then stands for a stop request.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "archive/KeeperSettings.h"
#include "archive/SyncControl.h"
#include "common/DataAccessSession.h"
#include "common/EventThread.h"

namespace zem::archive {

inline constexpr std::int32_t kFirstArchivedSchemaVersion = 357;

enum KeeperState : std::int32_t {
  kStateCreate = 0,
  kStateOpen = 1,
  kStateTables = 2,
  kStatePrune = 3,
  kStateTable = 4,
  kStateClose = 5,
  kStateRest = 6,
};

class CArchiveKeeper : public CEventThread {
 public:
  CArchiveKeeper(KeeperTiming timing, KeeperPaths paths);
  ~CArchiveKeeper() override;

  // The worker's priority at start, kept to come back to after an import at normal priority.
  HRESULT Start(int priority = kThreadPriorityLowest);

  std::int32_t State() const { return state_.load(); }
  // One pass step, as a time-out of the worker runs it.
  void Step() { OnTimeout(); }
  // The exit hook, as the worker's end runs it.
  void Exit() { OnExit(); }
  // Replaces the worker's run state as the answer to "was a stop requested" (tests).
  void SetStopProbe(std::function<bool()> probe) { stopProbe_ = std::move(probe); }
  const std::deque<std::string>& PendingTables() const { return tables_; }

 protected:
  int OnStart() override;
  void OnTimeout() override;
  void OnExit() override;

 private:
  bool StopRequested() const;
  SyncControl Control() const;
  void Enter(KeeperState next) { state_.exchange(next); }
  bool CreateObjects();
  bool OpenDatabases();
  bool LoadTableList();
  void SyncNextTable();
  void CloseDatabases(bool putRebuildInPlace);
  void ReleaseObjects();

  const KeeperTiming timing_;
  const KeeperPaths paths_;
  std::atomic<std::int32_t> state_{kStateCreate};
  DataAccessSession live_;
  DataAccessSession archive_;
  DataAccessSession source_;
  bool sourceOpen_ = false;
  bool importFailed_ = false;     // a table of this pass could not be imported from the source
  bool rebuildComplete_ = false;  // the pass went through every table with the source open
  std::int32_t dbVersion_ = 0;
  std::deque<std::string> tables_;
  int priority_ = kThreadPriorityLowest;
  std::function<bool()> stopProbe_;
};

}  // namespace zem::archive
