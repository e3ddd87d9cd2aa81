// The line's reload operations and its segment list (command thread, worker parked).
#include "pumpline/VornLine.h"

#include <algorithm>

#include "platform/log/Log.h"

namespace zem::vorn {

// A reload marks the line and its segments, RegisterSegment confirms those still configured, and
// DropIfStale removes the rest. The segments stay in the list meanwhile, so master_ survives while
// the current and pending choices are cleared.
void CVORNLine::MarkStale() {
  std::lock_guard lock(listMutex_);
  ConfigItem::MarkStale();
  for (CVORNSegment* s : segments_) s->MarkStale();
  current_.store(nullptr);
  pending_.store(nullptr);
  state_.store(inhibit_.load() ? kLineInhibited : kLineIdle);
}

void CVORNLine::RegisterSegment(CVORNTank* tank, std::int32_t limAddress, std::int32_t limLine, bool hasLeakDetector) {
  // A LIM output above 3 has no bits in the LIM registers.
  if (!tank || limAddress < 1 || limLine < 0 || limLine > 3) {
    logMessage(LOG_PRI_WARNING, "vornd: line %u, stp segment on tank %d LIM %x:%d ignored", static_cast<unsigned>(id_),
               tank ? tank->Id() : 0, static_cast<unsigned>(limAddress), limLine);
    return;
  }
  std::lock_guard lock(listMutex_);
  CVORNSegment* kept = nullptr;
  for (CVORNSegment* s : segments_) {
    // LIM address and output together identify a segment. The same pair on the same tank keeps its
    // object; on another tank the old one is removed and a new one made.
    if (s->LimAddress() != limAddress || s->LimLine() != static_cast<std::uint32_t>(limLine)) continue;
    if (s == master_.load() && !hasLeakDetector) {
      master_.store(nullptr);
      testDue_.store(0);
    }
    if (s->Tank() == tank) {
      kept = s;
    } else {
      if (s == current_.load()) current_.store(nullptr);
      if (s == pending_.load()) pending_.store(nullptr);
      RemoveSegmentLocked(s);
    }
    // Leaving here is required after a removal, which has erased from segments_ and so invalidated
    // the loop's iterators.
    break;
  }
  CVORNSegment* segment = kept;
  if (!segment) {
    segment = new CVORNSegment(owner_, tank, limAddress, static_cast<std::uint32_t>(limLine));
    // The list's own reference, given back by the Release in RemoveSegmentLocked.
    segment->AddRef();
    segment->SetMode(kDeselect);
    // Segments of this line on one tank form a ring through Next. With A->B->A, adding C after A
    // gives A->C->B->A.
    for (CVORNSegment* s : segments_) {
      if (s->Tank() != tank) continue;
      segment->SetNext(s->Next());
      s->SetNext(segment);
      break;
    }
    segments_.push_back(segment);
  }
  segment->Confirm();
  // The first segment registered with a leak detector becomes master; a later one does not
  // displace it.
  if (!master_.load() && hasLeakDetector) master_.store(segment);
  Confirm();
  logMessage(LOG_PRI_INFO, "vornd: line %u, register stp segment on tank %u LIM %x:%u LLD %s",
             static_cast<unsigned>(id_), static_cast<unsigned>(tank->Id()), static_cast<unsigned>(limAddress),
             static_cast<unsigned>(limLine), hasLeakDetector ? "yes" : "no");
}

void CVORNLine::RemoveSegment(CVORNSegment* segment) {
  std::lock_guard lock(listMutex_);
  RemoveSegmentLocked(segment);
}

// The caller holds listMutex_. A segment not in the list is left alone, so its reference is not
// released twice.
void CVORNLine::RemoveSegmentLocked(CVORNSegment* segment) {
  auto it = std::find(segments_.begin(), segments_.end(), segment);
  if (it == segments_.end()) return;
  for (CVORNSegment* p = segment->Next(); p != segment; p = p->Next()) {
    if (p->Next() == segment) {
      p->SetNext(segment->Next());
      break;
    }
  }
  segment->SetNext(segment);
  if (segment == master_.load()) {
    master_.store(nullptr);
    testDue_.store(0);
  }
  if (segment == current_.load()) current_.store(nullptr);
  if (segment == pending_.load()) pending_.store(nullptr);
  segments_.erase(it);
  // Last, because it may destroy the segment; no list, ring or role pointer of the line refers to
  // it by now.
  segment->Release();
}

void CVORNLine::DropIfStale() {
  {
    std::lock_guard lock(listMutex_);
    // Collected first, since each removal changes segments_ while it would be iterated.
    std::vector<CVORNSegment*> stale;
    for (CVORNSegment* s : segments_)
      if (s->IsStale()) stale.push_back(s);
    for (CVORNSegment* s : stale) RemoveSegmentLocked(s);
  }
  if (IsStale()) {
    com::ComPtr<CVORNLine> self(this);  // the owner may drop the last reference
    owner_.RemoveLine(this);
  }
}

void CVORNLine::Drop() {
  std::lock_guard lock(listMutex_);
  while (!segments_.empty()) RemoveSegmentLocked(segments_.back());
}

void CVORNLine::SetPolicy(std::int32_t jobMode, std::unique_ptr<IVornPolicy> policy) {
  // Replaced without a lock, so the worker, which runs Select, must not be using the old policy,
  // destroyed here.
  policy_ = std::move(policy);
  jobMode_.store(jobMode);
}

}  // namespace zem::vorn
