// The remote alarm clear, which the TLS-350 command s00300 and the TLS-250 command 003
// carry out before their reply.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

// Acknowledges the ended, unacknowledged alarms through the event manager and notes each
// in tb_remediation once. Without the event manager only its log line is left.
void ClearAlarmsRemotely(TlsReportService& reports);

}  // namespace zem::protocols
