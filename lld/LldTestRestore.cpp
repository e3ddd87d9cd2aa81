#include "lld/LldTestRestore.h"

#include <cmath>

#include "lld/LldReports.h"

namespace zem::lld {
namespace {

// A report without a measured volume (running, or ended without one) has rate 0.
double RateOf(const LldReport& r) { return std::isnan(r.volume) ? 0.0 : r.volume; }

}  // namespace

HRESULT RestoreLastResults(CLldLeakTest& test, int lineId, const LldStamp& createTime) {
  LldReport r;
  HRESULT hr = LatestReport(kReportPassed, lineId, test.Kind(), &r);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    test.SetLastSuccessTime(r.occurs);
    test.RestoreResult(r.status, RateOf(r));
  } else {
    test.SetLastSuccessTime(createTime);
  }
  hr = LatestReport(kReportAny, lineId, test.Kind(), &r);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) test.RestoreResult(r.status, RateOf(r));
  return S_OK;
}

}  // namespace zem::lld
