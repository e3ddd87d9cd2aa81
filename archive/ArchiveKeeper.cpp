/*
 * Runs the archive pass as a state machine: each time-out does one step and records the step the
 * next one takes. The steps share three database sessions, the queue of tables still to do and the
 * flags of the current pass. When a converted archive opens as the source, the archive is rebuilt
 * in a separate file and renamed into place at the end; otherwise it is updated where it is.
 * Databases are closed before files are renamed, and the objects are released before the next pass
 * creates them again.
 */
#include "archive/ArchiveKeeper.h"

#include <filesystem>
#include <optional>

#include "archive/ArchiveConversion.h"
#include "archive/OldRowPrune.h"
#include "archive/QueryRows.h"
#include "archive/TableSync.h"
#include "platform/com/Bstr.h"
#include "platform/log/Log.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace zem::archive {
namespace {

std::optional<std::filesystem::path> HostPath(const std::string& consolePath) { return zem::os::MapPath(consolePath); }

// A path that does not map, or that cannot be examined, counts as absent; the error_code overload
// keeps exists from throwing.
bool FileExists(const std::string& consolePath) {
  const auto path = HostPath(consolePath);
  std::error_code ec;
  return path && std::filesystem::exists(*path, ec);
}

// Removes a database file with its rollback journal, which SQLite would otherwise play
// back into the new file of the same name.
void RemoveDatabaseFile(const std::string& consolePath) {
  const auto path = HostPath(consolePath);
  if (!path) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  std::filesystem::remove(path->string() + "-journal", ec);
}

bool RenameFile(const std::string& from, const std::string& to) {
  const auto source = HostPath(from);
  const auto target = HostPath(to);
  std::error_code ec;
  // Both names must map before the rename is tried; one that does not map is reported like a
  // failed rename.
  if (source && target) std::filesystem::rename(*source, *target, ec);
  if (!source || !target || ec) {
    logMessage(LOG_PRI_ERR, "rename %s to %s failed", from.c_str(), to.c_str());
    return false;
  }
  return true;
}

// Opens a database of the pass with its cursor and row; an archive file is made private
// before the database layer creates it.
HRESULT OpenSet(DataAccessSession& set, const std::string& consolePath, bool makePrivate) {
  if (makePrivate) {
    if (const auto path = HostPath(consolePath)) zem::os::CreatePrivateFile(*path);
  }
  const HRESULT hr = set.Open(consolePath);
  return FAILED(hr) ? hr : set.TakeInterfaces();
}

}  // namespace

CArchiveKeeper::CArchiveKeeper(KeeperTiming timing, KeeperPaths paths)
    : timing_(timing), paths_(std::move(paths)) {}

// Stops the worker while this class's sessions and overrides still exist. Left to the base
// destructor, both would already be gone under a running worker.
CArchiveKeeper::~CArchiveKeeper() { StopWorker(INFINITE); }

HRESULT CArchiveKeeper::Start(int priority) {
  // Stored before the worker starts, because SyncNextTable reads it on that thread.
  priority_ = priority;
  return StartWorker(priority);
}

bool CArchiveKeeper::StopRequested() const {
  if (stopProbe_) return stopProbe_();
  // Without a probe, only the worker's own thread can see a stop; on another thread the answer is
  // no.
  return IsWorkerThread() && RunState() == 0;
}

// The callback holds this object's address, so the returned control must not outlive the keeper.
SyncControl CArchiveKeeper::Control() const {
  return SyncControl{[this] { return StopRequested(); }, timing_.fullCopyPauseMs, timing_.rowPauseMs};
}

int CArchiveKeeper::OnStart() {
  logOpen("dbguard", kLogOptions, LOG_FAC_DAEMON);
  // The first pass starts whatever this check returns.
  ConvertDBW(paths_.archive).Run();
  SetWaitTimeout(timing_.stepMs);
  return 0;
}

void CArchiveKeeper::OnTimeout() {
  switch (State()) {
    case kStateCreate:
      // Brings back the short wait, since the rest state left the long one set.
      SetWaitTimeout(timing_.stepMs);
      Enter(CreateObjects() ? kStateOpen : kStateRest);
      break;
    case kStateOpen:
      Enter(OpenDatabases() ? kStateTables : kStateClose);
      break;
    case kStateTables:
      Enter(LoadTableList() ? kStatePrune : kStateClose);
      break;
    case kStatePrune:
      PruneOldRows(archive_, false, timing_.pruneAgeDays);
      PruneOldRows(live_, true, timing_.pruneAgeDays);
      Enter(kStateTable);
      break;
    case kStateTable:
      if (!tables_.empty()) {
        SyncNextTable();
        break;
      }
      rebuildComplete_ = sourceOpen_ && !importFailed_;  // every table went through
      // Close and rest follow in this same time-out, so a finished pass does not hold its
      // databases for further steps.
      Enter(kStateClose);
      [[fallthrough]];
    case kStateClose:
      CloseDatabases(true);
      Enter(kStateRest);
      [[fallthrough]];
    case kStateRest:
    default:
      SetWaitTimeout(timing_.restMs);
      ReleaseObjects();
      Enter(kStateCreate);
      break;
  }
}

void CArchiveKeeper::OnExit() {
  tables_.clear();
  CloseDatabases(false);
  ReleaseObjects();
}

// Stops at the first failure; the objects made before it are released by the rest state that
// follows.
bool CArchiveKeeper::CreateObjects() {
  return SUCCEEDED(live_.CreateObject()) && SUCCEEDED(archive_.CreateObject()) && SUCCEEDED(source_.CreateObject());
}

bool CArchiveKeeper::OpenDatabases() {
  // The flags are cleared before anything can fail, because the close state reads them after a
  // failed open too.
  rebuildComplete_ = false;
  importFailed_ = false;
  sourceOpen_ = false;
  if (FAILED(OpenSet(live_, paths_.live, false))) return false;
  if (FileExists(paths_.Source())) {
    sourceOpen_ = SUCCEEDED(OpenSet(source_, paths_.Source(), false));
    // A source that does not open is dropped, and the pass works on the archive in place.
    if (!sourceOpen_) source_.Reset();
  }
  if (sourceOpen_) {
    tables_.clear();  // a rebuild starts from an empty file, so with every table
    RemoveDatabaseFile(paths_.archive);
    RemoveDatabaseFile(paths_.Rebuild());
    return SUCCEEDED(OpenSet(archive_, paths_.Rebuild(), true));
  }
  return SUCCEEDED(OpenSet(archive_, paths_.archive, true));
}

bool CArchiveKeeper::LoadTableList() {
  if (!tables_.empty()) return true;  // the rest of an interrupted pass
  if (live_.Query("SELECT db_version FROM tb_version;") != S_OK ||
      FAILED(live_.Row()->get_ValueInteger(com::Bstr("db_version"), &dbVersion_)))
    return false;
  if (dbVersion_ < kFirstArchivedSchemaVersion) return false;
  std::vector<std::string> names;
  QueryTexts(live_, "SELECT name FROM sqlite_master WHERE type='table' AND name <> 'sqlite_sequence'", "name", &names);
  tables_.assign(names.begin(), names.end());
  return !tables_.empty();
}

void CArchiveKeeper::SyncNextTable() {
  const std::string table = tables_.front();
  const SyncControl control = Control();
  bool stopped = false;
  if (sourceOpen_) {
    if (IsWorkerThread()) SetCallerThreadPriority(kThreadPriorityNormal);
    stopped = SyncTableSchema(control, table, archive_, live_, SyncModes{true, true, true});
    bool imported = false;
    if (!stopped) stopped = ResyncTable(control, table, archive_, source_, &imported);
    // A table that fails to import is still taken off the queue and the pass goes on, but the flag
    // keeps this rebuild from replacing the archive. A stop before the import sets it too.
    if (!imported) importFailed_ = true;
    if (imported && !stopped) {
      // No trim: a rebuild that does not complete is made anew from the source, and the
      // live rows it saw must still be there then. The first pass on the archive in
      // place trims.
      stopped = SyncTableSchema(control, table, archive_, live_, SyncModes{true, false, false});
      if (!stopped) PruneOldRows(archive_, false, timing_.pruneAgeDays);
    }
    if (IsWorkerThread()) SetCallerThreadPriority(priority_);
  } else {
    stopped = SyncTableSchema(control, table, archive_, live_, SyncModes{false, false, true});
  }
  if (stopped) {
    return;  // the table stays first for the pass that follows
  }
  tables_.pop_front();
}

void CArchiveKeeper::CloseDatabases(bool putRebuildInPlace) {
  live_.Close();
  archive_.Close();
  source_.Close();
  if (sourceOpen_ && putRebuildInPlace && rebuildComplete_ && !StopRequested()) {
    // The source is renamed only after the rebuild has become the archive. If the first rename
    // fails, the source keeps its name and the next pass finds it and rebuilds again.
    if (RenameFile(paths_.Rebuild(), paths_.archive)) RenameFile(paths_.Source(), paths_.SourceBackup());
  }
  // Cleared last, since the condition above needs it; a second close then renames nothing.
  sourceOpen_ = false;
}

void CArchiveKeeper::ReleaseObjects() {
  live_.Reset();
  archive_.Reset();
  source_.Reset();
}

}  // namespace zem::archive
