// The supervisor's continuous time (CTimeZemInit): the two time files (platform/time/
// TimeFile.h), the initial time of this boot (the continuous time at tick 0), the count
// of 32-bit tick wraps, the drift correction and the setting of the local clock without
// breaking the continuous time. Results are the status values below (0x800 done); each
// failing step logs and shows its status as a screen message.
//   continuous time now = initial time + (wraps x 2^32 + tick) x 10,000
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/time/TimeFile.h"
#include "supervisor/ShowMessage.h"

namespace zem::supervisor {

inline constexpr std::int32_t kTimeDone = 0x800;
inline constexpr std::int32_t kTimeFileOpenError = static_cast<std::int32_t>(0xFFFFF8FF);
inline constexpr std::int32_t kTimeFileSizeError = static_cast<std::int32_t>(0xFFFFF8FE);
inline constexpr std::int32_t kTimeFileWriteError = static_cast<std::int32_t>(0xFFFFF8FD);
inline constexpr std::int32_t kTimeBefore1999 = static_cast<std::int32_t>(0xFFFFF8FC);
inline constexpr std::int32_t kTimeBothFilesCorrupt = static_cast<std::int32_t>(0xFFFFF8FB);
inline constexpr std::int32_t kTimeReadInconsistent = static_cast<std::int32_t>(0xFFFFF8FA);
// Not shown on the screen.
inline constexpr std::int32_t kTimeNotInitialised = static_cast<std::int32_t>(0x80040101);
inline constexpr std::int32_t kTimeWrongLength = static_cast<std::int32_t>(0x80040D01);
inline constexpr std::int32_t kTimeClockNotSet = static_cast<std::int32_t>(0x80040D00);

inline constexpr std::uint32_t kDefaultWrapCheckMs = 10'000'000;
inline constexpr std::int64_t kTimeCorrectionLimit = 200'000'000;  // 20 s in 100 ns units
inline constexpr int kConsistentReadAttempts = 10;

// TimeWrapCheckMs of the supervisor's settings key (1..10,000,000), else the default.
std::uint32_t WrapCheckMsSetting();

class CTimeZemInit {
 public:
  // show: where the statuses are shown (may be null). wrapCheckMs: the wrap thread's wait.
  explicit CTimeZemInit(ShowMessage* show, std::uint32_t wrapCheckMs = kDefaultWrapCheckMs);
  // Ends the wrap thread.
  ~CTimeZemInit();
  CTimeZemInit(const CTimeZemInit&) = delete;
  CTimeZemInit& operator=(const CTimeZemInit&) = delete;

  std::int32_t Load();
  // mask 1 the first file, 2 the second, 3 both (a failed second copy is then only logged).
  std::int32_t Save(int mask);
  std::int32_t TimeSynchronizer();
  std::int32_t GetInitZemTime(std::uint64_t* initialTime);
  // "YYYY/MM/DD hh:mm:ss", local time.
  std::int32_t SetTime(std::string_view text);
  // The base for clients: initial time + wraps x 2^32 x 10,000; kTimeNotInitialised
  // (out 0) when a load fails.
  std::int32_t GetContinueTime(std::uint64_t* base);

  bool Initialised();
  zem::time::TimeFileRecord Record();
  std::uint32_t WrapCount();

 private:
  std::int32_t LoadLocked();
  std::int32_t Fail(std::int32_t status, const std::int32_t* number = nullptr);
  bool VerifyChecks(const zem::time::TimeFileRecord& record);
  std::int32_t WriteFile(int number);
  void WrapThread();
  void CheckWrapLocked(bool byReader);

  ShowMessage* show_;
  std::uint32_t wrapCheckMs_;

  std::mutex recordLock_;  // the record, the synchroniser and the clock setting
  zem::time::TimeFileRecord record_;
  bool initialised_ = false;
  std::uint64_t initialTime_ = 0;
  std::uint32_t tickAtLoad_ = 0;
  std::uint64_t timeAtLoad_ = 0;
  std::uint64_t extendedTicks_ = 0;
  std::uint32_t lastSyncTick_ = 0;
  std::int64_t lastDifference_ = 0;

  std::mutex wrapLock_;  // the wrap counter and its last tick; also the close flag
  std::uint32_t wraps_ = 0;
  std::uint32_t lastWrapTick_ = 0;
  std::condition_variable closeEvent_;
  bool closing_ = false;
  std::thread wrapThread_;
};

}  // namespace zem::supervisor
