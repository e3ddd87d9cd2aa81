// The clock and settings commands: i501 (system date and time), s501 (set date and
// time), i505 (system type and language flags) and i531 (RS-232 end of message), each in
// its computer and display form; s501 has one handler for both and always answers in
// computer form. Their sends are not looked at: the reply end follows in every case.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT SystemDateComputer(TlsReportService& reports, const char* request, unsigned length);    // i50100
HRESULT SystemDateDisplay(TlsReportService& reports, const char* request, unsigned length);     // I50100
// s50100YYMMDDhhmm: the console's clock set to 20YY/MM/DD hh:mm:00 through the
// supervisor's time service when the ten characters are a valid date and time; otherwise
// the clock is left alone and the attempt logged with the peer. The reply shows the time
// read afterwards.
HRESULT SetDateTime(TlsReportService& reports, const char* request, unsigned length);           // s50100, S50100
HRESULT SystemTypeComputer(TlsReportService& reports, const char* request, unsigned length);    // i50500
HRESULT SystemTypeDisplay(TlsReportService& reports, const char* request, unsigned length);     // I50500
HRESULT EndOfMessageComputer(TlsReportService& reports, const char* request, unsigned length);  // i53100
HRESULT EndOfMessageDisplay(TlsReportService& reports, const char* request, unsigned length);   // I53100

}  // namespace zem::protocols
