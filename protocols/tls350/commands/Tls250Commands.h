// The three small TLS-250 commands: the remote alarm clear "003", setting the clock
// "500YYMMDDhhmm" and the identification "A80". All answer in the computer form.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

// The remote clear (ClearAlarmsRemotely), then a reply without a body.
HRESULT Cmd250ClearAlarms(TlsReportService& reports, const char* request, unsigned length);
// Sets the clock from the ten digits after "500" when they are a valid date and time
// (ClockRequest.h), then answers with the local time as read afterwards, YYMMDDhhmm.
HRESULT Cmd250SetTime(TlsReportService& reports, const char* request, unsigned length);
// "KELDA 000000".
HRESULT Cmd250Identify(TlsReportService& reports, const char* request, unsigned length);

}  // namespace zem::protocols
