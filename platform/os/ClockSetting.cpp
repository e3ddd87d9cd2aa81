/*
 * Sets the wall clock and the time zone through whichever setter is installed, the system's or a
 * recording substitute. CurrentClockSetter reads an atomic pointer and falls back to the system
 * setter, which turns a FILETIME into a timespec for clock_settime and a zone record into a POSIX
 * TZ string. The recording setter keeps requests in memory, passes them to a ManualClock if it has
 * one and appends them to a file if it has a path. Each setter guards its zone record with its own
 * mutex.
 */
#include "platform/os/ClockSetting.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/Paths.h"
#include "platform/os/Utf8.h"

namespace zem::os {
namespace {

// A zone name as POSIX TZ wants it: at least three letters, nothing else.
std::string TzName(const std::u16string& name, const char* fallback) {
  std::string out;
  // Other characters are dropped, so "W. Europe" gives "WEurope"; a name left with fewer than
  // three letters gives the fallback.
  for (const char16_t c : name)
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) out += static_cast<char>(c);
  return out.size() >= 3 ? out : fallback;
}

// "<name>[+-]hh:mm": POSIX offsets count west of Greenwich, as the bias does.
std::string TzOffset(std::int32_t minutes) {
  char text[16];
  // The sign is written apart from the digits because m / 60 would lose it within an hour of zero:
  // -30 gives "-0:30", 480 gives "8:00".
  const std::int32_t m = minutes < 0 ? -minutes : minutes;
  std::snprintf(text, sizeof text, "%s%d:%02d", minutes < 0 ? "-" : "", m / 60, m % 60);
  return text;
}

// A transition rule "Mm.w.d/hh" from a zone date (day: the week of the month, 5 the last).
std::string TzRule(const ZoneDate& d) {
  char text[32];
  // Month 3, day 5, dayOfWeek 0 and hour 2 give "M3.5.0/2": the last Sunday of March at 02:00.
  std::snprintf(text, sizeof text, "M%u.%u.%u/%u", d.month, d.day, d.dayOfWeek, d.hour);
  return text;
}

class SystemSetter final : public ClockSetter {
 public:
  int SetUtcFileTime(std::uint64_t utc) override {
    // An earlier time would wrap the unsigned subtraction below into a far future date.
    if (utc < kFileTimeUnixEpoch) return EINVAL;
    const std::uint64_t since = utc - kFileTimeUnixEpoch;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(since / kClockUnitsPerSecond);
    // The remainder is in 100 ns units: 15,000,000 units since the epoch give 1 s and 500,000,000
    // ns.
    ts.tv_nsec = static_cast<long>((since % kClockUnitsPerSecond) * 100);
    return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
  }
  int SetTimeZone(const TimeZoneInformation& zone) override {
    std::string tz = TzName(zone.standardName, "STD") + TzOffset(zone.bias + zone.standardBias);
    // Without a daylight date or bias the string ends here and the zone keeps one offset all year.
    if (zone.daylightDate.month != 0 && zone.daylightBias != 0)
      tz += TzName(zone.daylightName, "DST") + TzOffset(zone.bias + zone.daylightBias) + "," +
            TzRule(zone.daylightDate) + "," + TzRule(zone.standardDate);
    std::lock_guard lock(lock_);
    if (::setenv("TZ", tz.c_str(), 1) != 0) return errno;
    ::tzset();
    // Stored only once TZ is set, so a failed setenv leaves the previous record in force.
    zone_ = zone;
    return 0;
  }
  TimeZoneInformation TimeZone() override {
    std::lock_guard lock(lock_);
    // A zone set here comes back whole; otherwise the C library supplies just the bias and names,
    // and the dates keep month 0.
    if (!zone_.standardName.empty()) return zone_;
    ::tzset();
    TimeZoneInformation z;
    z.bias = static_cast<std::int32_t>(timezone / 60);
    z.standardName = Utf8ToUtf16(tzname[0] ? tzname[0] : "UTC");
    z.daylightName = Utf8ToUtf16(tzname[1] ? tzname[1] : "");
    return z;
  }

 private:
  std::mutex lock_;
  TimeZoneInformation zone_;
};

// Not owned: an installed setter must outlive its use.
std::atomic<ClockSetter*> g_setter{nullptr};

}  // namespace

ClockSetter& SystemClockSetter() {
  static SystemSetter setter;
  return setter;
}

void SetClockSetter(ClockSetter* setter) { g_setter.store(setter); }

ClockSetter& CurrentClockSetter() {
  ClockSetter* setter = g_setter.load();
  return setter ? *setter : SystemClockSetter();
}

bool InstallClockSetterFromEnvironment() {
  const char* mode = std::getenv("ZEM_CLOCK_SETTER");
  if (!mode || std::strcmp(mode, "record") != 0) return false;
  // Static because the installed pointer stays in use after this function returns.
  static RecordingClockSetter recording(nullptr, Root() / kClockSettingsRecordFile);
  SetClockSetter(&recording);
  return true;
}

RecordingClockSetter::RecordingClockSetter(ManualClock* clock, std::filesystem::path recordFile)
    : clock_(clock), recordFile_(std::move(recordFile)) {
  zone_.standardName = u"UTC";
}

void RecordingClockSetter::AppendRecord(const std::string& line) {
  if (recordFile_.empty()) return;
  const int fd = ::open(recordFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // Append mode and a single write put the line at the file's end even when other processes write
  // too; a failure does not fail the request.
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

int RecordingClockSetter::SetUtcFileTime(std::uint64_t utc) {
  std::lock_guard lock(lock_);
  if (refuse_ != 0) return refuse_;
  clockSettings_.push_back(utc);
  if (clock_) clock_->SetUtc(utc);
  AppendRecord("clock " + std::to_string(utc));
  return 0;
}

int RecordingClockSetter::SetTimeZone(const TimeZoneInformation& zone) {
  std::lock_guard lock(lock_);
  if (refuse_ != 0) return refuse_;
  zoneSettings_.push_back(zone);
  zone_ = zone;
  AppendRecord("zone " + std::to_string(zone.bias) + " " + Utf16ToUtf8(zone.standardName));
  // The bias counts from local time to UTC, the clock's offset the other way: a bias of -60 gives
  // +36,000,000,000 units, one hour ahead.
  if (clock_) clock_->SetLocalOffset(-static_cast<std::int64_t>(zone.bias + zone.standardBias) * 60 * kClockUnitsPerSecond);
  return 0;
}

TimeZoneInformation RecordingClockSetter::TimeZone() {
  std::lock_guard lock(lock_);
  return zone_;
}

void RecordingClockSetter::Refuse(int error) {
  std::lock_guard lock(lock_);
  refuse_ = error;
}

std::vector<std::uint64_t> RecordingClockSetter::ClockSettings() {
  std::lock_guard lock(lock_);
  return clockSettings_;
}

std::vector<TimeZoneInformation> RecordingClockSetter::ZoneSettings() {
  std::lock_guard lock(lock_);
  return zoneSettings_;
}

}  // namespace zem::os
