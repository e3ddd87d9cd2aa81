/*
 * Copies one file over another on a worker thread and reports progress through an atomic status
 * word. SetPaths has to come before StartCopyThread and not during a copy, because the worker
 * reads both strings without a lock. The status returns to 0 only after the copy and the finishing
 * callback are done.
 */
#include "supervisor/CopyThread.h"

#include <filesystem>
#include <system_error>

#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

CopyThread::~CopyThread() {
  if (thread_.joinable()) thread_.join();
}

void CopyThread::SetPaths(std::string source, std::string destination) {
  source_ = std::move(source);
  destination_ = std::move(destination);
}

int CopyThread::StartCopyThread() {
  // Assigning to a std::thread that is still joinable ends the program, so the previous run is
  // joined first.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return kErrCopyThread;
  }
  return kCopyThreadStarted;
}

void CopyThread::Run() {
  while (status_.load() == 1) zem::os::SleepMs(1);
  status_.store(3);
  const auto source = zem::os::MapPathInsideRoot(source_);
  const auto destination = zem::os::MapPathInsideRoot(destination_);
  // Stays set when either path is refused by the mapping, so that case is logged like a failed
  // copy.
  std::error_code ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (source && destination) {
    if (std::filesystem::equivalent(*source, *destination, ec)) {
      ec = std::make_error_code(std::errc::invalid_argument);
    } else {
      ec.clear();
      std::filesystem::copy_file(*source, *destination, std::filesystem::copy_options::overwrite_existing, ec);
    }
  }
  if (ec) LogW(LOG_PRI_ERR, "copying [%s] to [%s] error %x", source_.c_str(), destination_.c_str(),
               static_cast<unsigned>(ec.value()));
  if (finished_ && finished_()) {
    status_.store(0);
    return;
  }
  Log(LOG_PRI_INFO, "Copy thread finished.");
  status_.store(0);
}

}  // namespace zem::supervisor
