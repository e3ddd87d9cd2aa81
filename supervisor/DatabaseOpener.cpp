/*
 * Opens the system or the data database, reads its version and closes it again.
 * ExecuteOpenDatabase fills an OpenSet; on kDatabaseOpened the caller owns it and ends it with
 * CloseDatabase, while on a failure everything is already undone. The session is reset before COM
 * is uninitialised, because its objects must not outlive COM on this thread. GetDatabaseVersion
 * runs the whole sequence for one selector.
 */
#include "supervisor/DatabaseOpener.h"

#include <cstdio>
#include <filesystem>

#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "supervisor/CompactConversion.h"
#include "supervisor/DatabaseFiles.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {
namespace {

using zem::com::Bstr;

// Compacts the file into "<file>.tmp" with an empty password and, when that worked, puts
// the compacted file in its place. True when the file was replaced.
bool CompactInPlace(const DatabaseCare& care, const std::string& file, bool pingBetween) {
  const std::string tmp = file + ".tmp";
  if (CompactDatabaseFile(care, file, tmp, std::string()) != 1) return false;
  if (pingBetween) care.Ping();
  const std::filesystem::path host = HostPath(file);
  const std::filesystem::path hostTmp = HostPath(tmp);
  std::error_code ec;
  std::filesystem::remove(host, ec);
  std::filesystem::rename(hostTmp, host, ec);
  return true;
}

// Clearing the flag keeps CoUninitialize from running twice for one CoInitializeEx if the set is
// closed again later.
void Abandon(OpenSet& set) {
  set.db.Reset();
  if (set.comInitialized) CoUninitialize();
  set.comInitialized = false;
}

}  // namespace

int ExecuteOpenDatabase(const DatabaseCare& care, int selector, OpenSet& set, std::string* prefix) {
  if (selector == -1) return kDatabaseCount;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(init)) {
    Log(LOG_PRI_ERR, "ExecuteOpenDatabase() CoInitializeEx() returns error 0x%X.", static_cast<unsigned>(init));
    return kErrComInit;
  }
  // Set before anything else can fail, so that Abandon undoes the CoInitializeEx on the later
  // error exits.
  set.comInitialized = true;
  HRESULT hr = set.db.CreateObject();
  if (FAILED(hr)) {
    Abandon(set);
    Log(LOG_PRI_ERR, "ExecuteOpenDatabase() CoCreateInstance() returns error 0x%X.", static_cast<unsigned>(hr));
    return kErrNoDaokx;
  }
  if (selector == kSystemDatabase) {
    if (prefix) prefix->clear();
    const std::string file = kSystemDatabasePath;
    // The engine is chosen before Open. A file that cannot be opened gives kUnreadable, not
    // kOther, and leaves the engine setting alone.
    if (ReadDatabaseHeader(HostPath(file)) == DatabaseHeader::kOther) set.db.Object()->put_DatabaseEngine(1);
    hr = set.db.Open(file);
    // An authentication failure gets one repair: the file is compacted with an empty password and
    // opened again. The archive copy is then compacted too, and its outcome does not affect the
    // result.
    if (hr == kAuthenticationFailed && CompactInPlace(care, file, true)) {
      hr = set.db.Open(file);
      CompactInPlace(care, kArchiveDbPath, false);
    }
  } else if (selector == kDataDatabase) {
    if (prefix) prefix->clear();
    hr = set.db.Open("");
  } else {
    Log(LOG_PRI_ERR, "ExecuteOpenDatabase() unexpected error. Parameter %d", selector);
    Abandon(set);
    return kErrOpen;
  }
  if (FAILED(hr)) {
    Abandon(set);
    Log(LOG_PRI_ERR, "ExecuteOpenDatabase(%d,...) Open() returns 0x%X error. ", selector, static_cast<unsigned>(hr));
    return kErrOpen;
  }
  if (FAILED(set.db.TakeInterfaces())) {
    // Read before Abandon, because that resets the session the cursor belongs to.
    const bool noCursor = !set.db.Cursor();
    Abandon(set);
    if (noCursor) {
      Log(LOG_PRI_ERR, "ExecuteOpenDatabase() Open() doesn't return IRSKX interface. ");
      return kErrNoRskx;
    }
    Log(LOG_PRI_ERR, "ExecuteOpenDatabase() Open() doesn't return IROWKX interface. ");
    return kErrNoRowkx;
  }
  return kDatabaseOpened;
}

// On kErrVersion the set is already closed, on success it stays open for the caller; so
// GetDatabaseVersion closes it only on the good path.
int ReadDatabaseVersion(const DatabaseCare& care, OpenSet& set) {
  std::int32_t count = 0;
  if (!set.db.Cursor() || !set.db.Row()) {
    CloseDatabase(care, set);
    return kErrVersion;
  }
  set.db.Execute("SELECT db_version FROM tb_version");
  if (FAILED(set.db.Cursor()->get_RecordCount(&count)) || count != 1) {
    CloseDatabase(care, set);
    return kErrVersion;
  }
  std::int32_t version = 0;
  set.db.Row()->get_ValueInteger(Bstr("db_version"), &version);
  return version;
}

void CloseDatabase(const DatabaseCare& care, OpenSet& set) {
  set.db.Reset();
  if (set.comInitialized) CoUninitialize();
  set.comInitialized = false;
  // The watchdog period goes to 40 seconds here, also when the close follows a failed version
  // read; Abandon leaves the period alone.
  care.SetPeriodSeconds(40);
}

int GetDatabaseVersion(const DatabaseCare& care, int selector) {
  if (selector == -1) return kDatabaseCount;
  OpenSet set;
  const int opened = ExecuteOpenDatabase(care, selector, set, nullptr);
  if (opened != kDatabaseOpened) {
    Log(LOG_PRI_ERR, "Open database error %x.", static_cast<unsigned>(opened));
    return opened;
  }
  const int version = ReadDatabaseVersion(care, set);
  if (version == kErrVersion) {
    Log(LOG_PRI_ERR, "Read database version error.");
    return kErrVersion;
  }
  CloseDatabase(care, set);
  return version;
}

}  // namespace zem::supervisor
