// The selection policy of a line (its JobMode): which segment should feed the line next.
// Modes 0 (an external device chooses) and 1 (the first segment) need no policy object;
// modes 2 to 6 are policy objects that keep their choice between calls.
#pragma once

#include <cstdint>
#include <vector>

namespace zem::vorn {

class CVORNSegment;

enum JobMode : std::int32_t {
  kJobExternal = 0,
  kJobBaseStp = 1,
  kJobAlternateVolume = 2,
  kJobAlternateCapacity = 3,
  kJobLowProductSequence = 4,
  kJobSequenceVolume = 5,
  kJobOldestDelivery = 6,
};

class IVornPolicy {
 public:
  virtual ~IVornPolicy() = default;
  // The chosen segment of the line's list (in registration order), or nullptr when the
  // policy cannot choose. Runs on the worker.
  virtual CVORNSegment* Select(const std::vector<CVORNSegment*>& segments) = 0;
};

}  // namespace zem::vorn
