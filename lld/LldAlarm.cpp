/*
 * Stores the malfunction code before the base class processes the value.
 */
#include "lld/LldAlarm.h"

namespace zem::lld {

void CLldAlarm::Reset() {
  AlarmBase::Reset();
  kind_ = 0;
  code_ = 0;
}

void CLldAlarm::Process(double value, int code) {
  code_ = code;
  AlarmBase::Process(value);
}

}  // namespace zem::lld
