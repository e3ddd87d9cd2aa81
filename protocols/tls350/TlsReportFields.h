// Field writers the report handlers share: the computer form's hex, date and two-digit
// fields, the display form's value columns, dates and times, the density rule of the mass
// reports and the test hours of a leak test row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/interfaces/DataAccess.h"
#include "protocols/UnitSet.h"
#include "protocols/tls350/TlsText.h"

namespace zem::protocols {

// FormatFloatHex: eight hex digits, "????????" for NaN.
void FloatField(TlsText& out, double value);
// YYMMDDhhmm of the date.
void DateField(TlsText& out, double date);
// The value's lowest two decimal digits.
void TwoDigits(TlsText& out, std::uint32_t value);
// FormatReportDate of the form and FormatReportTime.
void ReportDate(TlsText& out, double date, int form);
void ReportTime(TlsText& out, double date);
// before, the value as "%<width>.<precision>f" in exactly width characters (TlsText::Fixed),
// after; blanks instead of all three when the value is NaN.
void ValueColumn(TlsText& out, double value, const char* before, int width, int precision, const char* after,
                 std::size_t blanks);
// -value, 0.0 for 0 so that no negative zero is shown or sent.
double Negated(double value);

// The density as a mass report shows it (R) and the factor that makes a mass of a volume
// (F), from the stored density: below 85, or none, an API gravity.
struct ReportDensity {
  double shown;
  double factor;
};
ReportDensity DensityOf(const UnitSet& units, double stored);

// The leak test row's length in hours: rpt_ends_ct - rpt_occurs_ct in whole seconds / 3600.
double LeakTestHours(IROWKX* row);

}  // namespace zem::protocols
