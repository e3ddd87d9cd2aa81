// What every long loop of the table synchronisation asks between rows: whether the
// worker was asked to stop, and how long to pause after a copied row so that the live
// system is not slowed.
#pragma once

#include <cstdint>
#include <functional>

namespace zem::archive {

struct SyncControl {
  std::function<bool()> stopRequested;  // empty: never
  std::uint32_t fullCopyPauseMs = 3;
  std::uint32_t rowPauseMs = 100;

  bool Stopped() const { return stopRequested && stopRequested(); }
  // The pause after one copied row: the short one while whole tables are copied.
  void PauseAfterRow(bool fullCopy) const;
};

}  // namespace zem::archive
