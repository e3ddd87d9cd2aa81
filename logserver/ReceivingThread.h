// The log server's receiving thread: takes the held messages a batch at a time when the
// intake signals that it holds some, hands them to the receiver, and flushes repeat
// notices after 30 s without a message.
#pragma once

#include "common/EventThread.h"
#include "logserver/LogIntake.h"
#include "logserver/LogReceiver.h"
#include "platform/log/QueueReader.h"

namespace zem::logserver {

class ReceivingThread : public zem::CEventThread {
 public:
  static constexpr DWORD kFlushPeriodMs = 30000;

  ReceivingThread(CLogReceiver& receiver, LogIntake& intake);
  ~ReceivingThread() override;

 protected:
  int OnStart() override;
  void OnData() override;
  void OnTimeout() override;
  void OnExit() override;

 private:
  CLogReceiver& receiver_;
  LogIntake& intake_;
  zem::log::QueueBatch batch_;
};

}  // namespace zem::logserver
