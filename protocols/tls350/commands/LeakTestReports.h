// The in-tank leak test commands: i203 (leak detect report), i209 (the same with percent
// volume, threshold, height and water), i207 (leak test history), i208 (previous annual
// and periodic results) and i20G (last passed static tests), each in its computer form
// (lower-case request) and display form (upper-case request).
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT LeakDetectComputer(TlsReportService& reports, const char* request, unsigned length);         // i203
HRESULT LeakDetectDisplay(TlsReportService& reports, const char* request, unsigned length);          // I203
HRESULT LeakDetectDetailComputer(TlsReportService& reports, const char* request, unsigned length);   // i209
HRESULT LeakDetectDetailDisplay(TlsReportService& reports, const char* request, unsigned length);    // I209
HRESULT LeakTestHistoryComputer(TlsReportService& reports, const char* request, unsigned length);    // i207
HRESULT LeakTestHistoryDisplay(TlsReportService& reports, const char* request, unsigned length);     // I207
HRESULT PreviousLeakTestsComputer(TlsReportService& reports, const char* request, unsigned length);  // i208
HRESULT PreviousLeakTestsDisplay(TlsReportService& reports, const char* request, unsigned length);   // I208
HRESULT LastPassedTestsComputer(TlsReportService& reports, const char* request, unsigned length);    // i20G
HRESULT LastPassedTestsDisplay(TlsReportService& reports, const char* request, unsigned length);     // I20G

}  // namespace zem::protocols
