// One piece per chosen tank (i601 also for a tank that cannot be had: not configured).
// A tank's siphon group is read through the group's IDispatch (NumberOfTanks, DataId),
// its line from tb_stp on the engine's database.
#include "protocols/tls350/commands/TankSetupReports.h"

#include <cmath>
#include <string>

#include "common/ConvertUnit.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Dispatch.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportFields.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

using zem::com::ComPtr;
using zem::com::Variant;

// The manifold display's line partners start at this column.
constexpr std::size_t kLinePartnersColumn = 60;

// Accepts a null tank and gives 0 for it, which TankConfiguration relies on to tell a tank that
// cannot be had.
std::int32_t SetupTankId(ITank* tank) {
  std::int32_t id = 0;
  if (tank) tank->get_Id(&id);
  return id;
}

double SetupGallons(double litres) { return ConvertUnit(litres, kUnitLitre, kUnitUsGallon); }

// The volume starts as NaN, so one that is not delivered stays distinct from a real 0 and the
// display can leave it blank.
double SetupFullVolume(ITank* tank) {
  double litres = std::nan("");
  tank->get_ConfMaxVolume(&litres);
  return SetupGallons(litres);
}

// Works like the full volume, with NaN for a diameter not delivered; 243.84 cm become 96 inches.
double SetupDiameterInches(ITank* tank) {
  double centimetres = std::nan("");
  tank->get_ConfDiameter(&centimetres);
  return ConvertUnit(centimetres, kUnitCentimetre, kUnitInch);
}

// The common form of the setup reports. Whether it is a display form comes from the request
// itself; computer handlers pass null for title and heading.
TlsReportService::ReportForm SetupForm(const char* request, unsigned length, const char* title,
                                       const char* heading) {
  TlsReportService::ReportForm form{TlsReportService::IsDisplayRequest(request, length), title, heading};
  // Must be cleared for the setup reports, whose display headers have no site block.
  form.site = false;
  return form;
}

// "%2d ", the blanks and the label in its 20 characters: the start of the product lines.
void SetupLabelLine(TlsText& out, ITank* tank, std::size_t blanks) {
  out.Format("%2d ", static_cast<int>(SetupTankId(tank)));
  out.Blanks(blanks).Format("%-20.20s", TlsReportService::GetTankNameText(tank).c_str());
}

// Uses RunReport and walks the tanks itself, because this report also needs a piece for a tank
// that cannot be had. One piece function serves both the single tank and the full list.
HRESULT TankConfiguration(TlsReportService& reports, const char* request, unsigned length) {
  const TlsReportService::ReportForm form =
      SetupForm(request, length, "TANK CONFIGURATION", "DEVICE  LABEL                  CONFIGURED\r\n");
  ITankManager* tanks = reports.TankManager();
  // Number 0 stands for all tanks; another number selects that one tank.
  const unsigned number = CTlsReplyBuilder::RequestNumber(request, length, 0);
  // A tank that cannot be had is reported as not configured under the number asked for.
  const auto piece = [&](TlsText& out, ITank* tank) {
    // The same buffer serves each tank of the list, so without this the previous tank's text would
    // be sent again.
    out.Clear();
    const std::int32_t id = SetupTankId(tank);
    // Covers both cases of a missing tank: a null pointer and a tank that answers with id 0.
    const bool configured = id != 0;
    if (!form.display) {
      TwoDigits(out, configured ? static_cast<std::uint32_t>(id) : number);
      out.Add(configured ? '1' : '0');
    } else {
      out.Add("    ");
      // Both branches fill 24 characters, 2 + 2 + 20 with a tank and 2 + 22 without, so ON and OFF
      // stand in the same column.
      if (tank) out.Format("%2d  %-20.20s", static_cast<int>(id), TlsReportService::GetTankNameText(tank).c_str());
      else out.Format("%2d", static_cast<int>(number)).Blanks(22);
      out.Format("   %s\r\n", configured ? "ON" : "OFF");
    }
    return reports.SendPiece(out);
  };
  // The body uses tanks without a check of its own, so it may run only when the condition passed
  // here is true.
  return reports.RunReport(request, length, form, tanks != nullptr, [&](TlsText& out) {
    if (number != 0) {
      ComPtr<ITank> tank;
      // The result is not tested, since the pointer tells enough: when it stays empty, the piece
      // reports the number as not configured.
      tanks->get_TankByIdVB(static_cast<std::int32_t>(number), tank.put());
      return piece(out, tank.get());
    }
    std::int32_t count = 0;
    // A failed count is treated as no tanks: the loop sends nothing and the body still ends with
    // true.
    if (FAILED(tanks->NumberOfTanks(&count))) count = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      // Declared inside the loop so that each tank's reference is released before the next one is
      // fetched.
      ComPtr<ITank> tank;
      tanks->get_TankVB(i, tank.put());
      // A false from SendPiece ends the list at once, and the false is passed on to RunReport.
      if (!piece(out, tank.get())) return false;
    }
    return true;
  });
}

// The partners of own among the member ids, and the count of a group of that many.
TankPartners PartnersOf(const std::vector<std::int32_t>& members, std::int32_t own) {
  // For members 1, 2, 4 and own 2 this gives count 2 and others 1 and 4. The count comes from the
  // number of members, not from others, so the two agree only when own occurs exactly once.
  TankPartners partners;
  // A group of one has no partners; leaving here also keeps an empty list from reaching size() -
  // 1, which would wrap around.
  if (members.size() < 2) return partners;
  partners.count = static_cast<std::uint32_t>(members.size() - 1);
  for (const std::int32_t id : members)
    if (id != own) partners.others.push_back(id);
  return partners;
}

// The count goes before the ids so that a reader knows how many two-digit fields follow. A tank
// without partners gives just its number and a zero count.
void ComputerPartners(TlsText& out, std::int32_t tank, const TankPartners& partners) {
  TwoDigits(out, static_cast<std::uint32_t>(tank));
  TwoDigits(out, partners.count);
  for (const std::int32_t id : partners.others) TwoDigits(out, static_cast<std::uint32_t>(id));
}

// "a, b, c", or "NONE" without partners.
void DisplayPartners(TlsText& out, const TankPartners& partners) {
  // The decision rests on count, so a lone member gives NONE. The first id is written without a
  // comma, the others with one before them.
  if (partners.count == 0) {
    out.Add("NONE");
    return;
  }
  for (std::size_t i = 0; i < partners.others.size(); ++i)
    out.Format(i == 0 ? "%u" : ", %u", static_cast<unsigned>(partners.others[i]));
}

}  // namespace

// Goes from the tank to its group id, from there to the group object, and then reads the member
// ids one by one. Each failure on the way, like group 0, gives an empty result, so a caller cannot
// tell an error from a tank without a group.
TankPartners SiphonPartners(TlsReportService& reports, ITank* tank) {
  std::int32_t group = 0;
  ITankManager* tanks = reports.TankManager();
  if (!tanks || FAILED(tank->get_ConfGroupId(&group)) || group == 0) return {};
  ComPtr<IDispatch> members;
  if (FAILED(tanks->get_GroupByIdVB(group, members.put())) || !members) return {};
  Variant count;
  // Asking for a method or a property get lets the group offer the count as either. The answer may
  // come in another numeric type and is therefore converted before i4() is read.
  if (FAILED(zem::com::InvokeFlags(members.get(), DISPID_TANKGROUP_NUMBEROFTANKS,
                                   DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, {}, &count)) ||
      FAILED(count.ChangeType(VT_I4)))
    return {};
  std::vector<std::int32_t> ids;
  for (std::int32_t i = 0; i < count.i4(); ++i) {
    Variant id;
    // The index is the argument of the property. An id counts as read only if both the call and
    // the conversion to a 32-bit integer succeed.
    const bool read = SUCCEEDED(zem::com::InvokeGet(members.get(), DISPID_TANKGROUP_DATAID, &id, {Variant::I4(i)})) &&
                      SUCCEEDED(id.ChangeType(VT_I4));
    // A member that cannot be read is kept as 0, so the partner count still follows the size of
    // the group.
    ids.push_back(read ? id.i4() : 0);
  }
  return PartnersOf(ids, SetupTankId(tank));
}

// Two queries in turn on one session: the first finds the tank's line, the second lists the tanks
// on it. The line has to be copied out before the second query is run.
TankPartners LinePartners(TlsReportService& reports, std::int32_t tank) {
  using zem::sql::Literal;
  DataAccessSession& db = reports.Database();
  std::int32_t line = 0;
  if (db.Query("SELECT stp_line FROM tb_stp WHERE stp_tank = " + Literal(tank)) == S_OK)
    line = RowInteger(db.Row(), "stp_line");
  std::vector<std::int32_t> ids;
  HRESULT hr = db.Query("SELECT stp_tank FROM tb_stp WHERE stp_line = " + Literal(line) + " ORDER BY stp_tank ASC");
  // Query already stands on the first row, so it is read before Next is called. The ORDER BY makes
  // the partners come out in ascending order.
  for (; hr == S_OK; hr = db.Next()) ids.push_back(RowInteger(db.Row(), "stp_tank"));
  return PartnersOf(ids, tank);
}

// Both configuration handlers call the same function, which picks the form from the request.
HRESULT TankConfigurationComputer(TlsReportService& reports, const char* request, unsigned length) {
  return TankConfiguration(reports, request, length);
}

HRESULT TankConfigurationDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return TankConfiguration(reports, request, length);
}

// The label always takes 20 characters, padded or cut, so each tank's record has a fixed length.
HRESULT TankLabelComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, SetupForm(request, length, nullptr, nullptr),
                               [](TlsText& out, ITank* tank) {
                                 TwoDigits(out, static_cast<std::uint32_t>(SetupTankId(tank)));
                                 out.Format("%-20.20s", TlsReportService::GetTankNameText(tank).c_str());
                               });
}

HRESULT TankLabelDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length,
                               SetupForm(request, length, "TANK PRODUCT LABEL", "TANK   PRODUCT LABEL\r\n"),
                               [](TlsText& out, ITank* tank) {
                                 SetupLabelLine(out, tank, 4);
                                 out.Add("\r\n");
                               });
}

namespace {

// The product id starts at 0, so a tank that delivers none gets the character ProductCodeChar has
// for 0. Put is asked for one character and the lambda fills it in place.
void AddProductCode(TlsText& out, ITank* tank) {
  std::uint32_t product = 0;
  tank->get_ConfProductId(&product);
  out.Put(1, [&](char* p) { return ProductCodeChar(p, static_cast<int>(product)); });
}

}  // namespace

HRESULT TankProductCodeComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, SetupForm(request, length, nullptr, nullptr),
                               [](TlsText& out, ITank* tank) {
                                 TwoDigits(out, static_cast<std::uint32_t>(SetupTankId(tank)));
                                 AddProductCode(out, tank);
                               });
}

// The code has no heading of its own; six blanks set it off from the label.
HRESULT TankProductCodeDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length,
                               SetupForm(request, length, "TANK PRODUCT CODE", "TANK   PRODUCT LABEL\r\n"),
                               [](TlsText& out, ITank* tank) {
                                 SetupLabelLine(out, tank, 4);
                                 out.Blanks(6);
                                 AddProductCode(out, tank);
                                 out.Add("\r\n");
                               });
}

HRESULT TankFullVolumeComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, SetupForm(request, length, nullptr, nullptr),
                               [](TlsText& out, ITank* tank) {
                                 TwoDigits(out, static_cast<std::uint32_t>(SetupTankId(tank)));
                                 // A NaN volume is passed on to FloatField; only the display form
                                 // has a blank for it.
                                 FloatField(out, SetupFullVolume(tank));
                               });
}

HRESULT TankFullVolumeDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(
      request, length, SetupForm(request, length, "TANK FULL VOLUME", "TANK   PRODUCT LABEL             GALLONS\r\n"),
      [](TlsText& out, ITank* tank) {
        SetupLabelLine(out, tank, 4);
        const double gallons = SetupFullVolume(tank);
        // The 12 blanks equal the width of the number's field, 5 + 7, so lines with and without a
        // volume have the same length.
        if (std::isnan(gallons)) out.Blanks(12);
        else out.Format("     %7.0f", gallons);
        out.Add("\r\n");
      });
}

HRESULT TankDiameterComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, SetupForm(request, length, nullptr, nullptr),
                               [](TlsText& out, ITank* tank) {
                                 TwoDigits(out, static_cast<std::uint32_t>(SetupTankId(tank)));
                                 FloatField(out, SetupDiameterInches(tank));
                               });
}

// The title is this engine's own: the other setup reports name their value the same way.
HRESULT TankDiameterDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(
      request, length, SetupForm(request, length, "TANK DIAMETER", "TANK   PRODUCT LABEL             INCHES\r\n"),
      [](TlsText& out, ITank* tank) {
        SetupLabelLine(out, tank, 4);
        const double inches = SetupDiameterInches(tank);
        // Again 12 characters either way, 6 + 6, but with two decimals: 96 inches print as "
        // 96.00" after the six blanks.
        if (std::isnan(inches)) out.Blanks(12);
        else out.Format("      %6.2f", inches);
        out.Add("\r\n");
      });
}

HRESULT SiphonPartnersComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, SetupForm(request, length, nullptr, nullptr),
                               [&](TlsText& out, ITank* tank) {
                                 ComputerPartners(out, SetupTankId(tank), SiphonPartners(reports, tank));
                               });
}

HRESULT LinePartnersComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, SetupForm(request, length, nullptr, nullptr),
                               [&](TlsText& out, ITank* tank) {
                                 // The id is read once, as it serves both as the record's first
                                 // field and as the key for the line query.
                                 const std::int32_t id = SetupTankId(tank);
                                 ComputerPartners(out, id, LinePartners(reports, id));
                               });
}

// One line per tank with both partner lists: the siphon list starts after 3 + 5 + 20 + 6 = 34
// characters, the line list at kLinePartnersColumn.
HRESULT ManifoldPartnersDisplay(TlsReportService& reports, const char* request, unsigned length) {
  const TlsReportService::ReportForm form =
      SetupForm(request, length, "TANK MANIFOLDED PARTNERS",
                "TANK   PRODUCT LABEL          SIPHON MANIFOLDED TANKS   LINE MANIFOLDED TANKS\r\n");
  return reports.RunTankReport(request, length, form, [&](TlsText& out, ITank* tank) {
    SetupLabelLine(out, tank, 5);
    out.Blanks(6);
    DisplayPartners(out, SiphonPartners(reports, tank));
    // With siphon partners "1, 3" the line is 38 characters long and gets 22 blanks. The
    // comparison keeps the unsigned subtraction from wrapping when the list is long. It counts
    // from the start of out, so out must hold nothing but this line.
    if (out.size() < kLinePartnersColumn) out.Blanks(kLinePartnersColumn - out.size());
    DisplayPartners(out, LinePartners(reports, SetupTankId(tank)));
    out.Add("\r\n");
  });
}

}  // namespace zem::protocols
