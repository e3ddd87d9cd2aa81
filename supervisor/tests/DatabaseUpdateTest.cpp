// The opener, the version readers and UpdateDatabases on real DataAccess over a copy of
// the built database, with script files in the root's Init folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "supervisor/CompactConversion.h"
#include "supervisor/DatabaseFiles.h"
#include "supervisor/DatabaseOpener.h"
#include "supervisor/DatabaseUpdate.h"
#include "supervisor/tests/DatabaseFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace zem::supervisor;
using namespace zem::supervisor::test;
using zem::test::ReadFile;

// Writes scripts named by version into the Init folder, runs the opener or UpdateDatabases, and
// checks the database, log, screen and watchdog afterwards. An update reads the version, runs the
// script whose name starts with it and reads the version again, until no script fits or the
// version stays the same. Both database selectors lead to the same file here, so whatever the
// first update leaves is the starting point of the second.
class DatabaseUpdateTest : public DatabaseFixture {
 protected:
  void SetVersion(int version) { db_->Exec("UPDATE tb_version SET db_version = " + std::to_string(version)); }
  // A missing row gives -1, so the comparison fails with a readable number instead of an
  // exception.
  int Version() { return std::stoi(db_->Scalar("SELECT db_version FROM tb_version").value_or("-1")); }
  void Script(const std::string& name, const std::string& text) { root_->WriteFile("Disk/ZEM/Init/" + name, text); }
  // The probe program below the root, as a console path.
  std::string Probe() {
    // A link is enough to make the built probe reachable by a path inside the root. Creating it
    // throws if it exists, so this is called once per test.
    root_->MakeDir("Disk/ZEM/Bin");
    std::filesystem::create_symlink(zem::test::BinDir() / "supervisor_script_probe", Host("Disk/ZEM/Bin/probe"));
    return "\\Disk\\ZEM\\Bin\\probe";
  }
};

// Selector -1 opens nothing and gives 2, 1 and 2 open the database, and 3 is an error.
// GetDatabaseVersion hands the opener's 2 through, so a 2 from it is a status and not a version.
TEST_F(DatabaseUpdateTest, OpenerSelectorsAndVersion) {
  OpenSet set;
  // Starts with a value so that the opener's clearing of it can be seen.
  std::string prefix = "x";
  EXPECT_EQ(ExecuteOpenDatabase(care_, -1, set, &prefix), 2);
  EXPECT_FALSE(set.db.Object());
  for (int selector : {1, 2}) {
    ASSERT_EQ(ExecuteOpenDatabase(care_, selector, set, &prefix), kDatabaseOpened) << selector;
    EXPECT_EQ(prefix, "");
    EXPECT_TRUE(set.db.Object() && set.db.Cursor() && set.db.Row());
    EXPECT_EQ(ReadDatabaseVersion(care_, set), 357);
    // Drops the calls made while opening and reading, which leaves those of the closing for the
    // check below.
    wdtDriver_->Clear();
    CloseDatabase(care_, set);
    EXPECT_FALSE(set.db.Object() || set.db.Cursor() || set.db.Row());
    EXPECT_EQ(wdtDriver_->Calls(), std::vector<std::string>{"S40"});
  }
  EXPECT_EQ(ExecuteOpenDatabase(care_, 3, set, &prefix), kErrOpen);
  EXPECT_TRUE(Logged(log_.Take(), "ExecuteOpenDatabase() unexpected error. Parameter 3", 3));
  EXPECT_EQ(GetDatabaseVersion(care_, -1), 2);
  EXPECT_EQ(GetDatabaseVersion(care_, 2), 357);
}

// The file is recognised by its first bytes and not by its name. With no engine to convert it, the
// open fails and the file must stay byte for byte as it was.
TEST_F(DatabaseUpdateTest, AFileWithoutTheSqliteHeaderIsTheCompactFormatAndDoesNotOpen) {
  std::filesystem::remove(db_->path());
  root_->WriteFile("Disk/ZEM/Db/system.db", "Standard Jet DB and more bytes");
  OpenSet set;
  EXPECT_EQ(ExecuteOpenDatabase(care_, 1, set, nullptr), kErrOpen);
  EXPECT_FALSE(set.db.Object());
  // 0x80040154 is the COM code for a class that is not registered.
  EXPECT_TRUE(Logged(log_.Take(), "ExecuteOpenDatabase(1,...) Open() returns 0x80040154 error. ", 3));
  EXPECT_EQ(GetDatabaseVersion(care_, 1), kErrOpen);
  // The opener's code is logged as 32-bit hexadecimal: fffffc1d is -995.
  EXPECT_TRUE(Logged(log_.Take(), "Open database error fffffc1d.", 3));
  EXPECT_EQ(ReadFile(db_->path()), "Standard Jet DB and more bytes");
}

TEST_F(DatabaseUpdateTest, WithoutDataAccessEveryDatabaseIsSkipped) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}, /*unregister=*/true));
  // Closes the open store so that the next lookup sees the changed registration.
  zem::os::CloseRegistryStore();
  // A skipped database is no failure, so the result is still 0. Each skip is recorded in the log
  // with the opener's status.
  EXPECT_EQ(UpdateDatabases(care_), 0);
  const auto records = log_.Take();
  EXPECT_TRUE(Logged(records, "Update database (1) skipped. Status 0xFFFFFC1E. ", 6));
  EXPECT_TRUE(Logged(records, "Update database (2) skipped. Status 0xFFFFFC1E. ", 6));
}

// The version climbs 321, 322, 323, 324, one script per pass. At 324 no script fits and the update
// ends, so 325.sql is out of reach although it is present.
TEST_F(DatabaseUpdateTest, ScriptsRaiseTheVersionPassByPassAndStampFromTheChangeStampVersionOn) {
  SetVersion(321);
  Script("321.sql", "INSERT INTO tb_utmp (utm_time) VALUES ('2001-01-01 00:00:00');\n"
                    "UPDATE tb_version SET db_version = 322;\n");
  Script("322.sql", "UPDATE tb_version SET db_version = 323;");
  // The name may go on after the number, and the extension is matched without regard to case.
  Script("323_later.SQL", "/* from the stamp version on */ INSERT INTO tb_utmp (utm_time) VALUES ('2003-01-01 00:00:00');"
                          "UPDATE tb_version SET db_version = 324;");
  Script("325.sql", "this is never read;");
  // This has the wrong extension, and 32 is also not the whole number 321 or 322.
  Script("32.txt", "neither is this;");
  wdtDriver_->Clear();
  EXPECT_EQ(UpdateDatabases(care_), 0);  // the second database (the same file) is already current
  EXPECT_EQ(Version(), 324);
  // The row written at version 321 keeps ts 0, while the one written at 323 gets a stamp. The
  // version at the start of the script decides.
  EXPECT_EQ(db_->Scalar("SELECT ts FROM tb_utmp WHERE utm_time LIKE '2001%'"), "0");
  EXPECT_NE(db_->Scalar("SELECT ts FROM tb_utmp WHERE utm_time LIKE '2003%'"), "0");
  const auto records = log_.Take();
  for (const char* line : {"Updating database ver. 321 by file 321.sql.", "Database ver. 321 updated.",
                           "Updating database ver. 322 by file 322.sql.", "Updating database ver. 323 by file 323_later.SQL.",
                           "Database ver. 323 updated."})
    EXPECT_TRUE(Logged(records, line, 6)) << line;
  EXPECT_TRUE(TextsWith(records, "325.sql").empty());
  EXPECT_TRUE(show_.shown.empty());
  // The period goes to 250 s for every batch and back to 40 s when the database closes.
  const std::vector<std::string> periods = wdtDriver_->Periods();
  EXPECT_EQ(std::count(periods.begin(), periods.end(), "S250"), 5);  // four passes of 1, one of 2
  EXPECT_EQ(periods.back(), "S40");
}

// The version is still 357 after the script, and a further pass would pick the same file again.
// The update stops instead, so each of the two databases adds one row.
TEST_F(DatabaseUpdateTest, AScriptThatKeepsTheVersionRunsOnce) {
  Script("357.sql", "INSERT INTO tb_utmp (utm_time) VALUES ('2001-01-01 00:00:00');");
  EXPECT_EQ(UpdateDatabases(care_), 1);  // the second database runs it once more
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_utmp"), "2");
}

// A code in angle brackets names the error its statement may return, with or without 0x. The first
// script's error matches and the script goes on; the second expects 80004001 but gets 80004005,
// which ends the update.
TEST_F(DatabaseUpdateTest, AcceptedErrorsAndFailures) {
  Script("357.sql", "INSERT INTO tb_nothing VALUES (1); <0x80004005>\n"
                    "UPDATE tb_version SET db_version = 358;");
  Script("358.sql", "UPDATE tb_version SET db_version = 359;\n\nINSERT INTO tb_nothing VALUES (1); <80004001>\n"
                    "UPDATE tb_version SET db_version = 360;");
  EXPECT_EQ(UpdateDatabases(care_), kErrStatement);
  // 359 and not 360: the statement before the failure is kept and the one after it is not run.
  EXPECT_EQ(Version(), 359);  // what ran before the failure stays
  const auto records = log_.Take();
  EXPECT_TRUE(Logged(records, "SQL script 357.sql accepts error 80004005 in line line 1.", 6));
  EXPECT_TRUE(Logged(records, "SQL returned accepted executing error 80004005 (file 357.sql, line 1).", 6));
  EXPECT_TRUE(Logged(records, "SQL command executing error 80004005 in file 358.sql, line 3.", 3));
  ASSERT_EQ(show_.shown.size(), 1u);
  EXPECT_EQ(show_.shown[0].code, kErrStatement);
  EXPECT_EQ(show_.shown[0].text1, "\\Disk\\ZEM\\Init\\358.sql");
  EXPECT_EQ(show_.shown[0].number1, 3);
}

TEST_F(DatabaseUpdateTest, ASyntaxErrorEndsTheUpdateWithItsLine) {
  Script("357.sql", "UPDATE tb_version SET db_version = 358;\nSELECT 1; <12g>\n");
  EXPECT_EQ(UpdateDatabases(care_), kErrScriptSyntax);
  EXPECT_EQ(Version(), 358);
  EXPECT_TRUE(Logged(log_.Take(), "SQL command parsing error fffffc18 in file 357.sql, line 2.", 3));
  ASSERT_EQ(show_.shown.size(), 1u);
  EXPECT_EQ(show_.shown[0].code, kErrScriptSyntax);
  EXPECT_EQ(show_.shown[0].number1, 2);
}

// Exactly one version row is required; the two changes leave none and two.
TEST_F(DatabaseUpdateTest, AMissingOrDoubledVersionRowIsTheVersionError) {
  for (const char* change : {"DELETE FROM tb_version", "INSERT INTO tb_version (db_version) VALUES (357)"}) {
    SCOPED_TRACE(change);
    // Goes back to a single row first, so that the second change starts from one row and not from
    // the none left by the first.
    db_->Exec("DELETE FROM tb_version; INSERT INTO tb_version (db_version) VALUES (357)");
    db_->Exec(change);
    show_.shown.clear();
    EXPECT_EQ(UpdateDatabases(care_), kErrVersion);
    EXPECT_TRUE(Logged(log_.Take(), "Read database version error.", 3));
    ASSERT_EQ(show_.shown.size(), 1u);
    EXPECT_EQ(show_.shown[0].code, kErrVersion);
    EXPECT_EQ(show_.shown[0].text1, "db_version");
    EXPECT_EQ(GetDatabaseVersion(care_, 1), kErrVersion);
  }
}

// A program in square brackets runs after its statement. The text behind the first comma is split
// at blanks and passed on directly, so $HOME and the semicolon reach the program unchanged.
TEST_F(DatabaseUpdateTest, AProgramRunsWithItsArgumentsAfterItsStatement) {
  const std::string probe = Probe();
  // The wait for a program is a number of polls, not a measured time. With the fixture's empty
  // sleep they would be used up before a real process could finish.
  care_.sleep = [](std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  Script("357.sql", "UPDATE tb_version SET db_version = 358; [" + probe + ",-q  $HOME;x]\n"
                    "SELECT 1; [" + probe + ",fail]");
  // The second program exits with 3, which is logged as an error but does not fail the update.
  EXPECT_EQ(UpdateDatabases(care_), 0);
  EXPECT_EQ(Version(), 358);
  // The probe writes one argument per line and "--" after each run. The two blanks give no empty
  // argument between them.
  EXPECT_EQ(ReadFile(Host("probe-args.txt")), "-q\n$HOME;x\n--\nfail\n--\n");
  const auto records = log_.Take();
  EXPECT_TRUE(Logged(records, "SQL script is runing executable file " + probe + " -q  $HOME;x.", 6));
  EXPECT_TRUE(Logged(records, "SQL script: executable file " + probe + " -q  $HOME;x finished.", 6));
  EXPECT_TRUE(Logged(records, "SQL script: executable file " + probe + " fail finished with exit code 3.", 3));
}

// A program that does not end in time stops the update but is not killed, so the test has to end
// it by itself.
TEST_F(DatabaseUpdateTest, AProgramPastItsPollsEndsTheUpdateAndKeepsRunning) {
  const std::string probe = Probe();
  int polls = 0;
  Script("357.sql", "UPDATE tb_version SET db_version = 358; [" + probe + ",hang]\nUPDATE tb_version SET db_version = 359;");
  // The probe must be waiting before the polls run out, so the first poll waits for it.
  care_.sleep = [&](std::uint32_t ms) {
    EXPECT_EQ(ms, 1000u);
    if (polls++ == 0) zem::test::WaitUntil([&] { return std::filesystem::exists(Host("probe-pid.txt")); });
  };
  EXPECT_EQ(UpdateDatabases(care_), kErrProgram);
  // 180 polls of 1000 ms are three minutes on the device, but take no such time here because this
  // sleep does not wait.
  EXPECT_EQ(polls, 180);
  // The version from the statement before the program stays, and the following statement is not
  // run.
  EXPECT_EQ(Version(), 358);
  // The file can exist before its content is written, and stoi throws on an empty string.
  ASSERT_TRUE(zem::test::WaitUntil([&] { return !ReadFile(Host("probe-pid.txt")).empty(); }));
  const pid_t pid = std::stoi(ReadFile(Host("probe-pid.txt")));
  // Signal 0 delivers nothing and only reports whether the process exists.
  EXPECT_EQ(::kill(pid, 0), 0) << "still running";
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(Logged(log_.Take(), "SQL script: executable file " + probe + " hang error. Timeout", 3));
  ASSERT_EQ(show_.shown.size(), 1u);
  EXPECT_EQ(show_.shown[0].code, kErrProgram);
  EXPECT_EQ(show_.shown[0].text1, probe);
  EXPECT_EQ(show_.shown[0].text2, "\\Disk\\ZEM\\Init\\357.sql");
  EXPECT_EQ(show_.shown[0].number1, 1);
}

TEST_F(DatabaseUpdateTest, AProgramThatCannotStartOrLiesOutsideTheRoot) {
  // Enough ".." to climb from any temporary root to /bin/true, which would run and pass.
  std::string outside;
  for (int i = 0; i < 32; ++i) outside += "\\..";
  outside += "\\bin\\true";
  // A missing program and an existing one outside the root give the same error. Neither case
  // raises the version, so 357.sql is chosen again for the second.
  for (const std::string& program : {std::string("\\Disk\\ZEM\\Bin\\missing"), outside}) {
    SCOPED_TRACE(program);
    show_.shown.clear();
    Script("357.sql", "SELECT 1; [" + program + ",-q]");
    EXPECT_EQ(UpdateDatabases(care_), kErrProgram);
    ASSERT_EQ(show_.shown.size(), 1u);
    EXPECT_EQ(show_.shown[0].code, kErrProgram);
    EXPECT_EQ(show_.shown[0].text1, program);
  }
}

// The stamp leaves out the first two and the last two of the 16 characters: 2D 000001234567 89. It
// fills a field that is NULL or empty and keeps one that already has a value.
TEST_F(DatabaseUpdateTest, TheSerialNumberStampAfterTheUpgrade) {
  root_->WriteFile("board/serial-number", "2D00000123456789");
  OwnBoard board;
  care_.board = &board;
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {{"NULL", "000001234567"}, {"''", "000001234567"}, {"'FIRSTCONSOLE'", "FIRSTCONSOLE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    db_->Exec(std::string("UPDATE tb_system SET sys_bkp_esn = ") + c.before);
    // There are no scripts in this test, so the stamp does not depend on a change of version.
    EXPECT_EQ(UpdateDatabases(care_), 0);
    EXPECT_EQ(db_->Scalar("SELECT sys_bkp_esn FROM tb_system"), c.after);
  }
  care_.board = nullptr;  // no board: nothing is stamped
  db_->Exec("UPDATE tb_system SET sys_bkp_esn = NULL");
  EXPECT_EQ(UpdateDatabases(care_), 0);
  EXPECT_EQ(db_->Scalar("SELECT sys_bkp_esn FROM tb_system"), std::nullopt);
}

// Compacts by copying the source file, as the engine would write the destination.
class CopyingCompactEngine final : public CompactEngine {
 public:
  // The list belongs to the test, because a new engine is made on every request and the calls have
  // to outlive it.
  explicit CopyingCompactEngine(std::vector<std::string>* calls, bool ok) : calls_(calls), ok_(ok) {}
  HRESULT Compact(const std::string& from, const std::string& to) override {
    calls_->push_back(from + "|" + to);
    // The call is recorded before this, so a failed attempt is counted too, and no destination
    // file is left behind.
    if (!ok_) return E_FAIL;
    // Takes what follows the first equals sign, so "Data Source=\Disk\x" gives "\Disk\x".
    const std::string source = from.substr(from.find('=') + 1);
    std::string destination = to.substr(to.find('=') + 1);
    // The destination carries ";Password=" after the path, which must be cut off before it can
    // serve as a file name.
    destination = destination.substr(0, destination.find(';'));
    std::filesystem::copy_file(HostPath(source), HostPath(destination));
    return S_OK;
  }

 private:
  std::vector<std::string>* calls_;
  bool ok_;
};

// An authentication failure leads to a compaction of the live file and of system.dbw, each into a
// .tmp file that then takes the original's place, and to a second Open.
TEST_F(DatabaseUpdateTest, AnAuthenticationFailureCompactsBothFilesWithoutPassword) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_failing_dataaccess"}));
  zem::os::CloseRegistryStore();
  db_->InstallArchive();
  std::vector<std::string> calls;
  bool compacts = true;
  // Captures the flag by reference and reads it when an engine is made, so changing it later is
  // enough to make the next engine fail.
  care_.compactEngine = [&] { return std::make_unique<CopyingCompactEngine>(&calls, compacts); };
  // 0x80040E4D is the OLE DB code for failed authentication. Only the first Open of an object
  // fails, so the retry on the same object succeeds.
  root_->WriteFile("fail-dataaccess.txt", "Open 1 0x80040E4D\n");  // the first Open of each object
  OpenSet set;
  ASSERT_EQ(ExecuteOpenDatabase(care_, 1, set, nullptr), kDatabaseOpened);
  EXPECT_EQ(ReadDatabaseVersion(care_, set), 357);
  CloseDatabase(care_, set);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "Data Source=\\Disk\\ZEM\\Db\\system.db|Data Source=\\Disk\\ZEM\\Db\\system.db.tmp;Password=",
                       "Data Source=\\Disk\\ZEM\\Db\\system.dbw|Data Source=\\Disk\\ZEM\\Db\\system.dbw.tmp;Password="}));
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/ZEM/Db/system.db.tmp")));
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/ZEM/Db/system.dbw.tmp")));
  // The .tmp files are gone and system.dbw is still there, so the results were moved into place
  // and not just deleted along with the old files.
  EXPECT_TRUE(std::filesystem::exists(Host("Disk/ZEM/Db/system.dbw")));

  compacts = false;  // a failed compaction leaves the open failed and the file as it was
  calls.clear();
  const std::string before = ReadFile(db_->path());
  EXPECT_EQ(ExecuteOpenDatabase(care_, 1, set, nullptr), kErrOpen);
  // The first failure ends the attempt, so system.dbw is not tried.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(ReadFile(db_->path()), before);
  EXPECT_TRUE(Logged(log_.Take(), "ExecuteOpenDatabase(1,...) Open() returns 0x80040E4D error. ", 3));
}

}  // namespace
