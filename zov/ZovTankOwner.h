// What a tested tank reaches of its manager: the manager lock (re-entrant, shared with
// the tanks so that a tank a client still holds after the manager let it go can lock
// it), the tb_leakdetect rows, the two running report tables and the manager's
// ResetAlgorithm. The manager calls the tank with its lock held, except where a member
// says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/com/HResult.h"
#include "zov/LeakReportTable.h"
#include "zov/LeakTestParams.h"

namespace zem::zov {

using ZovManagerLock = std::recursive_mutex;

class CZovTankOwner {
 public:
  virtual ~CZovTankOwner() = default;
  virtual ZovManagerLock& ManagerLock() = 0;
  // The tank's tb_leakdetect values, null without a row (the lock held).
  virtual const CLeakTestParams* LeakTestParamsOf(std::int32_t tankId) = 0;
  // zov true: tb_sleakreport; false: tb_tleakreport.
  virtual const CLeakReportTable& ReportTable(bool zov) = 0;
  // ISLDManager::ResetAlgorithm; called without the lock.
  virtual HRESULT ResetAlgorithmOf(std::int32_t tankId) = 0;
};

}  // namespace zem::zov
