// Checks of the built empty system database and archive against the rules their
// readers and writers rely on. Everything runs on a fresh copy from TestDatabase.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/Paths.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace {

using zem::test::TempRoot;
using zem::test::TestDatabase;

// Raw connection to a test file, with the options every system connection has.
class Conn {
 public:
  explicit Conn(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << file;
    sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    // A double-quoted name that is no column must fail instead of becoming a string.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  }
  ~Conn() { sqlite3_close(db_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs a statement to its end; returns "" or SQLite's error message.
  std::string Run(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, &tail) != SQLITE_OK) return sqlite3_errmsg(db_);
    if (st == nullptr) return "empty statement";
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    if (error.empty() && tail != nullptr && std::string(tail).find_first_not_of(" \t\r\n;") != std::string::npos) {
      return "more than one statement";
    }
    return error;
  }

  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << " in: " << sql;
      return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
  }

  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
  }

  sqlite3* get() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Every table the system reads or writes, spelt exactly.
const std::vector<std::string> kTables = {
    "tb_abook",       "tb_action",      "tb_actionarg",   "tb_alarm",       "tb_contact",    "tb_delivery",
    "tb_eos",         "tb_eosex",       "tb_hosemap",     "tb_input",       "tb_inventory",  "tb_ispservice",
    "tb_leakdetect",  "tb_leakdetectex", "tb_lldata",     "tb_lldetector",  "tb_lleakreport", "tb_mdensity",
    "tb_output",      "tb_passwd",      "tb_peripherial", "tb_pnet",        "tb_pos",        "tb_probe",
    "tb_product",     "tb_ptype",       "tb_remediation", "tb_remote",      "tb_schedule",   "tb_schedule_CS",
    "tb_sensor",      "tb_serial",      "tb_shifts",      "tb_site",        "tb_sldcounter", "tb_sleakreport",
    "tb_stp",         "tb_strap",       "tb_strapex",     "tb_system",      "tb_tank",       "tb_tankex",
    "tb_tctable",     "tb_tgroup",      "tb_threport",    "tb_threshold",   "tb_tleakreport", "tb_tnkmodule",
    "tb_treport",     "tb_trunout",     "tb_utmp",        "tb_version",     "tb_vorn",       "tb_zemservice"};

// Tables whose id the database assigns: table, id column.
const std::vector<std::pair<std::string, std::string>> kAssignedIds = {
    {"tb_alarm", "alm_id"},       {"tb_delivery", "dry_id"},    {"tb_inventory", "inv_id"},
    {"tb_treport", "rpt_id"},     {"tb_threport", "rpt_id"},    {"tb_tleakreport", "rpt_id"},
    {"tb_lleakreport", "rpt_id"}, {"tb_sleakreport", "srp_id"}, {"tb_strap", "stp_id"}};

// The archive keeper's list: table, key, time column ("" for none), live extra condition.
struct Archived {
  std::string table, key, time, extra;
};
const std::vector<Archived> kArchived = {
    {"tb_alarm", "alm_id", "alm_occurs", "AND alm_state > '1'"},
    {"tb_remediation", "rem_aid", "", ""},
    {"tb_delivery", "dry_id", "dry_occurs", ""},
    {"tb_inventory", "inv_id", "inv_time", ""},
    {"tb_treport", "rpt_id", "rpt_period_bgn", ""},
    {"tb_threport", "rpt_id", "rpt_entry", ""},
    {"tb_tleakreport", "rpt_id", "rpt_occurs", ""},
    {"tb_lleakreport", "rpt_id", "rpt_occurs", ""},
    {"tb_sleakreport", "srp_id", "srp_occurs", ""},
    {"tb_utmp", "utm_time", "utm_time", ""},
    {"tb_strap", "stp_id", "stp_datetime", ""},
    {"tb_strapex", "stp_id", "", ""}};

struct Column {
  std::string name, type, dflt;
  bool pk = false;
};

std::vector<Column> Columns(Conn& c, const std::string& table) {
  std::vector<Column> out;
  for (const auto& r : c.Rows("PRAGMA table_info(\"" + table + "\")")) out.push_back({r[1], r[2], r[4], r[5] != "0"});
  return out;
}

std::vector<std::string> TableNames(Conn& c) {
  std::vector<std::string> names;
  for (const auto& r : c.Rows("SELECT name FROM sqlite_master WHERE type='table' AND name <> 'sqlite_sequence'")) {
    names.push_back(r[0]);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Fills the printf placeholders of a statement as its caller would: numbers for %d and
// friends, a word for %s (the statements quote it), "%" for "%%".
std::string FillPlaceholders(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::string("-+ 0123456789.").find(text[j]) != std::string::npos) ++j;
    if (text.compare(j, 3, "I64") == 0) j += 3;
    while (j < text.size() && (text[j] == 'l' || text[j] == 'h')) ++j;
    if (j < text.size() && std::string("dusxf").find(text[j]) != std::string::npos) {
      out += text[j] == 's' ? "x" : "1";
      i = j;
    } else {
      out += '%';
    }
  }
  return out;
}

TEST(SystemDb, BuiltFileIsSoundAndCarriesTheVersion) {
  TempRoot root;
  TestDatabase db(root);
  Conn c(db.path());
  EXPECT_EQ(c.One("PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(c.Rows("PRAGMA foreign_key_check").empty());
  // Exactly one version row (the supervisor insists on a record count of 1).
  EXPECT_EQ(c.One("SELECT COUNT(*) FROM tb_version"), "1");
  EXPECT_EQ(c.One("SELECT db_version FROM tb_version"), "357");
  EXPECT_EQ(c.One("SELECT typeof(db_version) FROM tb_version"), "integer");
  // tb_system has its one row, with an empty serial so that the first console stamps it.
  EXPECT_EQ(c.One("SELECT COUNT(*) FROM tb_system"), "1");
  EXPECT_EQ(c.One("SELECT sys_bkp_esn IS NULL FROM tb_system"), "1");
  // The set-up needs exactly one site row before it starts the applications (which
  // include the user interface that enters the site): one row of empty texts.
  EXPECT_EQ(c.One("SELECT COUNT(*) FROM tb_site"), "1");
  EXPECT_EQ(c.One("SELECT sit_id IS NOT NULL AND sit_id = '' FROM tb_site"), "1");
  EXPECT_EQ(c.One("SELECT COUNT(*) FROM tb_site WHERE coalesce(sit_name || sit_address1 || sit_address2 || sit_city || "
                  "sit_state || sit_zip || sit_country || sit_phone, 'x') = ''"),
            "1");
  // Every other table starts empty.
  for (const auto& t : kTables) {
    if (t == "tb_version" || t == "tb_system" || t == "tb_site") continue;
    EXPECT_EQ(c.One("SELECT COUNT(*) FROM \"" + t + "\""), "0") << t;
  }
  EXPECT_EQ(c.One("SELECT COUNT(*) FROM sqlite_sequence"), "0");
}

TEST(SystemDb, HoldsExactlyTheSystemTables) {
  TempRoot root;
  TestDatabase db(root);
  Conn c(db.path());
  std::vector<std::string> expected = kTables;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TableNames(c), expected);
}

TEST(SystemDb, EveryReadingStatementPreparesAndRuns) {
  std::ifstream in(ZEM_DB_READING_QUERIES);
  ASSERT_TRUE(in) << ZEM_DB_READING_QUERIES;
  TempRoot root;
  TestDatabase db(root);
  Conn c(db.path());
  int count = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    ++count;
    std::string sql = FillPlaceholders(line);
    EXPECT_EQ(c.Run(sql), "") << sql;
  }
  EXPECT_GT(count, 200);
}

// The fixed writing statements (rows written through the cursor need no text here).
TEST(SystemDb, WritingStatementsPrepare) {
  TempRoot root;
  TestDatabase db(root);
  Conn c(db.path());
  const std::vector<std::string> statements = {
      "update tb_system set sys_bkp_esn ='%s'",
      "UPDATE SQLITE_SEQUENCE SET seq = 0 WHERE name = '%s'",
      "DELETE FROM tb_sleakreport WHERE srp_id = '%d'",
      "DELETE FROM tb_tleakreport",
      "UPDATE tb_schedule SET crn_lastrun='%s', crn_nextrun='%s', crn_execstate=%d WHERE tb_schedule.crn_id=%d",
      "DELETE FROM tb_delivery WHERE (dry_state = %d OR dry_state = %d) AND dry_tankid = %d",
      "DELETE FROM tb_schedule_CS",
      "INSERT INTO tb_schedule_CS (sci_devicetype , sci_deviceid , sci_scheduled ) VALUES (%d,%d, '%s')",
      "INSERT INTO tb_trunout (t2r_tankid, t2r_volume, t2r_level, t2r_status, t2r_date) VALUES (%d, %f, %f, %d, '%s')",
      "DELETE FROM tb_trunout WHERE julianday(t2r_date) < julianday('now') - 14",
      "DELETE FROM tb_trunout WHERE t2r_tankid NOT IN       (SELECT tb_tank.tnk_id FROM tb_tank INNER JOIN "
      "tb_tankex ON tb_tank.tnk_id = tb_tankex.tnk_id WHERE tnk_visible = 'Y')",
      "UPDATE tb_threshold SET thd_value = %f WHERE thd_object = 1 AND thd_objectid = %d AND thd_class = 13",
  };
  for (const auto& text : statements) {
    std::string sql = FillPlaceholders(text);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(c.get(), sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(c.get()) << " in: " << sql;
    sqlite3_finalize(st);
  }
}

TEST(SystemDb, ColumnTypesFollowTheConventions) {
  TempRoot root;
  TestDatabase db(root);
  Conn c(db.path());
  // Time columns without a 64-bit partner named <name>_ct.
  const std::set<std::string> loneDates = {"crn_firsttime", "crn_lasttime", "crn_lastrun", "crn_nextrun",
                                           "t2r_date",      "sci_scheduled", "rem_time",   "eos_datetime",
                                           "utm_time",      "lld_create_time", "stp_datetime"};
  std::set<std::string> datesSeen;
  for (const auto& t : kTables) {
    auto cols = Columns(c, t);
    ASSERT_FALSE(cols.empty()) << t;
    // ts is the last column of every table: bigint, default 0.
    EXPECT_EQ(cols.back().name, "ts") << t;
    EXPECT_EQ(cols.back().type, "bigint") << t;
    EXPECT_EQ(cols.back().dflt, "0") << t;
    std::map<std::string, std::string> types;
    for (const auto& col : cols) {
      types[col.name] = col.type;
      EXPECT_LE(col.name.size(), 31u) << t << "." << col.name;
    }
    EXPECT_LE(cols.size(), 100u) << t;
    for (const auto& col : cols) {
      bool ct = col.name.size() > 3 && col.name.compare(col.name.size() - 3, 3, "_ct") == 0;
      if (ct) {
        EXPECT_EQ(col.type, "bigint") << t << "." << col.name;
        std::string partner = col.name.substr(0, col.name.size() - 3);
        EXPECT_EQ(types[partner], "datetime") << t << "." << partner;
        datesSeen.insert(partner);
      } else if (col.type == "bigint") {
        EXPECT_TRUE(col.name == "ts" || col.name == "stp_datetime_tc") << t << "." << col.name;
      }
      if (col.type == "datetime") {
        EXPECT_TRUE(datesSeen.count(col.name) || loneDates.count(col.name) || types.count(col.name + "_ct"))
            << t << "." << col.name << " is a date without a known role";
      }
      if (loneDates.count(col.name)) {
        EXPECT_EQ(col.type, "datetime") << t << "." << col.name;
      }
    }
  }
  EXPECT_EQ(Columns(c, "tb_strap")[4].name, "stp_datetime_tc");
  EXPECT_EQ(Columns(c, "tb_lldata")[0].name, "lld_id");  // deleted through the cursor by its first column
}

// Joined with SELECT * and read by unqualified names: no column other than the join key
// and ts may exist in two tables of one join.
TEST(SystemDb, JoinedTablesShareOnlyTheirKeys) {
  TempRoot root;
  TestDatabase db(root);
  Conn c(db.path());
  struct Join {
    std::vector<std::string> tables;
    std::set<std::string> shared;
  };
  const std::vector<Join> joins = {
      {{"tb_tank", "tb_tankex", "tb_product", "tb_ptype"}, {"tnk_id", "ts"}},
      {{"tb_strap", "tb_strapex"}, {"stp_id", "ts"}},
      {{"tb_eos", "tb_eosex"}, {"eos_id", "ts"}},
      {{"tb_lldetector", "tb_stp"}, {"ts"}},
      {{"tb_action", "tb_actionarg"}, {"ts"}},
      {{"tb_schedule", "tb_actionarg", "tb_remote", "tb_abook", "tb_contact"}, {"ts"}},
      {{"tb_zemservice", "tb_serial"}, {"ts"}},
      {{"tb_mdensity", "tb_probe"}, {"ts"}},
      {{"tb_hosemap", "tb_stp"}, {"ts"}},
      {{"tb_alarm", "tb_tank", "tb_sensor", "tb_lleakreport", "tb_lldetector"}, {"ts"}},
      {{"tb_treport", "tb_tank"}, {"ts"}},
      {{"tb_ispservice", "tb_site"}, {"ts"}},
      {{"tb_probe", "tb_tank", "tb_tankex"}, {"tnk_id", "ts"}},
  };
  for (const auto& j : joins) {
    std::map<std::string, std::string> owner;
    for (const auto& t : j.tables) {
      for (const auto& col : Columns(c, t)) {
        auto [it, fresh] = owner.emplace(col.name, t);
        if (!fresh && !j.shared.count(col.name)) {
          ADD_FAILURE() << col.name << " is in both " << it->second << " and " << t;
        }
      }
    }
  }
}

// DataAccess replaces NOCASE on its connections; an index ordered by SQLite's own
// NOCASE would not match it. No index of either database may use it.
TEST(SystemDb, NoIndexUsesNocase) {
  TempRoot root;
  TestDatabase db(root);
  for (const auto& file : {db.path(), db.InstallArchive()}) {
    Conn c(file);
    auto indexes = c.Rows("SELECT name FROM sqlite_master WHERE type='index'");
    EXPECT_FALSE(indexes.empty());
    for (const auto& idx : indexes) {
      for (const auto& col : c.Rows("PRAGMA index_xinfo(\"" + idx[0] + "\")")) {
        EXPECT_NE(col[4], "NOCASE") << file << ": " << idx[0] << " on " << col[2];
      }
    }
  }
}

TEST(SystemDb, QuotedNumbersCompareAsNumbers) {
  TempRoot root;
  TestDatabase db(root);
  // A column compared with a quoted number must store numbers as integers, or '10' < '2'.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tb_alarm", "alm_state"},       {"tb_alarm", "alm_id"},          {"tb_leakdetect", "ldp_object"},
      {"tb_leakdetect", "ldp_type"},   {"tb_leakdetectex", "ldp_type"}, {"tb_action", "act_signal"},
      {"tb_action", "act_object"},     {"tb_action", "act_id"},         {"tb_threshold", "thd_object"},
      {"tb_threshold", "thd_objectid"}, {"tb_lldata", "lld_id"},         {"tb_sleakreport", "srp_id"}};
  for (const auto& [table, column] : cases) {
    db.Exec("DELETE FROM " + table + "; INSERT INTO " + table + " (" + column + ") VALUES ('10')");
    EXPECT_EQ(db.Scalar("SELECT typeof(" + column + ") FROM " + table), "integer") << table << "." << column;
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM " + table + " WHERE " + column + " < '2'"), "0") << table;
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM " + table + " WHERE " + column + " = '10'"), "1") << table;
  }
}

TEST(SystemDb, FlagsAreExactLettersAndNamesIgnoreCase) {
  TempRoot root;
  TestDatabase db(root);
  db.Exec(
      "INSERT INTO tb_tank (tnk_id) VALUES (1), (2), (3);"
      "INSERT INTO tb_tankex (tnk_id, tnk_visible) VALUES (1, 'Y'), (2, 'Y  '), (3, 'y');"
      "INSERT INTO tb_zemservice (srv_name, srv_visible) VALUES ('PNet', 'Y');");
  // The code takes "Y" exactly after removing trailing blanks; the SQL filters agree.
  EXPECT_EQ(db.Scalar("SELECT group_concat(tnk_id) FROM (SELECT tb_tank.tnk_id FROM tb_tank INNER JOIN tb_tankex "
                      "ON tb_tank.tnk_id = tb_tankex.tnk_id WHERE tnk_visible = 'Y' ORDER BY tb_tank.tnk_id)"),
            "1,2");
  // Names compare without case (DataAccess's own NOCASE also ignores trailing blanks).
  EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM tb_zemservice WHERE srv_name = 'pnet' AND srv_visible = 'Y'"), "1");
}

TEST(SystemDb, AssignedIdsAreRowidsAndNeverReused) {
  TempRoot root;
  TestDatabase db(root);
  Conn c(db.path());
  for (const auto& [table, id] : kAssignedIds) {
    ASSERT_EQ(c.Run("INSERT INTO " + table + " (ts) VALUES (5)"), "") << table;
    sqlite3_int64 first = sqlite3_last_insert_rowid(c.get());
    // Read back by ROWID, as the cursor does after an insert.
    EXPECT_EQ(c.One("SELECT " + id + " FROM " + table + " WHERE ROWID = " + std::to_string(first)),
              std::to_string(first))
        << table;
    // Removing the newest row must not hand its id out again: the archive holds that id.
    ASSERT_EQ(c.Run("DELETE FROM " + table), "") << table;
    ASSERT_EQ(c.Run("INSERT INTO " + table + " (ts) VALUES (6)"), "") << table;
    EXPECT_GT(sqlite3_last_insert_rowid(c.get()), first) << table;
    EXPECT_EQ(c.One("SELECT COUNT(*) FROM sqlite_master WHERE name = '" + table +
                    "' AND instr(sql, 'AUTOINCREMENT') > 0"),
              "1")
        << table;
  }
}

TEST(SystemDb, ArchiveKeeperStatementsWorkOnEveryTable) {
  TempRoot root;
  TestDatabase db(root);
  Conn c(db.path());
  for (const auto& t : TableNames(c)) {
    for (const std::string& sql : {
             "SELECT rowid as row_id,* FROM \"" + t + "\" WHERE ts >= 0 AND row_id > 0 ORDER BY row_id LIMIT 200",
             "SELECT rowid as row_id,* FROM \"" + t + "\" WHERE row_id > 0 ORDER BY row_id LIMIT 200",
             "SELECT ts FROM \"" + t + "\" ORDER BY ts DESC LIMIT 1",
             "SELECT ts FROM \"" + t + "\" WHERE ts > 0 LIMIT 1",
             "SELECT COUNT(*) AS TTL FROM \"" + t + "\";",
         }) {
      EXPECT_EQ(c.Run(sql), "") << sql;
    }
  }
  for (const auto& a : kArchived) {
    EXPECT_EQ(c.Run("SELECT " + a.key + " FROM " + a.table + " ORDER BY " + a.key + " DESC LIMIT 10;"), "");
    EXPECT_EQ(c.Run("DELETE FROM \"" + a.table + "\" WHERE " + a.key + " < '1' " + a.extra), "") << a.table;
    if (!a.time.empty()) {
      EXPECT_EQ(c.Run("DELETE FROM \"" + a.table + "\" WHERE julianday(\"" + a.time +
                      "\") < julianday('now') - 2*366 " + a.extra),
                "")
          << a.table;
    }
  }
  // The keeper archives a referencing table before its parent; it finds them by this text.
  EXPECT_EQ(c.One("select group_concat(name) from sqlite_master where type='table' AND "
                  "instr(sql, 'REFERENCES [tb_alarm') > 0"),
            "tb_remediation");
  EXPECT_EQ(c.One("select group_concat(name) from sqlite_master where type='table' AND "
                  "instr(sql, 'REFERENCES [tb_strap') > 0"),
            "tb_strapex");
}

// The keeper prunes and trims tb_alarm and tb_strap with foreign keys on: the deletes must
// succeed and take the notes and chart points along.
TEST(SystemDb, PruneAndTrimOfParentsTakeTheirChildren) {
  TempRoot root;
  TestDatabase db(root);
  db.Exec(
      "INSERT INTO tb_alarm (alm_id, alm_state, alm_occurs) VALUES (1, 2, '2001-01-01 00:00:00'),"
      " (2, 1, '2001-01-01 00:00:00'), (3, 2, datetime('now'));"
      "INSERT INTO tb_strap (stp_id, stp_tankid, stp_datetime) VALUES (7, 1, '2001-01-01 00:00:00'),"
      " (8, 1, datetime('now'));"
      "INSERT INTO tb_strapex (stp_id, stp_strapid, stp_level) VALUES (7, 1, 1.0), (7, 2, 2.0), (8, 1, 1.5);");
  // The remote clear's note: not stamped by DataAccess (INSERT ... SELECT), so ts is 0.
  for (int id : {1, 2, 3, 3}) {
    db.Exec("INSERT INTO tb_remediation(rem_uid, rem_aid, rem_time, rem_info) SELECT 1," + std::to_string(id) +
            ",'2026-01-01 00:00:00','clear remotely by cmd 003' WHERE NOT EXISTS (SELECT * FROM tb_remediation "
            "WHERE rem_aid=" +
            std::to_string(id) + ");");
  }
  EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM tb_remediation WHERE ts = 0"), "3");

  db.Exec("DELETE FROM \"tb_alarm\" WHERE julianday(\"alm_occurs\") < julianday('now') - 2*366 AND alm_state > '1'");
  EXPECT_EQ(db.Scalar("SELECT group_concat(alm_id) FROM tb_alarm"), "2,3");  // the active one stays
  EXPECT_EQ(db.Scalar("SELECT group_concat(rem_aid) FROM tb_remediation"), "2,3");

  db.Exec("DELETE FROM \"tb_strap\" WHERE stp_id < '8' ");
  EXPECT_EQ(db.Scalar("SELECT group_concat(stp_id || ':' || stp_strapid) FROM tb_strapex"), "8:1");
  // A chart point belongs to a chart.
  EXPECT_THROW(db.Exec("INSERT INTO tb_strapex (stp_id, stp_strapid) VALUES (99, 1)"), std::runtime_error);
  // One row per point.
  EXPECT_THROW(db.Exec("INSERT INTO tb_strapex (stp_id, stp_strapid) VALUES (8, 1)"), std::runtime_error);
}

TEST(SystemDb, TestDatabaseGivesEachTestItsOwnCopy) {
  std::filesystem::path first;
  {
    TempRoot root;
    TestDatabase db(root);
    first = db.path();
    EXPECT_EQ(db.path(), zem::os::MapPathOrThrow("\\Disk\\ZEM\\Db\\system.db"));
    db.Exec("INSERT INTO tb_tgroup (grp_id) VALUES (7)");
    EXPECT_EQ(db.Scalar("SELECT grp_id FROM tb_tgroup"), "7");
    EXPECT_EQ(db.Scalar("SELECT grp_name FROM tb_tgroup"), std::nullopt);
    EXPECT_THROW(db.Exec("SELECT * FROM no_such_table"), std::runtime_error);
  }
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_EQ(TestDatabase::Scalar(zem::test::BuiltSystemDb(), "SELECT COUNT(*) FROM tb_tgroup"), "0");

  TempRoot root;
  TestDatabase db(root);
  EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM tb_tgroup"), "0");
  // The cold start template is the same empty database.
  std::filesystem::path tmpl = db.InstallTemplate();
  EXPECT_EQ(tmpl, zem::os::MapPathOrThrow("\\Disk\\ZEM\\Init\\system.___"));
  std::ifstream a(zem::test::BuiltSystemDb(), std::ios::binary), b(tmpl, std::ios::binary);
  EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}));
}

// The archive as the keeper creates it: the live columns with their types, NOCASE for
// nchar texts, defaults kept, no key or REFERENCES clauses, the live indexes mirrored.
TEST(ArchiveDb, MirrorsEveryLiveTable) {
  TempRoot root;
  TestDatabase db(root);
  std::filesystem::path dbw = db.InstallArchive();
  EXPECT_EQ(dbw, zem::os::MapPathOrThrow("\\Disk\\ZEM\\Db\\system.dbw"));
  Conn live(db.path());
  Conn arch(dbw);
  EXPECT_EQ(arch.One("PRAGMA integrity_check"), "ok");
  ASSERT_EQ(TableNames(arch), TableNames(live));
  for (const auto& t : TableNames(live)) {
    auto lc = Columns(live, t);
    auto ac = Columns(arch, t);
    ASSERT_EQ(ac.size(), lc.size()) << t;
    for (size_t i = 0; i < lc.size(); ++i) {
      EXPECT_EQ(ac[i].name, lc[i].name) << t;
      EXPECT_EQ(ac[i].type, lc[i].type) << t;
      EXPECT_EQ(ac[i].dflt, lc[i].dflt) << t;
      EXPECT_FALSE(ac[i].pk) << t << "." << ac[i].name;
    }
    std::string sql = arch.One("SELECT sql FROM sqlite_master WHERE type='table' AND name='" + t + "'");
    EXPECT_EQ(sql.find("REFERENCES"), std::string::npos) << t;
    EXPECT_EQ(sql.find("PRIMARY"), std::string::npos) << t;
  }
  for (const auto& [table, id] : kAssignedIds) {
    EXPECT_EQ(arch.One("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='PKA__" + table + "__" + id +
                       "' AND sql LIKE 'CREATE UNIQUE INDEX%'"),
              "1")
        << table;
  }
  // Texts compare without case in the archive too; flags stay exact.
  ASSERT_EQ(arch.Run("INSERT INTO tb_sensor (snr_id, snr_label, snr_visible) VALUES (1, 'Sump', 'y')"), "");
  EXPECT_EQ(arch.One("SELECT COUNT(*) FROM tb_sensor WHERE snr_label = 'SUMP'"), "1");
  EXPECT_EQ(arch.One("SELECT COUNT(*) FROM tb_sensor WHERE snr_visible = 'Y'"), "0");
  // Unique constraint indexes become PK__ indexes; two rows of one chart point are refused.
  EXPECT_EQ(arch.One("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND tbl_name='tb_strapex' AND "
                     "name LIKE 'PK\\_\\_%' ESCAPE '\\'"),
            "1");
  ASSERT_EQ(arch.Run("INSERT INTO tb_strapex (stp_id, stp_strapid) VALUES (5, 1)"), "");
  EXPECT_NE(arch.Run("INSERT INTO tb_strapex (stp_id, stp_strapid) VALUES (5, 1)"), "");
  // A child row without parent is fine in the archive (it has no foreign keys).
  EXPECT_EQ(arch.Run("INSERT INTO tb_remediation (rem_aid) VALUES (42)"), "");
}

}  // namespace
