// IVornOwner: the manager's side that lines, segments and tanks use. The manager (the
// module's VORND object) implements it; tests give their own.
#pragma once

#include <cstdint>

struct IPNetHost;
struct ITankManager;

namespace zem::vorn {

class CVORNLine;
class CVORNTank;

// Trace zones of debugMessage.
enum VornZone : int {
  kZoneLim = 4,        // LIM commands
  kZoneSequencer = 8,  // sequencer decisions
  kZonePolicy = 16,    // policy values, tank configuration reads, working times
  kZoneLine = 32,      // line decisions, switch points, segment states
  kZoneData = 64,      // line and tank data
  kZoneEvents = 128,   // events
};

class IVornOwner {
 public:
  // The peers, held from CMD_INIT to CMD_FINI; null while not held.
  virtual IPNetHost* PNetHost() = 0;
  virtual ITankManager* TankManager() = 0;
  // True when the alarm signal (16, 20 or 21) takes a tank off.
  virtual bool IsOffSignal(std::uint32_t signal) = 0;
  // The events of _IVORNDEvents, fired to every connected sink.
  virtual void FireOnChange(std::int32_t lineId, std::int32_t status) = 0;
  virtual void FireOnTank(std::int32_t tankId, std::int32_t state) = 0;
  virtual void FireOnSelect(std::int32_t lineId, std::int32_t state) = 0;
  // Wakes the worker: it runs one pass with the oldest message, or a wake-up.
  virtual void SetDataEvent() = 0;
  // A client changed the line's Inhibit: the worker writes the lines file.
  virtual void InhibitChanged(CVORNLine* line) = 0;
  // The tank's last segment released it: take it out of the tank table (it is destroyed
  // right after). Runs where the segment's last reference goes: on the command thread
  // for a reload or Drop, but on any client's thread when a line that was never dropped
  // loses its last reference there, so the manager drops its lines before it lets go.
  virtual void TankReleased(CVORNTank* tank) = 0;
  // A reload left the line without a segment: take it out of the line table and drop
  // the table's reference (which may destroy the line).
  virtual void RemoveLine(CVORNLine* line) = 0;

 protected:
  ~IVornOwner() = default;
};

}  // namespace zem::vorn
