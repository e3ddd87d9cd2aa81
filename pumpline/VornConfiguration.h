// The configuration loader: the lines, pump segments and tanks of the pump line control
// from tb_stp (or tb_lldetector on databases without it), the alarm signals of tb_vorn on
// which tanks are taken off, each line's policy row of tb_threshold, and the delivery
// history the oldest-delivery policy ranks tanks by. The module only reads the database,
// with a new DataAccess object per operation.
//
// Loading is two steps, so that a database that cannot be read changes nothing:
// ReadConfiguration reads every row (and fails only when the access object cannot be
// made or the database does not open), ApplyConfiguration then registers them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/com/HResult.h"

namespace zem::vorn {

class CVORNLine;
class CVORNTank;

// Alarm signals that may take a tank off: tank down, product low-low, water high-high.
inline constexpr std::uint32_t kOffSignals[] = {16, 20, 21};

struct SegmentRow {
  bool hasLine = false;  // false: neither line column could be read (the row is skipped)
  std::int32_t lineId = 0;
  bool hasTank = false;  // false: the tank column could not be read (the row registers nothing)
  std::int32_t tankId = 0;
  std::int32_t limAddress = 0;
  std::int32_t limLine = -1;
  bool leakDetector = false;
};

struct PolicyRow {
  std::int32_t code = 255;  // no row: the base STP policy
  double parameter = 0;
};

struct VornConfiguration {
  std::vector<SegmentRow> segments;             // in row order
  std::vector<std::uint32_t> offSignals;        // the tb_vorn signals 16, 20 or 21, in row order
  std::map<std::int32_t, PolicyRow> policies;   // by line id (ids of 1 and above)
};

// What the loader registers into: the manager's tables (or a test's).
class IVornConfigTarget {
 public:
  // The line with the id (at least 1), created stale with JobMode 1 when new.
  virtual CVORNLine* FindOrCreateLine(std::int32_t id) = 0;
  // The tank with the id (at least 1), created when new.
  virtual CVORNTank* FindOrCreateTank(std::int32_t id) = 0;
  virtual void AddOffSignal(std::uint32_t signal) = 0;

 protected:
  ~IVornConfigTarget() = default;
};

// E_FAIL without an access object, the result of Open when the database does not open,
// else S_OK (also without a segment row).
HRESULT ReadConfiguration(VornConfiguration* configuration);
// Registers every row in order (ids below 1 are logged and skipped), gives each line
// that is still stale its policy, then adds the off signals.
void ApplyConfiguration(const VornConfiguration& configuration, IVornConfigTarget& target);

// The line's tb_threshold row (class 24, object 18); code 255 when it cannot be read.
PolicyRow LoadPolicyRow(std::int32_t lineId);
// Minus the start time (a DATE) of the tank's completed delivery that ended last; NaN
// when there is none or it cannot be read. Runs on the worker, inside a policy's choice.
double LastDeliveryValue(std::int32_t tankId);

}  // namespace zem::vorn
