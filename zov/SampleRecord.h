// SampleRecord: what the manager's sink handlers and members queue for its worker. This
// build queues engine resets only (ISLDManager / IZovTank ResetAlgorithm); the tank,
// pump and pump-line records join with the event intake.
#pragma once

#include <cstdint>

#include "common/ProducerQueue.h"

namespace zem::zov {

enum class SampleKind : std::int32_t { kEngineReset = 3 };

struct SampleRecord {
  SampleKind kind = SampleKind::kEngineReset;
  std::int32_t tankId = 0;
};

// At most 200 records wait; a record offered to a full queue is dropped.
inline constexpr std::size_t kSampleQueueCapacity = 200;
inline constexpr ProducerQueuePolicy kSampleQueuePolicy{
    .fullAt = kSampleQueueCapacity, .holdMs = 0, .capacity = kSampleQueueCapacity, .episodeEndsBelow = 1};

using SampleQueue = ProducerQueue<SampleRecord>;

}  // namespace zem::zov
