// CVORNSegment: one submersible pump, one output (0 to 3) of a LIM unit feeding a line
// from one tank. It keeps the LIM's view of its output, commands the output through the
// probe network host, counts the pump's working time and keeps its tank's pump state.
//
// The line's segment list holds the references; the segment holds one on its tank. The
// worker changes the fields; a line's setters (other threads) switch one segment's relay
// and enable bit, so the flags they share are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <typeinfo>

#include "platform/com/HResult.h"
#include "platform/com/ReferenceCount.h"
#include "pumpline/ConfigItem.h"
#include "pumpline/VornMessage.h"
#include "pumpline/VornOwner.h"
#include "pumpline/VornTank.h"

namespace zem::vorn {

// Bits of the error byte.
enum SegmentError : std::uint32_t {
  kErrorStpOn = 0x01,      // LIM error bit 0x8 >> n: the segment is unusable
  kErrorStpOff = 0x02,     // LIM error bit 0x80 >> n: the segment stays selected
  kErrorTankOff = 0x10,
  kErrorMaintenance = 0x20,
  kErrorLost = 0x80,       // the LIM unit is lost or not yet heard
};

// The change word's bits (segments and lines): the line's "report" bits and its internal
// "apply the enable state".
inline constexpr std::uint32_t kChanged = 0x1;
inline constexpr std::uint32_t kErrorReport = 0x20000000;
inline constexpr std::uint32_t kApplyEnable = 0x40000000;

// LIM states.
enum LimState : int { kLimUnknown = -1, kLimDemand = 0, kLimRunning = 1, kLimIdle = 2, kLimIdleEnabled = 3 };

// LIM commands of SetLIMState.
enum LimCommand : int { kRelayOff = 0, kRelayOn = 1, kEnableOff = 2, kEnableOn = 3 };

// SetMode modes.
enum SegmentMode : int { kDeselect = 2, kSelect = 3 };

class CVORNSegment : public ConfigItem {
 public:
  CVORNSegment(IVornOwner& owner, CVORNTank* tank, std::int32_t limAddress, std::uint32_t limLine);
  ~CVORNSegment() override;

  void AddRef() { refs_.AddRef(); }
  // Deletes the segment at 0 (platform/com/ReferenceCount.h: a Release past zero aborts).
  void Release() {
    if (refs_.Release(typeid(*this)) == 0) delete this;
  }

  // Marks the segment and deselects it.
  void MarkStale() override;

  CVORNSegment* Next() const { return next_; }
  void SetNext(CVORNSegment* next) { next_ = next; }
  CVORNTank* Tank() const { return tank_; }
  std::int32_t LimAddress() const { return limAddress_; }
  std::uint32_t LimLine() const { return limLine_; }
  int LimState() const { return limState_.load(); }
  bool Enabled() const { return enabled_.load() != 0; }
  bool Nozzle() const { return nozzle_.load() != 0; }
  bool Energized() const { return energized_.load() != 0; }
  std::uint32_t Errors() const { return errors_.load(); }
  std::uint32_t WorkingMinutes() const { return workingMinutes_; }

  // Sends one LimCommand to the output; E_FAIL when the unit cannot be obtained.
  HRESULT SetLIMState(int command);
  HRESULT STPOn(int on);
  // kDeselect or kSelect; tells the tank and returns its new pump state.
  int SetMode(int mode);
  void SetEnable(int disable);
  // E_FAIL without a segment; the enable bit is cleared when inhibit is set or the tank is off.
  static HRESULT ApplyEnable(CVORNSegment* segment, int inhibit);

  // The segment's change word for a message (LIM messages of its unit, tank messages).
  std::uint32_t OnData(const VornMessage& message);
  // Working time in quarter hours, the current run included.
  std::uint32_t TotalWorkingTime() const;
  bool IsUnusable() const;
  // The segment of the same tank on the same line whose pump has worked least.
  static CVORNSegment* LeastWorked(CVORNSegment* segment);

 private:
  std::uint32_t OnDataLIM(const VornMessage& m);
  std::uint32_t OnDataTank(const VornMessage& m);

  IVornOwner& owner_;
  com::ReferenceCount refs_;
  CVORNSegment* next_;
  CVORNTank* tank_;
  const std::int32_t limAddress_;
  const std::uint32_t limLine_;
  std::atomic<int> limState_{kLimUnknown};
  std::atomic<int> enabled_{0};
  std::atomic<int> nozzle_{0};
  std::atomic<int> energized_{0};
  std::atomic<std::uint32_t> errors_{kErrorLost};
  bool tankOff_ = false;
  std::uint32_t workingMinutes_ = 0;
  std::uint32_t runStart_ = 0;
};

}  // namespace zem::vorn
