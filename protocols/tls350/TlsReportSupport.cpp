// The report service's support: names, product and tank lists, the display headers,
// thresholds and configuration facts, and the fields of the variance totals and the leak
// test history. Queries run on the engine's database; numbers enter statements through
// the quoting helper.
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/NaN.h"
#include "common/interfaces/LldUnit.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Dispatch.h"
#include "protocols/FieldFormat.h"
#include "protocols/tls350/TlsEngine.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportFields.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;
using zem::sql::Literal;

constexpr std::size_t kNameLength = 31;
constexpr const char* kBanner = "   Brevik Tankwarden Kelda\r\n\r\n";
constexpr const char* kMixedMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The buffer is one longer than the limit, and CopyTrimmed is told that full size. The count it
// returns becomes the string's length, so the unused zeros at the end don't stay in the text.
std::string Trimmed(std::string_view text, std::size_t length) {
  std::string out(length + 1, '\0');
  out.resize(CopyTrimmed(out.data(), text, length + 1));
  return out;
}

}  // namespace

// ---- names and texts ------------------------------------------------------------------

std::string TlsReportService::GetTankNameText(ITank* tank) {
  Bstr name;
  if (!tank || FAILED(tank->get_ConfName(&name))) return {};
  return Trimmed(name.view(), kNameLength);
}

std::string TlsReportService::GetTankNameText(ISensor* sensor) {
  Bstr name;
  if (!sensor || FAILED(sensor->get_Name(&name))) return {};
  return Trimmed(name.view(), kNameLength);
}

std::string TlsReportService::GetRowTextN(IROWKX* row, const char* column, std::size_t size) {
  Bstr text;
  if (!row || FAILED(row->get_ValueString(Bstr(column), &text))) return {};
  // The database module reads a NULL column as the text "<NULL>"; a report shows nothing.
  if (text.view() == "<NULL>") {
    // The text alone does not prove a NULL, as a stored value may read the same. The column is
    // fetched again as a variant, and only VT_NULL or VT_EMPTY empties the field; otherwise the
    // text is kept.
    Variant value;
    if (SUCCEEDED(row->get_Value(Bstr(column), &value)) && (value.vt() == VT_NULL || value.vt() == VT_EMPTY))
      return {};
  }
  return Trimmed(text.view(), size);
}

std::string TlsReportService::GetLineName(IDispatch* line) {
  std::int32_t id = 0;
  if (!line || FAILED((zem::com::ForwardCall<ILldLine, &ILldLine::get_Id>(line, &id)))) return {};
  // This query replaces the current row of the shared session, so a caller walking another result
  // must have taken what it needs from its row before asking for a line name.
  if (Database().Query("SELECT lld_name FROM tb_lldetector WHERE lld_id = " + Literal(id) + ";") != S_OK) return {};
  return GetRowTextN(Database().Row(), "lld_name", kNameLength);
}

// ---- products and tanks ---------------------------------------------------------------

std::vector<std::uint32_t> TlsReportService::GetProductIds(std::uint32_t product) {
  if (product != 0) return {product};
  std::vector<std::uint32_t> ids;
  DataAccessSession& db = Database();
  if (db.Query("SELECT DISTINCT tnk_productid FROM tb_tank;") != S_OK) return ids;
  std::int32_t count = 0;
  // A count that cannot be read stays 0 and gives an empty list. A successful query already stands
  // on its first row, so Next is called from the second pass on: three rows take two calls.
  db.Cursor()->get_RecordCount(&count);
  for (std::int32_t i = 0; i < count; ++i) {
    if (i > 0 && db.Next() != S_OK) break;
    ids.push_back(static_cast<std::uint32_t>(RowInteger(db.Row(), "tnk_productid")));
  }
  return ids;
}

namespace {

// Calls fn(tank) for every tank the manager hands out, in its order.
template <class Fn>
void ForEachTank(ITankManager* tanks, Fn&& fn) {
  // A missing manager or a failed count visits nothing, while a single tank that cannot be fetched
  // is skipped and the others still come. The pointer passed to fn is released at the end of its
  // pass, so fn must not keep it.
  std::int32_t count = 0;
  if (!tanks || FAILED(tanks->NumberOfTanks(&count))) return;
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<ITank> tank;
    if (FAILED(tanks->get_TankVB(i, tank.put())) || !tank) continue;
    fn(tank.get());
  }
}

bool OfProduct(ITank* tank, std::uint32_t product) {
  std::uint32_t id = 0;
  // A tank whose product cannot be read belongs to no product, not even to product 0.
  return SUCCEEDED(tank->get_ConfProductId(&id)) && id == product;
}

std::int32_t TankId(ITank* tank) {
  std::int32_t id = 0;
  tank->get_Id(&id);
  return id;
}

}  // namespace

void TlsReportService::FormatProductTanks(TlsText& out, std::uint32_t product) {
  ForEachTank(TankManager(), [&](ITank* tank) {
    if (OfProduct(tank, product)) out.Format("T%2d: %s\r\n", TankId(tank), GetTankNameText(tank).c_str());
  });
}

void TlsReportService::FormatProductTankIds(TlsText& out, std::uint32_t product) {
  // The ids gather in a text of their own because their number has to stand before them and is
  // known only after the walk. Tanks 1 and 3 give "02" and then "0103".
  TlsText ids;
  std::uint32_t count = 0;
  ForEachTank(TankManager(), [&](ITank* tank) {
    if (!OfProduct(tank, product)) return;
    TwoDigits(ids, static_cast<std::uint32_t>(TankId(tank)));
    ++count;
  });
  TwoDigits(out, count);
  out.Add(ids.view());
}

std::vector<std::int32_t> TlsReportService::ListLeakTestTanks(std::int32_t tank) {
  if (tank != 0) return {tank};
  std::vector<std::int32_t> ids;
  DataAccessSession& db = Database();
  if (db.Query("SELECT DISTINCT rpt_tankid FROM tb_tleakreport WHERE rpt_tankid < 9") == S_OK) {
    // The row is read before Next is called, since the query has already moved to the first one.
    do ids.push_back(RowInteger(db.Row(), "rpt_tankid"));
    while (db.Next() == S_OK);
  }
  // The list is never empty: a failed query or an empty history leaves the single entry 0, so a
  // caller's loop still runs once.
  if (ids.empty()) ids.push_back(0);
  return ids;
}

// ---- report headers -------------------------------------------------------------------

namespace {

// The tb_site block: each field at most its column's length, empty ones left out where the
// layout allows.
void WriteSiteBlock(TlsText& out, IROWKX* row) {
  const auto text = [&](const char* column, std::size_t size) {
    return TlsReportService::GetRowTextN(row, column, size);
  };
  // Each line before the phone ends with the three blanks that indent the next one. An empty
  // address therefore drops out without leaving a blank line: with both empty, the city line
  // follows the ID line directly.
  out.Add("   ");
  if (const std::string name = text("sit_name", 40); !name.empty()) out.Format("%s ", name.c_str());
  out.Format("ID: %s\r\n   ", text("sit_id", 40).c_str());
  if (const std::string a = text("sit_address1", 80); !a.empty()) out.Format("%s\r\n   ", a.c_str());
  if (const std::string a = text("sit_address2", 80); !a.empty()) out.Format("%s\r\n   ", a.c_str());
  if (const std::string city = text("sit_city", 64); !city.empty()) out.Format("%s, ", city.c_str());
  out.Format("%s ", text("sit_state", 32).c_str());
  out.Format("%s\r\n   ", text("sit_zip", 16).c_str());
  if (const std::string phone = text("sit_phone", 32); !phone.empty()) out.Format("%s\r\n", phone.c_str());
}

}  // namespace

void TlsReportService::WriteReportHeader(TlsText& out, const char* title, bool withSite) {
  out.Add(kBanner);
  if (withSite) {
    // A site row that cannot be read only costs the block; the title still goes out. The query
    // uses the shared session, so a report has to write its header before it starts walking its
    // own rows.
    if (Database().Query("SELECT * FROM tb_site;") == S_OK) WriteSiteBlock(out, Database().Row());
  }
  if (title && *title) out.Format("\r\n%.55s\r\n", title);
  out.Add("\r\n");
}

void TlsReportService::WriteSiteHeader(TlsText& out, const char* title, bool withSite, bool withDate) {
  out.Add(kBanner);
  if (withSite) {
    if (Database().Query("SELECT * FROM tb_site;") == S_OK) WriteSiteBlock(out, Database().Row());
  }
  out.Add("   -----------------\r\n\r\n");
  // The title is cut at 35 characters here, against 55 in WriteReportHeader.
  if (title && *title) out.Format("   %.35s\r\n", title);
  out.Add("\r\n");
  if (!withDate) return;
  const auto t = CTlsReplyBuilder::LocalNow();
  // Hours 0 and 12 both show as 12 and 13 shows as 1, while AM or PM comes from the 24-hour value:
  // 00:05 gives 12:05 AM, 12:05 gives 12:05 PM.
  const unsigned hour12 = t.hour == 0 ? 12u : (t.hour > 12 ? t.hour - 12u : t.hour);
  // Adding 11 before the remainder turns month 1 into index 0 and month 12 into 11, and keeps a
  // month of 0 inside the table.
  out.Format("%3s %2d, %4d\r\n", kMixedMonths[(t.month + 11) % 12], t.day, t.year);
  out.Format("  %2u:%02u %s\r\n", hour12, static_cast<unsigned>(t.minute), t.hour < 12 ? "AM" : "PM");
  out.Add("\r\n");
}

// ---- thresholds and configuration facts -------------------------------------------------

double TlsReportService::GetThreshold(std::int32_t tank, std::int32_t thresholdClass, std::int32_t* flags) {
  const std::string statement = zem::sql::Format(
      "SELECT thd_value, thd_flags FROM tb_threshold WHERE thd_object = ? AND thd_objectid = ?  AND thd_class = ? "
      "AND thd_visible = 'Y'",
      {Literal(1), Literal(tank), Literal(thresholdClass)});
  // On this return *flags is not written, so a caller that reads it must set it beforehand.
  if (Database().Query(statement) != S_OK) return 0.0;
  const double value = RowDouble(Database().Row(), "thd_value");
  if (flags) *flags = RowInteger(Database().Row(), "thd_flags");
  // A missing value becomes 0.0 so that no NaN reaches the caller's comparisons. It cannot be told
  // from a stored threshold of 0.
  return std::isnan(value) ? 0.0 : value;
}

HRESULT TlsReportService::GroupSafeVolume(std::int32_t group, double* volume) {
  if (!volume) return E_POINTER;
  *volume = kNaN;
  if (!TankManager()) return E_FAIL;
  ComPtr<IDispatch> members;
  HRESULT hr = TankManager()->get_GroupByIdVB(group, members.put());
  // Success without an object counts as a failure, so the calls below can rely on members.
  if (SUCCEEDED(hr) && !members) hr = E_FAIL;
  if (FAILED(hr)) return hr;
  Variant count;
  // Both flags are passed so that the group may offer its count as a method or as a property. The
  // result is then converted, as its variant type is not known in advance.
  hr = zem::com::InvokeFlags(members.get(), DISPID_TANKGROUP_NUMBEROFTANKS, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                             {}, {}, &count);
  if (SUCCEEDED(hr)) hr = count.ChangeType(VT_I4);
  if (FAILED(hr)) return hr;
  double sum = 0.0;
  for (std::int32_t i = 0; i < count.i4(); ++i) {
    Variant member;
    if (FAILED(zem::com::InvokeGet(members.get(), DISPID_TANKGROUP_TANKVB, &member, {Variant::I4(i)}))) continue;
    // The slot may hold either kind of interface pointer. It is only borrowed from member, which
    // stays alive until the pass ends; QueryInterface gives tank its own reference.
    IUnknown* unknown = member.vt() == VT_DISPATCH ? member.pdispVal() : member.vt() == VT_UNKNOWN ? member.punkVal() : nullptr;
    ComPtr<ITank> tank;
    if (!unknown || FAILED(unknown->QueryInterface(ITank::kIid, tank.put_void())) || !tank) continue;
    double safe = kNaN;
    // A tank whose volume cannot be read adds nothing, like an empty slot: 9000, an empty slot and
    // 12000 give 21000. A NaN handed out with success makes the whole sum NaN.
    if (SUCCEEDED(tank->get_ConfSafeVolume(&safe))) sum += safe;
  }
  *volume = sum;
  return S_OK;
}

int TlsReportService::GetHighestPeriodType() {
  // Grouping gives one row per type and the descending order puts the highest first, so only the
  // first row is read: types 1, 2 and 4 give 4.
  if (Database().Query("SELECT MAX(rpt_period_bgn) AS rpt_shift_bgn, rpt_type FROM tb_treport GROUP BY rpt_type "
                       "ORDER BY rpt_type DESC") != S_OK)
    return -1;
  return RowInteger(Database().Row(), "rpt_type");
}

bool TlsReportService::HasTankLeakDetection() {
  // A separate session leaves the cursor and row of the shared one alone, so this can be asked in
  // the middle of a row loop. A database that cannot be opened counts as no leak detection.
  DataAccessSession db;
  return SUCCEEDED(db.CreateAndOpen()) && db.Query("SELECT ldp_type FROM tb_leakdetect WHERE ldp_object = 1") == S_OK;
}

// ---- fields of two report kinds ------------------------------------------------------

void TlsReportService::FormatVarianceTotals(TlsText& out, IROWKX* row) {
  DateField(out, RowDate(row, "min_period_bgn"));
  DateField(out, RowDate(row, "max_period_end"));
  out.Add("00000000").Add("00000000");
  // This count matches the nine float fields that follow, four written singly and five by the
  // loop. Adding or removing one means changing it too.
  out.Format("%02X", 9);
  FloatField(out, ToVolume(RowDouble(row, "ttl_prd_dlvr_var")));
  // The two constant zeros hold their places in the fixed order of fields; without them the later
  // values would move up.
  FloatField(out, ToVolume(0.0));
  FloatField(out, ToVolume(RowDouble(row, "ttl_prd_sale_var")));
  FloatField(out, 0.0);
  // The loop converts all five columns as volumes, the temperature variance included.
  for (const char* column : {"ttl_prd_temperature_var", "ttl_wtr_volume_var", "ttl_prd_unacc_volume",
                             "ttl_prd_meter_var", "ttl_prd_evaporation_var"})
    FloatField(out, ToVolume(RowDouble(row, column)));
}

void TlsReportService::WriteLeakTestRecord(TlsText& out, IROWKX* row, bool leakReport) {
  const std::int32_t rate = RowInteger(row, "rpt_rate");
  // The rate decides two fields. Outside the leak report, rate 1 writes 01, the slot and 01, while
  // another rate writes 02, the slot and 00; the leak report changes only the first field, to 00.
  TwoDigits(out, leakReport ? 0u : (rate == 1 ? 1u : 2u));
  TwoDigits(out, static_cast<std::uint32_t>(RowInteger(row, "rpt_slot")));
  TwoDigits(out, rate == 1 ? 1u : 0u);
  DateField(out, RowDate(row, "rpt_occurs"));
  FloatField(out, LeakTestHours(row));
  FloatField(out, ToVolume(RowDouble(row, "rpt_bgn_prd_volume")));
  // The column holds a fraction, so 0.75 goes out as 75.
  FloatField(out, RowDouble(row, "rpt_bgn_tnk_volume_pc") * 100.0);
}

void TlsReportService::WriteLeakTestLine(TlsText& out, IROWKX* row) {
  out.Put(31, [&](char* p) { return FormatReportDate(p, RowDate(row, "rpt_occurs"), 5); });  // within its 32-byte bound
  out.Blanks(6);
  // Every column keeps its width: a missing value is blanks of the field's width, a value
  // too wide for it is cut down as the inventory lines do.
  const double hours = LeakTestHours(row);
  // The comparison is false for NaN as well as for 0, so a test without a known duration gets
  // blanks and not a number.
  if (hours > 0) out.Fixed(hours, 3, 0);
  else out.Blanks(3);
  out.Blanks(5);
  out.Fixed(ToVolume(RowDouble(row, "rpt_bgn_prd_volume")), 7, 0);
  out.Blanks(3);
  out.Fixed(RowDouble(row, "rpt_bgn_tnk_volume_pc") * 100.0, 7, 1);
  out.Blanks(4);
  // Both words are 8 characters wide, the shorter one padded, so the lines end in the same column.
  out.Format("%s\r\n", RowInteger(row, "rpt_type") == 3 ? "   ZOV  " : "STANDARD");
}

}  // namespace zem::protocols
