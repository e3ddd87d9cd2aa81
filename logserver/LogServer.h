// The logkeeper process: queue intake, the receiving thread, rule reloads, the sending
// UDP socket and the "RMTLOG" window that a second start signals.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/StorageMonitor.h"
#include "logserver/LogIntake.h"
#include "logserver/LogReceiver.h"
#include "logserver/ReceivingThread.h"
#include "platform/os/WindowMessages.h"

namespace zem::logserver {

inline constexpr const char* kWindowClass = "RMTLOG";
inline constexpr UINT kReloadMessage = 0x8000;  // WM_APP

class LogServer {
 public:
  LogServer() = default;
  ~LogServer();

  // Opens the sending socket, the window and the queue; loads the rules. A sending socket
  // that cannot be bound to its port is reported (standard error and the log) and bound
  // to a port of the system's choice. False, with standard error told, when the queue
  // cannot be opened (the process then ends with a failure).
  bool Start();
  // Runs the one-second timer until Stop (from a signal handler thread or a message).
  void Run();
  void Stop();

  CLogReceiver& Receiver() { return *receiver_; }
  LogIntake& Queue() { return queue_; }

 private:
  void OpenSendingSocket();
  void Reload();
  void IntakeFailed(int error);
  bool RulesFileChanged();

  int udp_ = -1;
  std::string sendingFailure_;  // why the configured sending port was not taken, or empty
  std::unique_ptr<CLogReceiver> receiver_;
  LogIntake queue_{[this](int error) { IntakeFailed(error); }};
  std::unique_ptr<zem::os::MessageWindow> window_;
  std::unique_ptr<zem::StorageMonitor> cards_;
  std::unique_ptr<ReceivingThread> receiving_;  // declared after what it uses: ends first
  std::atomic<bool> stopping_{false};
  std::atomic<bool> reloadRequested_{false};
  bool reloadFailed_ = false;
  std::optional<std::filesystem::file_time_type> rulesTime_;
};

// Writes one message into the queue of the current root, waiting at most 100 ms for room.
bool WriteLogQueue(std::string_view message);

}  // namespace zem::logserver
