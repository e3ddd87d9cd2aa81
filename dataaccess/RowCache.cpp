#include "dataaccess/RowCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "dataaccess/StatementRewrite.h"

namespace zem::dao {
namespace {

// The first eight bytes of a name (zero-padded) and its length.
std::uint64_t NameKey(const char* name, std::size_t* length) {
  std::uint64_t key = 0;
  std::size_t n = 0;
  while (n < 8 && name[n]) {
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[n])) << (8 * n);
    ++n;
  }
  if (n == 8 && name[8]) n += std::strlen(name + 8);
  *length = n;
  return key;
}

void Assign(std::string& to, const char* from) {
  if (from) {
    to.assign(from);
  } else {
    to.clear();
  }
}

}  // namespace

void RowCache::ClearRows() {
  cellCount_ = 0;  // the cells' memory stays for the next result
  arenaUsed_ = 0;  // the arena's memory stays too
  loaded_.clear();
  rowCount_ = 0;
  cursor_ = 0;
  current_ = nullptr;
}

void RowCache::Clear() {
  ClearRows();
  columns_.clear();
  ncols_ = 0;
  describedSerial_ = 0;
  setAside_.clear();
  setAsideCount_ = 0;
  setAsideSerial_ = 0;
}

void RowCache::Describe(sqlite3_stmt* st, std::uint64_t serial, int compiles) {
  ClearRows();
  lookupHint_ = 0;
  if (serial != 0 && serial == setAsideSerial_ && compiles == setAsideCompiles_) {
    std::swap(columns_, setAside_);
    ncols_ = setAsideCount_;
    describedSerial_ = serial;
    describedCompiles_ = compiles;
    setAsideSerial_ = 0;  // what is set aside now are the columns of the last new row
  }
  if (serial != 0 && serial == describedSerial_ && compiles == describedCompiles_) {
    for (std::size_t c = 0; c < ncols_; ++c) {
      if (!columns_[c].fixedType) columns_[c].type = kColText;  // the rows decide again
    }
    return;
  }
  describedSerial_ = serial;
  describedCompiles_ = compiles;
  const int total = sqlite3_column_count(st);
  const std::size_t ncols = static_cast<std::size_t>(total) < kMaxColumns ? static_cast<std::size_t>(total) : kMaxColumns;
  // Entries are overwritten, not dropped: their texts keep their memory, and past the
  // count, the columns of the last new row stay for AddColumn (a statement without
  // columns, the INSERT of that row, leaves them all).
  if (columns_.size() < ncols) columns_.resize(ncols);
  ncols_ = ncols;
  for (std::size_t c = 0; c < ncols; ++c) {
    Column& col = columns_[c];
    const int ci = static_cast<int>(c);
    col.type = kColText;
    col.fixedType = false;
    col.added = false;
    col.shadowed = false;
    col.originTable.clear();
    col.originName.clear();
    Assign(col.name, sqlite3_column_name(st, ci));
    std::size_t unused = 0;
    col.key = NameKey(col.name.c_str(), &unused);
    for (std::size_t e = 0; e < c && !col.shadowed; ++e) col.shadowed = columns_[e].name == col.name;
    const char* decl = sqlite3_column_decltype(st, ci);
    if (decl && EqualsNoCase(decl, "datetime")) {
      col.type = kColDateTime;
      col.fixedType = true;
    } else if (decl && EqualsNoCase(decl, "bigint")) {
      col.type = kColBigInt;
      col.fixedType = true;
    }
    const char* table = sqlite3_column_table_name(st, ci);
    const char* origin = sqlite3_column_origin_name(st, ci);
    if (table && origin) {
      col.originTable = table;
      col.originName = origin;
    }
  }
}

void RowCache::AppendRow(sqlite3_stmt* st) {
  const std::size_t ncols = ncols_;
  const std::size_t base = cellCount_;
  if (base + ncols > cells_.size()) cells_.resize(std::max<std::size_t>(2 * cells_.size(), base + ncols + 64 * ncols));
  cellCount_ += ncols;
  Cell* cell = cells_.data() + base;
  for (int c = 0; c < static_cast<int>(ncols); ++c, ++cell) {
    // The column's value object: read on this thread only, so the unprotected form is
    // safe, and it spares the per-call checks of the column accessors.
    sqlite3_value* val = sqlite3_column_value(st, c);
    const int t = sqlite3_value_type(val);
    // Built whole and stored once: one write of the cell instead of one per field.
    Cell out;
    out.type = static_cast<std::uint8_t>(t);
    switch (t) {
      case SQLITE_INTEGER: out.v.i = sqlite3_value_int64(val); break;
      case SQLITE_FLOAT: out.v.d = sqlite3_value_double(val); break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* p = t == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(val)) : sqlite3_value_blob(val);
        const int n = sqlite3_value_bytes(val);
        out.len = static_cast<std::uint32_t>(n);
        out.v.off = Keep(p, static_cast<std::size_t>(n));
        break;
      }
      default: out.flags = kFlagNull; break;
    }
    *cell = out;
  }
  ++rowCount_;
}

void RowCache::FinishRows() {
  if (rowCount_ == 0) return;
  const Cell* last = cells_.data() + (rowCount_ - 1) * ncols_;
  for (std::size_t c = 0; c < ncols_; ++c) {
    if (!columns_[c].fixedType) columns_[c].type = last[c].type;
  }
}

void RowCache::StartNewRow() {
  // The columns of the last new row stay behind the count for AddColumn to take up again:
  // in columns_, or in setAside_ when the read-back of that row swapped them there.
  ClearRows();
  if (describedSerial_ != 0) {
    std::swap(columns_, setAside_);
    setAsideCount_ = ncols_;
    setAsideSerial_ = describedSerial_;
    setAsideCompiles_ = describedCompiles_;
  }
  ncols_ = 0;
  describedSerial_ = 0;
  rowCount_ = 1;
  SetCursor(0);
}

const RowCache::Cell& RowCache::Loaded(std::size_t row, std::size_t col) const {
  const auto it = loaded_.find(static_cast<std::uint64_t>(row) << 16 | col);
  return it != loaded_.end() ? it->second : At(row, col);
}

int RowCache::FindAny(const char* name) const {
  if (!name) return -1;
  std::size_t n = 0;
  const std::uint64_t key = NameKey(name, &n);
  const std::size_t count = ncols_;
  std::size_t c = lookupHint_ < count ? lookupHint_ : 0;
  for (std::size_t k = 0; k < count; ++k, c = c + 1 < count ? c + 1 : 0) {
    const Column& col = columns_[c];
    if (col.key != key || col.name.size() != n) continue;
    if (n > 8 && std::memcmp(col.name.data() + 8, name + 8, n - 8) != 0) continue;
    if (col.shadowed) {
      c = 0;
      while (columns_[c].name != col.name) ++c;
    }
    lookupHint_ = c + 1 < count ? c + 1 : 0;
    return static_cast<int>(c);
  }
  return -1;
}

int RowCache::AddColumn(const char* name) {
  const std::size_t oldN = ncols_;
  describedSerial_ = 0;
  std::size_t length = 0;
  const std::uint64_t key = NameKey(name, &length);
  const auto same = [&](const Column& col) {
    return col.key == key && col.name.size() == length &&
           (length <= 8 || std::memcmp(col.name.data() + 8, name + 8, length - 8) == 0);
  };
  if (oldN < columns_.size() && columns_[oldN].added && same(columns_[oldN])) {
    // The same column as the last new row had here (AddNew in a loop): kept as it was.
    ++ncols_;
  } else {
    columns_.resize(oldN);  // what is left of the last new row's columns goes
    Column col;
    col.name.assign(name, length);
    col.key = key;
    col.added = true;
    columns_.push_back(std::move(col));
    ncols_ = columns_.size();
  }
  // Widen every row by one NULL cell, in place: rows move back, the last one first (the
  // first row stays where it is).
  const std::size_t newN = oldN + 1;
  if (cells_.size() < rowCount_ * newN) cells_.resize(rowCount_ * newN);
  Cell null;
  null.flags = kFlagNull;
  for (std::size_t r = rowCount_; r-- > 0;) {
    if (r > 0) {
      for (std::size_t c = oldN; c-- > 0;) cells_[r * newN + c] = cells_[r * oldN + c];
    }
    cells_[r * newN + oldN] = null;
  }
  cellCount_ = rowCount_ * newN;
  SetCursor(cursor_);  // the cells may have moved
  return static_cast<int>(oldN);
}

void RowCache::Set(std::size_t col, const Cell& value, std::string_view text) {
  const std::uint64_t key = static_cast<std::uint64_t>(cursor_) << 16 | col;
  Cell& cell = At(cursor_, col);
  if (!(cell.flags & kFlagChanged) && !columns_[col].added) loaded_.emplace(key, cell);
  cell = value;
  if (value.type == kColText || value.type == kColBlob) {
    cell.len = static_cast<std::uint32_t>(text.size());
    cell.v.off = Keep(text.data(), text.size());
  }
  cell.flags = static_cast<std::uint16_t>(kFlagChanged | (value.type == kColNull ? kFlagNull : 0));
}

std::string_view RowCache::TextOf(const Cell& c, NumberBuffer& buf) const {
  switch (c.type) {
    case kColInteger: {
      const auto r = std::to_chars(buf, buf + sizeof buf, c.v.i);
      return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
    }
    case kColFloat:
      sqlite3_snprintf(sizeof buf, buf, "%!.15g", c.v.d);
      return std::string_view(buf);
    case kColText:
    case kColBlob: return Bytes(c);
    default: return {};
  }
}

}  // namespace zem::dao
