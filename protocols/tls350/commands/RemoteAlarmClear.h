// The remote alarm clear, which the TLS-350 command s00300 and the TLS-250 command 003
// carry out before their reply.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

// Acknowledges the ended, unacknowledged alarms through the event manager and notes each
// in tb_remediation once. Without the event manager only its log line is left.
void ClearAlarmsRemotely(TlsReportService& reports);
// s00300 and S00300: the remote clear, then a reply without a body.
HRESULT RemoteAlarmClear(TlsReportService& reports, const char* request, unsigned length);

}  // namespace zem::protocols
