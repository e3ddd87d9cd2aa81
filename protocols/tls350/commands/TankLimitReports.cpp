// One piece per chosen tank: the tank number and the value (computer), or the label line
// with the value under GALLONS or INCHES (display). A threshold is stored as a level (cm)
// unless bit value 2 of its flags marks it a volume (litres); the tank converts between
// the two. The display shows blanks for a value without number.
#include "protocols/tls350/commands/TankLimitReports.h"

#include <cmath>
#include <string>

#include "common/ConvertUnit.h"
#include "common/NaN.h"
#include "common/sql/SqlQuote.h"
#include "protocols/tls350/TlsReportFields.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

// A bit mask, not an equality test: flags 3 (binary 11) still marks a volume, since 3 & 2 is 2,
// while flags 1 or 0 leave the threshold a level.
constexpr std::int32_t kThresholdIsVolume = 2;
// The class constants are the keys given to GetThreshold. The high water class goes through
// HighWaterLevel, the other four each instantiate ThresholdVolume.
constexpr std::int32_t kLowProductClass = 6;
constexpr std::int32_t kHighProductClass = 8;
constexpr std::int32_t kOverfillClass = 9;
constexpr std::int32_t kDeliveryRequiredClass = 7;
constexpr std::int32_t kHighWaterClass = 5;
// The rates select a row by ldp_rate in LeakTestPercent; they are template arguments of
// LeakTestVolume, so each command has its own function address.
constexpr std::int32_t kAnnualTestRate = 1;
constexpr std::int32_t kPeriodicTestRate = 2;

// The unit word has to agree with the unit the command's value function returns. HighWaterLevel is
// the one function here that returns inches.
constexpr const char* kGallonsHeading = "TANK   PRODUCT LABEL             GALLONS\r\n";
constexpr const char* kInchesHeading = "TANK   PRODUCT LABEL             INCHES\r\n";
// The display value: blanks, then the value in its width and precision (12 characters).
struct LimitColumn {
  std::size_t blanks;
  int width;
  int precision;
};
constexpr LimitColumn kGallonsColumn{5, 7, 0};  // "     %7.0f"
constexpr LimitColumn kInchesColumn{6, 4, 1};   // "      %4.1f"
constexpr LimitColumn kNoColumn{0, 0, 0};       // computer form

// The tank must not be null. The id starts at 0, so a get_Id that fails without writing yields 0.
std::int32_t LimitTankId(ITank* tank) {
  std::int32_t id = 0;
  tank->get_Id(&id);
  return id;
}

double LimitGallons(double litres) { return ConvertUnit(litres, kUnitLitre, kUnitUsGallon); }

// The tank's answer to a conversion; NaN when it fails.
template <class Convert>
double Converted(Convert&& convert) {
  // The output is used only after a success code, so whatever a failed conversion may have written
  // is dropped.
  double out = kNaN;
  return SUCCEEDED(convert(&out)) ? out : kNaN;
}

// The value of a tank for one command, in the reported unit.
using LimitValue = double (*)(TlsReportService& reports, ITank* tank);

// All that differs from one limit command to the next. Title and heading are null and the column
// is all zeros in the computer form, which reads none of the three in its tank piece.
struct LimitCommand {
  const char* title;
  const char* heading;
  LimitColumn column;
  // A plain function pointer, so a value function cannot carry state: the threshold class or test
  // rate must be fixed as a template argument.
  LimitValue value;
};

// The path shared by the ten limit commands in both forms: it builds the form, then has
// RunTankReport call the piece, which asks command.value for the tank's number. The piece holds
// form and command by reference, so it is valid only during this call.
HRESULT LimitReport(TlsReportService& reports, const char* request, unsigned length, const LimitCommand& command) {
  // The form follows from the request, not from which handler was called. A computer handler
  // passes no title, heading or column, so handler and request must agree.
  TlsReportService::ReportForm form{TlsReportService::IsDisplayRequest(request, length), command.title,
                                    command.heading};
  form.site = false;
  return reports.RunTankReport(request, length, form, [&](TlsText& out, ITank* tank) {
    const std::int32_t id = LimitTankId(tank);
    const double value = command.value(reports, tank);
    if (!form.display) {
      // The computer form has no blanks for a missing value: a NaN is handed to FloatField like
      // any other number.
      TwoDigits(out, static_cast<std::uint32_t>(id));
      FloatField(out, value);
      return;
    }
    // A tank number of one or two digits, the blanks and the label fill 27 characters before the
    // value. The precision in %-20.20s cuts a longer label, so it cannot push the value to the
    // right.
    out.Format("%2d ", static_cast<int>(id));
    out.Format("    %-20.20s", TlsReportService::GetTankNameText(tank).c_str());
    // NaN has to be caught before Format, which would print it as text. As examples, 1234.6
    // gallons give five blanks and "   1235", and 2.04 inches give six blanks and " 2.0". The
    // width is a minimum, so a wider number makes the line longer and is not cut.
    if (std::isnan(value)) out.Blanks(12);
    else out.Blanks(command.column.blanks).Format("%*.*f", command.column.width, command.column.precision, value);
    out.Add("\r\n");
  });
}

// A threshold of the limit family as a volume in US gallons.
template <std::int32_t thresholdClass>
double ThresholdVolume(TlsReportService& reports, ITank* tank) {
  // Flags start at 0, so a threshold whose flags are not filled in is treated as a level and goes
  // through the tank's conversion.
  std::int32_t flags = 0;
  double value = reports.GetThreshold(LimitTankId(tank), thresholdClass, &flags);
  // A level depends on the tank's shape, so only the tank can turn it into litres. A threshold
  // already stored in litres must skip this step, or its number would be read as centimetres.
  if ((flags & kThresholdIsVolume) == 0)
    value = Converted([&](double* out) { return tank->Level2Volume(value, out); });
  return LimitGallons(value);
}

// The high water threshold as a level in inches.
double HighWaterLevel(TlsReportService& reports, ITank* tank) {
  std::int32_t flags = 0;
  double value = reports.GetThreshold(LimitTankId(tank), kHighWaterClass, &flags);
  // The reverse of the test in ThresholdVolume: here the volume is the case to convert, because
  // the report gives a height. A stored level of 5.08 cm needs only the unit change and becomes 2
  // inches.
  if ((flags & kThresholdIsVolume) != 0)
    value = Converted([&](double* out) { return tank->Volume2Level(value, out); });
  return ConvertUnit(value, kUnitCentimetre, kUnitInch);
}

// Reads neither the service nor the tank; the unused parameters are there to fit LimitValue, so
// that this command can run through the same path as the others.
double LeakAlarmVolume(TlsReportService&, ITank*) { return LimitGallons(0.0); }

double MaximumVolume(TlsReportService&, ITank* tank) {
  // The NaN start value shows whether a volume was delivered. A missing one becomes 0 here, so the
  // display prints 0 where the threshold reports would leave blanks.
  double safe = kNaN;
  tank->get_ConfSafeVolume(&safe);
  return LimitGallons(std::isnan(safe) ? 0.0 : safe);
}

// ldp_volume_pc of the tank's leak test row of the rate; NaN without one.
double LeakTestPercent(TlsReportService& reports, std::int32_t tank, std::int32_t rate) {
  using zem::sql::Literal;
  // The literals fill the question marks in order: object 1, the tank number, the rate.
  const std::string statement =
      zem::sql::Format("SELECT * FROM tb_leakdetect WHERE ldp_object = ? AND ldp_objectid = ?  AND ldp_rate = ?",
                       {Literal(1), Literal(tank), Literal(rate)});
  DataAccessSession& db = reports.Database();
  // Only S_OK counts as having a row to read; another success code such as S_FALSE gives NaN just
  // as a failure does.
  if (db.Query(statement) != S_OK) return kNaN;
  return RowDouble(db.Row(), "ldp_volume_pc");
}

// The leak test minimum volume in US gallons; the annual computer form reads a missing
// row as 0.
template <std::int32_t rate, bool missingIsZero>
double LeakTestVolume(TlsReportService& reports, ITank* tank) {
  // An unknown full volume stays NaN through the multiplication, even where a missing percentage
  // is read as 0.
  double full = kNaN;
  tank->get_ConfMaxVolume(&full);
  double percent = LeakTestPercent(reports, LimitTankId(tank), rate);
  // Only the annual computer form sets missingIsZero. The annual display keeps the NaN and so
  // prints blanks for the same tank.
  if (missingIsZero && std::isnan(percent)) percent = 0.0;
  // The stored figure is a percentage, hence the 0.01: 95 percent of 10000 litres is 9500 litres,
  // about 2510 gallons.
  return LimitGallons(percent * full * 0.01);
}

HRESULT Limit(TlsReportService& reports, const char* request, unsigned length, const char* title,
              const char* heading, LimitColumn column, LimitValue value) {
  // The temporary LimitCommand lives until LimitReport returns, which is as long as the reference
  // to it is needed.
  return LimitReport(reports, request, length, LimitCommand{title, heading, column, value});
}

}  // namespace

// The computer handlers from here on pass null texts and kNoColumn, and share the value function
// with their display handler, so both forms report the same figure.
HRESULT LowProductLimitComputer(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, nullptr, nullptr, kNoColumn, &ThresholdVolume<kLowProductClass>);
}
HRESULT LowProductLimitDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, "TANK LOW PRODUCT LIMIT", kGallonsHeading, kGallonsColumn,
               &ThresholdVolume<kLowProductClass>);
}
HRESULT HighProductLimitComputer(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, nullptr, nullptr, kNoColumn, &ThresholdVolume<kHighProductClass>);
}
HRESULT HighProductLimitDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, "TANK HIGH PRODUCT LIMIT", kGallonsHeading, kGallonsColumn,
               &ThresholdVolume<kHighProductClass>);
}
HRESULT OverfillLimitComputer(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, nullptr, nullptr, kNoColumn, &ThresholdVolume<kOverfillClass>);
}
HRESULT OverfillLimitDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, "TANK OVERFILL LEVEL LIMIT", kGallonsHeading, kGallonsColumn,
               &ThresholdVolume<kOverfillClass>);
}
HRESULT HighWaterLimitComputer(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, nullptr, nullptr, kNoColumn, &HighWaterLevel);
}
// The inch heading and the inch column, with one decimal, belong together with HighWaterLevel;
// changing one of the three means changing all.
HRESULT HighWaterLimitDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, "TANK HIGH WATER LEVEL LIMIT", kInchesHeading, kInchesColumn,
               &HighWaterLevel);
}
HRESULT LeakAlarmLimitComputer(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, nullptr, nullptr, kNoColumn, &LeakAlarmVolume);
}
HRESULT LeakAlarmLimitDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, "TANK LEAK ALARM LIMIT", kGallonsHeading, kGallonsColumn, &LeakAlarmVolume);
}
HRESULT MaximumVolumeLimitComputer(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, nullptr, nullptr, kNoColumn, &MaximumVolume);
}
HRESULT MaximumVolumeLimitDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, "TANK MAXIMUM VOLUME LIMIT", kGallonsHeading, kGallonsColumn,
               &MaximumVolume);
}
HRESULT DeliveryRequiredLimitComputer(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, nullptr, nullptr, kNoColumn, &ThresholdVolume<kDeliveryRequiredClass>);
}
HRESULT DeliveryRequiredLimitDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, "TANK DELIVERY REQUIRED LIMIT", kGallonsHeading, kGallonsColumn,
               &ThresholdVolume<kDeliveryRequiredClass>);
}
// The one use of missingIsZero: without a test row the value is 0 here and blank in the display
// handler below.
HRESULT AnnualTestVolumeComputer(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, nullptr, nullptr, kNoColumn, &LeakTestVolume<kAnnualTestRate, true>);
}
HRESULT AnnualTestVolumeDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, "ANNUAL LEAK TEST MIN VOLUME", kGallonsHeading, kGallonsColumn,
               &LeakTestVolume<kAnnualTestRate, false>);
}
HRESULT PeriodicTestVolumeComputer(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, nullptr, nullptr, kNoColumn, &LeakTestVolume<kPeriodicTestRate, false>);
}
HRESULT PeriodicTestVolumeDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return Limit(reports, request, length, "PERIODIC LEAK TEST MIN VOLUME", kGallonsHeading, kGallonsColumn,
               &LeakTestVolume<kPeriodicTestRate, false>);
}

// No setting is read: each chosen tank gets its number followed by a fixed 0, the counterpart of
// OFF in the display form.
HRESULT TestNotifyComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {}, [](TlsText& out, ITank* tank) {
    TwoDigits(out, static_cast<std::uint32_t>(LimitTankId(tank)));
    out.Add('0');
  });
}

HRESULT TestNotifyDisplay(TlsReportService& reports, const char* request, unsigned length) {
  // Display is set outright here and does not depend on the request, unlike in LimitReport.
  TlsReportService::ReportForm form{true, "IN-TANK LEAK TEST NOTIFY",
                                    "TANK   PRODUCT LABEL          TANK TEST NOTIFY:\r\n"};
  form.site = false;
  return reports.RunTankReport(request, length, form, [](TlsText& out, ITank* tank) {
    out.Format("%2d ", static_cast<int>(LimitTankId(tank)));
    out.Format("    %-20.20s", TlsReportService::GetTankNameText(tank).c_str());
    out.Format("           %s\r\n", "OFF");
  });
}

}  // namespace zem::protocols
