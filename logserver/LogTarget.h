// Base of the log targets: selectors, repeat folding and the line parts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "logserver/LogRule.h"
#include "logserver/WrittenRecords.h"

namespace zem::logserver {

// Target kinds as the list and EventLog see them.
enum TargetState : int {
  kStateBroken = 0,   // a file target whose file could not be made
  kStateConsole = 1,
  kStateFile = 2,
  kStateRemoteReady = 3,
  kStateRemoteUnresolved = 4,
  kStateRemoteFailed = 5,
};

class CLogTarget {
 public:
  CLogTarget(const LogRule& rule, std::uint32_t flags);
  virtual ~CLogTarget() = default;
  CLogTarget(const CLogTarget&) = delete;
  CLogTarget& operator=(const CLogTarget&) = delete;

  // One selected record: folds repeats, then writes.
  virtual void Log(int pri, std::string_view text, std::string_view stamp, std::uint32_t tick, std::uint32_t flags);
  virtual std::string Name() const = 0;
  // Writes one line: the given text, or (text == nullptr) the repeat notice of the saved text.
  virtual void Write(std::uint32_t flags, const std::string_view* text, std::uint32_t tick) = 0;

  // End of a batch of records, in two steps (FlushTargets): the lines written so far
  // reach the medium (WriteOut), then write-through files reach the disk (Sync).
  virtual void WriteOut() {}
  virtual void Sync() {}
  void Flush() {
    WriteOut();
    Sync();
  }

  // A queued record the target's medium already has (written before a restart); such a
  // record is not logged again. Logged: the record has been through Log.
  virtual bool Has(RecordSequence /*sequence*/) const { return false; }
  virtual void Logged(RecordSequence /*sequence*/) {}

  // Periodic flush: writes the pending repeat notice when its interval has passed by lastRecordTick.
  void FlushRepeats(std::uint32_t lastRecordTick);

  bool Selects(int pri) const;
  int State() const { return state_; }
  std::uint32_t Flags() const { return flags_; }
  std::uint16_t RepeatCount() const { return repeatCount_; }

 protected:
  // Line parts without the line end: stamp(15) " " "<fac.pri> " [host " "] text-or-notice.
  std::string ComposeLine(const std::string_view* text, const std::string* host) const;
  std::uint32_t RepeatInterval() const { return repeatStep_ == 0 ? 30000u : 60000u; }
  void Written(std::uint32_t tick) {
    lastWrite_ = tick;
    repeatCount_ = 0;
  }

  int state_ = kStateBroken;
  std::array<std::uint8_t, 32> selectors_;
  std::uint32_t flags_;
  std::uint32_t lastWrite_ = 0;
  int savedPri_ = 0;
  std::string savedStamp_;  // 16 characters with the trailing blank
  std::string savedText_;
  bool hasSaved_ = false;
  std::uint16_t repeatCount_ = 0;
  std::uint8_t repeatStep_ = 0;
};

// Ends a batch for every target: all lines are written before the first sync, so no
// target's lines wait for another's sync.
void FlushTargets(std::span<const std::unique_ptr<CLogTarget>> targets);

// The console's host name: up to its first ".", in lower case.
const std::string& HostName();

}  // namespace zem::logserver
