/*
 * Turns counts of on and blink requests into writes to a relay. Apply changes the counts on a
 * caller's thread; Tick derives the logical state wanted from them, maps it through the output's
 * logic and writes when it differs from the last write. lock_ covers what both sides share, while
 * written_ is used without it, so a loader may call SetEnabled or SetLogic only while no Tick
 * runs. The derived classes supply the physical access and report failure as false.
 */
#include "siteio/OutputObjects.h"

#include <algorithm>

#include "platform/log/Log.h"

namespace zem::siteio {

COutput::COutput(std::int32_t id, std::int32_t address, bool enabled, bool positiveLogic)
    : id_(id), address_(address), enabled_(enabled), positiveLogic_(positiveLogic) {}

void COutput::SetAutoOff(bool autoOff, std::uint32_t delayMs) {
  std::lock_guard lock(lock_);
  autoOff_ = autoOff;
  // Switching auto-off off keeps the old delay. A deadline already running is not restarted here,
  // so a new delay counts from the next on or blink-on request.
  if (autoOff) offDelayMs_ = delayMs;
}

void COutput::SetEnabled(bool enabled) {
  if (enabled_ && !enabled) {
    const std::int32_t off = Physical(0, positiveLogic_);
    written_ = WritePhysical(off) ? off : kUnknownState;
  }
  enabled_ = enabled;
}

void COutput::SetLogic(bool positive) {
  if (positive == positiveLogic_) return;
  // written_ holds the physical state, so the change of logic makes the next Tick of an enabled
  // output see a mismatch. Desired 1 goes out as 1 under positive logic; under negative logic that
  // 1 means 0, so Tick writes 1 - 1 = 0.
  WriteDesired(positiveLogic_);
  positiveLogic_ = positive;
}

void COutput::WriteDesired(bool positive) {
  std::int32_t desired;
  {
    std::lock_guard lock(lock_);
    desired = desired_;
  }
  const std::int32_t physical = Physical(desired, positive);
  written_ = WritePhysical(physical) ? physical : kUnknownState;
}

bool COutput::Apply(std::int32_t request) {
  std::lock_guard lock(lock_);
  const std::int32_t on = onCount_, blink = blinkCount_;
  switch (request) {
    case 1:
      // At the cap the count stays and Apply returns false, yet the deadline still starts afresh.
      if (onCount_ < kMaxRequestCount) ++onCount_;
      offDeadline_.Start(offDelayMs_);
      deadlineRunning_ = true;
      break;
    case 2:
      if (onCount_ > 0) --onCount_;
      break;
    case 3:
      // Phase 0 makes the next Tick toggle at once; further blink requests leave the running
      // rhythm alone.
      if (blinkCount_ == 0) blinkPhase_ = 0;
      if (blinkCount_ < kMaxRequestCount) ++blinkCount_;
      offDeadline_.Start(offDelayMs_);
      deadlineRunning_ = true;
      break;
    case 4:
      if (blinkCount_ > 0) --blinkCount_;
      break;
    case 5:
      onCount_ = 0;
      blinkCount_ = 0;
      break;
    default:
      return false;
  }
  if (onCount_ == 0 && blinkCount_ == 0) deadlineRunning_ = false;
  return on != onCount_ || blink != blinkCount_;
}

std::int32_t COutput::StateValue() {
  std::lock_guard lock(lock_);
  if (blinkCount_ > 0) return 3;
  return onCount_ > 0 ? 1 : 2;
}

OutputCounts COutput::Counts() {
  std::lock_guard lock(lock_);
  return {onCount_, blinkCount_, desired_, blinkPhase_ == 0};
}

void COutput::Restore(const OutputCounts& counts) {
  std::lock_guard lock(lock_);
  onCount_ = std::clamp(counts.onCount, 0, kMaxRequestCount);
  blinkCount_ = std::clamp(counts.blinkCount, 0, kMaxRequestCount);
  desired_ = counts.desired != 0 ? 1 : 0;
  blinkPhase_ = counts.blinkPhaseZero ? 0 : kBlinkPhaseTicks;
  // No deadline is restored, so an enabled auto-off output with restored requests is reset by its
  // first Tick.
  deadlineRunning_ = false;
}

bool COutput::Tick() {
  if (!enabled_) return false;
  bool reset = false;
  std::int32_t desired;
  {
    std::lock_guard lock(lock_);
    if (autoOff_ && (onCount_ > 0 || blinkCount_ > 0) && (!deadlineRunning_ || offDeadline_.Expired())) {
      onCount_ = 0;
      blinkCount_ = 0;
      deadlineRunning_ = false;
      reset = true;
    }
    bool toggled = false;
    if (blinkCount_ > 0) {
      if (blinkPhase_ > 0) --blinkPhase_;
      if (blinkPhase_ == 0) {
        desired_ = 1 - desired_;
        blinkPhase_ = kBlinkPhaseTicks;
        toggled = true;
      }
    }
    // Between toggles the state follows the on requests. Starting from phase 0, a blink alone
    // gives 1, 0, 1, 0 on successive ticks; over a standing on request it gives 0, 1, 0, 1.
    if (!toggled) desired_ = onCount_ > 0 ? 1 : 0;
    desired = desired_;
  }
  // The relay is reached after lock_ is released, so Apply never waits for the hardware. current
  // is taken before the read-back: an unknown state stays -1 here, differs from both 0 and 1, and
  // forces a write even when the relay already reads as wanted.
  const std::int32_t current = written_ == kUnknownState ? kUnknownState : Physical(written_, positiveLogic_);
  if (written_ == kUnknownState) {
    std::int32_t read = 0;
    if (ReadPhysical(&read)) written_ = read;
  }
  if (written_ != kUnknownState && current != desired) {
    const std::int32_t physical = Physical(desired, positiveLogic_);
    written_ = WritePhysical(physical) ? physical : kUnknownState;
  }
  return reset;
}

// ---- the board's relays -----------------------------------------------------------------

CBoardOutput::CBoardOutput(std::int32_t number, zem::board::BoardHandle board)
    : COutput(number, number, true, true), board_(board) {}

bool CBoardOutput::WritePhysical(std::int32_t state) {
  // Without a board both the write and the read fail silently, so the state stays unknown.
  if (board_ == zem::board::kNoBoard) return false;
  const int result = OutputSetState(board_, Address(), state != 0 ? 1 : 0);
  if (result != 0) logMessage(LOG_PRI_ERR, "out: internal output %u error %d", static_cast<unsigned>(Id()), result);
  return result == 0;
}

bool CBoardOutput::ReadPhysical(std::int32_t* state) {
  if (board_ == zem::board::kNoBoard) return false;
  int value = 0;
  if (OutputGetState(board_, Address(), &value) != 0) return false;
  *state = value != 0 ? 1 : 0;
  return true;
}

// ---- the probe network's output units ---------------------------------------------------

CPNetOutput::CPNetOutput(std::int32_t id, std::int32_t address, bool enabled, bool positiveLogic,
                         com::ComPtr<IPNetHost> host)
    : COutput(id, address, enabled, positiveLogic), host_(std::move(host)) {}

com::ComPtr<IOutputDevice> CPNetOutput::Device() {
  com::ComPtr<IOutputDevice> device;
  if (!host_ || !Available()) return nullptr;
  // The unit is asked for at each access and not kept. Success without a device is logged as
  // E_POINTER, while an unavailable output has already returned above without a log record.
  const HRESULT hr = host_->get_OutputDevice(Address(), device.put());
  if (FAILED(hr) || !device) {
    logMessage(LOG_PRI_ERR, "out: external output %u error %x", static_cast<unsigned>(Id()),
               static_cast<unsigned>(FAILED(hr) ? hr : E_POINTER));
    return nullptr;
  }
  return device;
}

bool CPNetOutput::WritePhysical(std::int32_t state) {
  com::ComPtr<IOutputDevice> device = Device();
  return device && SUCCEEDED(device->put_State(state != 0 ? 1 : 0));
}

bool CPNetOutput::ReadPhysical(std::int32_t* state) {
  com::ComPtr<IOutputDevice> device = Device();
  std::int32_t value = 0;
  if (!device || FAILED(device->get_State(&value))) return false;
  *state = value != 0 ? 1 : 0;
  return true;
}

}  // namespace zem::siteio
