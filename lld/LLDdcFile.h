// The data-collection file of one line: a text trace of its measurements on a storage
// card, switched on by a file "LLDdata.col" in the root of a disk ("\Disk\", "\Disk2\"
// to "\Disk4\", folders of the installation root).
//
// One file per line and local day, "<disk>\LLDdc_L<line>_<yymmdd>_v05.txt" (the year
// without leading zeros). Each record is one line of fields ended by ";", written with
// one open-append-close: "R1" configuration, "R2" sensor parameters, "R3" measurement
// step, "R4" marker. Every record starts with its name, the local date and time and the
// continuous time in milliseconds. A double without value is an empty field.
#pragma once

#include <cstdint>
#include <string>

#include "platform/time/ZemTime.h"

namespace zem::lld {

class LLDdcFile {
 public:
  static constexpr int kVersion = 5;

  // Looks for the switch file unless already enabled for this line.
  void Init(int lineId);
  bool Enabled() const { return enabled_; }
  // The disk folder that holds the switch file, e.g. "\Disk3\" (empty: none).
  const std::string& Disk() const { return disk_; }
  // The console path of the day's file for the local time (empty when not enabled).
  std::string FileName(const ZEMTIME_CZEMTIME& now) const;

  // R1: a and b are left empty when 0; doubles without value empty.
  void WriteConfig(int pnetId, int a, int b, double c, double d, double e, int f, double g);
  // R2: the calibration readings and the two raw parameters.
  void WriteParameters(double zeroOffset, double b02, double b01, std::uint32_t p0, std::uint32_t p1);
  // R3: value NaN writes empty value and measure time.
  void WriteStep(double value, CZemTime valueTime, int nozzleState, CZemTime nozzleTime, int stpState, int state,
                 double slope, double windowMean, double mean, bool stable);
  // R4.
  void WriteMarker(int a, int b);

 private:
  std::string Prefix(const char* name, const ZEMTIME_CZEMTIME& now) const;
  bool Append(const std::string& text, const ZEMTIME_CZEMTIME& now) const;

  bool enabled_ = false;
  int lineId_ = -1;
  std::string disk_;
};

}  // namespace zem::lld
