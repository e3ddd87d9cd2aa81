// The one seam through which the console's wall clock and time zone are set.
//
// The system's setter (the default) sets CLOCK_REALTIME with clock_settime and the zone
// of this process (TZ, from the zone record's biases and names); an error is logged by
// the caller with the errno it returns. Tests and the demo install a RecordingClockSetter
// instead: it records every request and, over a ManualClock, moves that clock's wall time
// and zone offset, so that nothing outside the process ever changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/Clock.h"

namespace zem::os {

// A date of the zone record, as the platform's SYSTEMTIME (month 0: no such date).
struct ZoneDate {
  std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// The zone record: biases in minutes, UTC = local time + bias (+ the standard or the
// daylight bias while that part of the year is in force).
struct TimeZoneInformation {
  std::int32_t bias = 0;
  std::u16string standardName;
  ZoneDate standardDate;
  std::int32_t standardBias = 0;
  std::u16string daylightName;
  ZoneDate daylightDate;
  std::int32_t daylightBias = 0;
};

class ClockSetter {
 public:
  virtual ~ClockSetter() = default;
  // Sets the wall clock to a UTC FILETIME. 0, or the errno of the failure.
  virtual int SetUtcFileTime(std::uint64_t utcFileTime) = 0;
  // Makes the zone the one in force. 0, or the errno of the failure.
  virtual int SetTimeZone(const TimeZoneInformation& zone) = 0;
  virtual TimeZoneInformation TimeZone() = 0;
};

// clock_settime(CLOCK_REALTIME) and the process's TZ.
ClockSetter& SystemClockSetter();
// Installs a setter (nullptr: the system's). For tests, and for processes started with
// ZEM_CLOCK_SETTER=record (InstallClockSetterFromEnvironment).
void SetClockSetter(ClockSetter* setter);
ClockSetter& CurrentClockSetter();
// Installs a process-wide RecordingClockSetter without a clock when ZEM_CLOCK_SETTER is
// "record", its record kept in <root>/clock-settings for other processes (tests, the
// demo); true when it did.
bool InstallClockSetterFromEnvironment();
inline constexpr const char* kClockSettingsRecordFile = "clock-settings";

// Records every request; over a ManualClock it moves the clock's wall time (not its
// monotonic count) and sets its zone offset to -(bias + standardBias) minutes. Refuse(e)
// makes the next requests fail with errno e (0: succeed again) without any change.
// With a record file, every applied request is appended to it as a line
// "clock <UTC FILETIME>" or "zone <bias> <standard name>".
class RecordingClockSetter final : public ClockSetter {
 public:
  explicit RecordingClockSetter(ManualClock* clock = nullptr, std::filesystem::path recordFile = {});
  int SetUtcFileTime(std::uint64_t utcFileTime) override;
  int SetTimeZone(const TimeZoneInformation& zone) override;
  TimeZoneInformation TimeZone() override;

  void Refuse(int error);
  std::vector<std::uint64_t> ClockSettings();  // the UTC times applied, in order
  std::vector<TimeZoneInformation> ZoneSettings();

 private:
  std::mutex lock_;
  void AppendRecord(const std::string& line);

  ManualClock* clock_;
  std::filesystem::path recordFile_;
  int refuse_ = 0;
  TimeZoneInformation zone_;
  std::vector<std::uint64_t> clockSettings_;
  std::vector<TimeZoneInformation> zoneSettings_;
};

// Installs a setter for the life of the object and restores the system's after.
class ScopedClockSetter {
 public:
  explicit ScopedClockSetter(ClockSetter& setter) { SetClockSetter(&setter); }
  ~ScopedClockSetter() { SetClockSetter(nullptr); }
  ScopedClockSetter(const ScopedClockSetter&) = delete;
  ScopedClockSetter& operator=(const ScopedClockSetter&) = delete;
};

}  // namespace zem::os
