// The LOG storage supervision: the storage card paired with this board by its key file
// "Kelda.sys", its state (LTNVState), the alarms of its removal and of its free space.
//
// A card is one of the root's card folders (common/StorageCard.h); its key file and the
// key's form are in host/HostPublic.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "host/HostAlarms.h"
#include "host/HostContext.h"
#include "host/HostPublic.h"
#include "platform/com/Com.h"

namespace zem::host {

inline constexpr AlarmKind kStorageRemovedAlarm{8, 1, 14};
inline constexpr AlarmKind kStorageSpaceAlarm{8, 5, 14};

// AttachLogStorage's result for a key of another board.
inline constexpr HRESULT kWrongLogStorageKey = 13;

// LTNVState values.
enum LogStorageState : std::int32_t {
  kStorageInOrder = 0,
  kStorageNoDevice = 1,
  kStorageNoKey = 2,
  kStorageWrongKey = 3,
  kStorageUnknown = 4,
  kStorageFull = 5,
};

// Size of a folder's file system and the space free to this process, in bytes.
struct StorageSpace {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
// statvfs of the console folder; nullopt when it cannot be asked (also for "").
std::optional<StorageSpace> FolderSpace(const std::string& folder);

class CardLogStorage final : public LogStorage {
 public:
  struct Options {
    std::function<std::optional<StorageSpace>(const std::string& folder)> querySpace;  // default FolderSpace
    std::function<std::uint8_t()> randomByte;                                        // default random_device
    std::function<AlarmResult(AlarmRecord&, const AlarmKind&)> raiseAlarm;           // default RaiseHostAlarm
    std::function<AlarmResult(AlarmRecord&)> endAlarm;                               // default EndHostAlarm
    std::function<std::int32_t(const AlarmKind&, const AlarmRecord&)> findOpenAlarm;  // default FindOpenAlarm
  };

  explicit CardLogStorage(HostContext& host, Options options = {});

  // Reads the board serial number (once), looks up the alarms left open, and attaches
  // the storage (an empty key file is paired) when the board has a serial number.
  void Start() override;
  std::int32_t State() const override { return state_.load(); }
  // Raises the space alarm below 10 % free, ends it at 10 % or more; 0 (and state 5)
  // below 2 %, else 1, also when the space cannot be asked.
  int CheckSpace() override;
  void EndStorageRemovedAlarm() override;
  // Device names beginning with "DSK": an arrival while not in order attaches quietly
  // and ends a storage loss; a removal of the storage in order raises the removal alarm
  // and puts the host in state 7. Nothing happens while the board has no serial number.
  void OnDeviceChange(std::uint32_t event, const char* deviceName) override;

  // AttachLogStorage: 0 when the first card with a key holds this board's key,
  // kWrongLogStorageKey for another board's, E_FAIL otherwise; sets the folder and the
  // state. quiet: failures are not logged. pair: an empty key file gets this board's key.
  HRESULT Attach(bool quiet, bool pair);

  // "\<card folder>", empty when no card with a key was found.
  std::string Folder() const;
  const BoardSerial& Serial() const { return serial_; }
  std::int32_t RemovedAlarmId() const;
  std::int32_t SpaceAlarmId() const;

 private:
  void ReadBoardEsn();
  bool HasSerial() const { return serial_[0] != 0; }

  HostContext& host_;
  Options options_;
  BoardSerial serial_{};
  bool serialRead_ = false;
  std::atomic<std::int32_t> state_{kStorageUnknown};
  mutable std::mutex folderLock_;
  std::string folder_;
  mutable std::mutex alarmsLock_;
  AlarmRecord removed_;
  AlarmRecord space_;
};

}  // namespace zem::host
