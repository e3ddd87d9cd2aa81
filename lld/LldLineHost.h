// What a line needs of the manager that owns it: the pump line control, the tables of the
// configuration, the activity table and the events. The manager implements it; every
// member is called with the manager's lock held.
#pragma once

#include "common/interfaces/EventManager.h"
#include "common/interfaces/VORNLib.h"
#include "lld/LldLineData.h"
#include "lld/LldReports.h"
#include "lld/LldTestRows.h"

namespace zem::lld {

class CLldLineHost {
 public:
  // Null when the pump line control is missing.
  virtual IVORND* Vornd() = 0;
  virtual CLldReportCache& Reports() = 0;
  virtual CLldLineData& LineData() = 0;
  virtual CLldTestRowTable& TestRows() = 0;
  virtual CLldTestLimitTable& TestLimits() = 0;
  virtual int ErrCounterLimit() = 0;
  // The activity table's item of the line.
  virtual void SetLineActive(int lineId, bool on) = 0;
  // NewTest to every sink, once the manager's lock is released (on the same thread).
  virtual void FireNewTest(int lineId, int result) = 0;

 protected:
  ~CLldLineHost() = default;
};

}  // namespace zem::lld
