/*
 * Copies the live database into dated backup files and limits their number. An automatic backup
 * may first need a recorded reset source, then looks for a backup of the same day, writes the copy
 * and last prunes the folder. Each copy grows under a ".part" name and gets its final name only
 * when complete, so a broken run leaves no half-written file under a backup name. The watchdog is
 * pinged between the long steps.
 */
#include "supervisor/DatabaseBackup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/CreateDirectoryPath.h"
#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "platform/os/Files.h"
#include "supervisor/DatabaseFiles.h"
#include "supervisor/ResetSource.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {
namespace {

using zem::com::Bstr;

// The date key of a backup name: the digits of the eight characters after the prefix.
std::uint32_t DateKey(const std::string& name) {
  // The prefix "system_A_" is nine characters long, so indexes 9 to 16 hold the date. Reading
  // stops at the first non-digit: a name that breaks off after "203" goes through 2 and 20 to 203,
  // and one without a digit there gives 0, so such names count as older than a full date.
  std::uint32_t key = 0;
  for (std::size_t i = 9; i < name.size() && i < 17 && name[i] >= '0' && name[i] <= '9'; ++i) {
    key = key * 10 + static_cast<std::uint32_t>(name[i] - '0');
  }
  return key;
}

void MakeAutomaticBackup(const DatabaseCare& care, bool force, bool needsResetSource) {
  care.Ping();
  zem::CreateDirectoryPath(kBackupFolder);
  if (needsResetSource) {
    // A missing status object counts as no reset source, so no backup is made then.
    const std::uint32_t source = care.status ? care.status->resetSource.Take() : 0;
    if (source == 0) return;
  }
  const zem::time::CalendarTime now = LocalNow();
  char day[32];
  std::snprintf(day, sizeof day, "%s%04d%02d%02d_", kAutoBackupPrefix, now.year, now.month, now.day);
  // The search text ends after the date, so a backup from any time of the day matches.
  if (!force && !FindFilesLike(HostPath(kBackupFolder), day, ".db").empty()) return;
  care.Ping();
  char name[96];
  std::snprintf(name, sizeof name, "%s\\%s%04d%02d%02d_%02d%02d.db", kBackupFolder, kAutoBackupPrefix, now.year,
                now.month, now.day, now.hour, now.minute);
  LogW(LOG_PRI_INFO, "DB Backup: create %s ...", name);
  const int error = BackupLiveDatabase(name);
  if (error != 0) {
    Log(LOG_PRI_ERR, "DB Backup: can not create backup file, err=%d", error);
  } else {
    LogW(LOG_PRI_INFO, "DB Backup: ... OK");
  }
  care.Ping();
  DeleteOldestBackup(care, kBackupFolder, kAutoBackupPrefix);
}

}  // namespace

int BackupLiveDatabase(const std::string& destination) {
  const std::filesystem::path live = HostPath(kSystemDatabasePath);
  const std::filesystem::path target = HostPath(destination);
  if (target.empty()) return EINVAL;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(live, ec)) return ENOENT;  // opening would make an empty one
  const std::filesystem::path part = target.string() + ".part";
  ::unlink(part.c_str());
  // VACUUM INTO accepts an existing file only when it is empty; creating it beforehand fixes its
  // private mode before any data arrives.
  if (const int rc = zem::os::CreatePrivateFile(part); rc != 0) return rc;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr;
  {
    // The inner block destroys the session before CoUninitialize, since COM objects must be
    // released while COM is still up.
    zem::DataAccessSession db;
    hr = db.CreateObject();
    if (SUCCEEDED(hr)) hr = db.Open();
    if (SUCCEEDED(hr)) hr = db.Execute("VACUUM INTO " + zem::sql::Literal(part.string()));
  }
  if (SUCCEEDED(init)) CoUninitialize();
  if (FAILED(hr)) {
    ::unlink(part.c_str());
    return static_cast<int>(hr);
  }
  if (::rename(part.c_str(), target.c_str()) != 0) {
    // errno is saved first because unlink may overwrite it.
    const int rc = errno;
    ::unlink(part.c_str());
    return rc;
  }
  return 0;
}

void AutoBackup(const DatabaseCare& care, bool force) { MakeAutomaticBackup(care, force, true); }

void BackupBeforeRestore(const DatabaseCare& care) { MakeAutomaticBackup(care, true, false); }

void DeleteOldestBackup(const DatabaseCare& care, const std::string& folder, const std::string& prefix) {
  const std::vector<std::string> names = FindFilesLike(HostPath(folder), prefix, ".db");
  if (names.empty()) return;
  std::size_t oldest = 0;
  std::uint32_t oldestKey = DateKey(names[0]);
  int count = 1;
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::uint32_t key = DateKey(names[i]);
    if (key < oldestKey) {
      oldest = i;
      oldestKey = key;
    }
    // count starts at 1 for names[0] and so reaches 11 at i = 10, where the search ends. Among
    // equal dates the strict comparison picks the one listed first for deletion.
    if (++count > kBackupsKept) {
      const std::string path = folder + "\\" + names[oldest];
      std::error_code ec;
      std::filesystem::remove(HostPath(path), ec);
      LogW(LOG_PRI_INFO, "DB Backup: delete oldest %s", path.c_str());
      return;
    }
    care.Ping();
  }
}

void StampBackupEsn(const DatabaseCare& care, OpenSet& set) {
  care.Ping();
  const zem::board::BoardHandle board = care.board ? care.board->Handle() : zem::board::kNoBoard;
  if (board == 0 || board == zem::board::kNoBoard) return;
  char serial[13];
  if (BoardGetSerialNumber(board, serial, sizeof serial) != 0) return;
  if (!set.db.Cursor() || !set.db.Row()) return;
  set.db.Execute("SELECT sys_bkp_esn FROM tb_system");
  std::int32_t count = 0;
  if (FAILED(set.db.Cursor()->get_RecordCount(&count)) || count != 1) {
    Log(LOG_PRI_INFO, "DB Backup: DB Error no field sys_bkp_esn");
    return;
  }
  care.Ping();
  Bstr value;
  // A serial already stored is not overwritten, so a database brought from another board keeps its
  // first one.
  if (set.db.Row()->get_ValueString(Bstr("sys_bkp_esn"), &value) != S_OK || !value.str().empty()) return;
  const HRESULT hr = set.db.Execute("update tb_system set sys_bkp_esn =" + zem::sql::Literal(serial));
  if (FAILED(hr)) {
    Log(LOG_PRI_ERR, "DB Backup: DB ESN update error %x", static_cast<unsigned>(hr));
    return;
  }
  Log(LOG_PRI_INFO, "DB Backup: DB ESN updated");
}

}  // namespace zem::supervisor
