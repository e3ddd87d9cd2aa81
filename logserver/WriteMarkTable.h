// The file targets' marks in the held-messages file (WrittenRecords): one entry per log
// file, found by its path. Each step is one atomic store in an order that leaves a
// readable entry wherever a process is killed. Not thread-safe: the intake guards it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "logserver/WrittenRecords.h"

namespace zem::logserver {

class WriteMarkTable {
 public:
  static constexpr std::size_t kEntries = 32;
  static constexpr std::size_t kPathBytes = 256;
  struct Entry;
  static std::size_t Bytes();

  // Over the mapped entries; nullptr: no table (every call a no-op).
  void Attach(void* entries);
  void Clear();

  // `oldest`: the sequence of the oldest held record. An entry no target claims whose mark
  // is not above it skips nothing any more and goes to another file when no entry is free
  // (a file no rule names any more is not cut back then).
  int Claim(const std::string& file, RecordSequence oldest);
  void Release(int entry);
  RecordSequence Through(int entry) const;
  std::optional<WriteStart> Interrupted(int entry) const;
  void BeginWrite(int entry, RecordSequence through, const WriteStart& start);
  void EndWrite(int entry, bool written);

 private:
  Entry* At(int entry) const;

  Entry* entries_ = nullptr;
  std::array<bool, kEntries> claimed_{};  // by a target of this process
};

}  // namespace zem::logserver
