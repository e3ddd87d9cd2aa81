#include "logserver/ReceivingThread.h"

namespace zem::logserver {

ReceivingThread::ReceivingThread(CLogReceiver& receiver, LogIntake& intake)
    : CEventThread(zem::EventThreadOptions::Quiet()), receiver_(receiver), intake_(intake) {
  SetWaitTimeout(kFlushPeriodMs);
}

ReceivingThread::~ReceivingThread() { StopWorker(INFINITE); }

int ReceivingThread::OnStart() {
  if (!intake_.IsOpen() && !intake_.Open()) return 1;
  SetDataEvent(&intake_.HeldEvent());
  return 0;
}

void ReceivingThread::OnData() {
  // Everything held is taken now: the intake signals once per batch it holds, and a
  // signal that finds nothing left costs one empty look.
  while (intake_.Take(batch_, 0)) {
    // A batch ends once: buffered lines reach their files and write-through files sync
    // once for all lines of the batch; only then do its messages leave the queue.
    const std::uint64_t first = intake_.TakenPosition();
    for (std::size_t i = 0; i < batch_.size(); ++i) receiver_.SplitQueueMessage(batch_[i], first + i);
    receiver_.FlushWrites();
    intake_.Release();
  }
}

void ReceivingThread::OnTimeout() { receiver_.FlushRepeats(); }

void ReceivingThread::OnExit() { SetDataEvent(nullptr); }

}  // namespace zem::logserver
