/*
 * Loads the recipients and the alarm of a report job from the database into a ReportRecipientSet.
 * LoadReportRecipients walks the joined address rows, RecipientOfRow converts each one, and Add
 * files it under its type; the alarm row is read afterwards over the same session. The row helpers
 * turn a failed column read into 0, an empty text or an empty variant, so one unreadable column
 * does not stop the load.
 */
#include "reports/ReportRecipients.h"

#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"

namespace zem::reports {
namespace {

// Has to come before the cast to an index, where a negative kind would turn into a huge number
// beyond lists_.
bool ValidKind(int kind) { return kind >= 0 && kind < kRecipientKinds; }

std::int32_t RowInteger(IROWKX* row, const char* column) {
  std::int32_t value = 0;
  // A failed read looks the same as a stored 0; for adb_type that is kPrinterRecipient.
  if (FAILED(row->get_ValueInteger(com::Bstr(column), &value))) return 0;
  return value;
}

std::string RowText(IROWKX* row, const char* column) {
  com::Bstr value;
  if (FAILED(row->get_ValueString(com::Bstr(column), &value))) return {};
  return value.str();
}

// A date column as a VT_DATE variant; empty when the column holds no date.
com::Variant RowDate(IROWKX* row, const char* column) {
  com::Variant value;
  // A successful read of another variant type counts as no date too, so callers see either VT_DATE
  // or an empty variant.
  if (FAILED(row->get_ValueDateTime(com::Bstr(column), &value)) || value.vt() != VT_DATE) return com::Variant();
  return value;
}

ReportRecipient RecipientOfRow(IROWKX* row) {
  ReportRecipient r;
  r.id = RowInteger(row, "adb_id");
  r.type = RowInteger(row, "adb_type");
  r.name = RowText(row, "adb_name");
  r.target = RowText(row, "adb_target");
  r.actionId = RowInteger(row, "rmt_actionid");
  r.targetId = RowInteger(row, "rmt_targetid");
  com::Variant title;
  // A contact without a title, or no contact at all, leaves the title unset.
  if (SUCCEEDED(row->get_Value(com::Bstr("cct_title"), &title)) && title.vt() == VT_BSTR)
    r.title = title.bstr().str();
  return r;
}

}  // namespace

int ReportRecipientSet::Add(int kind, const ReportRecipient& recipient) {
  if (!ValidKind(kind)) return -1;
  lists_[static_cast<std::size_t>(kind)].push_back(recipient);
  return 0;
}

int ReportRecipientSet::Get(int kind, std::size_t index, ReportRecipient* out) const {
  if (!ValidKind(kind) || !out) return -1;
  const auto& list = lists_[static_cast<std::size_t>(kind)];
  if (index >= list.size()) return -1;
  *out = list[index];
  return 0;
}

int ReportRecipientSet::Count(int kind) const {
  return ValidKind(kind) ? static_cast<int>(lists_[static_cast<std::size_t>(kind)].size()) : -1;
}

int ReportRecipientSet::Total() const {
  // The sum includes the kKeptRecipient list, so it can be larger than the number of recipients
  // served.
  int total = 0;
  for (const auto& list : lists_) total += static_cast<int>(list.size());
  return total;
}

HRESULT LoadReportRecipients(std::int32_t outputMedia, std::int32_t alarmId, ReportRecipientSet& set) {
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  // The inner join gives one row per link, so an entry linked twice to the action appears twice.
  // The outer join keeps entries that have no contact, with a null title.
  const std::string recipients =
      "SELECT tb_abook.*, tb_remote.*, tb_contact.cct_title FROM tb_abook INNER JOIN tb_remote ON "
      "tb_remote.rmt_targetid = tb_abook.adb_id LEFT OUTER JOIN tb_contact ON tb_contact.cct_id=tb_abook.adb_refid "
      "WHERE rmt_actionid = " +
      sql::Literal(outputMedia);
  // Only S_OK means there is a row to read. A success code such as S_FALSE must end the loop as
  // well, so testing with FAILED would not do.
  for (hr = db.Query(recipients); hr == S_OK; hr = db.Next()) {
    const ReportRecipient r = RecipientOfRow(db.Row());
    // A type outside the known kinds is dropped by Add, and the load goes on with the next row.
    set.Add(r.type, r);
  }
  if (alarmId != 0) {
    hr = db.Query("SELECT * FROM tb_alarm WHERE alm_id = " + sql::Literal(alarmId));
    if (hr == S_OK) {
      IROWKX* row = db.Row();
      set.alarm.signal = RowInteger(row, "alm_signal");
      set.alarm.objectId = RowInteger(row, "alm_objectid");
      set.alarm.occurs = RowDate(row, "alm_occurs");
      set.alarm.ends = RowDate(row, "alm_ends");
      set.alarm.checkedOut = RowDate(row, "alm_checkedout");
      set.alarm.link = RowInteger(row, "alm_link");
      set.alarm.id = RowInteger(row, "alm_id");
    }
  }
  const HRESULT closed = db.Close();
  // A failed query result takes precedence over the result of closing. A success code such as
  // S_FALSE is not passed on; the caller then gets what Close returned.
  return FAILED(hr) ? hr : closed;
}

}  // namespace zem::reports
