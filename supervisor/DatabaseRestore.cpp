/*
 * Swaps the live system database on request, where the request is a file that can be opened for
 * reading; without it nothing happens. RestoreDatabase tests the candidate and backs up before the
 * swap, while ColdStart copies in the template with the ping thread running. Both rely on
 * ReplaceDatabaseFile returning 0 for success, and only then delete the file at kArchiveDbPath.
 */
#include "supervisor/DatabaseRestore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/DataAccessSession.h"
#include "common/StorageCard.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "supervisor/DatabaseBackup.h"
#include "supervisor/DatabaseFiles.h"
#include "supervisor/SupervisorLog.h"
#include "supervisor/WdtThread.h"

namespace zem::supervisor {
namespace {

using zem::com::Bstr;

bool CanRead(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Why the file cannot become the live database, or empty when it can.
std::string RestoreFileFault(const std::string& consolePath) {
  if (ReadDatabaseHeader(HostPath(consolePath)) != DatabaseHeader::kSqlite) return "not a SQLite database";
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::string fault;
  {
    // The session lives in this inner block so that its destructor runs before CoUninitialize
    // below.
    zem::DataAccessSession db;
    HRESULT hr = db.CreateObject();
    // Each step runs only if the ones before it succeeded, so hr keeps the first failure for the
    // fault text.
    if (SUCCEEDED(hr)) hr = db.Open(consolePath);
    if (SUCCEEDED(hr)) hr = db.TakeInterfaces();
    if (SUCCEEDED(hr)) hr = db.Execute("PRAGMA integrity_check");
    std::int32_t count = 0;
    Bstr result;
    if (SUCCEEDED(hr)) hr = db.Cursor()->get_RecordCount(&count);
    // SQLite answers a sound file with the single row "ok" and a damaged one with its problems;
    // with another row count no value is read and the file is refused.
    if (SUCCEEDED(hr) && count == 1) hr = db.Row()->get_ValueString(Bstr("integrity_check"), &result);
    if (FAILED(hr)) {
      char text[64];
      std::snprintf(text, sizeof text, "cannot be checked (0x%X)", static_cast<unsigned>(hr));
      fault = text;
    } else if (count != 1 || result.str() != "ok") {
      fault = "integrity check failed";
    }
  }
  // S_FALSE, COM already initialised on this thread, also counts as success and needs its matching
  // CoUninitialize.
  if (SUCCEEDED(init)) CoUninitialize();
  return fault;
}

// False when nothing was there as well as when deletion failed; the error_code form does not
// throw.
bool Remove(const std::string& consolePath) {
  std::error_code ec;
  return std::filesystem::remove(HostPath(consolePath), ec);
}

}  // namespace

void RestoreDatabase(const DatabaseCare& care) {
  const std::string restore = std::string(kBackupFolder) + "\\" + kRestoreFileName;
  if (!CanRead(HostPath(restore))) return;
  Log(LOG_PRI_INFO, "DB Backup: restore DB start");
  const std::string fault = RestoreFileFault(restore);
  if (!fault.empty()) {
    Log(LOG_PRI_ERR, "DB Backup: restore file %s refused, %s; it is kept.", restore.c_str(), fault.c_str());
    Log(LOG_PRI_INFO, "DB Backup: restore DB end");
    return;
  }
  // Comes after the check, so a refused file causes no backup, and before the swap, while the
  // present database is still in place.
  BackupBeforeRestore(care);
  const int error = ReplaceDatabaseFile(HostPath(restore), HostPath(kSystemDatabasePath));
  if (error != 0) {
    Log(LOG_PRI_ERR, "DB Backup:can not restore SYSTEM.DB. error %x", static_cast<unsigned>(error));
  } else {
    if (Remove(restore)) Log(LOG_PRI_INFO, "DB Backup: remove backup DB");
    if (Remove(kArchiveDbPath)) Log(LOG_PRI_INFO, "DB Backup: remove dbguard DB");
    zem::DeleteFolderContents(kTmpFolder, true, true);
    Log(LOG_PRI_INFO, "DB Backup: clear TMP files");
  }
  Log(LOG_PRI_INFO, "DB Backup: restore DB end");
}

void ColdStart(const DatabaseCare& care) {
  if (!CanRead(HostPath(kColdStartMarker))) return;
  if (care.pinger == nullptr || care.pinger->StartWdtThread() != 1) {
    LogW(LOG_PRI_ERR, "Can't create WDT thread. Coldstart aborted");
    return;
  }
  LogW(LOG_PRI_INFO, "restore an empty %s", "system.db");
  const int error = ReplaceDatabaseFile(HostPath(kTemplatePath), HostPath(kSystemDatabasePath));
  if (error != 0) {
    LogW(LOG_PRI_ERR, "can not restore %s. error %x", "system.db", static_cast<unsigned>(error));
  } else if (Remove(kArchiveDbPath)) {
    Log(LOG_PRI_INFO, "remove backup DB");
  }
  zem::DeleteFolderContents(kTmpFolder, true, true);
  zem::DeleteFolderContents(kSpoolFolder, true, false);
  // Deleted after the file work, so that a cold start cut short earlier finds the marker again and
  // repeats.
  Remove(kColdStartMarker);
  care.pinger->StopWdtThread();
  Log(LOG_PRI_INFO, "Coldstart has been done");
}

}  // namespace zem::supervisor
