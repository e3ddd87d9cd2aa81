// Every column of a leak report as the tests see it: the column name without its prefix,
// how the test reads it back with SQL, and the record member, independent of the record's
// own column list.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zov/LeakReport.h"

namespace zem::zov::test {

// The kind selects the sample value in DistinctValue and the SQL form in ColumnAsNumber, so a new
// kind needs a case in the first and perhaps one in the second.
enum class FieldKind { kInteger, kDouble, kTime, kDate };

// The captureless lambdas of the macros below convert to these plain function pointers, and every
// value passes through them as a double whatever the member's type.
struct ReportField {
  const char* column;
  FieldKind kind;
  // When true, the tests check the column only in tb_sleakreport; reading a tb_tleakreport row
  // must leave the member as it was.
  bool zovOnly;
  void (*set)(CLeakReport&, double);
  double (*get)(const CLeakReport&);
};

// The member name is pasted into both lambdas, so a misspelt one does not compile. The setter cuts
// off any fraction, and a double holds every 32-bit integer exactly.
#define ZOV_INT_FIELD(col, member, zov)                                                           \
  ReportField {                                                                                   \
    col, FieldKind::kInteger, zov, [](CLeakReport& r, double v) { r.member = static_cast<std::int32_t>(v); }, \
        [](const CLeakReport& r) { return static_cast<double>(r.member); }                        \
  }
#define ZOV_DOUBLE_FIELD(col, member, zov) \
  ReportField { col, FieldKind::kDouble, zov, [](CLeakReport& r, double v) { r.member = v; }, [](const CLeakReport& r) { return r.member; } }
// A double is exact for whole numbers up to 2^53, about 9.0e15. Larger times could lose their last
// digits on the way through set and get.
#define ZOV_TIME_FIELD(col, member)                                                                    \
  ReportField {                                                                                        \
    col, FieldKind::kTime, false, [](CLeakReport& r, double v) { r.member = CZemTime(static_cast<std::uint64_t>(v)); }, \
        [](const CLeakReport& r) { return static_cast<double>(r.member.Value()); }                     \
  }
#define ZOV_DATE_FIELD(col, member) \
  ReportField { col, FieldKind::kDate, false, [](CLeakReport& r, double v) { r.member = v; }, [](const CLeakReport& r) { return r.member; } }

// Without the id, which the database gives.
inline const std::vector<ReportField>& ReportFields() {
  // Built once, on the first call. A field's position is the index handed to DistinctValue, so a
  // test must use the same index when it sets a value and when it checks it.
  static const std::vector<ReportField> fields = {
      ZOV_INT_FIELD("tankid", tankid, false),
      ZOV_INT_FIELD("groupid", groupid, false),
      ZOV_INT_FIELD("productid", productid, false),
      ZOV_INT_FIELD("type", type, false),
      ZOV_INT_FIELD("rate", rate, false),
      ZOV_TIME_FIELD("occurs_ct", occurs),
      ZOV_DATE_FIELD("occurs", occursDate),
      ZOV_TIME_FIELD("ends_ct", ends),
      ZOV_DATE_FIELD("ends", endsDate),
      ZOV_INT_FIELD("leak_status", leak_status, false),
      ZOV_DOUBLE_FIELD("leak_volume", leak_volume, false),
      ZOV_DOUBLE_FIELD("leak_threshold", leak_threshold, false),
      ZOV_DOUBLE_FIELD("bgn_prd_temp", bgn_prd_temp, false),
      ZOV_DOUBLE_FIELD("bgn_prd_level", bgn_prd_level, false),
      ZOV_DOUBLE_FIELD("bgn_prd_volume", bgn_prd_volume, false),
      ZOV_DOUBLE_FIELD("bgn_prd_volume_tc", bgn_prd_volume_tc, false),
      ZOV_DOUBLE_FIELD("bgn_tnk_volume_pc", bgn_tnk_volume_pc, false),
      ZOV_DOUBLE_FIELD("end_prd_temp", end_prd_temp, false),
      ZOV_DOUBLE_FIELD("end_prd_level", end_prd_level, false),
      ZOV_DOUBLE_FIELD("end_prd_volume", end_prd_volume, false),
      ZOV_DOUBLE_FIELD("end_prd_volume_tc", end_prd_volume_tc, false),
      ZOV_DOUBLE_FIELD("end_tnk_volume_pc", end_tnk_volume_pc, false),
      ZOV_INT_FIELD("reportid", reportid, true),
      ZOV_INT_FIELD("valid_segments", valid_segments, true),
      ZOV_INT_FIELD("invalid_segments", invalid_segments, true),
      ZOV_INT_FIELD("min_length", min_length, true),
      ZOV_INT_FIELD("max_length", max_length, true),
      ZOV_INT_FIELD("total_time", total_time, true),
      ZOV_DOUBLE_FIELD("min_height", min_height, true),
      ZOV_DOUBLE_FIELD("max_height", max_height, true),
      ZOV_DOUBLE_FIELD("average_height", average_height, true),
      ZOV_DOUBLE_FIELD("min_temp", min_temp, true),
      ZOV_DOUBLE_FIELD("max_temp", max_temp, true),
      ZOV_DOUBLE_FIELD("average_temp", average_temp, true),
      ZOV_DOUBLE_FIELD("temp_variance", temp_variance, true),
      ZOV_DOUBLE_FIELD("daily_throughput", daily_throughput, true),
      ZOV_DOUBLE_FIELD("delivery_ratio", delivery_ratio, true),
      ZOV_DOUBLE_FIELD("evaporation", evaporation, true),
      ZOV_DOUBLE_FIELD("min_temp_seg", min_temp_seg, true),
      ZOV_DOUBLE_FIELD("max_temp_seg", max_temp_seg, true),
      ZOV_DOUBLE_FIELD("avr_temp_seg", avr_temp_seg, true),
      ZOV_DOUBLE_FIELD("var_temp_seg", var_temp_seg, true),
      ZOV_DOUBLE_FIELD("min_ht", min_ht, true),
      ZOV_DOUBLE_FIELD("max_ht", max_ht, true),
      ZOV_DOUBLE_FIELD("avr_ht", avr_ht, true),
      ZOV_DOUBLE_FIELD("var_ht", var_ht, true),
      ZOV_DOUBLE_FIELD("min_mn", min_mn, true),
      ZOV_DOUBLE_FIELD("max_mn", max_mn, true),
      ZOV_DOUBLE_FIELD("avr_mn", avr_mn, true),
      ZOV_DOUBLE_FIELD("var_mn", var_mn, true),
  };
  return fields;
}

#undef ZOV_INT_FIELD
#undef ZOV_DOUBLE_FIELD
#undef ZOV_TIME_FIELD
#undef ZOV_DATE_FIELD

// A value of its own for the field at this position, of the field's kind (dates on whole
// seconds, as the database keeps them).
inline double DistinctValue(const ReportField& f, std::size_t index) {
  // Counting from 1 keeps the first field's number apart from a plain zero.
  const double i = static_cast<double>(index + 1);
  switch (f.kind) {
    // The first entry, tankid at index 0, gets 101.
    case FieldKind::kInteger: return 100 + i;
    // The fraction 0.375 is 3/8, which binary floating point holds exactly; leak_volume at index
    // 10 gets 11.375.
    case FieldKind::kDouble: return i + 0.375;
    // These values stay far below 2^53, so the casts in the time setter and getter lose nothing.
    case FieldKind::kTime: return 1.0e15 + i * 1.0e7;
    // A quarter of a day is 06:00:00, a whole second. The occurs date at index 6 becomes 45297.25,
    // and ends at index 8 becomes 45299.25, well above day 1, below which an end date is stored as
    // NULL.
    case FieldKind::kDate: return 45290.0 + i + 0.25;
  }
  // Reached only by a kind outside the enumerators, since each case above returns.
  return 0;
}

// The SQL that reads the column back as a number (dates as their DATE value).
inline std::string ColumnAsNumber(const std::string& column, FieldKind kind) {
  // Julian day 2415018.5 is midnight of 1899-12-30, day 0 of a DATE. For 2024-01-01, julianday
  // gives 2460310.5 and the result is 45292. A NULL column stays NULL through the subtraction.
  return kind == FieldKind::kDate ? "julianday(" + column + ") - 2415018.5" : column;
}

}  // namespace zem::zov::test
