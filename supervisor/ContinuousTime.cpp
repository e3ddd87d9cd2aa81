/*
 * Keeps a continuous time that runs on when the wall clock is changed or the 32-bit tick wraps.
 * Load reads a record of offsets from two time files, repairs one from the other, and derives the
 * continuous time at tick zero. GetContinueTime adds the wraps counted since, TimeSynchronizer
 * corrects the record when the wall clock drifts from the ticks, and SetTime moves the clock while
 * carrying the elapsed time over. recordLock_ guards the record and the values derived from it,
 * wrapLock_ the wrap counter. Where both are held, recordLock_ is taken first.
 */
#include "supervisor/ContinuousTime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/ClockSetting.h"
#include "platform/os/Paths.h"
#include "platform/os/Registry.h"
#include "platform/os/Tick.h"
#include "platform/os/Utf8.h"
#include "platform/time/OleDate.h"
#include "supervisor/SupervisorLog.h"
#include "supervisor/SupervisorThread.h"

namespace zem::supervisor {

using zem::time::TimeFileRecord;

namespace {

// The two can differ: size is what the file system reports, while bytes holds only what was read,
// so a file of the wrong size is recognised without reading it all.
struct FileBytes {
  std::vector<std::uint8_t> bytes;  // at most the record's size
  std::int32_t size = 0;            // the file's size
};

std::optional<std::filesystem::path> TimeFilePath(int number) {
  return zem::os::MapPath(number == 1 ? zem::time::kTimeFile1 : zem::time::kTimeFile2);
}

// Up to 64 bytes and the whole size; nothing when the file cannot be opened.
std::optional<FileBytes> ReadTimeFile(int number) {
  const std::optional<std::filesystem::path> path = TimeFilePath(number);
  if (!path) return std::nullopt;
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FileBytes file;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Without the cap, a file of 4 GiB plus n bytes would be cut to n and could pass as one of the
    // valid sizes.
    file.size = static_cast<std::int32_t>(std::min<off_t>(st.st_size, INT32_MAX));
    file.bytes.resize(zem::time::kTimeFileSize);
    const ssize_t n = ::pread(fd, file.bytes.data(), file.bytes.size(), 0);
    file.bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  } else {
    ::close(fd);
    return std::nullopt;
  }
  ::close(fd);
  return file;
}

// The request is written with the character '0', not with zero bytes. Only the first
// kTimeFileOldSize bytes count, so a file of either valid size can carry it.
bool IsInitRequest(const FileBytes& file) {
  return file.bytes.size() >= zem::time::kTimeFileOldSize &&
         std::all_of(file.bytes.begin(), file.bytes.begin() + zem::time::kTimeFileOldSize,
                     [](std::uint8_t c) { return c == '0'; });
}

TimeFileRecord Decode(const FileBytes& file) {
  TimeFileRecord record;
  zem::time::ParseTimeFile(file.bytes, &record);
  return record;
}

}  // namespace

// The registry can only shorten the interval: 0, a value above the default or a missing one gives
// the default.
std::uint32_t WrapCheckMsSetting() {
  zem::os::RegKey key;
  DWORD value = 0;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kSupervisorSettingsKey, key) == ERROR_SUCCESS &&
      key.GetDword("TimeWrapCheckMs", value) == ERROR_SUCCESS && value >= 1 && value <= kDefaultWrapCheckMs)
    return value;
  return kDefaultWrapCheckMs;
}

CTimeZemInit::CTimeZemInit(ShowMessage* show, std::uint32_t wrapCheckMs) : show_(show), wrapCheckMs_(wrapCheckMs) {}

CTimeZemInit::~CTimeZemInit() {
  {
    // The flag is set under the lock so the thread cannot test it, miss the change and then sleep
    // through the notification. The lock is released before the join because the thread needs it
    // to leave its wait.
    std::lock_guard lock(wrapLock_);
    closing_ = true;
  }
  closeEvent_.notify_all();
  if (wrapThread_.joinable()) wrapThread_.join();
}

// Returns the status it was given, so a caller can report and leave in one statement. Without a
// ShowMessage object nothing is shown.
std::int32_t CTimeZemInit::Fail(std::int32_t status, const std::int32_t* number) {
  if (show_) show_->Show(status, nullptr, nullptr, nullptr, number);
  return status;
}

bool CTimeZemInit::Initialised() {
  std::lock_guard lock(recordLock_);
  return initialised_;
}

TimeFileRecord CTimeZemInit::Record() {
  std::lock_guard lock(recordLock_);
  return record_;
}

std::uint32_t CTimeZemInit::WrapCount() {
  std::lock_guard lock(wrapLock_);
  return wraps_;
}

std::int32_t CTimeZemInit::Load() {
  std::lock_guard lock(recordLock_);
  return LoadLocked();
}

// The caller holds recordLock_. After a success further calls return at once. After a failure
// initialised_ stays false, so the next call starts again from the files but keeps a wrap thread
// that is already running.
std::int32_t CTimeZemInit::LoadLocked() {
  if (initialised_) return kTimeDone;
  if (!wrapThread_.joinable()) {
    try {
      wrapThread_ = std::thread(&CTimeZemInit::WrapThread, this);
      Log(LOG_PRI_INFO, "Initial Monotonic Time Correction thread created.");
    } catch (const std::exception&) {
      // A missing thread does not fail the load, because GetContinueTime checks for a wrap itself.
      Log(LOG_PRI_ERR, "Creating Initial Monotonic Time Correction thread error.");
    }
  }
  const std::optional<FileBytes> firstRead = ReadTimeFile(1);
  if (!firstRead) {
    Log(LOG_PRI_CRIT, "Open 1st Time File error.");
    return Fail(kTimeFileOpenError);
  }
  FileBytes first = *firstRead;  // the second file's bytes when the first has a wrong size
  const std::int32_t firstSize = first.size;
  if (firstSize != static_cast<std::int32_t>(zem::time::kTimeFileOldSize) &&
      firstSize != static_cast<std::int32_t>(zem::time::kTimeFileSize)) {
    Log(LOG_PRI_WARNING, "1st Time File format error. Unexpected size %d.", firstSize);
    const std::optional<FileBytes> second = ReadTimeFile(2);
    if (!second) return Fail(kTimeFileSizeError, &firstSize);
    if (second->size != static_cast<std::int32_t>(zem::time::kTimeFileSize)) {
      Log(LOG_PRI_WARNING, "2nd Time File format error. Unexpected size %d.", second->size);
      return Fail(kTimeFileSizeError, &second->size);
    }
    // The second file's record is written to both files, and its bytes then stand in for the first
    // file's, so the tests below apply to them in the same way.
    record_ = Decode(*second);
    if (const std::int32_t saved = Save(3); saved != kTimeDone) return saved;
    Log(LOG_PRI_INFO, "1st Time File has been restored with correct size.");
    first = *second;
  }
  // This test comes before the one for the old size, since an old-size file full of '0' would
  // otherwise be decoded as real offsets.
  if (IsInitRequest(first)) {
    Log(LOG_PRI_INFO, "ZEM time requires initialization.");
    record_ = TimeFileRecord{};
    record_.timeToStartSystem = zem::os::kFileTime1999;
    // The check fields depend on the values just set. If they were not renewed before Save,
    // VerifyChecks below would reject the new record.
    record_.RenewChecks();
    if (const std::int32_t saved = Save(3); saved != kTimeDone) return saved;
    Log(LOG_PRI_INFO, "1st Time File has been initialized. 2nd Time File has been created.");
  } else if (first.size == static_cast<std::int32_t>(zem::time::kTimeFileOldSize)) {
    record_ = Decode(first);  // correction 0, version 2, checks filled
    if (const std::int32_t saved = Save(3); saved != kTimeDone) return saved;
    Log(LOG_PRI_INFO, "1st Time File has been converted. 2nd Time File has been created.");
  } else {
    record_ = Decode(first);
  }
  if (!VerifyChecks(record_)) {
    Log(LOG_PRI_WARNING, "1st Time File has been corrupted (Wrong checksum). Time will be restored from 2nd Time File.");
    const std::optional<FileBytes> second = ReadTimeFile(2);
    if (!second) {
      Log(LOG_PRI_CRIT, "Open 2nd Time File error.");
      return Fail(kTimeFileOpenError);
    }
    if (second->size != static_cast<std::int32_t>(zem::time::kTimeFileSize)) {
      Log(LOG_PRI_CRIT, "2nd Time File format error. Unexpected size %d.", second->size);
      return Fail(kTimeFileSizeError, &second->size);
    }
    const TimeFileRecord copy = Decode(*second);
    if (!VerifyChecks(copy)) {
      Log(LOG_PRI_CRIT, "2nd Time File corrupted (Wrong checksum).");
      return Fail(kTimeBothFilesCorrupt);
    }
    record_ = copy;
    // Only the first file is rewritten, as the second has just proved good.
    if (const std::int32_t saved = Save(1); saved != kTimeDone) return saved;
  }
  // The tick and the wall clock of one instant: the tick must not move across the read.
  std::uint32_t tick = 0;
  std::uint64_t utc = 0;
  bool consistent = false;
  for (int attempt = 0; attempt < kConsistentReadAttempts && !consistent; ++attempt) {
    const std::uint32_t before = GetTickCount();
    utc = zem::os::CurrentClock().UtcFileTime();
    tick = GetTickCount();
    consistent = before == tick;
  }
  if (!consistent) return Fail(kTimeReadInconsistent);
  if (zem::os::kFileTime1999 > record_.timeToStartSystem || zem::os::kFileTime1999 > utc) {
    Log(LOG_PRI_CRIT, "Time file data error (date is older than 1/1/1999).");
    return Fail(kTimeBefore1999);
  }
  tickAtLoad_ = tick;
  timeAtLoad_ = utc;
  // Gives the continuous time at tick zero. In milliseconds, with utc 10000, tick 1000, correction
  // 0, systemTime 500 and timeToStartSystem 4000, it is 5500. Adding the tick gives 6500, which is
  // systemTime plus the 6000 passed since the start time.
  initialTime_ = utc - static_cast<std::uint64_t>(tick) * zem::os::kClockUnitsPerMs + record_.timeCorrection +
                 record_.systemTime - record_.timeToStartSystem;
  extendedTicks_ = tick;
  lastSyncTick_ = tick;
  {
    // The wrap thread may already be running and comparing against this value, hence the lock.
    std::lock_guard lock(wrapLock_);
    lastWrapTick_ = tick;
  }
  Log(LOG_PRI_INFO, "ZEM Time inital: %" PRId64 " ticks: %u", static_cast<std::int64_t>(initialTime_), tick);
  initialised_ = true;
  return kTimeDone;
}

// A check field is expected to equal its value XORed with the mask. On a mismatch all three pairs
// are logged, whichever of them is wrong.
bool CTimeZemInit::VerifyChecks(const TimeFileRecord& record) {
  if (record.ChecksValid()) return true;
  const std::uint64_t mask = zem::time::kTimeFileCheckMask;
  Log(LOG_PRI_INFO, "Time File checksum error.");
  Log(LOG_PRI_INFO, "     ullSystemTimeChk got %" PRIX64 ", expected %" PRIX64, record.systemTimeChk, record.systemTime ^ mask);
  Log(LOG_PRI_INFO, "     ullTimeToStartSystemChk got %" PRIX64 ", expected %" PRIX64, record.timeToStartSystemChk,
      record.timeToStartSystem ^ mask);
  Log(LOG_PRI_INFO, "     ullTimeCorrectionChk got %" PRIX64 ", expected %" PRIX64, record.timeCorrectionChk,
      record.timeCorrection ^ mask);
  return false;
}

std::int32_t CTimeZemInit::WriteFile(int number) {
  const std::optional<std::filesystem::path> path = TimeFilePath(number);
  const int fd = path ? ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (fd < 0) {
    Log(LOG_PRI_CRIT, "Open Time Tile %d for writing error.", number);
    return Fail(kTimeFileOpenError);
  }
  const std::array<std::uint8_t, zem::time::kTimeFileSize> bytes = zem::time::SerializeTimeFile(record_);
  // Opening has already emptied the file, so an interrupted write leaves it damaged. The fsync
  // puts this copy on disk before Save goes on to empty the other one.
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    Log(LOG_PRI_CRIT, "Writing to Time Tile %d error.", number);
    return Fail(kTimeFileWriteError);
  }
  return kTimeDone;
}

// The mask is a set of bits: 1 for the first file, 2 for the second, 3 for both in that order.
// With 3, the second file is touched only after the first was written, so one failure does not
// cost both copies.
std::int32_t CTimeZemInit::Save(int mask) {
  if (mask & 1) {
    if (const std::int32_t first = WriteFile(1); first != kTimeDone) return first;
    if (mask & 2) WriteFile(2);  // a lost second copy is repaired by the next save
    return kTimeDone;
  }
  if (mask & 2) return WriteFile(2);
  Log(LOG_PRI_CRIT, "Writing to time file error (wrong parameter). CTimeZemInit::Save(%d)", mask);
  return kTimeFileOpenError;
}

void CTimeZemInit::WrapThread() {
  Log(LOG_PRI_INFO, "Initial Monotonic Time Correction thread is running.");
  std::unique_lock lock(wrapLock_);
  while (!closing_) {
    // The wait releases wrapLock_ while it sleeps, so readers can check for a wrap in the
    // meantime. It returns true only for closing; a timeout leads to the check.
    if (closeEvent_.wait_for(lock, std::chrono::milliseconds(wrapCheckMs_), [&] { return closing_; })) break;
    CheckWrapLocked(false);
  }
  Log(LOG_PRI_INFO, "Initial Monotonic Time Correction thread received closing signal.");
  Log(LOG_PRI_INFO, "Initial Monotonic Time Correction thread is finished.");
}

// The caller holds wrapLock_. A tick below the last one seen means a wrap: 4294967000 followed by
// 200 counts one. Since the last tick is shared, a wrap is counted once, whether the thread or a
// reader meets it first. Two wraps between checks would count as one, so checks must come more
// often than every 2^32 ms, about 49.7 days.
void CTimeZemInit::CheckWrapLocked(bool byReader) {
  const std::uint32_t tick = GetTickCount();
  if (tick < lastWrapTick_) {
    ++wraps_;
    if (byReader) {
      Log(LOG_PRI_INFO, "Changed Initial Monotonic Time Correction (%d). 2nd.", static_cast<int>(wraps_));
    } else {
      Log(LOG_PRI_INFO, "Changed Initial Monotonic Time Correction (%d).", static_cast<int>(wraps_));
    }
  }
  lastWrapTick_ = tick;
}

std::int32_t CTimeZemInit::GetInitZemTime(std::uint64_t* initialTime) {
  std::lock_guard lock(recordLock_);
  if (!initialised_) {
    Log(LOG_PRI_INFO, "Read request - uninitialized Zem Time");
    // A first reader triggers the load itself. Its detailed failure code is replaced by
    // kTimeNotInitialised, and *initialTime is then left unwritten.
    if (LoadLocked() != kTimeDone) return kTimeNotInitialised;
  }
  *initialTime = initialTime_;
  Log(LOG_PRI_INFO, "ZEMINIT GetInitZemTime() HIGH: %X LOW: %X", static_cast<unsigned>(initialTime_ >> 32),
      static_cast<unsigned>(initialTime_));
  return kTimeDone;
}

// The result is a base for tick zero of the current wrap, without the current tick. One wrap adds
// 4294967296 ms in clock units, and the product is formed in 64 bits because it would not fit in
// 32.
std::int32_t CTimeZemInit::GetContinueTime(std::uint64_t* base) {
  // The initial time first: a late load takes the record lock, never inside the wrap lock.
  std::uint64_t initial = 0;
  if (GetInitZemTime(&initial) != kTimeDone) {
    *base = 0;
    Log(LOG_PRI_ERR, "Initial Monotonic Time is uninitilized.");
    return kTimeNotInitialised;
  }
  std::uint32_t wraps = 0;
  {
    std::lock_guard lock(wrapLock_);
    // Checked here as well, so a wrap since the thread's last round is already in the base.
    CheckWrapLocked(true);
    wraps = wraps_;
  }
  *base = initial + static_cast<std::uint64_t>(wraps) * (std::uint64_t{1} << 32) * zem::os::kClockUnitsPerMs;
  Log(LOG_PRI_INFO, "GetContinueTime() 0x%X 0x%X", static_cast<unsigned>(*base >> 32), static_cast<unsigned>(*base));
  Log(LOG_PRI_INFO, "GetContinueTime() %" PRIu64, *base);
  return kTimeDone;
}

std::int32_t CTimeZemInit::TimeSynchronizer() {
  std::lock_guard lock(recordLock_);
  if (!initialised_) {
    Log(LOG_PRI_WARNING, "TimeSynchronizer(). Monotonic time is not initialized.");
    return kTimeDone;
  }
  const std::uint32_t tick = GetTickCount();
  const std::uint64_t utc = zem::os::CurrentClock().UtcFileTime();
  // Unsigned 32-bit difference: also right across a wrap (2^32 + tick - last).
  extendedTicks_ += static_cast<std::uint32_t>(tick - lastSyncTick_);
  lastSyncTick_ = tick;
  // extendedTicks_ carries its own wraps, so wraps_ plays no part here. It stays right as long as
  // calls are less than 2^32 ms apart.
  const std::uint64_t tickBased = extendedTicks_ * zem::os::kClockUnitsPerMs + initialTime_;
  const std::int64_t difference = static_cast<std::int64_t>(tickBased - record_.ContinuousAt(utc));
  lastDifference_ = difference;
  // Small differences are left alone and nothing is written. Beyond the limit the ticks win: if
  // the wall clock was put back 3 seconds, the difference is +3 seconds, and adding it to the
  // correction brings the record level with the ticks again. initialTime_ does not change.
  if (difference <= kTimeCorrectionLimit && difference >= -kTimeCorrectionLimit) return kTimeDone;
  record_.timeCorrection += static_cast<std::uint64_t>(difference);
  Log(LOG_PRI_INFO, "Time Synchronization... Correction = %" PRId64 ", Total File correction = %" PRId64, difference,
      static_cast<std::int64_t>(record_.timeCorrection));
  lastDifference_ = 0;
  record_.RenewChecks();
  return Save(3);
}

std::int32_t CTimeZemInit::SetTime(std::string_view text) {
  std::lock_guard lock(recordLock_);
  if (!initialised_) {
    Log(LOG_PRI_CRIT, "Update request - uninitialized Zem Time");
    return kTimeNotInitialised;
  }
  if (zem::os::Utf8Length(text) != 19) {
    Log(LOG_PRI_CRIT, "Time file length error.");
    return kTimeWrongLength;
  }
  // Exactly "dddd/dd/dd dd:dd:dd": anything else is refused before the clock is touched.
  static constexpr std::string_view kShape = "0000/00/00 00:00:00";
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[i];
    // A '0' in the shape stands for any digit; the other characters must match exactly.
    if (kShape[i] == '0' ? (c < '0' || c > '9') : c != kShape[i]) {
      Log(LOG_PRI_CRIT, "Time text error.");
      return kTimeClockNotSet;
    }
  }
  // Reads n digits from a position: number(5, 2) on "2024/03/09 10:20:30" gives 3. The shape test
  // guarantees digits, and four of them reach at most 9999, which fits 16 bits.
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return static_cast<std::uint16_t>(v);
  };
  zem::time::CalendarTime local;
  local.year = number(0, 4);
  local.month = number(5, 2);
  local.day = number(8, 2);
  local.hour = number(11, 2);
  local.minute = number(14, 2);
  local.second = number(17, 2);
  std::uint64_t localTime = 0;
  // The shape alone would accept a month of 13, so a refusal by the calendar conversion also ends
  // the call before the clock is set.
  if (!zem::time::CalendarToFileTime(local, &localTime)) {
    Log(LOG_PRI_CRIT, "Time text error.");
    return kTimeClockNotSet;
  }
  zem::os::ClockSource& clock = zem::os::CurrentClock();
  const std::uint32_t t0 = GetTickCount();
  const std::uint64_t before = clock.UtcFileTime();
  // The text is local time and the clock is set in UTC: 12:00 at an offset of two hours ahead
  // becomes 10:00.
  const std::uint64_t wanted = localTime - static_cast<std::uint64_t>(clock.LocalOffset(localTime));
  if (const int error = zem::os::CurrentClockSetter().SetUtcFileTime(wanted); error != 0) {
    // The stored offsets stay: the clock did not move, so the continuous time must not.
    Log(LOG_PRI_ERR, "set time %s failed (error %d).", std::string(text).c_str(), error);
    return kTimeClockNotSet;
  }
  LogW(LOG_PRI_NOTICE, "set time %s", std::string(text).c_str());
  const std::uint64_t after = clock.UtcFileTime();
  const std::uint32_t t1 = GetTickCount();
  // Time spent on setting the clock is measured in ticks, since the wall clock jumps in between.
  // The 32-bit difference holds across a wrap: from 4294967290 to 4 is 10 ms.
  const std::uint64_t delta = static_cast<std::uint64_t>(static_cast<std::uint32_t>(t1 - t0)) * zem::os::kClockUnitsPerMs;
  // Signed 64-bit sum, also when the clock stood before the start time.
  record_.systemTime += (before - record_.timeToStartSystem) + delta;
  // Replaced only after systemTime has used the old value. In seconds, with start 100, clock 160
  // and systemTime 40, the continuous time is 100. If the clock then moves to 500 with no delay,
  // systemTime is 100 and the start 500, which again gives 100.
  record_.timeToStartSystem = after;
  lastDifference_ = 0;
  record_.RenewChecks();
  return Save(3);
}

}  // namespace zem::supervisor
