// DATE values of the row access, over the time library's one conversion.
#include "dataaccess/DaoTypes.h"
#include "platform/time/OleDate.h"

namespace zem::dao {

bool OleDateFromFields(int year, int month, int day, int hour, int minute, int second, double* out) {
  return zem::time::OleDateFromFields(year, month, day, hour, minute, second, out);
}

bool OleDateToFields(double date, TDazDateTime* out) {
  zem::time::CalendarTime c;
  if (!zem::time::OleDateToFields(date, &c)) return false;
  out->m_year = c.year;
  out->m_mon = c.month;
  out->m_mday = c.day;
  out->m_hour = c.hour;
  out->m_min = c.minute;
  out->m_sec = c.second;
  return true;
}

}  // namespace zem::dao
