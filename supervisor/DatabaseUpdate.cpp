/*
 * Brings the databases up to date by running SQL scripts named after the schema version, including
 * programs that a script asks for between statements. UpdateDatabases owns the loop and the open
 * session, RunScriptFile feeds one file's statements to that session, and RunProgram runs a
 * statement's program. When a script fails, RunScriptFile closes the database itself, while
 * RunProgram leaves that to its caller. Progress is judged by the version read back from the
 * database, so a script has to change it for another round of scripts to start.
 */
#include "supervisor/DatabaseUpdate.h"

#include <memory>
#include <vector>

#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "supervisor/CompactConversion.h"
#include "supervisor/DatabaseBackup.h"
#include "supervisor/DatabaseFiles.h"
#include "supervisor/ScriptReader.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {
namespace {

using zem::com::Bstr;

// One poll a second, so a program gets about three minutes.
constexpr int kProgramPolls = 180;
constexpr int kChangeStampVersion = 323;
// At exactly this version a system database whose engine is 1 is converted before the scripts for
// the version run.
constexpr int kConversionVersion = 357;

// Starts the program (a console path below the root, its arguments split at blanks)
// and waits for it. kScriptEnd when it ended, else kErrProgram (shown; the database is
// closed by the caller).
int RunProgram(const DatabaseCare& care, const ScriptStatement& s, const std::string& path) {
  Log(LOG_PRI_INFO, "SQL script is runing executable file %s %s.", s.program.c_str(), s.arguments.c_str());
  care.Ping();
  std::int32_t line = ScriptLineNumber();
  const auto program = zem::os::MapPath(s.program);
  int error = 0;
  std::unique_ptr<zem::os::Process> process;
  // A path that cannot be mapped leaves process null and is reported below as error -1, apart from
  // the system's own start errors.
  if (program) process = zem::os::Process::Start(*program, zem::os::SplitAtBlanks(s.arguments), &error);
  if (!process) {
    Log(LOG_PRI_ERR, "SQL script: executable file %s %s cannot be started, error %d.", s.program.c_str(),
        s.arguments.c_str(), program ? error : -1);
    care.Show(kErrProgram, s.program.c_str(), path.c_str(), nullptr, &line);
    return kErrProgram;
  }
  std::uint32_t code = zem::os::kStillActive;
  // The watchdog is pinged after each one-second sleep, because the whole wait can be far longer
  // than its period.
  for (int poll = 0; poll < kProgramPolls && code == zem::os::kStillActive; ++poll) {
    code = process->ExitCode();
    if (code == zem::os::kStillActive) {
      care.Sleep(1000);
      care.Ping();
    }
  }
  // The last round of the loop ends with a sleep, so the code is read once more to catch a program
  // that ended during it.
  if (code == zem::os::kStillActive) code = process->ExitCode();
  if (code == zem::os::kStillActive) {
    Log(LOG_PRI_ERR, "SQL script: executable file %s %s error. Timeout", s.program.c_str(), s.arguments.c_str());
    care.Show(kErrProgram, s.program.c_str(), path.c_str(), nullptr, &line);
    return kErrProgram;  // the program is left running
  }
  // A non-zero exit code is only logged; the script goes on with its next statement.
  if (code != 0) {
    Log(LOG_PRI_ERR, "SQL script: executable file %s %s finished with exit code %u.", s.program.c_str(),
        s.arguments.c_str(), code);
  } else {
    Log(LOG_PRI_INFO, "SQL script: executable file %s %s finished.", s.program.c_str(), s.arguments.c_str());
  }
  return kScriptEnd;
}

// Lengthens the watchdog period for the conversion and then sets 40 seconds. The database must be
// closed first, and the engine test is the caller's.
void ConvertIfCompact(const DatabaseCare& care, const char* path) {
  care.SetPeriodMinutes(10);
  ConvertCompactToLite(care, path);
  care.SetPeriodSeconds(40);
}

}  // namespace

int RunScriptFile(const DatabaseCare& care, OpenSet& set, const std::string& fileName) {
  const std::string path = std::string(kInitFolder) + "\\" + fileName;
  ScriptFile file = OpenScriptFile(HostPath(path));
  if (!file) {
    Log(LOG_PRI_ERR, "Open file %s error.", fileName.c_str());
    care.Show(kErrScriptOpen, path.c_str());
    CloseDatabase(care, set);
    return kErrScriptOpen;
  }
  ScriptStatement s;
  int result;
  // The loop ends on the first result other than kStatementRead: kScriptEnd at the end of the
  // file, or a reading error that is handled after the loop.
  while ((result = ReadScriptStatement(file.get(), s)) == kStatementRead) {
    care.Ping();
    if (s.acceptedError != 0) {
      Log(LOG_PRI_INFO, "SQL script %s accepts error %x in line line %d.", fileName.c_str(), s.acceptedError,
          ScriptLineNumber());
    }
    const HRESULT hr = set.db.Execute(s.text);
    if (FAILED(hr)) {
      std::int32_t line = ScriptLineNumber();
      // A failed HRESULT has its top bit set, as in 0x80040E4D, so an acceptedError of 0 never
      // matches and each failure then ends the script.
      if (static_cast<std::uint32_t>(hr) != s.acceptedError) {
        Log(LOG_PRI_ERR, "SQL command executing error %x in file %s, line %d.", static_cast<unsigned>(hr),
            fileName.c_str(), line);
        care.Show(kErrStatement, path.c_str(), nullptr, nullptr, &line);
        CloseDatabase(care, set);
        return kErrStatement;
      }
      Log(LOG_PRI_INFO, "SQL returned accepted executing error %x (file %s, line %d).", static_cast<unsigned>(hr),
          fileName.c_str(), line);
    }
    // Reached after an accepted error too, so the statement's program runs even though its SQL
    // failed in the permitted way.
    if (!s.program.empty() && RunProgram(care, s, path) != kScriptEnd) {
      CloseDatabase(care, set);
      return kErrProgram;
    }
  }
  CloseScriptFile(file);
  if (result != kScriptEnd) {
    std::int32_t line = ScriptLineNumber();
    Log(LOG_PRI_ERR, "SQL command parsing error %x in file %s, line %d.", static_cast<unsigned>(result),
        fileName.c_str(), line);
    care.Show(result, path.c_str(), nullptr, nullptr, &line);
    CloseDatabase(care, set);
    return result;
  }
  return kScriptEnd;
}

int UpdateDatabases(const DatabaseCare& care) {
  int files = 0;
  for (int selector = 1; selector <= kDatabaseCount; ++selector) {
    OpenSet set;
    std::string prefix;
    int opened = ExecuteOpenDatabase(care, selector, set, &prefix);
    // A database that cannot be opened does not stop the update, and files keeps the count of the
    // one before.
    if (opened != kDatabaseOpened) {
      Log(LOG_PRI_INFO, "Update database (%d) skipped. Status 0x%X. ", selector, static_cast<unsigned>(opened));
      continue;
    }
    int last = 0;
    files = 0;
    bool passEnded = false;
    for (;;) {
      // Read again after each round. With scripts that raise 322 to 323 and none for 323, the
      // rounds read 322, then 323, and the empty script list ends the loop.
      const int version = ReadDatabaseVersion(care, set);
      if (version == kErrVersion) {
        Log(LOG_PRI_ERR, "Read database version error.");
        care.Show(kErrVersion, "db_version");
        return kErrVersion;
      }
      if (selector == kSystemDatabase) {
        std::int32_t engine = 0;
        set.db.Object()->get_DatabaseEngine(&engine);
        // The session has to be closed for the conversion and opened again afterwards; version
        // stays valid for the rest of this round.
        if (version == kConversionVersion && engine == 1) {
          CloseDatabase(care, set);
          ConvertIfCompact(care, kSystemDatabasePath);
          opened = ExecuteOpenDatabase(care, kSystemDatabase, set, &prefix);
          if (opened != kDatabaseOpened) {
            Log(LOG_PRI_ERR, "Update database (%d) error. Cannot open the database, 0x%X. ", kSystemDatabase,
                static_cast<unsigned>(opened));
            passEnded = true;
            break;
          }
        }
        // Set after a possible reopening, so that it applies to the session the scripts will use:
        // 322 gives mode 0, 323 gives mode 1.
        set.db.Object()->put_UpdateMode(version >= kChangeStampVersion ? 1 : 0);
      }
      // An unchanged version means the last scripts did not move it; without this test the same
      // scripts would run for ever.
      if (version == last) break;
      last = version;
      const std::vector<std::string> scripts =
          FindFilesLike(HostPath(kInitFolder), prefix + std::to_string(version), ".sql");
      // Scripts get a longer watchdog period; CloseDatabase sets it back to 40 seconds.
      care.SetPeriodSeconds(250);
      if (scripts.empty()) break;
      for (const std::string& name : scripts) {
        care.Ping();
        ++files;
        Log(LOG_PRI_INFO, "Updating database ver. %d by file %s.", version, name.c_str());
        const int result = RunScriptFile(care, set, name);
        // RunScriptFile has already closed the database and shown the error, and the remaining
        // databases are not tried.
        if (result < 0) return result;
        Log(LOG_PRI_INFO, "Database ver. %d updated.", version);
      }
    }
    if (passEnded) continue;
    care.Ping();
    if (selector == kSystemDatabase) StampBackupEsn(care, set);
    // The engine is read while the object is still there, because the conversion is decided after
    // the close.
    std::int32_t engine = 0;
    set.db.Object()->get_DatabaseEngine(&engine);
    CloseDatabase(care, set);
    if (selector == kSystemDatabase) AutoBackup(care, false);
    if (engine == 1) ConvertIfCompact(care, selector == kSystemDatabase ? kSystemDatabasePath : "");
  }
  return files;
}

}  // namespace zem::supervisor
