// SqliteEngine: the typed getters and setters of the current row's columns, and the
// writing back of rows (AddNew, Update, Delete).
#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "common/sql/SqlQuote.h"
#include "dataaccess/CellText.h"
#include "dataaccess/SqliteEngine.h"
#include "dataaccess/StatementRewrite.h"
#include "platform/log/Log.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"

namespace zem::dao {

namespace {

constexpr std::uint16_t kFlagNull = RowCache::kFlagNull;
constexpr std::uint16_t kFlagChanged = RowCache::kFlagChanged;
constexpr double kNaN = std::bit_cast<double>(0xFFF8000000000000ULL);

const char* NameOrNull(const char* name) { return name ? name : "(null)"; }

// The table part of a possibly schema-qualified name.
std::string_view BareTable(std::string_view t) {
  const std::size_t dot = t.rfind('.');
  return dot == std::string_view::npos ? t : t.substr(dot + 1);
}

}  // namespace

// ---- Column access ---------------------------------------------------------------------

HRESULT SqliteEngine::NotFound(const char* name, const char* what) {
  logMessage(LOG_PRI_ERR, "dataaccess: %s [%s] error: x%x", what, NameOrNull(name), E_FAIL);
  return E_FAIL;
}

HRESULT SqliteEngine::IntegerOf(const Cell& cell, std::int32_t* out) const {
  if (cell.flags & kFlagNull) {
    *out = 0;
  } else if (cell.type == kColInteger) {
    *out = cell.v.i > INT32_MAX ? INT32_MAX : cell.v.i < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(cell.v.i);
  } else {
    RowCache::NumberBuffer buf;
    *out = ParseInteger<std::int32_t>(rows_.TextOf(cell, buf));
  }
  return S_OK;
}

HRESULT SqliteEngine::GetIntegerFull(const char* name, std::int32_t* out) {
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueInteger", &cell, nullptr);
  if (hr != S_OK) return hr;
  if (!out) return E_POINTER;
  return IntegerOf(*cell, out);
}

HRESULT SqliteEngine::GetDoubleFull(const char* name, double* out) {
  const Cell* cell = nullptr;
  const Column* col = nullptr;
  const HRESULT hr = Locate(name, "GetValueDouble", &cell, &col);
  if (hr != S_OK) return hr;
  if (!out) return E_POINTER;
  return DoubleOf(name, *cell, *col, out);
}

HRESULT SqliteEngine::GetTextFull(const char* name, std::string_view* out, RowCache::NumberBuffer& buf,
                                  bool trimBlanks) {
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueString", &cell, nullptr);
  if (hr != S_OK) return hr;
  *out = StringOf(*cell, buf, trimBlanks);
  return S_OK;
}

HRESULT SqliteEngine::GetBigInteger(const char* name, std::int64_t* out) {
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueBigInteger", &cell, nullptr);
  if (hr != S_OK) return hr;
  if (!out) return E_POINTER;
  if (cell->flags & kFlagNull) {
    *out = 0;
  } else if (cell->type == kColInteger) {
    *out = cell->v.i;
  } else {
    RowCache::NumberBuffer buf;
    *out = ParseInteger<std::int64_t>(rows_.TextOf(*cell, buf));
  }
  return S_OK;
}

HRESULT SqliteEngine::DoubleOf(const char* name, const Cell& cell, const Column& col, double* out) const {
  if (cell.flags & kFlagNull) {
    *out = kNaN;
    return S_OK;
  }
  RowCache::NumberBuffer buf;
  if (col.type == kColDateTime) {
    const TDazDateTime t = ParseDateText(rows_.TextOf(cell, buf));
    double date = 0;
    if (!AllZero(t) && !OleDateFromFields(t.m_year, t.m_mon, t.m_mday, t.m_hour, t.m_min, t.m_sec, &date)) {
      logMessage(LOG_PRI_ERR, "dataaccess: GetValueDouble [%s] error: x%x", NameOrNull(name), E_FAIL);
      return E_FAIL;
    }
    *out = date;
  } else if (cell.type == kColFloat) {
    *out = cell.v.d;  // exact: not through the 15-digit text
  } else if (cell.type == kColInteger) {
    *out = static_cast<double>(cell.v.i);
  } else {
    *out = ParseDouble(rows_.TextOf(cell, buf));
  }
  return S_OK;
}

HRESULT SqliteEngine::GetDateTime(const char* name, TDazDateTime* out) {
  if (!out) return E_POINTER;
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueDateTime", &cell, nullptr);
  if (hr != S_OK) return hr;
  RowCache::NumberBuffer buf;
  *out = (cell->flags & kFlagNull) ? TDazDateTime{} : ParseDateText(rows_.TextOf(*cell, buf));
  return S_OK;
}

HRESULT SqliteEngine::GetDateTimeVariant(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  TDazDateTime t;
  const HRESULT hr = GetDateTime(name, &t);
  if (hr != S_OK) return hr;
  if (t.m_year == 0 && t.m_mon == 0 && t.m_mday == 0) {
    *out = DaoVariant{};
    return S_OK;
  }
  double date = 0;
  if (!OleDateFromFields(t.m_year, t.m_mon, t.m_mday, t.m_hour, t.m_min, t.m_sec, &date)) {
    logMessage(LOG_PRI_ERR, "dataaccess: GetValueDateTime [%s] error: x%x", NameOrNull(name), E_FAIL);
    return E_FAIL;
  }
  *out = DaoVariant{};
  out->kind = DaoVariant::Kind::Date;
  out->r8 = date;
  return S_OK;
}

HRESULT SqliteEngine::GetIntegerVB(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueBigIntegerVB", &cell, nullptr);
  if (hr != S_OK) return hr;
  *out = DaoVariant{};
  if (cell->flags & kFlagNull) return S_OK;
  std::int32_t v = 0;
  GetInteger(name, &v);
  out->kind = DaoVariant::Kind::I4;
  out->i4 = v;
  return S_OK;
}

HRESULT SqliteEngine::GetDoubleVB(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueDoubleVB", &cell, nullptr);
  if (hr != S_OK) return hr;
  *out = DaoVariant{};
  if (cell->flags & kFlagNull) return S_OK;
  double v = 0;
  const HRESULT h2 = GetDouble(name, &v);
  if (h2 != S_OK) return h2;
  out->kind = DaoVariant::Kind::R8;
  out->r8 = v;
  return S_OK;
}

// By the value of the current row: NULL empty, a datetime column a date, an integer an
// I4, a real an R8, anything else (bigint columns included) the string form.
HRESULT SqliteEngine::GetValue(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  const Cell* cell = nullptr;
  const Column* col = nullptr;
  const HRESULT hr = Locate(name, "GetValue", &cell, &col);
  if (hr != S_OK) return hr;
  if (cell->flags & kFlagNull) {
    *out = DaoVariant{};
    return S_OK;
  }
  if (col->type == kColDateTime) return GetDateTimeVariant(name, out);
  if (col->type != kColBigInt && cell->type == kColInteger) return GetIntegerVB(name, out);
  if (col->type != kColBigInt && cell->type == kColFloat) return GetDoubleVB(name, out);
  DaoVariant v;
  v.kind = DaoVariant::Kind::Text;
  const HRESULT h2 = GetString(name, &v.text);
  if (h2 == S_OK) *out = std::move(v);
  return h2;
}

HRESULT SqliteEngine::ColumnTypeOf(const char* name, std::uint16_t* type) {
  if (!rows_.OnRow()) return E_FAIL;
  const int c = rows_.Find(name);
  if (c < 0) return E_FAIL;
  *type = rows_.ColumnAt(static_cast<std::size_t>(c)).type;
  return S_OK;
}

// ---- Setters ---------------------------------------------------------------------------

HRESULT SqliteEngine::SetCell(const char* name, const Cell& value, std::string_view text, const char* what,
                              int column) {
  if (!name) {
    logMessage(LOG_PRI_ERR, "dataaccess: %s [%s] error: x%x", what, NameOrNull(name), E_POINTER);
    return E_POINTER;
  }
  if (!rows_.OnRow()) {
    logMessage(LOG_PRI_ERR, "dataaccess: %s [%s] error: x%x", what, name, E_FAIL);
    return E_FAIL;
  }
  int c = column == kFindColumn ? rows_.Find(name) : column;
  if (c < 0) {
    if (rows_.ColumnCount() >= RowCache::kMaxColumns) {
      logMessage(LOG_PRI_ERR, "dataaccess: %s [%s] error: x%x", what, name, E_FAIL);
      return E_FAIL;
    }
    c = rows_.AddColumn(name);
  }
  rows_.Set(static_cast<std::size_t>(c), value, text);
  return S_OK;
}

HRESULT SqliteEngine::SetInteger(const char* name, std::int32_t value) {
  Cell c;
  c.type = kColInteger;
  c.v.i = value;
  return SetCell(name, c, {}, "SetValueInteger");
}

HRESULT SqliteEngine::SetBigInteger(const char* name, std::int64_t value) {
  Cell c;
  c.type = kColInteger;
  c.v.i = value;
  return SetCell(name, c, {}, "SetValueBigInteger");
}

HRESULT SqliteEngine::SetNull(const char* name, const char* logName) { return SetCell(name, Cell{}, {}, logName); }

HRESULT SqliteEngine::SetDouble(const char* name, double value) {
  if (std::isnan(value)) return SetNull(name, "SetValueDouble");
  const int col = rows_.Find(name);
  if (col >= 0 && rows_.ColumnAt(static_cast<std::size_t>(col)).type == kColDateTime) return SetDate(name, value);
  Cell c;
  c.type = kColFloat;
  c.v.d = value;  // bound as a REAL, exactly
  return SetCell(name, c, {}, "SetValueDouble", col);
}

HRESULT SqliteEngine::SetString(const char* name, const std::string* value) {
  if (!value) return SetNull(name, "SetValueString");
  Cell c;
  c.type = kColText;
  return SetCell(name, c, *value, "SetValueString");
}

HRESULT SqliteEngine::SetDate(const char* name, double oleDate) {
  TDazDateTime t;
  if (!OleDateToFields(oleDate, &t)) {
    logMessage(LOG_PRI_ERR, "dataaccess: SetValueDatetime [%s] error: x%x", NameOrNull(name), E_FAIL);
    return E_FAIL;
  }
  Cell c;
  c.type = kColText;
  return SetCell(name, c, DateText(t), "SetValueDatetime");
}

HRESULT SqliteEngine::SetDateTime(const char* name, const TDazDateTime* value) {
  TDazDateTime t;
  if (!value) {
    zem::time::CalendarTime cal;
    zem::time::FileTimeToCalendar(GetClassZEMTime().user.Value(), &cal);
    t = TDazDateTime{cal.year, cal.month, cal.day, cal.hour, cal.minute, cal.second};
  } else if (value->m_year == 9999 && value->m_mon == 9999) {
    return SetNull(name, "SetValueDatetime");
  } else {
    t = *value;
  }
  Cell c;
  c.type = kColText;
  return SetCell(name, c, DateText(t), "SetValueDatetime");
}

// ---- Writing rows back -----------------------------------------------------------------

void SqliteEngine::AssignBound(const Cell& c, Bound& b) const {
  b.type = (c.flags & kFlagNull) ? static_cast<std::uint8_t>(kColNull) : c.type;
  if (b.type == kColInteger) b.i = c.v.i;
  if (b.type == kColFloat) b.d = c.v.d;
  if (b.type == kColText || b.type == kColBlob) {
    b.s.assign(rows_.Bytes(c));
  } else {
    b.s.clear();
  }
}

SqliteEngine::Bound SqliteEngine::BoundOf(const Cell& c) const {
  Bound b;
  AssignBound(c, b);
  return b;
}

std::string SqliteEngine::ColumnSqlName(const Column& c) const {
  const bool ofTarget = !c.originTable.empty() && EqualsNoCase(c.originTable, BareTable(tableName_));
  return zem::sql::Identifier(ofTarget ? c.originName : c.name);
}

// Read each time (through a kept statement): another connection may have made the table
// anew with another key since the last write.
std::vector<std::string> SqliteEngine::PrimaryKeyColumns(const std::string& table) {
  std::vector<std::string> pk;
  sqlite3_stmt* st = nullptr;
  if (statements_.Acquire(db_, "SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", &st) == SQLITE_OK &&
      st) {
    const std::string_view bare = BareTable(table);
    sqlite3_bind_text(st, 1, bare.data(), static_cast<int>(bare.size()), SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) {
      pk.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
  }
  statements_.Release(st, true);
  return pk;
}

// " WHERE ..." selecting the current row as it was loaded.
bool SqliteEngine::BuildRowPredicate(std::string& sql, std::vector<Bound>& binds, std::string* why) {
  const std::string_view target = BareTable(tableName_);
  std::string cond;
  std::vector<Bound> condBinds;
  std::vector<std::string> present;
  for (std::size_t c = 0; c < rows_.ColumnCount(); ++c) {
    const Column& col = rows_.ColumnAt(c);
    if (col.added || col.originTable.empty() || !EqualsNoCase(col.originTable, target)) continue;
    if (!cond.empty()) cond += " AND ";
    cond += zem::sql::Identifier(col.originName) + " IS ?";
    condBinds.push_back(BoundOf(rows_.Loaded(rows_.Cursor(), c)));
    present.push_back(col.originName);
  }
  if (cond.empty()) {
    *why = "no column of the table in the result";
    return false;
  }
  const std::vector<std::string> pk = PrimaryKeyColumns(tableName_);
  bool havePk = !pk.empty();
  for (const std::string& k : pk) {
    bool found = false;
    for (const std::string& p : present) found = found || EqualsNoCase(k, p);
    havePk = havePk && found;
  }
  if (havePk) {
    sql += " WHERE " + cond;
  } else {
    // No key in the result: the first row that matches every loaded column.
    sql += " WHERE rowid IN (SELECT rowid FROM " + tableName_ + " WHERE " + cond + " LIMIT 1)";
  }
  binds.insert(binds.end(), condBinds.begin(), condBinds.end());
  return true;
}

HRESULT SqliteEngine::AddNew() {
  rows_.StartNewRow();  // one new, empty row; setters add its columns
  existingRow_ = false;
  return S_OK;
}

// The texts of an insert of these columns into the named table; built again only when
// the table, the columns or the NULL cells differ from the last insert.
const SqliteEngine::InsertShape& SqliteEngine::ShapeOfNewRow(bool stamped) {
  const std::size_t n = rows_.ColumnCount();
  InsertShape& shape = insertShape_;
  bool same = shape.valid && shape.stamped == stamped && shape.table == tableName_ && shape.names.size() == n;
  for (std::size_t c = 0; same && c < n; ++c) {
    same = shape.names[c] == rows_.ColumnAt(c).name && shape.nulls[c] == ((rows_.At(0, c).flags & kFlagNull) != 0);
  }
  if (same) return shape;
  shape = InsertShape{};
  shape.table = tableName_;
  shape.stamped = stamped;
  std::string names, marks;
  for (std::size_t c = 0; c < n; ++c) {
    if (c) {
      names += ",";
      marks += ",";
    }
    shape.names.push_back(rows_.ColumnAt(c).name);
    names += zem::sql::Identifier(shape.names.back());
    const bool null = (rows_.At(0, c).flags & kFlagNull) != 0;
    shape.nulls.push_back(null);
    marks += null ? "NULL" : "?";
  }
  shape.sql = "INSERT INTO " + tableName_ + (n == 0 ? std::string(" DEFAULT VALUES") : " (" + names + ") values (" + marks + ")");
  // The stamp goes first, as the INSERT rewrite of a text would put it.
  shape.run = stamped ? "INSERT INTO " + tableName_ + " (ts," + names + ") values (?," + marks + ")" : shape.sql;
  shape.readBack = "SELECT * FROM " + tableName_ + " WHERE ROWID = ?";
  shape.readBackNamesTable = TableNameOf(shape.readBack, &shape.readBackTable);
  shape.valid = true;
  return shape;
}

// The INSERT of AddNew's row: one text per table and set of columns (NULL columns
// written as NULL), the values and the change stamp bound, so a repeated insert reuses
// its prepared statement. The row is then read back by its row id (one kept text per
// table, the id bound): it is the loaded result, with the columns the database filled
// itself, and stays what the getters give until the next statement of this connection.
HRESULT SqliteEngine::InsertNewRow() {
  const bool stamped = UpdateMode() != 0 && rows_.ColumnCount() > 0;
  const InsertShape& shape = ShapeOfNewRow(stamped);
  std::vector<Bound>& binds = insertBinds_;
  std::size_t k = 0;
  const auto next = [&]() -> Bound& {
    if (k == binds.size()) binds.emplace_back();
    return binds[k++];
  };
  if (stamped) {
    Bound& stamp = next();
    stamp.type = kColInteger;
    stamp.i = static_cast<std::int64_t>(CurrentStamp());
  }
  for (std::size_t c = 0; c < rows_.ColumnCount(); ++c) {
    const Cell& cell = rows_.At(0, c);
    if (!(cell.flags & kFlagNull)) AssignBound(cell, next());
  }
  binds.resize(k);
  lastWrite_ = shape.sql;  // as the caller's columns give it, without the stamp
  // Run with remember, in effect: the INSERT is the remembered query only when no read-back
  // takes its place (copying it first would be undone by every insert that succeeds).
  // The two statements take the statement lock each for itself.
  HRESULT hr = Run(shape.run, false, &binds, false);
  const sqlite3_int64 id = hr == S_OK && sqlite3_changes(db_) > 0 ? sqlite3_last_insert_rowid(db_) : 0;
  if (hr != S_OK || id == 0) {
    lastQuery_ = shape.run;
    lastQueryBinds_ = binds;
    if (hr == S_OK) hr = kHrNoRowId;
    logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s]", hr, shape.sql.c_str());
    return hr;
  }
  // The read-back, remembered as running it with remember would (the table name parsed
  // once per shape); its result is not used: the rows it loaded tell.
  lastQuery_ = shape.readBack;
  lastQueryBinds_.resize(1);
  lastQueryBinds_[0].type = kColInteger;
  lastQueryBinds_[0].i = id;
  if (shape.readBackNamesTable) tableName_ = shape.readBackTable;
  existingRow_ = true;
  Run(shape.readBack, false, &lastQueryBinds_, false);
  return hr;
}

HRESULT SqliteEngine::Update() {
  if (!db_) {
    logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s]", E_FAIL, "");
    return E_FAIL;
  }
  // No current row: an insert that failed dropped its row (writing none is not a row of
  // default values), or the last statement loaded none.
  if (!rows_.OnRow()) {
    logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s]", E_FAIL, "no current row");
    return E_FAIL;
  }
  if (!existingRow_) return InsertNewRow();
  const std::uint64_t stamp = CurrentStamp();
  std::string set;
  std::vector<Bound> binds;
  auto assign = [&](const std::string& column, const Bound& b) {
    if (!set.empty()) set += ", ";
    set += column;
    if (b.type == kColNull) {
      set += "=NULL";
    } else {
      set += "=?";
      binds.push_back(b);
    }
  };
  Bound stampBound;
  stampBound.type = kColInteger;
  stampBound.i = static_cast<std::int64_t>(stamp);
  if (tableMode_) {
    bool tsChanged = false;
    for (std::size_t c = 0; c < rows_.ColumnCount(); ++c) {
      tsChanged = tsChanged ||
                  ((rows_.At(rows_.Cursor(), c).flags & kFlagChanged) && EqualsNoCase(rows_.ColumnAt(c).name, "ts"));
    }
    if (!tsChanged) assign("ts", stampBound);
  }
  for (std::size_t c = 0; c < rows_.ColumnCount(); ++c) {
    const Cell& cell = rows_.At(rows_.Cursor(), c);
    const bool isTs = EqualsNoCase(rows_.ColumnAt(c).name, "ts");
    const bool changed = (cell.flags & kFlagChanged) != 0;
    if (tableMode_ ? !changed : !(changed || isTs)) continue;
    const bool stampIt = isTs && UpdateMode() == 1;
    assign(ColumnSqlName(rows_.ColumnAt(c)), stampIt ? stampBound : BoundOf(cell));
  }
  if (set.empty()) return S_OK;  // nothing to write
  std::string sql = "UPDATE " + tableName_ + " SET " + set;
  std::string why;
  if (!BuildRowPredicate(sql, binds, &why)) {
    logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s] (%s)", E_FAIL, sql.c_str(), why.c_str());
    return E_FAIL;
  }
  lastWrite_ = sql;
  const std::size_t cursor = rows_.Cursor();
  HRESULT hr = Run(sql, false, &binds);
  const int changedRows = hr == S_OK ? sqlite3_changes(db_) : 0;
  const std::string query = lastQuery_;  // Run replaces lastQuery_ with its argument
  const HRESULT reload = Run(query, true, &lastQueryBinds_);
  const std::size_t count = rows_.RowCount();
  rows_.SetCursor(cursor < count ? cursor : (count ? count - 1 : 0));
  if (hr == S_OK && changedRows == 0) hr = E_FAIL;  // the row is gone or was changed meanwhile
  if (hr == S_OK) hr = reload;
  if (hr == S_OK && cursor >= count) hr = DB_S_NORESULT;
  if (hr != S_OK) logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s]", hr, sql.c_str());
  return hr;
}

HRESULT SqliteEngine::CancelUpdate() {
  logMessage(LOG_PRI_ERR, "dataaccess: CancelUpdate error: x%x", E_NOTIMPL);
  return E_NOTIMPL;
}

HRESULT SqliteEngine::Delete() {
  if (!db_ || !rows_.OnRow() || !existingRow_) {
    logMessage(LOG_PRI_ERR, "dataaccess: Delete error: x%x [%s]", E_FAIL, "no current row");
    return E_FAIL;
  }
  std::string sql = "DELETE FROM " + tableName_;
  std::vector<Bound> binds;
  std::string why;
  if (!BuildRowPredicate(sql, binds, &why)) {
    logMessage(LOG_PRI_ERR, "dataaccess: Delete error: x%x [%s] (%s)", E_FAIL, sql.c_str(), why.c_str());
    rows_.ClearRows();
    return E_FAIL;
  }
  lastWrite_ = sql;
  HRESULT hr = Run(sql, true, &binds);
  if (hr == S_OK && sqlite3_changes(db_) == 0) hr = E_FAIL;
  if (hr != S_OK) logMessage(LOG_PRI_ERR, "dataaccess: Delete error: x%x [%s]", hr, sql.c_str());
  rows_.ClearRows();
  return hr;
}

}  // namespace zem::dao
