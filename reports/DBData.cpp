/*
 * Runs a query only when its rows are first needed. First and Get both go through Open, which
 * connects, expands the references, executes the statement and then keeps the result until Reset.
 * Next only steps through a result that is already there. Query text and column names are held in
 * UTF-16 and converted to UTF-8 for the session.
 */
#include "reports/DBData.h"

#include "common/SystemDatabase.h"
#include "platform/os/Utf8.h"
#include "reports/VariableManager.h"

namespace zem::reports {

namespace {

bool IsQuerySpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// A text value loses its trailing blanks; its first character always stays.
void TrimTrailingBlanks(com::Variant* value) {
  if (value->vt() != VT_BSTR) return;
  std::string text = value->bstr().str();
  // A value of blanks only, such as "   ", shrinks to a single blank; an empty one is left alone.
  std::size_t end = text.size();
  while (end > 1 && text[end - 1] == ' ') --end;
  if (end == text.size()) return;
  text.resize(end);
  *value = com::Variant(com::Bstr(std::move(text)));
}

}  // namespace

std::u16string ExpandQuery(std::u16string_view query, VariableManager& variables) {
  std::u16string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t sign = query.find(u'%', at);
    if (sign == std::u16string_view::npos) {
      out.append(query.substr(at));
      return out;
    }
    out.append(query.substr(at, sign - at));
    if (sign + 1 == query.size()) {
      out.push_back(u'%');
      return out;
    }
    if (query[sign + 1] == u'%') {
      // "%%%" and "%%" alike: one literal sign; a doubled sign never starts a reference.
      out.push_back(u'%');
      at = sign + (sign + 2 < query.size() && query[sign + 2] == u'%' ? 3 : 2);
      continue;
    }
    // Everything up to the white space belongs to the reference, so a comma or bracket directly
    // behind it is passed to EvaluateArgument too.
    std::size_t end = sign + 1;
    while (end < query.size() && !IsQuerySpace(query[end])) ++end;
    com::Variant value;
    if (variables.EvaluateArgument(query.substr(sign, end - sign), &value) == 0) {
      if (value.vt() == VT_BSTR) {
        for (char16_t c : zem::os::Utf8ToUtf16(value.bstr().str())) {
          out.push_back(c);
          // SQL reads a doubled quotation mark inside a literal as one: "it's" goes out as
          // "it''s".
          if (c == u'\'') out.push_back(u'\'');
        }
      } else {
        // Any type other than text is written as the integer ToI4 gives.
        out += zem::os::Utf8ToUtf16(std::to_string(value.ToI4()));
      }
    }
    at = end;
  }
}

DBData::DBData(VariableManager& variables, std::u16string_view query, bool archive)
    : variables_(variables), query_(query), archive_(archive) {}

DBData::~DBData() { session_.Reset(); }

bool DBData::Connect() {
  session_.Reset();
  connected_ = SUCCEEDED(session_.Create()) &&
               SUCCEEDED(session_.OpenReadOnly(archive_ ? kArchiveDatabasePath : kSystemDatabasePath));
  // A failed attempt keeps no half-opened session, and the next Open tries again from the start.
  if (!connected_) session_.Reset();
  return connected_;
}

bool DBData::Open() {
  if (!connected_ && !Connect()) return false;
  if (!haveResult_) {
    // A reference that leads back to this query while it is expanded fails.
    if (expanding_) return false;
    expanding_ = true;
    const std::string sql = zem::os::Utf16ToUtf8(ExpandQuery(query_, variables_));
    // Cleared before the statement runs, so a failing Execute does not block later calls.
    expanding_ = false;
    if (session_.Execute(sql) != S_OK || session_.Cursor() == nullptr) return false;
    session_.Cursor()->MoveFirst();
    std::int32_t count = 0;
    // No rows count as a failure. haveResult_ stays false, so the next Open runs the query again.
    if (FAILED(session_.Cursor()->get_RecordCount(&count)) || count <= 0) return false;
    rowCount_ = count;
    haveResult_ = true;
  }
  return session_.Row() != nullptr;
}

int DBData::Get(std::u16string_view column, com::Variant* value) {
  if (!Open()) return 1;
  com::Variant cell;
  if (session_.Row()->get_Value(com::Bstr(zem::os::Utf16ToUtf8(column)), &cell) != S_OK) return 1;
  TrimTrailingBlanks(&cell);
  *value = std::move(cell);
  return 0;
}

int DBData::First() {
  if (!Open()) return 1;
  // Needed when Open reuses an existing result, whose cursor may stand on a later row.
  if (session_.Cursor()->MoveFirst() != S_OK) return 1;
  row_ = 1;
  return 0;
}

int DBData::Next() {
  // With three rows First sets row_ to 1, Next succeeds twice, and the third call returns 1
  // without moving the cursor.
  if (!haveResult_ || row_ >= rowCount_) return 1;
  if (session_.Cursor()->MoveNext() != S_OK) return 1;
  ++row_;
  ++rowIndex_;
  return 0;
}

int DBData::Reset() {
  rowIndex_ = 0;
  // The connection stays open; only the result is given up, so the references are expanded afresh.
  haveResult_ = false;
  return 0;
}

}  // namespace zem::reports
