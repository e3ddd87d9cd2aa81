/*
 * Finds the storage card whose key matches the board's serial number and turns card arrivals,
 * removals and low space into a state, alarms and host state changes. Start has to run first: it
 * reads the serial number, without which device changes are ignored, and picks up alarms left
 * open. Attach does the search for both Start and OnDeviceChange, and CheckSpace measures the
 * folder Attach stored. The state is atomic, while the folder and the alarm records each have
 * their own lock.
 */
#include "host/CardLogStorage.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "common/StorageCard.h"
#include "common/StorageMonitor.h"
#include "platform/board/Board.h"
#include "platform/log/Log.h"
#include "platform/os/Paths.h"

namespace zem::host {

namespace {

std::uint8_t RandomByte() {
  std::random_device source;
  return static_cast<std::uint8_t>(source() & 0xFF);
}

// Reads up to `size` bytes; the count read, -1 on an error.
ssize_t ReadUpTo(int fd, std::uint8_t* buffer, std::size_t size) {
  // One read may deliver less than was asked, so the loop goes on until the buffer is full or the
  // file ends, and repeats a read interrupted by a signal. Attach relies on this: 0 really means
  // an empty file, not a short read.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The key file of a card: in its "ZEM\Init" folder, else in its own folder; "" for none.
std::string KeyFileOf(const std::string& card) {
  const std::string init = "\\" + card + "\\ZEM\\Init\\";
  if (zem::HasLogStorageKey(init)) return init + kLogStorageKeyFile;
  const std::string top = "\\" + card + "\\";
  if (zem::HasLogStorageKey(top)) return top + kLogStorageKeyFile;
  return {};
}

}  // namespace

std::optional<StorageSpace> FolderSpace(const std::string& folder) {
  const std::optional<std::filesystem::path> path = zem::os::MapPath(folder);
  if (!path) return std::nullopt;
  struct statvfs fs{};
  if (::statvfs(path->c_str(), &fs) != 0) return std::nullopt;
  // Both counts are in units of f_frsize and are widened first, so the product is formed in 64
  // bits: 1000 blocks of 4096 give 4,096,000 bytes. f_bavail leaves out blocks reserved for
  // privileged processes.
  return StorageSpace{static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize,
                      static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize};
}

CardLogStorage::CardLogStorage(HostContext& host, Options options) : host_(host), options_(std::move(options)) {
  // Filling the empty functions here lets the other methods call them without a check.
  if (!options_.querySpace) options_.querySpace = FolderSpace;
  if (!options_.randomByte) options_.randomByte = RandomByte;
  if (!options_.raiseAlarm) options_.raiseAlarm = RaiseHostAlarm;
  if (!options_.endAlarm) options_.endAlarm = EndHostAlarm;
  if (!options_.findOpenAlarm) options_.findOpenAlarm = FindOpenAlarm;
}

void CardLogStorage::ReadBoardEsn() {
  // The flag is set before the board is opened, so a failed read is not tried again.
  if (serialRead_) return;
  serialRead_ = true;
  serial_[0] = 0;
  const zem::board::BoardHandle board = BoardOpen();
  if (board != zem::board::kNoBoard) {
    BoardGetBinarySerialNumber(board, serial_.data(), serial_.size());
    BoardClose(board);
  }
  // The first byte doubles as the validity mark that HasSerial tests, so a serial number of
  // another family is voided by clearing it.
  if (serial_[0] != kEsnFamily) {
    serial_[0] = 0;
    logMessage(LOG_PRI_ERR, "No ESN device");
  }
}

void CardLogStorage::Start() {
  ReadBoardEsn();
  {
    // Known ids keep RaiseHostAlarm from opening a second alarm for the same cause and let a later
    // end reach the old one.
    std::lock_guard<std::mutex> guard(alarmsLock_);
    removed_.id = options_.findOpenAlarm(kStorageRemovedAlarm, removed_);
    space_.id = options_.findOpenAlarm(kStorageSpaceAlarm, space_);
  }
  if (!HasSerial()) return;  // the state stays 4
  Attach(false, true);
}

// The first card with a key file decides; later cards are not tried even if its key fails. The
// folder is stored before the key is checked, so it can name a card with a wrong key.
HRESULT CardLogStorage::Attach(bool quiet, bool pair) {
  std::string folder;
  std::string keyFile;
  for (const std::string& card : zem::ListStorageCards()) {
    if (card == "Network") continue;
    keyFile = KeyFileOf(card);
    if (!keyFile.empty()) {
      folder = "\\" + card;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> guard(folderLock_);
    folder_ = folder;
  }

  HRESULT result = E_FAIL;
  // This value stands for every failure short of a mismatch: a path that does not map, a file that
  // does not open, or a key of the wrong length.
  std::int32_t state = kStorageNoKey;
  if (folder.empty()) {
    state = kStorageNoDevice;
  } else if (const std::optional<std::filesystem::path> path = zem::os::MapPath(keyFile)) {
    // A key file that is a symbolic link is not followed (it could send the pairing
    // write anywhere).
    const int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      LogStorageKey key{};
      const ssize_t n = ReadUpTo(fd, key.data(), key.size());
      ::close(fd);
      if (n == static_cast<ssize_t>(key.size())) {
        result = LogStorageKeyMatches(key, serial_) ? S_OK : kWrongLogStorageKey;
      } else if (n == 0 && pair && HasSerial()) {
        const int out = ::open(path->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (out >= 0) {
          key = MakeLogStorageKey(serial_, options_.randomByte(), options_.randomByte());
          // Pairing counts as done only after the full key is written and fsync has succeeded;
          // otherwise the result stays E_FAIL.
          if (::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(out) == 0)
            result = S_OK;
          ::close(out);
        }
      }
    }
    if (result == S_OK) state = kStorageInOrder;
    else if (result == kWrongLogStorageKey) state = kStorageWrongKey;
  }
  // Stored once at the end, so other threads see the former state while the card is being
  // examined.
  state_ = state;

  if (result == S_OK) {
    logMessage(LOG_PRI_NOTICE, "LOG storage attached on %s", folder.c_str());
  } else if (!quiet) {
    logMessage(LOG_PRI_ALERT, "%s",
               state == kStorageNoDevice ? "No LOG device is presented"
               : state == kStorageNoKey  ? "No LOG key is presented"
                                         : "Wrong LOG key is presented");
  }
  return result;
}

int CardLogStorage::CheckSpace() {
  const std::optional<StorageSpace> space = options_.querySpace(Folder());
  if (!space) return 1;
  // With a total of 1000 units, tenth is 100: the alarm is raised below 100, and the storage
  // counts as full below 100 / 5 = 20.
  const std::uint64_t tenth = space->total / 10;
  {
    std::lock_guard<std::mutex> guard(alarmsLock_);
    // This runs on every pass with low space; RaiseHostAlarm does nothing while an id is set, and
    // a raise that found no event manager is tried again.
    if (space->available < tenth) options_.raiseAlarm(space_, kStorageSpaceAlarm);
    else if (space_.id != 0) options_.endAlarm(space_);
  }
  if (space->available < tenth / 5) {
    state_ = kStorageFull;
    return 0;
  }
  return 1;
}

void CardLogStorage::EndStorageRemovedAlarm() {
  if (state_ != kStorageInOrder) return;
  std::lock_guard<std::mutex> guard(alarmsLock_);
  if (removed_.id != 0) options_.endAlarm(removed_);
}

void CardLogStorage::OnDeviceChange(std::uint32_t event, const char* deviceName) {
  if (!deviceName || std::strncmp(deviceName, "DSK", 3) != 0) return;
  if (!HasSerial()) return;
  if (event == zem::kDeviceArrival && state_ != kStorageInOrder) {
    if (Attach(true, false) != S_OK) return;
    // The host state is restored before the wake-up, so the service thread does not wake to a
    // stale state 7.
    host_.LeaveStorageLost();
    host_.Wake();
    if (host_.State() == kStateRunning) {
      state_ = kStorageInOrder;
      std::lock_guard<std::mutex> guard(alarmsLock_);
      if (removed_.id != 0) options_.endAlarm(removed_);
    }
  } else if (event == zem::kDeviceRemoveComplete && state_ == kStorageInOrder) {
    // Another card may have gone: the storage is lost only when no card passes now. An
    // empty key file found here is not paired.
    if (Attach(false, false) == S_OK) return;
    // Attach may have left 2 or 3 because of another card; the removal is reported as no device.
    state_ = kStorageNoDevice;
    {
      std::lock_guard<std::mutex> guard(alarmsLock_);
      options_.raiseAlarm(removed_, kStorageRemovedAlarm);
    }
    logMessage(LOG_PRI_ALERT, "LOG storage removed");
    host_.EnterStorageLost();
    host_.Wake();
  }
}

std::string CardLogStorage::Folder() const {
  std::lock_guard<std::mutex> guard(folderLock_);
  return folder_;
}

std::int32_t CardLogStorage::RemovedAlarmId() const {
  std::lock_guard<std::mutex> guard(alarmsLock_);
  return removed_.id;
}

std::int32_t CardLogStorage::SpaceAlarmId() const {
  std::lock_guard<std::mutex> guard(alarmsLock_);
  return space_.id;
}

}  // namespace zem::host
