/*
 * Keeps a count that Bump raises only between CMD_START and CMD_STOP; Start and Stop log their
 * state and switch the shared atomics that Bump and get_Count read.
 */
#include "tests/examplemodule/ExampleCounter.h"

#include "platform/log/Log.h"

namespace zem::example {

HRESULT CExampleCounter::Reload() {
  logMessage(LOG_PRI_INFO, "example Reload");
  return S_OK;
}

HRESULT CExampleCounter::Start(std::int32_t state) {
  logMessage(LOG_PRI_INFO, "example Start(%d)", state);
  // Only CMD_INIT zeroes the count: after three bumps, CMD_STOP and CMD_START, the next Bump gives
  // 4.
  if (state == CMD_INIT) count_ = 0;
  if (state == CMD_START) running_ = true;
  return S_OK;
}

HRESULT CExampleCounter::Stop(std::int32_t state) {
  logMessage(LOG_PRI_INFO, "example Stop(%d) count %d", state, count_.load());
  if (state == CMD_STOP) running_ = false;
  return S_OK;
}

HRESULT CExampleCounter::Bump(std::int32_t* count) {
  if (!count) return E_POINTER;
  // Counts only while started, as a module does its work between CMD_START and CMD_STOP.
  *count = running_ ? ++count_ : count_.load();
  // S_FALSE is a success code, so a FAILED check alone misses that nothing was counted.
  return running_ ? S_OK : S_FALSE;
}

HRESULT CExampleCounter::get_Count(std::int32_t* count) {
  if (!count) return E_POINTER;
  *count = count_;
  return S_OK;
}

}  // namespace zem::example
