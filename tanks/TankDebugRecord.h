// The debug records of the tank inventory: one wide line at notice level,
//   "#{TNKU;<record>;<d>/<m>/<yyyy>;<hh>:<mm>:<ss>;<ms>" <fields> "}#"
// where the fields are formatted by the caller, each beginning with ";". All records of
// one load carry the time taken once for that load.
#pragma once

#include "platform/time/OleDate.h"

namespace zem::tanks {

// The current user time of the time library, broken down.
zem::time::CalendarTime DebugRecordTime();

void WriteDebugRecord(int record, const zem::time::CalendarTime& time, const char* fieldsFormat, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace zem::tanks
