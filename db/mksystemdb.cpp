// Build tool: makes the empty system database from the schema script and, on request,
// the empty archive that the archive keeper would derive from it.
//
//   mksystemdb --schema system.sql --out system.db [--archive system.dbw]
//
// The database is written to "<out>.tmp" and renamed into place only after it passed
// PRAGMA integrity_check and PRAGMA foreign_key_check, so a failed build never leaves a
// half-made file that a later build step or test would take as good.
//
// The archive holds every live table as the keeper creates it on its first pass: the
// columns from PRAGMA table_info with their declared types, COLLATE NOCASE for "nchar"
// types, DEFAULT clauses, and no NOT NULL, key or REFERENCES clauses; the live indexes
// mirrored (constraint indexes as "PK__<index>", an AUTOINCREMENT key as a unique index
// "PKA__<table>__<column>"). The installation ships no archive (the keeper starts from a
// missing file); this one serves tests of the archive's readers.

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/Files.h"

namespace {

class Db {
 public:
  explicit Db(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + file.string() + ": " + msg);
    }
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw std::runtime_error(msg + "\nin: " + sql.substr(0, 400));
    }
  }

  // All rows of a query, each cell as text ("" for NULL) plus a NULL flag.
  struct Cell {
    std::string text;
    bool null = true;
  };
  using Row = std::vector<Cell>;
  std::vector<Row> Query(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + "\nin: " + sql);
    }
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        Cell c;
        if (sqlite3_column_type(st, i) != SQLITE_NULL) {
          c.null = false;
          c.text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        }
        row.push_back(std::move(c));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + "\nin: " + sql);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Identifiers come from our own schema; quoting still keeps odd names (mixed case) intact.
std::string Quote(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

void Check(Db& db, const std::string& what) {
  auto integrity = db.Query("PRAGMA integrity_check");
  if (integrity.size() != 1 || integrity[0][0].text != "ok") {
    throw std::runtime_error(what + ": integrity_check failed: " + (integrity.empty() ? "" : integrity[0][0].text));
  }
  if (!db.Query("PRAGMA foreign_key_check").empty()) throw std::runtime_error(what + ": foreign_key_check failed");
}

void MirrorTable(Db& live, Db& archive, const std::string& table) {
  // Columns (table_info: cid, name, type, notnull, dflt_value, pk).
  auto columns = live.Query("PRAGMA table_info(" + Quote(table) + ")");
  std::string create = "CREATE TABLE " + Quote(table) + " (\r\n";
  std::string autoincColumn;
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto& c = columns[i];
    if (i) create += ",\r\n";
    create += c[1].text + " " + c[2].text;
    if (c[2].text.find("nchar") != std::string::npos) create += " COLLATE NOCASE";
    if (!c[4].null && !c[4].text.empty()) create += " DEFAULT " + c[4].text;
    if (autoincColumn.empty() && c[5].text != "0") autoincColumn = c[1].text;
  }
  create += "\r\n);";
  archive.Exec(create);

  auto isAutoinc = live.Query(
      "SELECT 1 FROM sqlite_master WHERE type='table' AND tbl_name = '" + table +
      "' AND instr(sql, 'AUTOINCREMENT') > 0");
  if (!isAutoinc.empty() && !autoincColumn.empty()) {
    archive.Exec("CREATE UNIQUE INDEX " + Quote("PKA__" + table + "__" + autoincColumn) + " ON " + Quote(table) +
                 " (" + autoincColumn + ");");
  }

  // Unique flags by live index name.
  std::vector<std::string> uniqueNames;
  for (const auto& r : live.Query("PRAGMA index_list(" + Quote(table) + ")")) {
    if (r[2].text != "0") uniqueNames.push_back(r[1].text);
  }
  for (const auto& idx : live.Query("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name = '" +
                                    table + "'")) {
    const std::string& liveName = idx[0].text;
    bool fromConstraint = idx[1].null || idx[1].text.empty();
    std::string name = fromConstraint ? "PK__" + liveName : liveName;
    bool unique = false;
    for (const auto& u : uniqueNames) unique = unique || u == liveName;
    std::string cols;
    for (const auto& r : live.Query("PRAGMA index_info(" + Quote(liveName) + ")")) {
      if (!cols.empty()) cols += ",";
      cols += r[2].text;
    }
    archive.Exec(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + Quote(name) + " ON " +
                 Quote(table) + " (" + cols + ");");
  }
}

// A new, empty file readable and writable by its owner only (the system database holds
// scrambled passwords); SQLite gives its journals the same mode, the rename keeps it.
void CreatePrivateFile(const std::filesystem::path& file) {
  if (zem::os::CreatePrivateFile(file) != 0) throw std::runtime_error("cannot create " + file.string());
}

void MakeArchive(const std::filesystem::path& liveFile, const std::filesystem::path& archiveFile) {
  std::filesystem::path tmp = archiveFile.string() + ".tmp";
  std::filesystem::remove(tmp);
  CreatePrivateFile(tmp);
  {
    Db live(liveFile);
    Db archive(tmp);
    archive.Exec("BEGIN");
    for (const auto& t :
         live.Query("SELECT name FROM sqlite_master WHERE type='table' AND name <> 'sqlite_sequence' ORDER BY name")) {
      MirrorTable(live, archive, t[0].text);
    }
    archive.Exec("COMMIT");
    Check(archive, archiveFile.string());
  }
  std::filesystem::rename(tmp, archiveFile);
}

void MakeDatabase(const std::filesystem::path& schema, const std::filesystem::path& out) {
  std::string sql = ReadFile(schema);
  std::filesystem::path tmp = out.string() + ".tmp";
  std::filesystem::remove(tmp);
  CreatePrivateFile(tmp);
  {
    Db db(tmp);
    db.Exec("PRAGMA foreign_keys = ON");
    db.Exec("BEGIN");
    db.Exec(sql);
    db.Exec("COMMIT");
    Check(db, out.string());
    db.Exec("VACUUM");
  }
  std::filesystem::rename(tmp, out);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path schema, out, archive;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--schema") {
      schema = argv[i + 1];
    } else if (opt == "--out") {
      out = argv[i + 1];
    } else if (opt == "--archive") {
      archive = argv[i + 1];
    } else {
      std::fprintf(stderr, "mksystemdb: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  if (schema.empty() || out.empty() || argc % 2 == 0) {
    std::fprintf(stderr, "usage: mksystemdb --schema <file.sql> --out <system.db> [--archive <system.dbw>]\n");
    return 2;
  }
  try {
    MakeDatabase(schema, out);
    if (!archive.empty()) MakeArchive(out, archive);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mksystemdb: %s\n", e.what());
    return 1;
  }
  return 0;
}
