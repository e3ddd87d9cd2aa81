/*
 * Wraps the query, read and advance cycle of a session, where S_OK means a current row and another
 * success code ends the loop.
 */
#include "archive/QueryRows.h"

#include "platform/com/Bstr.h"

namespace zem::archive {

std::string TextOf(DataAccessSession& db, const char* column) {
  com::Bstr text;
  if (!db.Row() || FAILED(db.Row()->get_ValueString(com::Bstr(column), &text))) return {};
  return text.str();
}

bool QueryTexts(DataAccessSession& db, const std::string& sql, const char* column, std::vector<std::string>* out) {
  out->clear();
  HRESULT hr = db.Query(sql);
  if (FAILED(hr)) return false;
  for (; hr == S_OK; hr = db.Next()) {
    com::Bstr text;
    // A failed read leaves the rows gathered so far in the list, so callers must check the result.
    if (FAILED(db.Row()->get_ValueString(com::Bstr(column), &text))) return false;
    out->push_back(text.str());
  }
  return true;
}

bool QueryFindsRow(DataAccessSession& db, const std::string& sql) { return db.Query(sql) == S_OK; }

}  // namespace zem::archive
