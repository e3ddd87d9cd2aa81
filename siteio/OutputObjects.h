// One relay output of the output manager: its request counts, the tick that turns them
// into the relay's state, and the two ways of reaching the relay (the board, a unit of
// the probe network).
//
// Requests (1 on, 2 off, 3 blink on, 4 blink off, 5 reset) come from any thread and are
// applied under the output's own lock, so concurrent on and off requests are never lost;
// the counts saturate at 0 and 32767. The tick runs on the worker, every 500 ms: it ends
// the requests when the auto-off delay has passed, blinks, and writes the logical state
// wanted through the output's logic (negative logic swaps on and off). A failed write
// leaves the state unknown (written -1); the next tick reads the relay back and writes
// again.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/TickDeadline.h"
#include "common/interfaces/Pnethub.h"
#include "platform/board/Board.h"
#include "platform/com/ComPtr.h"

namespace zem::siteio {

inline constexpr std::int32_t kMaxRequestCount = 32767;
// Ticks a blink phase lasts.
inline constexpr std::uint16_t kBlinkPhaseTicks = 2;
inline constexpr std::int32_t kUnknownState = -1;

// What the state file keeps of an output.
struct OutputCounts {
  std::int32_t onCount = 0;
  std::int32_t blinkCount = 0;
  std::int32_t desired = 0;
  bool blinkPhaseZero = true;
};

class COutput {
 public:
  COutput(std::int32_t id, std::int32_t address, bool enabled, bool positiveLogic);
  virtual ~COutput() = default;
  COutput(const COutput&) = delete;
  COutput& operator=(const COutput&) = delete;

  std::int32_t Id() const { return id_; }
  std::int32_t Address() const { return address_; }
  bool Enabled() const { return enabled_; }
  bool PositiveLogic() const { return positiveLogic_; }
  std::int32_t Written() const { return written_; }
  bool Marked() const { return marked_; }
  void Mark(bool marked) { marked_ = marked; }
  void SetId(std::int32_t id) { id_ = id; }
  // Auto-off after delayMs from the last on or blink-on request.
  void SetAutoOff(bool autoOff, std::uint32_t delayMs);
  // Disabling writes the physical off state (a failed write leaves the state unknown).
  void SetEnabled(bool enabled);
  // A change writes the desired state once more through the old logic; the new one
  // holds from the next tick on.
  void SetLogic(bool positive);
  void SetAvailable() { available_.store(true); }

  // Applies request 1 to 5 (others change nothing); true when a count changed.
  bool Apply(std::int32_t request);
  // OutputState get: 3 while blink requests remain, else 1 while on requests remain, else 2.
  std::int32_t StateValue();
  OutputCounts Counts();
  // The restore: counts, desired state and blink phase; the auto-off deadline is clear.
  void Restore(const OutputCounts& counts);
  // One worker tick; true when the tick changed a count (an auto-off).
  bool Tick();

 protected:
  bool Available() const { return available_.load(); }
  // The relay's physical state: 0 or 1; false on failure.
  virtual bool WritePhysical(std::int32_t state) = 0;
  virtual bool ReadPhysical(std::int32_t* state) = 0;

 private:
  std::int32_t Physical(std::int32_t logical, bool positive) const { return positive ? logical : 1 - logical; }
  void WriteDesired(bool positive);

  std::int32_t id_;
  const std::int32_t address_;
  bool enabled_;
  bool autoOff_ = false;
  std::uint32_t offDelayMs_ = 0;
  bool positiveLogic_;
  std::atomic<bool> available_{true};
  bool marked_ = false;

  std::mutex lock_;  // the counts, the deadline, the blink phase and the desired state
  std::int32_t onCount_ = 0;
  std::int32_t blinkCount_ = 0;
  TickDeadline offDeadline_;
  bool deadlineRunning_ = false;  // a clear deadline counts as expired
  std::uint16_t blinkPhase_ = 0;
  std::int32_t desired_ = 0;
  std::int32_t written_ = kUnknownState;  // the worker's (or the loader's, while it is stopped)
};

// A relay of the board: OutputSetState and OutputGetState of the board library.
class CBoardOutput final : public COutput {
 public:
  CBoardOutput(std::int32_t number, zem::board::BoardHandle board);

 protected:
  bool WritePhysical(std::int32_t state) override;
  bool ReadPhysical(std::int32_t* state) override;

 private:
  const zem::board::BoardHandle board_;
};

// An output unit of the probe network, reached through IPNetHost OutputDevice while it
// is available.
class CPNetOutput final : public COutput {
 public:
  CPNetOutput(std::int32_t id, std::int32_t address, bool enabled, bool positiveLogic, com::ComPtr<IPNetHost> host);

 protected:
  bool WritePhysical(std::int32_t state) override;
  bool ReadPhysical(std::int32_t* state) override;

 private:
  com::ComPtr<IOutputDevice> Device();

  const com::ComPtr<IPNetHost> host_;
};

}  // namespace zem::siteio
