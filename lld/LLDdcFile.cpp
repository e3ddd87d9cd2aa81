/*
 * Writes a line's measurement trace as text records once a switch file has been found on one of
 * the disks. Init makes that search and fixes disk and line; until it succeeds the write methods
 * return at once. Each write method takes the time once, builds its record in memory from Prefix
 * and the field helpers, and hands both to Append, so the record and the day's file agree even
 * around midnight.
 */
#include "lld/LLDdcFile.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "platform/time/OleDate.h"

namespace zem::lld {
namespace {

constexpr const char* kSwitchFile = "LLDdata.col";

zem::time::CalendarTime Local(const ZEMTIME_CZEMTIME& now) {
  zem::time::CalendarTime t;
  zem::time::FileTimeToCalendar(now.user.Value(), &t);
  return t;
}

void AddDouble(std::string& out, double v) {
  char buf[64];
  if (std::isnan(v)) buf[0] = '\0';
  else std::snprintf(buf, sizeof buf, "%lf", v);
  out += buf;
  out += ';';
}

void AddInt(std::string& out, int v) { out += std::to_string(v) + ';'; }

// Here 0 means not given: 0 yields ";" and 7 yields "7;".
void AddIntOrEmpty(std::string& out, int v) {
  if (v != 0) out += std::to_string(v);
  out += ';';
}

}  // namespace

void LLDdcFile::Init(int lineId) {
  // Repeated calls for the same line skip the disk search; a call for another line runs it again.
  if (enabled_ && lineId_ == lineId) return;
  if (lineId < 0) {
    logMessage(LOG_PRI_INFO, "LLD Data Collection line %d. Break Init", lineId);
    return;
  }
  // Disks are tried in the order 1 to 4 and the first one with the switch file is used.
  for (int n = 1; n <= 4; ++n) {
    char disk[16];
    if (n == 1) std::snprintf(disk, sizeof disk, "\\Disk\\");
    else std::snprintf(disk, sizeof disk, "\\Disk%d\\", n);
    logMessage(LOG_PRI_INFO, "LLD Data Collection is checking disk %s", disk);
    const auto path = zem::os::MapPath(std::string(disk) + "\\" + kSwitchFile);
    // With the error_code overload a missing disk counts as no file instead of throwing, and the
    // loop goes on.
    std::error_code ec;
    if (path && std::filesystem::is_regular_file(*path, ec)) {
      logMessage(LOG_PRI_INFO, "LLD Data Collection is starting for line %d, disk %s ", lineId, disk);
      disk_ = disk;
      lineId_ = lineId;
      enabled_ = true;
      return;
    }
  }
  logMessage(LOG_PRI_INFO, "LLD Data Collection line %d is disabled (config file not detected).", lineId);
}

std::string LLDdcFile::FileName(const ZEMTIME_CZEMTIME& now) const {
  if (!enabled_) return {};
  const zem::time::CalendarTime t = Local(now);
  char name[256];
  std::snprintf(name, sizeof name, "%s\\LLDdc_L%d_%0d%02d%02d_v%02d.txt", disk_.c_str(), lineId_, t.year % 100,
                t.month, t.day, kVersion);
  return name;
}

std::string LLDdcFile::Prefix(const char* name, const ZEMTIME_CZEMTIME& now) const {
  const zem::time::CalendarTime t = Local(now);
  char buf[128];
  // The day is padded with a blank, so 7 March 2009 is written as " 7/03/2009".
  std::snprintf(buf, sizeof buf, "%s;%2d/%02d/%02d;%02d:%02d:%02d;%" PRIu64 ";", name, t.day, t.month, t.year, t.hour,
                t.minute, t.second, static_cast<std::uint64_t>(now.system.Value() / kZemTimeUnitsPerMs));
  return buf;
}

bool LLDdcFile::Append(const std::string& text, const ZEMTIME_CZEMTIME& now) const {
  const auto path = zem::os::MapPath(FileName(now));
  if (!path) return false;
  // Append mode creates the day's file when it is missing; closing after each record leaves no
  // handle open between records.
  std::FILE* f = std::fopen(path->c_str(), "ab");
  if (!f) return false;
  std::fwrite(text.data(), 1, text.size(), f);  // a write failure is not reported
  std::fclose(f);
  return true;
}

void LLDdcFile::WriteConfig(int pnetId, int a, int b, double c, double d, double e, int f, double g) {
  if (!enabled_) return;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  std::string text = Prefix("R1", now);
  AddInt(text, pnetId);
  AddInt(text, 0);
  AddInt(text, 0);
  AddIntOrEmpty(text, a);
  AddIntOrEmpty(text, b);
  AddDouble(text, c);
  AddDouble(text, d);
  AddDouble(text, e);
  AddInt(text, f);
  AddDouble(text, g);
  text += '\n';
  Append(text, now);
}

void LLDdcFile::WriteParameters(double zeroOffset, double b02, double b01, std::uint32_t p0, std::uint32_t p1) {
  if (!enabled_) return;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  std::string text = Prefix("R2", now);
  AddDouble(text, zeroOffset);
  AddDouble(text, b02);
  AddDouble(text, b01);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%X;%X;\n", p0, p1);
  text += buf;
  Append(text, now);
}

void LLDdcFile::WriteStep(double value, CZemTime valueTime, int nozzleState, CZemTime nozzleTime, int stpState,
                          int state, double slope, double windowMean, double mean, bool stable) {
  if (!enabled_) return;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  std::string text = Prefix("R3", now);
  char buf[128];
  if (std::isnan(value)) {
    text += ";;";
  } else {
    // The reading time is in 100 ns units, so the division gives tenths of a second: 25000000
    // becomes 25. The nozzle time below is written undivided.
    std::snprintf(buf, sizeof buf, "%lf;%" PRIu64 ";", value, static_cast<std::uint64_t>(valueTime.Value() / 1000000));
    text += buf;
  }
  std::snprintf(buf, sizeof buf, "%d;%" PRIu64 ";%d;%d;", nozzleState, static_cast<std::uint64_t>(nozzleTime.Value()),
                stpState, state);
  text += buf;
  AddDouble(text, slope);
  AddDouble(text, windowMean);
  AddDouble(text, mean);
  AddInt(text, stable ? 1 : 0);
  text += ";\n";  // the last field is always empty
  // A failed append is logged for steps alone; the other writers ignore the result.
  if (!Append(text, now)) logMessage(LOG_PRI_INFO, "LLD R3 can't open file");
}

void LLDdcFile::WriteMarker(int a, int b) {
  if (!enabled_) return;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  std::string text = Prefix("R4", now);
  AddInt(text, a);
  AddInt(text, b);
  text += '\n';
  Append(text, now);
}

}  // namespace zem::lld
