/*
 * Writes single report values into a TlsText: fixed-size fields for the computer form, padded
 * columns, dates and times for the display form. The formatting is left to the shared formatters,
 * which fill the space that Put is asked for. The density and test hour helpers only calculate and
 * write nothing.
 */
#include "protocols/tls350/TlsReportFields.h"

#include <cmath>

#include "common/ConvertUnit.h"
#include "protocols/FieldFormat.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {

void FloatField(TlsText& out, double value) {
  out.Put(8, [&](char* p) { return FormatFloatHex(p, value); });
}

void DateField(TlsText& out, double date) {
  out.Put(16, [&](char* p) { return FormatComputerDate(p, date); });
}

void TwoDigits(TlsText& out, std::uint32_t value) {
  out.Put(2, [&](char* p) { return FormatDecimalField(p, value, 2, 0); });
}

void ReportDate(TlsText& out, double date, int form) {
  out.Put(31, [&](char* p) { return FormatReportDate(p, date, form); });
}

void ReportTime(TlsText& out, double date) {
  out.Put(31, [&](char* p) { return FormatReportTime(p, date); });
}

void ValueColumn(TlsText& out, double value, const char* before, int width, int precision, const char* after,
                 std::size_t blanks) {
  if (std::isnan(value)) {
    out.Blanks(blanks);
    return;
  }
  out.Add(before).Fixed(value, width, precision).Add(after);
}

double Negated(double value) { return value != 0.0 ? -value : 0.0; }

ReportDensity DensityOf(const UnitSet& units, double stored) {
  // The standard API gravity formula, times 1000 for kilograms per cubic metre: 35 becomes 141.5 /
  // 166.5 * 1000 = 849.85.
  if (!(stored >= 85.0)) stored = 141.5 / (stored + 131.5) * 1000.0;
  double m = ConvertUnit(stored, kUnitKilogram, units.mass);
  // For litres the density stays per cubic metre. Otherwise it becomes mass per litre here, and
  // the conversion below makes it mass per volume unit: 850 kg is about 1874 lb, so 1.874 lb per
  // litre, or 7.09 lb per US gallon.
  if (units.volume != kUnitLitre) m *= 0.001;
  ReportDensity d;
  d.shown = ConvertUnit(m, units.volume, kUnitLitre);
  // A shown value from 85 up is per cubic metre, so it is divided by 1000 to be multiplied with
  // litres.
  d.factor = d.shown >= 85.0 ? d.shown * 0.001 : d.shown;
  return d;
}

double LeakTestHours(IROWKX* row) {
  return SecondsBetween(RowBig(row, "rpt_ends_ct"), RowBig(row, "rpt_occurs_ct")) * (1.0 / 3600.0);
}

}  // namespace zem::protocols
