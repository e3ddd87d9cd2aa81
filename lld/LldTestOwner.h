// What a leak test needs of the line that owns it. The line implements it; it takes the
// manager's lock in its members and logs the caller of the ones that change state.
#pragma once

#include "platform/com/HResult.h"

namespace zem::lld {

class CLldLeakTest;

// The VLLD sensor's calibration readings; NaN until the sensor's parameters were read.
struct LldCalibration {
  double zeroOffset;
  double b01;  // reading at a 0.1 gph leak
  double b02;  // reading at a 0.2 gph leak
};

class CLldTestOwner {
 public:
  virtual int LineId() = 0;
  virtual LldCalibration Calibration() = 0;
  virtual HRESULT ExecuteTest01() = 0;
  virtual HRESULT ExecuteTest02() = 0;
  virtual HRESULT ExecuteTestCatastrophic() = 0;
  virtual HRESULT BreakTest() = 0;
  // Ends the test as a malfunction: its result from the algorithm's error, its report
  // closed, NewTest fired and the malfunction alarm raised.
  virtual void ReportMalfunction(CLldLeakTest& test) = 0;

 protected:
  ~CLldTestOwner() = default;
};

}  // namespace zem::lld
