/*
 * Builds the debug records in two bounded buffers, a head with tag, record number and time and a
 * part with the caller's fields, and joins them in one log call.
 */
#include "tanks/TankDebugRecord.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/log/Log.h"
#include "platform/time/ZemTime.h"

namespace zem::tanks {

zem::time::CalendarTime DebugRecordTime() {
  zem::time::CalendarTime calendar;
  zem::time::FileTimeToCalendar(GetClassZEMTime().user.Value(), &calendar);
  return calendar;
}

void WriteDebugRecord(int record, const zem::time::CalendarTime& t, const char* fieldsFormat, ...) {
  char head[96];
  std::snprintf(head, sizeof head, "#{TNKU;%d;%d/%d/%d;%02d:%02d:%02d;%d", record, t.day, t.month, t.year, t.hour,
                t.minute, t.second, t.milliseconds);
  char fields[768];
  va_list args;
  va_start(args, fieldsFormat);
  // Longer fields are cut at 767 characters; the closing mark is added afterwards and so still
  // follows them.
  std::vsnprintf(fields, sizeof fields, fieldsFormat, args);
  va_end(args);
  logWMessage(LOG_PRI_NOTICE, "%s%s}#", head, fields);
}

}  // namespace zem::tanks
