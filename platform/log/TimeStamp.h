// The syslog time stamp of log records and log lines: "Mmm dd hh:mm:ss" in local time,
// English month names, the day padded with a blank.
#pragma once

#include <ctime>
#include <string>

namespace zem::log {

// The stamp of the given time followed by one blank (16 characters).
std::string TimeStamp(std::time_t when);
// The stamp of now followed by one blank: the time of the clock seam (platform/os/Clock.h),
// so that records logged under a test's clock carry its time.
std::string LocalTimeStamp();

}  // namespace zem::log
