// The coclass ZemTime: IZemTime over the process's continuous time (CTimeZemInit) and the
// zone table (TimeZones.h). SetZemLocalTime and SetTimeZone set the console's clock:
// they log their caller and obey the supervisor's Writers setting (E_ACCESSDENIED for a
// refused caller).
#pragma once

#include "common/interfaces/ZemTime.h"
#include "platform/com/Object.h"
#include "supervisor/ContinuousTime.h"

namespace zem::supervisor {

// The time state the objects of this process use (null: every member answers E_FAIL,
// the zone members excepted).
void SetZemTimeService(CTimeZemInit* time);

class CZemTimeObject final : public zem::com::Object<CZemTimeObject, IZemTime> {
 public:
  HRESULT SetZemLocalTime(const zem::com::Bstr& bstNewLocalTime) override;
  HRESULT GetContinueTime(FILETIME* lptfZemTime) override;
  HRESULT get_TimeZones(zem::com::Variant* pVal) override;
  HRESULT GetTimeZone(zem::com::Variant* pName, zem::com::Variant* pHasDst, zem::com::Variant* pInDst) override;
  HRESULT SetTimeZone(const zem::com::Bstr& newZone, std::int32_t bUseDst) override;

 protected:
  ~CZemTimeObject() override = default;
};

}  // namespace zem::supervisor
