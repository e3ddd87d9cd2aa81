#include "logserver/LogServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "logserver/LogSources.h"
#include "platform/com/HResult.h"
#include "platform/log/Log.h"
#include "platform/os/Paths.h"

namespace zem::logserver {
namespace {

// The sending socket bound to the address and port; -1 with errno set when it cannot be.
int BindSendingSocket(const std::string& address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

LogServer::~LogServer() {
  Stop();
  cards_.reset();
  receiving_.reset();  // stops the thread, waiting for it without a time-out
  if (receiver_) receiver_->DeleteTargets();  // their last lines move the marks the queue keeps
  queue_.Close();
  window_.reset();
  if (udp_ >= 0) ::close(udp_);
}

void LogServer::OpenSendingSocket() {
  const LogServerSettings settings = ReadLogServerSettings();
  udp_ = BindSendingSocket(settings.bindAddress, settings.bindPort);
  if (udp_ >= 0) return;
  // The socket serves remote log hosts only: one from a port the system picks does.
  char failure[200];
  std::snprintf(failure, sizeof failure, "sending socket %s:%u cannot be bound: %s", settings.bindAddress.c_str(),
                static_cast<unsigned>(settings.bindPort), std::strerror(errno));
  sendingFailure_ = failure;
  udp_ = BindSendingSocket(settings.bindAddress, 0);
  if (udp_ < 0) udp_ = BindSendingSocket("0.0.0.0", 0);
  sendingFailure_ += udp_ >= 0 ? ", sending from a port of the system's choice" : ", remote log hosts get nothing";
  std::fprintf(stderr, "logkeeper: %s\n", sendingFailure_.c_str());
}

bool LogServer::Start() {
  OpenSendingSocket();
  receiver_ = std::make_unique<CLogReceiver>(DefaultSources(udp_, &queue_));
  window_ = std::make_unique<zem::os::MessageWindow>(kWindowClass, [this](const zem::os::WindowMessage& m) {
    if (m.msg == kReloadMessage) reloadRequested_ = true;
  });
  if (!queue_.Open()) {
    std::fprintf(stderr, "logkeeper: the log queue %s cannot be opened: %s\n", zem::log::QueuePath().c_str(),
                 std::strerror(errno));
    return false;
  }
  // A card inserted or removed is logged; the LOG storage root changes at the next reload.
  cards_ = std::make_unique<zem::StorageMonitor>([](unsigned event, const std::string& card) {
    char record[512];
    int n = std::snprintf(record, sizeof record, "<%d>system[%x]: %s removable device %.258s", 6,
                          static_cast<unsigned>(::getpid()), event == zem::kDeviceArrival ? "attach" : "detach",
                          card.c_str());
    std::string message(record, static_cast<std::size_t>(std::min<int>(n, sizeof record - 1)));
    message.append(2, '\0');
    WriteLogQueue(message);
  });

  // The first rules are loaded before the receiving thread starts: records sent meanwhile
  // wait in the queue instead of meeting an empty target list.
  HRESULT result = E_ACCESSDENIED;
  for (int attempt = 0; attempt < 5 && result == E_ACCESSDENIED; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result = receiver_->ReloadRules();
  }
  reloadFailed_ = result != S_OK;
  RulesFileChanged();
  if (!sendingFailure_.empty()) {
    errno = 0;
    receiver_->ReportInternal("%s", sendingFailure_.c_str());
  }
  receiving_ = std::make_unique<ReceivingThread>(*receiver_, queue_);
  receiving_->StartWorker(zem::kThreadPriorityHighest);
  return true;
}

bool LogServer::RulesFileChanged() {
  std::error_code ec;
  auto path = zem::os::MapPathOrThrow("\\Disk\\ZEM\\Init\\syslog.cfg");
  std::optional<std::filesystem::file_time_type> now;
  auto time = std::filesystem::last_write_time(path, ec);
  if (!ec) now = time;
  if (now == rulesTime_) return false;
  rulesTime_ = now;
  return true;
}

void LogServer::Reload() { reloadFailed_ = receiver_->ReloadRules() != S_OK; }

void LogServer::IntakeFailed(int error) {
  if (!receiver_) return;
  errno = error;
  receiver_->ReportInternal("unexpected socket error");
}

bool WriteLogQueue(std::string_view message) {
  return zem::log::SendToQueue(message.substr(0, zem::log::QueueBatch::kMaxMessageBytes), zem::log::kQueueWaitMs);
}

void LogServer::Run() {
  while (!stopping_) {
    for (int i = 0; i < 10 && !stopping_ && !reloadRequested_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (stopping_) break;
    bool changed = RulesFileChanged();
    if (changed || reloadFailed_ || reloadRequested_.exchange(false)) Reload();
  }
}

void LogServer::Stop() { stopping_ = true; }

}  // namespace zem::logserver
