/*
 * Moves leak reports between database rows and the LeakReportColumns part of a CLeakReport. Two
 * constant tables describe the columns, and reading and writing both loop over them, so names,
 * members and order are kept in one place. A flag chosen when the item is created decides between
 * two database tables: it sets the column prefix and whether the second group of columns takes
 * part. CLeakReportClass holds the same choice for the SQL texts and hands it to each item it
 * creates, so that statements and column names match.
 */
#include "zov/LeakReport.h"

#include <new>
#include <span>

#include "zov/LeakReportTable.h"
#include "zov/RowValues.h"

namespace zem::zov {
namespace {

// kDate and kEndDate are read alike as a DATE held in a double; they differ only in writing, where
// an end date may become null. kTime is a CZemTime kept in the row as a 64-bit integer.
enum class ReportColumnKind { kInteger, kDouble, kTime, kDate, kEndDate };

// One column of a report row: its name without the prefix and its member.
struct ReportColumn {
  const char* name;
  // Decides which one of the member pointers below is used. That pointer must be set, since going
  // through a null member pointer is undefined behavior.
  ReportColumnKind kind;
  std::int32_t LeakReportColumns::*integer = nullptr;
  double LeakReportColumns::*real = nullptr;
  CZemTime LeakReportColumns::*time = nullptr;
};

// These builders tie each kind to the pointer type it needs, so giving a double member to an
// integer column does not compile.
constexpr ReportColumn IntegerColumn(const char* name, std::int32_t LeakReportColumns::*m) {
  return {name, ReportColumnKind::kInteger, m, nullptr, nullptr};
}
constexpr ReportColumn DoubleColumn(const char* name, double LeakReportColumns::*m) {
  return {name, ReportColumnKind::kDouble, nullptr, m, nullptr};
}
constexpr ReportColumn TimeColumn(const char* name, CZemTime LeakReportColumns::*m) {
  return {name, ReportColumnKind::kTime, nullptr, nullptr, m};
}
// Takes the kind as a parameter because both date kinds live in double members and the type alone
// cannot tell them apart.
constexpr ReportColumn DateColumn(const char* name, double LeakReportColumns::*m, ReportColumnKind kind) {
  return {name, kind, nullptr, m, nullptr};
}

using ReportFields = LeakReportColumns;

// Both tables, in the order of reading and writing; the id first (never written).
constexpr ReportColumn kSharedReportColumns[] = {
    IntegerColumn("id", &ReportFields::id),
    IntegerColumn("tankid", &ReportFields::tankid),
    IntegerColumn("groupid", &ReportFields::groupid),
    IntegerColumn("productid", &ReportFields::productid),
    IntegerColumn("type", &ReportFields::type),
    IntegerColumn("rate", &ReportFields::rate),
    IntegerColumn("leak_status", &ReportFields::leak_status),
    DoubleColumn("leak_volume", &ReportFields::leak_volume),
    DoubleColumn("leak_threshold", &ReportFields::leak_threshold),
    TimeColumn("occurs_ct", &ReportFields::occurs),
    DateColumn("occurs", &ReportFields::occursDate, ReportColumnKind::kDate),
    TimeColumn("ends_ct", &ReportFields::ends),
    DateColumn("ends", &ReportFields::endsDate, ReportColumnKind::kEndDate),
    DoubleColumn("bgn_prd_temp", &ReportFields::bgn_prd_temp),
    DoubleColumn("bgn_prd_level", &ReportFields::bgn_prd_level),
    DoubleColumn("bgn_prd_volume", &ReportFields::bgn_prd_volume),
    DoubleColumn("bgn_prd_volume_tc", &ReportFields::bgn_prd_volume_tc),
    DoubleColumn("bgn_tnk_volume_pc", &ReportFields::bgn_tnk_volume_pc),
    DoubleColumn("end_prd_temp", &ReportFields::end_prd_temp),
    DoubleColumn("end_prd_level", &ReportFields::end_prd_level),
    DoubleColumn("end_prd_volume", &ReportFields::end_prd_volume),
    DoubleColumn("end_prd_volume_tc", &ReportFields::end_prd_volume_tc),
    DoubleColumn("end_tnk_volume_pc", &ReportFields::end_tnk_volume_pc),
};

// Read and written only when zovTable is set, after the shared columns.
constexpr ReportColumn kZovOnlyReportColumns[] = {
    IntegerColumn("reportid", &ReportFields::reportid),
    IntegerColumn("valid_segments", &ReportFields::valid_segments),
    IntegerColumn("invalid_segments", &ReportFields::invalid_segments),
    IntegerColumn("min_length", &ReportFields::min_length),
    IntegerColumn("max_length", &ReportFields::max_length),
    IntegerColumn("total_time", &ReportFields::total_time),
    DoubleColumn("min_height", &ReportFields::min_height),
    DoubleColumn("max_height", &ReportFields::max_height),
    DoubleColumn("average_height", &ReportFields::average_height),
    DoubleColumn("min_temp", &ReportFields::min_temp),
    DoubleColumn("max_temp", &ReportFields::max_temp),
    DoubleColumn("average_temp", &ReportFields::average_temp),
    DoubleColumn("temp_variance", &ReportFields::temp_variance),
    DoubleColumn("daily_throughput", &ReportFields::daily_throughput),
    DoubleColumn("delivery_ratio", &ReportFields::delivery_ratio),
    DoubleColumn("evaporation", &ReportFields::evaporation),
    DoubleColumn("min_temp_seg", &ReportFields::min_temp_seg),
    DoubleColumn("max_temp_seg", &ReportFields::max_temp_seg),
    DoubleColumn("avr_temp_seg", &ReportFields::avr_temp_seg),
    DoubleColumn("var_temp_seg", &ReportFields::var_temp_seg),
    DoubleColumn("min_ht", &ReportFields::min_ht),
    DoubleColumn("max_ht", &ReportFields::max_ht),
    DoubleColumn("avr_ht", &ReportFields::avr_ht),
    DoubleColumn("var_ht", &ReportFields::var_ht),
    DoubleColumn("min_mn", &ReportFields::min_mn),
    DoubleColumn("max_mn", &ReportFields::max_mn),
    DoubleColumn("avr_mn", &ReportFields::avr_mn),
    DoubleColumn("var_mn", &ReportFields::var_mn),
};

// 23 shared and 28 further columns make 51. This catches a dropped or doubled entry at compile
// time, but not a wrong name or a wrong member, so a new column means changing the numbers here as
// well.
static_assert(std::size(kSharedReportColumns) == 23 && std::size(kSharedReportColumns) + std::size(kZovOnlyReportColumns) == 51);

// Put in front of the names in the tables: tankid becomes srp_tankid or rpt_tankid.
const char* ReportPrefix(bool zovTable) { return zovTable ? "srp_" : "rpt_"; }

// The name comes with its prefix already added; the kind selects the helper and the member of v
// that it fills.
HRESULT ReadReportColumn(const ReportColumn& c, const std::string& name, IROWKX* row, LeakReportColumns& v) {
  switch (c.kind) {
    case ReportColumnKind::kInteger: return ReadInteger(row, name, &(v.*c.integer));
    case ReportColumnKind::kDouble: return ReadDouble(row, name, &(v.*c.real));
    case ReportColumnKind::kTime: {
      // The row helper works on a signed 64-bit integer, so the value passes through a local and
      // is cast. The member is assigned whatever hr says, and starting from 0 keeps it from
      // receiving an undefined value.
      std::int64_t value = 0;
      const HRESULT hr = ReadBigInteger(row, name, &value);
      v.*c.time = CZemTime(static_cast<std::uint64_t>(value));
      return hr;
    }
    case ReportColumnKind::kDate:
    case ReportColumnKind::kEndDate: return ReadDate(row, name, &(v.*c.real));
  }
  // Reached only with a kind outside the enum. Leaving out a default case lets the compiler warn
  // when a new kind is not handled.
  return E_UNEXPECTED;
}

// The reverse of ReadReportColumn. For an end date, 0.0 writes null and 1.0 is the smallest value
// written as a date.
HRESULT WriteReportColumn(const ReportColumn& c, const std::string& name, IROWKX* row, const LeakReportColumns& v) {
  switch (c.kind) {
    case ReportColumnKind::kInteger: return WriteInteger(row, name, v.*c.integer);
    case ReportColumnKind::kDouble: return WriteDouble(row, name, v.*c.real);
    case ReportColumnKind::kTime: return WriteBigInteger(row, name, static_cast<std::int64_t>((v.*c.time).Value()));
    case ReportColumnKind::kDate: return WriteDate(row, name, v.*c.real);
    // A report that has not ended (DATE below day 1) stores no end date.
    case ReportColumnKind::kEndDate: return v.*c.real >= 1.0 ? WriteDate(row, name, v.*c.real) : WriteNullDate(row, name);
  }
  return E_UNEXPECTED;
}

}  // namespace

std::int32_t CLeakReport::ReadRow(IROWKX* row) {
  const std::string prefix = ReportPrefix(zovTable);
  // The member pointers belong to LeakReportColumns, so the loops work on that base part of the
  // object.
  LeakReportColumns& values = *this;
  for (const ReportColumn& c : kSharedReportColumns) Column(ReadReportColumn(c, prefix + c.name, row, values));
  if (zovTable)
    for (const ReportColumn& c : kZovOnlyReportColumns) Column(ReadReportColumn(c, prefix + c.name, row, values));
  // Filled a moment ago by the first shared column.
  return id;
}

HRESULT CLeakReport::WriteRow(IROWKX* row) {
  const std::string prefix = ReportPrefix(zovTable);
  const LeakReportColumns& values = *this;
  // Skipping one entry is what keeps the id out of the write, so id must remain first in
  // kSharedReportColumns.
  for (const ReportColumn& c : std::span(kSharedReportColumns).subspan(1))
    Column(WriteReportColumn(c, prefix + c.name, row, values));
  if (zovTable)
    for (const ReportColumn& c : kZovOnlyReportColumns) Column(WriteReportColumn(c, prefix + c.name, row, values));
  // The result of each column goes to Column and not into this return value.
  return S_OK;
}

// The cast is unchecked, so record must really be a CLeakReport. Assigning through the base type
// copies the column values, id included, and leaves the rest of this object as it was.
void CLeakReport::CopyFrom(CDazRecord& record) {
  const auto& from = static_cast<const CLeakReport&>(record);
  // Held in a named variable so that the lock lasts until the copy is done; a temporary would
  // release it at the end of this line.
  auto lock = LockOwner();
  static_cast<LeakReportColumns&>(*this) = static_cast<const LeakReportColumns&>(from);
}

// CopyFrom in the other direction, with the same demand on the type of record. The lock is again
// that of this object's owner.
void CLeakReport::CopyTo(CDazRecord& record) {
  auto& to = static_cast<CLeakReport&>(record);
  auto lock = LockOwner();
  static_cast<LeakReportColumns&>(to) = static_cast<const LeakReportColumns&>(*this);
}

// An item that belongs to no table has nowhere to be saved and returns kNoReportItem.
HRESULT CLeakReport::Save() { return table ? table->SaveById(id) : kNoReportItem; }

// Returns null when memory runs out instead of throwing, so the caller has to check. The flag
// passed on gives the item the prefix that fits TableName.
CDazItem* CLeakReportClass::CreateItem() { return new (std::nothrow) CLeakReport(zovTable_); }

std::string CLeakReportClass::TableName() { return zovTable_ ? "tb_sleakreport" : "tb_tleakreport"; }

std::string CLeakReportClass::SelectText() {
  return zovTable_ ? "SELECT * FROM tb_sleakreport" : "SELECT * FROM tb_tleakreport";
}

std::string CLeakReportClass::DeleteText() {
  return zovTable_ ? "DELETE FROM tb_sleakreport" : "DELETE FROM tb_tleakreport";
}

// Not every row of the table: only those with type 3 and leak status 7 match. The leading blank
// lets the text follow SelectText or DeleteText directly.
std::string CLeakReportClass::WhereAllText() {
  return zovTable_ ? " WHERE srp_type = 3 AND srp_leak_status = 7" : " WHERE rpt_type = 3 AND rpt_leak_status = 7";
}

// Ends after the equals sign so that the id can be appended, as in " WHERE srp_id = 12".
std::string CLeakReportClass::WhereIdText() { return zovTable_ ? " WHERE srp_id = " : " WHERE rpt_id = "; }

}  // namespace zem::zov
