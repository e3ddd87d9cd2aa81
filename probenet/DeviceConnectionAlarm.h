// The connection-lost alarm of a device (Type 1, Class 9, the device's SourceType, its
// PNetID as SourceId): raised when the connection is lost, ended by the next resume, and
// found again in tb_alarm when the device gets its PNetID, so that an alarm left open by
// an earlier run is ended rather than raised twice.
//
// A raise or an end that fails because the event manager cannot be reached (or refuses
// the new event) is tried again at the next reading for as long as the connection state
// still calls for it. An end whose alarm id the event manager no longer knows is logged
// and forgotten.
//
// Plain values: a device's snapshot copy takes them over with the rest of the device.
#pragma once

#include <cstdint>

namespace zem::pnet {

class DeviceConnectionAlarm {
 public:
  explicit DeviceConnectionAlarm(std::int32_t sourceType) : sourceType_(sourceType) {}

  // SourceId = PNetID, SourceChannel 0 and the id of the key's active tb_alarm row (0
  // when there is none or the database cannot be read).
  void Lookup(std::uint32_t pnetId);
  // After the identity step of a reading: the ConnectState before and after it and the
  // status word. Logs lostLine (priority 1) and resumeLine (priority 5) on the
  // transitions, then raises or ends the alarm when due.
  void Track(std::int32_t before, std::int32_t after, std::uint32_t status, const char* lostLine,
             const char* resumeLine);

  std::int32_t Id() const { return id_; }
  std::int32_t SourceId() const { return sourceId_; }
  std::int32_t SourceChannel() const { return sourceChannel_; }

 private:
  void Raise();
  void End();

  std::int32_t sourceType_;
  std::int32_t id_ = 0;
  std::int32_t sourceId_ = 0;
  std::int32_t sourceChannel_ = 0;
  bool raiseDue_ = false;
  bool endDue_ = false;
};

}  // namespace zem::pnet
