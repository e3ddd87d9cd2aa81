/*
 * Reads a row's columns by name and drops the getters' results, so callers cannot tell a failed
 * read from a real 0 or empty text.
 */
#include "siteio/RowValues.h"

namespace zem::siteio {

std::int32_t RowInt(IROWKX* row, const char* column) {
  std::int32_t v = 0;
  row->get_ValueInteger(com::Bstr(column), &v);
  return v;
}

std::string RowText(IROWKX* row, const char* column) {
  com::Bstr v;
  row->get_ValueString(com::Bstr(column), &v);
  return v.str();
}

bool RowFlag(IROWKX* row, const char* column) {
  const std::string text = RowText(row, column);
  // Case matters: "Yes" is true, "yes" is false.
  return !text.empty() && text[0] == 'Y';
}

}  // namespace zem::siteio
