// One followed input of the input manager (a board input, a software input or an input
// unit of tb_input) and the event it keeps open while it is active.
//
// An active input has an open event (Class 8, Type 8, SourceType 6, SourceId the input's
// id, SourceChannel 0) in the running event manager; the event's id is kept until the
// input is seen inactive, across restarts too: a new record takes up the event that
// tb_alarm still has open for its key. Every event call that fails ends only the step
// that made it.
#pragma once

#include <cstdint>
#include <optional>

namespace zem::siteio {

inline constexpr std::int32_t kInputEventClass = 8;
inline constexpr std::int32_t kInputEventType = 8;
inline constexpr std::int32_t kInputSourceType = 6;
inline constexpr std::int32_t kCancelButtonInput = 3;
// The level mask of the input debug record.
inline constexpr int kInputDebugMask = 0x80;
// EndStatus of the event of an input removed by a reload.
inline constexpr std::int32_t kRemovedInputEndStatus = 1;

class CInput {
 public:
  // Starts inactive, then takes up the open event of its key, when tb_alarm has one.
  CInput(std::int32_t id, std::int32_t address, bool enabled);

  std::int32_t Id() const { return id_; }
  std::int32_t Address() const { return address_; }
  bool Enabled() const { return enabled_; }
  std::int32_t EventId() const { return eventId_; }
  bool Marked() const { return marked_; }
  void Mark(bool marked) { marked_ = marked; }

  // A report of the input: state 0 or 1 (a client's value is taken as it is: only 1
  // counts as active against an open event), toggled when it changed since the last look.
  void SetState(std::int32_t state, bool toggled);
  // Disabling ends the open event and remembers it; enabling begins a new one when the
  // input was active meanwhile.
  void SetEnabled(bool enabled);
  // The end of an input removed by a reload: its event ends with EndStatus 1.
  void CloseRemoved() { Close(kRemovedInputEndStatus); }

 private:
  void Activate();
  void Close(std::optional<std::int32_t> endStatus = std::nullopt);

  const std::int32_t id_;
  const std::int32_t channel_ = 0;
  const std::int32_t address_;
  bool enabled_;
  std::int32_t eventId_ = 0;
  bool lastState_ = false;
  bool marked_ = false;
};

}  // namespace zem::siteio
