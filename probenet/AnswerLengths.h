// The payload lengths of the last answers to each request (a unit address and the kind of
// request: a poll, or a data frame by its first payload byte), so that the frame link can
// tell a slow line how much of the next answer is certain to come, and the silences before
// them (in sixteenths of a character), so that it can tell when the answer comes. Both
// forecasts are the shortest of the last few: a unit whose answers vary is not overslept.
// A fixed table: the oldest request is forgotten when it is full.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace zem::pnet {

class AnswerLengths {
 public:
  static constexpr std::size_t kRequests = 64;
  static constexpr std::size_t kKept = 4;
  static constexpr std::size_t kRemeasure = 8;

  // The request the next answers belong to; kind 0 is a poll.
  static std::uint32_t Key(const char* address, std::uint8_t kind) {
    return 0x1000000u | static_cast<std::uint32_t>(static_cast<std::uint8_t>(address[0])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(address[1])) << 8 | kind;
  }

  // The shortest payload of the request's kept answers; none before its first answer.
  std::optional<std::size_t> Forecast(std::uint32_t key) const {
    const Entry* e = Find(key);
    if (!e || e->count == 0) return std::nullopt;
    return *std::min_element(e->lengths.begin(), e->lengths.begin() + e->count);
  }

  // The silence to sleep through before the request's next answer: the shortest of the
  // kept ones. None before one was seen, and for every kRemeasure-th answer, so that its
  // silence is seen afresh (only a reader that woke for the answer sees it; one that slept
  // through it cannot tell how much sooner it came).
  std::optional<std::size_t> NextGap(std::uint32_t key) {
    Entry* e = Find(key);
    if (!e || e->gaps.count == 0) return std::nullopt;
    if (++e->sinceMeasured >= kRemeasure) {
      e->sinceMeasured = 0;
      return std::nullopt;
    }
    return e->gaps.Shortest();
  }

  // An answer's payload length, and the silence before it when it was seen.
  void Record(std::uint32_t key, std::size_t length, std::optional<std::size_t> gap = std::nullopt) {
    Entry* e = Find(key);
    if (!e) {
      e = &entries_[next_];
      next_ = (next_ + 1) % kRequests;
      *e = Entry{key, {}, 0, 0, {}, 0};
    }
    e->lengths[e->last] = static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF));
    e->last = (e->last + 1) % kKept;
    e->count = std::min(e->count + 1, kKept);
    if (gap) e->gaps.Add(*gap);
  }

 private:
  struct Kept {
    std::array<std::uint16_t, kKept> values{};
    std::size_t count = 0;
    std::size_t last = 0;
    void Add(std::size_t v) {
      values[last] = static_cast<std::uint16_t>(std::min<std::size_t>(v, 0xFFFF));
      last = (last + 1) % kKept;
      count = std::min(count + 1, kKept);
    }
    std::size_t Shortest() const { return *std::min_element(values.begin(), values.begin() + count); }
  };
  struct Entry {
    std::uint32_t key = 0;
    std::array<std::uint16_t, kKept> lengths{};
    std::size_t count = 0;
    std::size_t last = 0;
    Kept gaps;
    std::size_t sinceMeasured = 0;
  };

  const Entry* Find(std::uint32_t key) const {
    for (const Entry& e : entries_)
      if (e.key == key) return &e;
    return nullptr;
  }
  Entry* Find(std::uint32_t key) { return const_cast<Entry*>(std::as_const(*this).Find(key)); }

  std::array<Entry, kRequests> entries_{};
  std::size_t next_ = 0;
};

}  // namespace zem::pnet
