// The rule engine: the target list, rule loading and the record path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logserver/LogTarget.h"
#include "logserver/Targets.h"
#include "platform/com/HResult.h"

namespace zem::logserver {

inline constexpr std::uint32_t kDispatchQueue = 2;      // records read from the queue
inline constexpr std::uint32_t kDispatchLocalTime = 4;  // always stamp with the local time

// One rule with the flags of its source.
struct RuleSource {
  std::string text;
  std::uint32_t flags;
};

// Where ReloadRules reads its inputs; the defaults read the registry, the storage cards
// and the rule file of the installation root. Tests replace them.
struct ReceiverSources {
  std::function<std::vector<RuleSource>()> zones;     // registry zones, in enumeration order
  std::function<std::string()> logStorageRoot;        // "\Card" or "$$$$"
  std::function<TargetSettings()> settings;
};
// Registry zones, storage cards and registry settings; udpSocket: the sending socket;
// written: where the file targets keep their marks.
ReceiverSources DefaultSources(int udpSocket = -1, WrittenRecords* written = nullptr);

class CLogReceiver {
 public:
  explicit CLogReceiver(ReceiverSources sources);
  ~CLogReceiver();

  // Rebuilds the target list: S_OK, E_FAIL without targets, E_ACCESSDENIED when the lock is held.
  HRESULT ReloadRules();
  void AddRule(std::string_view text, std::uint32_t flags);

  // The record path: split one queue message and dispatch each record. position: the
  // message's ring position, which gives its records their sequences (RecordSequence).
  void SplitQueueMessage(std::string_view message, std::optional<std::uint64_t> position = std::nullopt);
  void DispatchRecord(int pri, std::string_view text, std::uint32_t flags);
  void FlushRepeats();
  // Ends a batch: write-through files sync what the batch wrote.
  void FlushWrites();
  // The log server's own error record ("syslog[pid]: text: error errno").
  void ReportInternal(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::string LogStorageRoot() const;
  // Snapshot of the file targets whose file opened: (name, mapped file).
  std::vector<std::pair<std::string, std::string>> FileTargets() const;
  std::size_t TargetCount() const;
  void DeleteTargets();

 private:
  void AddRuleLocked(std::string_view text, std::uint32_t flags, const TargetSettings& settings);
  void DispatchLocked(int pri, std::string_view text, std::uint32_t flags, RecordSequence sequence = kNoSequence);

  ReceiverSources sources_;
  mutable std::recursive_mutex lock_;  // recursive: ReportInternal may run inside a reload
  std::vector<std::unique_ptr<CLogTarget>> targets_;
  std::string logStorageRoot_ = "$$$$";
  std::uint32_t lastRecordTick_ = 0;
};

}  // namespace zem::logserver
