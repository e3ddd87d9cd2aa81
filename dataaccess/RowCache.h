// The whole result of the last statement, held in memory for the cursor and the typed
// getters and setters of the SQLite engine.
//
// Values keep SQLite's own storage classes (integer, real, text, blob, NULL); texts and
// blobs live in one arena, so loading a row allocates nothing once the arena and the cell
// table have grown to the size of a result. A cell changed by a setter keeps its value as
// loaded beside it, for the row predicate of Update and Delete.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/DaoTypes.h"

struct sqlite3_stmt;

namespace zem::dao {

class RowCache {
 public:
  static constexpr std::size_t kMaxColumns = 100;
  static constexpr std::uint16_t kFlagNull = 1;
  static constexpr std::uint16_t kFlagChanged = 0x8000;

  struct Cell {
    std::uint8_t type = kColNull;  // SQLite storage class 1..5
    std::uint16_t flags = 0;       // kFlagNull, kFlagChanged
    std::uint32_t len = 0;         // text and blob bytes
    union {
      std::int64_t i;
      double d;
      std::uint64_t off;  // text and blob: offset into the arena
    } v{};
  };
  struct Column {
    std::string name;
    std::uint64_t key = 0;  // the name's first eight bytes, for a quick comparison
    std::uint16_t type = kColText;
    bool fixedType = false;  // declared datetime or bigint
    bool added = false;      // added by a setter, not loaded
    bool shadowed = false;   // an earlier column has the same name (a join's key column)
    std::string originTable;
    std::string originName;
  };
  // Room for the text of a number (TextOf).
  using NumberBuffer = char[40];

  RowCache() : cells_(64) {}  // never empty: a row of no columns still has an address

  // Drops the rows (keeping the columns and the memory for the next result).
  void ClearRows();
  // Drops rows and columns.
  void Clear();
  // The columns of a prepared statement (at most kMaxColumns); the rows are dropped.
  // serial names the statement for its life (StatementCache), compiles its compile count:
  // the columns of the statement described last, or of the one whose description the last
  // AddNew set aside, are read again only when either differs or the columns were changed
  // since (0: always read).
  void Describe(sqlite3_stmt* st, std::uint64_t serial = 0, int compiles = 0);
  // Appends the row the statement stands on.
  void AppendRow(sqlite3_stmt* st);
  // After the last row: the columns not of a fixed type take the type of the last row's value.
  void FinishRows();
  // AddNew: no columns, one empty row that the setters widen. The description of the last
  // statement is set aside for Describe (the read-back of the row after its insert).
  void StartNewRow();

  std::size_t RowCount() const { return rowCount_; }
  std::size_t ColumnCount() const { return ncols_; }
  std::size_t Cursor() const { return cursor_; }
  void SetCursor(std::size_t row) {
    cursor_ = row;
    current_ = row < rowCount_ ? cells_.data() + row * ncols_ : nullptr;
  }
  bool OnRow() const { return current_ != nullptr; }
  // The cells of the current row (nullptr when there is none).
  Cell* CurrentRow() { return current_; }
  const Cell* CurrentRow() const { return current_; }

  const Column& ColumnAt(std::size_t c) const { return columns_[c]; }
  std::span<const Column> Columns() const { return {columns_.data(), ncols_}; }
  Cell& At(std::size_t row, std::size_t col) { return cells_[row * ncols_ + col]; }
  const Cell& At(std::size_t row, std::size_t col) const { return cells_[row * ncols_ + col]; }
  // The cell as it was loaded (before any setter changed it).
  const Cell& Loaded(std::size_t row, std::size_t col) const;

  // Index of a column by exact name; a name the result has twice is the first of them.
  // -1 for nullptr or an unknown name.
  int Find(const char* name) const {
    // Callers mostly read the columns in order: the one after the last hit comes first.
    const std::size_t c = lookupHint_;
    if (name && c < ncols_ && !columns_[c].shadowed) {
      const char* a = columns_[c].name.c_str();
      const char* b = name;
      while (*a && *a == *b) ++a, ++b;
      if (*a == *b) {
        lookupHint_ = c + 1 < ncols_ ? c + 1 : 0;
        return static_cast<int>(c);
      }
    }
    return FindAny(name);
  }
  // The column after the last one found, when name is exactly its name and there is a
  // current row (a loop reading the columns in order); -1 otherwise, for Find to decide.
  // Branches only, no calls: the getters' quick path.
  int FindNext(const char* name) const {
    const std::size_t c = lookupHint_;
    if (!current_ || c >= ncols_ || !name) return -1;
    const Column& col = columns_[c];
    if (col.shadowed) return -1;
    const char* a = col.name.c_str();
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a != *b) return -1;
    lookupHint_ = c + 1 < ncols_ ? c + 1 : 0;
    return static_cast<int>(c);
  }
  // Appends a NULL column to every row (a setter naming a column the result lacks).
  int AddColumn(const char* name);
  // Replaces a cell of the current row; text is the bytes of a text or blob value.
  void Set(std::size_t col, const Cell& value, std::string_view text);

  // The text SQLite itself gives for the value; numbers are written into buf.
  std::string_view TextOf(const Cell& c, NumberBuffer& buf) const;
  // The bytes of a text or blob cell.
  std::string_view Bytes(const Cell& c) const { return std::string_view(arena_.data() + c.v.off, c.len); }

 private:
  int FindAny(const char* name) const;

  // The first ncols_ are the result's; the rest are left from earlier results, and those
  // a setter added (a new row's) are taken up again by AddColumn.
  std::vector<Column> columns_;
  std::size_t ncols_ = 0;
  std::uint64_t describedSerial_ = 0;  // the statement columns_ describe as they are; 0: none
  int describedCompiles_ = 0;
  // Columns set aside by StartNewRow: the first setAsideCount_ describe the statement
  // setAsideSerial_ (0: none). Swapped with columns_ when that statement is described
  // again, which leaves the new row's columns here for the next new row to take up.
  std::vector<Column> setAside_;
  std::size_t setAsideCount_ = 0;
  std::uint64_t setAsideSerial_ = 0;
  int setAsideCompiles_ = 0;
  std::vector<Cell> cells_;  // row-major, ncols_ cells per row; the first cellCount_ used
  std::size_t cellCount_ = 0;
  // Appends bytes to the arena; returns their offset.
  std::uint64_t Keep(const void* bytes, std::size_t n) {
    const std::size_t at = arenaUsed_;
    if (at + n > arena_.size()) arena_.resize(std::max<std::size_t>(2 * arena_.size(), at + n + 4096));
    char* to = arena_.data() + at;
    const char* from = static_cast<const char*>(bytes);
    // Most texts of a row are short: copied by two overlapping fixed-size moves (inlined)
    // rather than by a call.
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
    arenaUsed_ = at + n;
    return at;
  }

  std::vector<char> arena_;  // text and blob bytes of the cells, the first arenaUsed_ used
  std::size_t arenaUsed_ = 0;
  std::size_t rowCount_ = 0;
  std::size_t cursor_ = 0;
  Cell* current_ = nullptr;  // the cursor's row in cells_, kept with every change of either
  mutable std::size_t lookupHint_ = 0;    // column after the last one found
  std::map<std::uint64_t, Cell> loaded_;  // (row << 16 | col) -> cell as loaded, for changed cells
};

}  // namespace zem::dao
