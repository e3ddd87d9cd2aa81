#include "probenet/IoBaseUnit.h"

#include "platform/log/Log.h"
#include "probenet/AnswerCursor.h"
#include "probenet/PNetFrame.h"

namespace zem::pnet {

int CPNetIoBaseUnit::ProcessStatusAnswer(const char* payload, std::size_t length) {
  const std::string text(payload, length);
  AnswerCursor in(text.c_str());
  const char first = in.Take();
  // Cleared before the answer is judged, so an answer that does not start with '0' cannot leave
  // the tail of an earlier one behind.
  statusTail_.clear();
  statusHadTail_ = false;
  if (first == '0') {
    firmwareVersion_ = in.Number();
    SetConfigured(in.Take() == '1');
    // Logged only while the unit reports itself unconfigured, which keeps routine answers out of
    // the log. Version 305 prints as 3.05.
    if (!Configured())
      logMessage(LOG_PRI_INFO, "IO firmware: %d.%02d", static_cast<int>(firmwareVersion_ / 100),
                 static_cast<int>(firmwareVersion_ % 100));
    statusHadTail_ = !in.AtEnd();
    statusTail_ = in.Rest();
  } else if (first == '1' || first == '2') {
    logMessage(LOG_PRI_WARNING, "unit: %c%c asks for firmware image %c, none stored", address_[0], address_[1], first);
    Disable();
  }
  return CPNetUnit::ProcessStatusAnswer(payload, length);
}

void CPNetIoBaseUnit::OnError(HRESULT hr) {
  // Other error codes are not logged here, but they still reach the base.
  if (hr == E_FAIL || hr == PNET_E_CHECKSUM) logMessage(LOG_PRI_WARNING, "unit %c%c: lost frame", address_[0], address_[1]);
  CPNetUnit::OnError(hr);
}

}  // namespace zem::pnet
