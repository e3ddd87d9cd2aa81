/*
 * Runs the part of a channel that does not depend on its medium: an eventfd, a stop flag and the
 * monitor thread that obeys both. StartMonitor may be called again after StopMonitor; while a
 * monitor is running it just returns the same event.
 */
#include "protocols/Channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "platform/log/Log.h"
#include "protocols/FrameSettings.h"

namespace zem::protocols {

CChannel::CChannel(std::string name)
    : name_(std::move(name)), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), writeTimeoutMs_(kDefaultWriteTimeoutMs) {}

CChannel::~CChannel() {
  // Derived channels stop the monitor in their own destructors (CloseHandle is theirs).
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

zem::os::Event* CChannel::StartMonitor() {
  if (!dataEvent_) dataEvent_ = std::make_unique<zem::os::Event>(false, false);
  if (monitor_.joinable()) return dataEvent_.get();
  if (wakeFd_ < 0) return nullptr;
  stopping_ = false;
  // A wake left over from the last stop would make the new monitor's first wait return at once.
  TakeWake();
  try {
    monitor_ = std::thread([this] {
      logWOpen(name_.c_str(), kLogOptions, LOG_FAC_POS);
      MonitorLoop();
      logClose();
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return dataEvent_.get();
}

void CChannel::StopMonitor() {
  if (monitor_.joinable()) {
    CloseHandle();
    monitor_.join();
  }
  // Only after the join: the monitor reaches this event through SignalData without a lock.
  dataEvent_.reset();
}

void CChannel::CloseHandle() {
  // The flag comes first, so that a monitor woken by the eventfd already sees it.
  stopping_ = true;
  Wake();
}

void CChannel::Wake() {
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

void CChannel::TakeWake() {
  std::uint64_t count = 0;
  if (wakeFd_ >= 0) (void)!::read(wakeFd_, &count, sizeof count);
}

}  // namespace zem::protocols
