/*
 * Reports one timed leak test for each tank, as a computer record or as a printed block. The
 * handlers query the tank's tests and format the session's current row at once, before the next
 * tank's query replaces it. LeakSeconds and LeakRate supply the test length and rate to both
 * forms. The computer form takes its tank numbers from ListLeakTestTanks, the report walks the
 * tanks with ForEach250Tank, and both send one piece per tank and stop with E_FAIL when a send
 * fails.
 */
#include "protocols/tls350/commands/Tls250LeakTests.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "protocols/FieldFormat.h"
#include "protocols/tls350/Tls250Conventions.h"
#include "protocols/tls350/Tls250FieldFormat.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

using zem::com::ComPtr;
using zem::com::Variant;

// Bounds both the two-digit hours field of a record and the number of hourly entries that follow
// it.
constexpr int kMaxRecordHours = 96;
// Limits the hourly volumes of a record on both sides of 0: at a rate of 2.5, hour 60 would give
// 150 and is written as 99.9.
constexpr double kCumulativeLimit = 99.9;
constexpr double kFiveNinths = 0.5555555555555556;
constexpr std::uint32_t kStatusTimedTest = 0x20;
constexpr std::int32_t kManifoldTestType = 2;
constexpr int kSecondsPerHour = 3600;

// The test's length in whole seconds (ends minus start).
int LeakSeconds(IROWKX* row) { return SecondsBetween(RowBig(row, "rpt_ends_ct"), RowBig(row, "rpt_occurs_ct")); }

// The leak rate the reports print: the lost volume in gallons, negated.
double LeakRate(IROWKX* row) {
  const double rate = -UsGallons(RowDouble(row, "rpt_leak_volume"));
  // Negating a volume of 0 gives -0.0, which would print with a minus sign. It compares equal to
  // 0.0 and is replaced by it; NaN compares unequal and passes through as missing.
  return rate == 0.0 ? 0.0 : rate;
}

// A sign character ('-' below 0, else '0') followed by the magnitude in the number field:
// the sign has its own character, so the number field carries none.
void SignedNumber(TlsText& out, double value, int width, int decimals) {
  // The sign comes from the value before rounding, so -0.01 at one decimal keeps its '-'. NaN is
  // not below 0 and gets '0'.
  out.Add(value < 0 ? '-' : '0');
  out.Put(static_cast<std::size_t>(width),
          [&](char* p) { return Cmd250Number(p, std::fabs(value), width, decimals); });
}

void WriteLeakRecord(TlsText& out, IROWKX* row, std::int32_t number, std::int32_t product, bool detection) {
  // Without a test the record stops after the detection flag: no tank number, product or values
  // follow, and the hours "00" announce no entries.
  if (!row) {
    out.Add("????????").Add("00").Add(detection ? '1' : '0');
    return;
  }
  // Integer division drops the part hour, so 5399 seconds count as 1 hour. A test that ends before
  // it starts gives 0. The loop at the end writes as many entries as this field announces, so both
  // must use the same clamped count.
  const int hours = std::clamp(LeakSeconds(row) / kSecondsPerHour, 0, kMaxRecordHours);
  out.Put(8, [&](char* p) { return FormatDateShort(p, RowDate(row, "rpt_occurs")); });
  out.Put(2, [&](char* p) { return FormatDecimalField(p, static_cast<std::uint32_t>(hours), 2, '\0'); });
  out.Add(detection ? '1' : '0');
  out.Put(1, [&](char* p) { return FormatDecimalField(p, static_cast<std::uint32_t>(number), 1, '\0'); });
  out.Put(1, [&](char* p) { return ProductCodeChar(p, product); });
  SignedNumber(out, (RowDouble(row, "rpt_bgn_prd_temp") - RowDouble(row, "rpt_end_prd_temp")) * kFiveNinths, 4, 1);
  out.Put(6, [&](char* p) { return Cmd250Number(p, UsGallons(RowDouble(row, "rpt_bgn_prd_volume_tc")), 6, 0); });
  const double rate = LeakRate(row);
  // The row holds a single rate, so the hourly volumes are multiples of it and not measurements: a
  // rate of -0.2 over 3 hours gives -0.2, -0.4 and -0.6.
  for (int h = 1; h <= hours; ++h) SignedNumber(out, std::clamp(h * rate, -kCumulativeLimit, kCumulativeLimit), 3, 1);
}

// The member tank numbers of the tank's manifold group; empty when it has none or they
// cannot be had.
std::vector<std::int32_t> GroupMembers(ITankManager& tanks, ITank* tank) {
  std::int32_t group = 0;
  // Group 0 counts as no group, like a null tank or a failed call.
  if (!tank || FAILED(tank->get_ConfGroupId(&group)) || group == 0) return {};
  ComPtr<IDispatch> members;
  if (FAILED(tanks.get_GroupByIdVB(group, members.put())) || !members) return {};
  Variant count;
  // Both flags are passed so that the count is found whether the object offers it as a method or
  // as a property.
  if (FAILED(zem::com::InvokeFlags(members.get(), DISPID_TANKGROUP_NUMBEROFTANKS,
                                   DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, {}, &count)) ||
      FAILED(count.ChangeType(VT_I4)))
    return {};
  std::vector<std::int32_t> ids;
  for (std::int32_t i = 0; i < count.i4(); ++i) {
    Variant id;
    // Members are indexed from 0. One that cannot be read discards the whole list, because a
    // partial list would print a wrong group, or, with fewer than two members left, an ordinary
    // test.
    if (FAILED(zem::com::InvokeGet(members.get(), DISPID_TANKGROUP_DATAID, &id, {Variant::I4(i)})) ||
        FAILED(id.ChangeType(VT_I4)))
      return {};
    ids.push_back(id.i4());
  }
  return ids;
}

// Continues the "TEST STATUS" line the caller has begun, so the first text has no line break
// before it. The row must not be null.
void WriteLeakReportTest(TlsText& out, IROWKX* row, const std::vector<std::int32_t>& group) {
  const std::int32_t type = RowInteger(row, "rpt_type");
  // The manifold wording needs both the test type and at least two members: group {1, 3} prints "
  // MNFD(1,3) RATE ". A type 2 test without such a group falls to the other branch and prints
  // 0.20.
  if (group.size() >= 2 && type == kManifoldTestType) {
    out.Add(" MNFD(");
    for (std::size_t i = 0; i < group.size(); ++i) out.Format(i + 1 < group.size() ? "%d," : "%d) RATE ", group[i]);
  } else {
    out.Format(" %s GAL/HR TEST ", type == 1 ? "0.10" : "0.20");
  }
  const std::int32_t status = RowInteger(row, "rpt_leak_status");
  out.Add(status == 0 ? "PASS" : status == 1 ? "FAILED" : "INVALID").Add("\r\n");

  // The printed length keeps the part hour, unlike the computer record: 5400 seconds print as 1.5.
  const double hours = LeakSeconds(row) * (1.0 / kSecondsPerHour);
  out.Add("TEST STARTING TIME:      ");
  out.Put(40, [&](char* p) { return FormatDisplayTime(p, RowDate(row, "rpt_occurs"), true); });
  out.Format("   TEST LENGTH =   %4.1f HRS\r\n", hours);
  out.Add("  START TEMP =  ");
  Value250Column(out, Fahrenheit(RowDouble(row, "rpt_bgn_prd_temp")), 5, 1, "???.?");
  out.Add(" F    STRT VOLUME =");
  Value250Column(out, UsGallons(RowDouble(row, "rpt_bgn_prd_volume_tc")), 8, 1, "??????.?");
  out.Add(" GAL\r\n");
  out.Add("    END TEMP =  ");
  Value250Column(out, Fahrenheit(RowDouble(row, "rpt_end_prd_temp")), 5, 1, "???.?");
  out.Add(" F      LEAK RATE = ");
  const double rate = LeakRate(row);
  Value250Column(out, rate, 6, 2, "???.??");
  out.Add(" GAL/HR\r\n");
  out.Add("CUMULATIVE PERIODIC VOLUME CHANGE (GALLONS):\r\n");
  // The whole hours are signed, so a negative length simply leaves the loop without entries. There
  // is no upper cap here as there is in the computer record.
  const long wholeHours = static_cast<long>(std::trunc(hours));
  for (long i = 1; i < wholeHours; ++i) {
    if (std::isnan(rate)) out.Blanks(8);
    else out.Format(" %6.2f", static_cast<double>(i) * rate);
    // Counting starts at 1, so the first line breaks after seven entries and the following ones
    // after eight: at i = 7, 15, 23.
    if (i % 8 == 7) out.Add("\r\n");
  }
}

}  // namespace

HRESULT Cmd250LeakResults(TlsReportService& reports, const char* request, unsigned length) {
  reports.Reply().Begin250(request, length, false);
  ITankManager* tanks = reports.TankManager();
  if (!tanks) return reports.Reply().End250(false);
  DataAccessSession& db = reports.Database();
  TlsText piece;
  for (const std::int32_t number : reports.ListLeakTestTanks(Tls250Digit(request, length))) {
    // The tank number serves as the product when the tank or its product id cannot be had, so tank
    // 3 then reports product 3.
    std::int32_t product = number;
    {
      // The inner scope releases the tank before the database is queried and the record sent.
      ComPtr<ITank> tank;
      std::uint32_t id = 0;
      if (SUCCEEDED(tanks->get_TankByIdVB(number, tank.put())) && tank && SUCCEEDED(tank->get_ConfProductId(&id)))
        product = static_cast<std::int32_t>(id);
    }
    const bool detection = reports.HasTankLeakDetection();
    const bool found = db.Query(SqlLeakTests(number)) == S_OK;
    piece.Clear();
    // A query without a result still produces a record, so each listed tank is answered.
    WriteLeakRecord(piece, found ? db.Row() : nullptr, number, product, detection);
    if (!reports.SendPiece(piece)) return E_FAIL;
  }
  return reports.Reply().End250(false);
}

HRESULT Cmd250LeakReport(TlsReportService& reports, const char* request, unsigned length) {
  reports.Reply().Begin(request, length, true);
  ITankManager* tanks = reports.TankManager();
  if (!tanks) return reports.Reply().End(true);
  TlsText piece;
  reports.WriteSiteHeader(piece, "", true, true);
  if (!reports.SendPiece(piece)) return E_FAIL;
  const std::int32_t digit = Tls250Digit(request, length);
  DataAccessSession& db = reports.Database();
  const bool sent = ForEach250Tank(*tanks, digit, [&](ITank* tank) {
    // A null tank keeps the requested digit as its number and status 0, and so prints an empty
    // name and "OFF".
    std::int32_t number = digit;
    std::uint32_t status = 0;
    if (tank) {
      tank->get_Id(&number);
      tank->get_DataStatus(&status);
    }
    const std::vector<std::int32_t> group = GroupMembers(*tanks, tank);
    piece.Clear();
    // The temporary name lives until the end of this statement, long enough for Format to read its
    // characters. The field pads or cuts it to 20.
    piece.Format("TANK%2d    %-20.20s\r\n", number,
                 tank ? TlsReportService::GetTankNameText(tank).c_str() : "");
    piece.Format("    TEST STATUS: %s  ", (status & kStatusTimedTest) ? "ON " : "OFF");
    // The other text starts with a line break because the status line is still open at this point.
    if (db.Query(SqlLeakTests(number)) == S_OK) WriteLeakReportTest(piece, db.Row(), group);
    else piece.Add("\r\nLEAK DATA NOT AVAILABLE ON THIS TANK\r\n");
    piece.Add("\r\n");
    return reports.SendPiece(piece);
  });
  if (!sent) return E_FAIL;
  return reports.Reply().End(true);
}

}  // namespace zem::protocols
