// The selection policies of JobMode 2 to 6: which segment of a line should feed it next.
//
// VORNSequencer ranks the line's segments by a comparable value of their tanks (the
// greatest wins, the first in list order on a tie) and keeps its choice until MustLeave
// says it has to be left. The switch-point kinds (alternate by volume or by percent of
// capacity, sequence by a volume threshold) leave the chosen tank once its value has come
// down to a switch point that they set when they choose it and move along with the
// lowest tank. A segment holding LIM error bit 0x02 is kept (or moved to) whatever the
// ranking says.
//
// All of it runs on the manager's worker, inside the line's choice of a segment.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/HResult.h"
#include "pumpline/VornPolicy.h"

namespace zem::vorn {

class CVORNLine;
class CVORNSegment;

class VORNSequencer : public IVornPolicy {
 public:
  explicit VORNSequencer(double parameter) : parameter_(parameter) {}

  // The ranking choice (the switch-point kinds wrap it).
  CVORNSegment* Select(const std::vector<CVORNSegment*>& segments) override;
  // The segment's tank value that ranks it; NaN when it is not known.
  virtual double ComparableValue(CVORNSegment* segment) = 0;
  // 1 when the selection has to be left.
  virtual int MustLeave(CVORNSegment* segment) = 0;
  // 1 while the segment may not be chosen: a delivery into its tank, or LIM error 0x01.
  virtual int IsExcluded(CVORNSegment* segment);

  CVORNSegment* Selection() const { return selection_; }
  double Parameter() const { return parameter_; }

 protected:
  CVORNSegment* RankingSelect(const std::vector<CVORNSegment*>& segments);

  CVORNSegment* selection_ = nullptr;
  const double parameter_;
  std::size_t seen_ = 0;
};

class VORNSwitchPointSequencer : public VORNSequencer {
 public:
  explicit VORNSwitchPointSequencer(double parameter);

  // The ranking choice, with the switch point updated for the previous selection and set
  // afresh for a new one.
  CVORNSegment* Select(const std::vector<CVORNSegment*>& segments) override;
  // The switch-point test: 1 when the switch point and the value are known and the value
  // is not above it.
  int MustLeave(CVORNSegment* segment) override;
  // The usable segment of the list with the smallest value, starting from `segment` (the
  // first on a tie).
  CVORNSegment* LowestSegment(const std::vector<CVORNSegment*>& segments, CVORNSegment* segment);
  virtual void UpdateSwitchPoint(const std::vector<CVORNSegment*>& segments, CVORNSegment* segment, bool isNew) = 0;

  double SwitchPoint() const { return switchPoint_; }

 protected:
  double switchPoint_;
};

// The alternate kinds: the switch point is the lowest usable tank's value less the
// parameter (or that value itself when it is not above the parameter).
class VORNAlternateSequencer : public VORNSwitchPointSequencer {
 public:
  using VORNSwitchPointSequencer::VORNSwitchPointSequencer;
  void UpdateSwitchPoint(const std::vector<CVORNSegment*>& segments, CVORNSegment* segment, bool isNew) override;

 protected:
  // "[ASV] tank %u swp %.2f ltr" or "[ASC] tank %u swp %.2f pc".
  virtual void TraceSwitchPoint(unsigned tankId) const = 0;
};

// JobMode 2: alternate by gross volume.
class CVORNAltSetVolume final : public VORNAlternateSequencer {
 public:
  using VORNAlternateSequencer::VORNAlternateSequencer;
  double ComparableValue(CVORNSegment* segment) override;

 protected:
  void TraceSwitchPoint(unsigned tankId) const override;
};

// JobMode 3: alternate by percent of the tank's maximum capacity.
class CVORNAltSetCapacity final : public VORNAlternateSequencer {
 public:
  using VORNAlternateSequencer::VORNAlternateSequencer;
  double ComparableValue(CVORNSegment* segment) override;

 protected:
  void TraceSwitchPoint(unsigned tankId) const override;
};

// JobMode 4: keep a tank until its product-low bit is set, then the highest product level.
class CVORNSeqLowLevel final : public VORNSequencer {
 public:
  using VORNSequencer::VORNSequencer;
  double ComparableValue(CVORNSegment* segment) override;
  int MustLeave(CVORNSegment* segment) override;
};

// JobMode 5: leave a tank at the level where it holds the parameter volume, then the
// highest product level.
class CVORNSeqSetVolume final : public VORNSwitchPointSequencer {
 public:
  using VORNSwitchPointSequencer::VORNSwitchPointSequencer;
  double ComparableValue(CVORNSegment* segment) override;
  void UpdateSwitchPoint(const std::vector<CVORNSegment*>& segments, CVORNSegment* segment, bool isNew) override;
};

// JobMode 6: keep a tank until its product-low bit is set, then the tank whose last
// completed delivery is the oldest.
class CVORNSeqOldDelivery final : public VORNSequencer {
 public:
  using VORNSequencer::VORNSequencer;
  double ComparableValue(CVORNSegment* segment) override;
  int MustLeave(CVORNSegment* segment) override;
};

// The policy object of JobMode 2 to 6 with the parameter; E_FAIL and none for the others.
HRESULT CreatePolicy(std::int32_t jobMode, double parameter, std::unique_ptr<IVornPolicy>* policy);
// The JobMode of a threshold row's thd_flags code (no row: any code but the five below).
std::int32_t JobModeOfCode(std::int32_t code);
// Gives the line the policy of the code with its parameter and logs it (priority 6).
void SetPolicy(CVORNLine& line, std::int32_t code, double parameter);

}  // namespace zem::vorn
