/*
 * Blocks the calling thread between copied rows.
 */
#include "archive/SyncControl.h"

#include "platform/os/Clock.h"

namespace zem::archive {

// The sleep never polls stopRequested; callers check Stopped() themselves.
void SyncControl::PauseAfterRow(bool fullCopy) const { zem::os::SleepMs(fullCopy ? fullCopyPauseMs : rowPauseMs); }

}  // namespace zem::archive
