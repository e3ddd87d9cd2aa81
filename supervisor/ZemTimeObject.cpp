/*
 * Serves the COM time object from two sources: the process's CTimeZemInit for setting the local
 * time and reading the continuous time, and the registry table with the current clock setter for
 * the zones. Both setters check their input first and then ask AllowWriter, so a refused caller
 * changes nothing. Results of the time service are turned into HRESULTs here. SetTimeZone reads
 * the zone back after setting it, so that its log names the zone in force.
 */
#include "supervisor/ZemTimeObject.h"

#include <atomic>

#include "common/WriterRule.h"
#include "platform/com/SafeArray.h"
#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/ClockSetting.h"
#include "platform/os/Utf8.h"
#include "supervisor/SupervisorLog.h"
#include "supervisor/SupervisorThread.h"
#include "supervisor/TimeZones.h"

namespace zem::supervisor {
namespace {

std::atomic<CTimeZemInit*> zemTimeService{nullptr};

// Codes of the interface-specific facility (0x8004), which let a caller tell a text of the wrong
// length from a time that could not be set.
constexpr HRESULT kSetTimeWrongLength = static_cast<HRESULT>(0x80040D01);
constexpr HRESULT kSetTimeFailed = static_cast<HRESULT>(0x80040D00);
constexpr HRESULT kContinueTimeUninitialised = static_cast<HRESULT>(0x80040101);

// Daylight time is in force when the clock's offset is the zone's daylight one.
bool InDaylightTime(const zem::os::TimeZoneInformation& zone) {
  if (!HasDaylightSaving(zone)) return false;
  zem::os::ClockSource& clock = zem::os::CurrentClock();
  const std::int64_t offset = clock.LocalOffset(clock.UtcFileTime());
  // A bias is the minutes to add to local time to get UTC, hence the minus sign. With bias -60 and
  // daylight bias -60 the sum is -120, and the offset expected is +7200 seconds in clock units.
  // The cast makes the multiplication run in 64 bits.
  return offset == -static_cast<std::int64_t>(zone.bias + zone.daylightBias) * 60 * zem::os::kClockUnitsPerSecond;
}

}  // namespace

void SetZemTimeService(CTimeZemInit* time) { zemTimeService.store(time); }

HRESULT CZemTimeObject::SetZemLocalTime(const zem::com::Bstr& bstNewLocalTime) {
  if (bstNewLocalTime.IsNull()) return E_POINTER;
  CTimeZemInit* time = zemTimeService.load();
  if (time == nullptr) return E_FAIL;
  if (!zem::AllowWriter("SetZemLocalTime", kSupervisorSettingsKey)) return E_ACCESSDENIED;
  const std::int32_t result = time->SetTime(bstNewLocalTime.view());
  if (result == kTimeDone) return S_OK;
  // Anything but done or a wrong length counts as a failed setting.
  return result == kTimeWrongLength ? kSetTimeWrongLength : kSetTimeFailed;
}

HRESULT CZemTimeObject::GetContinueTime(FILETIME* lptfZemTime) {
  if (lptfZemTime == nullptr) return E_POINTER;
  CTimeZemInit* time = zemTimeService.load();
  if (time == nullptr) return E_FAIL;
  std::uint64_t base = 0;
  const std::int32_t result = time->GetContinueTime(&base);
  // Written for a failed result too, with zero unless GetContinueTime changed base. A base of
  // 0x01D0000000000005 gives low 0x00000005 and high 0x01D00000.
  lptfZemTime->dwLowDateTime = static_cast<std::uint32_t>(base);
  lptfZemTime->dwHighDateTime = static_cast<std::uint32_t>(base >> 32);
  return result == kTimeDone ? S_OK : kContinueTimeUninitialised;
}

HRESULT CZemTimeObject::get_TimeZones(zem::com::Variant* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const std::vector<TimeZoneRow> rows = ReadTimeZones();
  // Two dimensions, both counted from 0: one row per zone and four columns. With no zones the
  // table has no rows, and the call still succeeds.
  zem::com::SafeArray table(VT_VARIANT, {{static_cast<ULONG>(rows.size()), 0}, {4, 0}});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LONG r = static_cast<LONG>(i);
    table.PutElement({r, 0}, zem::com::Variant(rows[i].key));
    table.PutElement({r, 1}, zem::com::Variant(rows[i].display));
    table.PutElement({r, 2}, zem::com::Variant(rows[i].standardName));
    // Passed as a 16-bit integer with the values of a COM boolean, unlike GetTimeZone, which
    // answers with real booleans.
    table.PutElement({r, 3}, zem::com::Variant::I2(rows[i].hasDst ? -1 : 0));
  }
  *pVal = zem::com::Variant(std::move(table));
  return S_OK;
}

HRESULT CZemTimeObject::GetTimeZone(zem::com::Variant* pName, zem::com::Variant* pHasDst, zem::com::Variant* pInDst) {
  if (pName == nullptr || pHasDst == nullptr || pInDst == nullptr) return E_POINTER;
  const zem::os::TimeZoneInformation zone = zem::os::CurrentClockSetter().TimeZone();
  *pName = zem::com::Variant(zem::os::Utf16ToUtf8(zone.standardName));
  *pHasDst = zem::com::Variant::Bool(HasDaylightSaving(zone));
  *pInDst = zem::com::Variant::Bool(ReadAutoDst() != 0);
  return S_OK;
}

HRESULT CZemTimeObject::SetTimeZone(const zem::com::Bstr& newZone, std::int32_t bUseDst) {
  if (newZone.IsNull()) return E_INVALIDARG;
  // Looked up before the writer check, so an unknown zone gives E_FAIL whoever calls.
  const std::optional<zem::os::TimeZoneInformation> zone = FindTimeZone(newZone.str());
  if (!zone) return E_FAIL;
  if (!zem::AllowWriter("SetTimeZone", kSupervisorSettingsKey)) return E_ACCESSDENIED;
  WriteAutoDst(bUseDst != 0);
  const int error = zem::os::CurrentClockSetter().SetTimeZone(*zone);
  if (error != 0) Log(LOG_PRI_ERR, "set TZ %s failed (error %d).", newZone.c_str(), error);
  // Read back instead of using the zone asked for: after a failed setting the notice then names
  // the zone that still holds.
  const zem::os::TimeZoneInformation now = zem::os::CurrentClockSetter().TimeZone();
  LogW(LOG_PRI_NOTICE, "set TZ %s %s",
       zem::os::Utf16ToUtf8(InDaylightTime(now) ? now.daylightName : now.standardName).c_str(),
       bUseDst != 0 ? "[AutoDST]" : "");
  return error == 0 ? S_OK : E_FAIL;
}

}  // namespace zem::supervisor
