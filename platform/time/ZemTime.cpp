/*
 * Turns the monotonic clock into a continuous time by adding an offset taken from the time files
 * or, failing them, from the wall clock since 1999. One process-wide State holds that offset, the
 * highest value handed out and the bytes of the files it was derived from. The functions that read
 * the time lock its mutex and call Continuous(), which starts afresh on a new clock source and
 * otherwise moves the offset only when the files have changed. The duration functions are plain
 * arithmetic and touch no state.
 */
#include "platform/time/ZemTime.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "platform/time/TimeFile.h"

namespace zem::time {
namespace {

constexpr std::uint64_t kRecheckUnits = 1 * kZemTimeUnitsPerSecond;
constexpr std::int32_t kS_OK = 0;
constexpr std::int32_t kS_FALSE = 1;
constexpr std::int32_t kNotInitialised = static_cast<std::int32_t>(0x80040101u);

// Reads at most one byte more than a full record, so an overlong file still differs in length
// without being read whole. An empty file gives an empty string, not nullopt.
std::optional<std::string> ReadSmallFile(std::string_view consolePath) {
  auto path = zem::os::MapPath(consolePath);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buf[kTimeFileSize + 1];
  in.read(buf, sizeof buf);
  bytes.assign(buf, static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct BaseRead {
  BaseOrigin origin = BaseOrigin::kWallClockSince1999;
  TimeFileRecord record;
  std::string signature;  // both files' bytes, to notice a change
};

bool UsableRecord(TimeFileForm form, const TimeFileRecord& r) {
  return (form == TimeFileForm::kRecord || form == TimeFileForm::kOldForm) &&
         r.timeToStartSystem >= kFileTime1999;
}

// Mirrors the supervisor's reading order: the first file, the second when the first
// is broken.
BaseRead ReadBase() {
  BaseRead out;
  // Both are read even when the first will do, because the signature has to change when either
  // copy does.
  auto f1 = ReadSmallFile(kTimeFile1);
  auto f2 = ReadSmallFile(kTimeFile2);
  // The digits keep an empty file apart from a missing one: an empty first file gives "1", a
  // missing one "-".
  out.signature = (f1 ? "1" + *f1 : std::string("-")) + (f2 ? "2" + *f2 : std::string("-"));
  if (f1) {
    TimeFileRecord r;
    TimeFileForm form = ParseTimeFile(AsBytes(*f1), &r);
    if (form == TimeFileForm::kInitRequest) {
      out.origin = BaseOrigin::kWallClockSince1999;
      return out;
    }
    if (UsableRecord(form, r)) {
      out.origin = BaseOrigin::kTimeFile;
      out.record = r;
      return out;
    }
  } else if (!f2) {
    out.origin = BaseOrigin::kWallClockSince1999;
    return out;
  }
  if (f2) {
    TimeFileRecord r;
    TimeFileForm form = ParseTimeFile(AsBytes(*f2), &r);
    // The old form is accepted from the first file only; a second file must hold a full record.
    if (form == TimeFileForm::kRecord && UsableRecord(form, r)) {
      out.origin = BaseOrigin::kTimeFile;
      out.record = r;
      return out;
    }
  }
  out.origin = BaseOrigin::kTimeFileUnusable;
  return out;
}

std::uint64_t ContinuousFromWall(const BaseRead& base, std::uint64_t utc) {
  std::int64_t value;
  if (base.origin == BaseOrigin::kTimeFile) {
    value = static_cast<std::int64_t>(base.record.ContinuousAt(utc));
  } else {
    value = static_cast<std::int64_t>(utc - kFileTime1999);
  }
  // A wall clock before the base wraps below zero: one second before 1999 reads as -10,000,000 and
  // becomes 0.
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

struct State {
  std::mutex mutex;
  std::uint64_t generation = ~std::uint64_t{0};  // of the source the base was taken from
  bool anchored = false;
  std::uint64_t offset = 0;  // continuous = monotonic + offset (mod 2^64)
  std::uint64_t highWater = 0;
  std::uint64_t lastCheck = 0;
  BaseOrigin origin = BaseOrigin::kWallClockSince1999;
  std::string signature;

  ClockSource& Source() { return zem::os::CurrentClock(); }

  // Caller holds the mutex.
  std::uint64_t Continuous() {
    // Another source installed: start afresh from it.
    if (const std::uint64_t g = zem::os::ClockGeneration(); g != generation) {
      generation = g;
      anchored = false;
      offset = 0;
      highWater = 0;
      lastCheck = 0;
      signature.clear();
    }
    ClockSource& src = Source();
    std::uint64_t mono = src.Monotonic();
    if (!anchored || mono - lastCheck >= kRecheckUnits) {
      BaseRead base = ReadBase();
      // With unchanged files the wall clock is not consulted, which is why setting it does not
      // move the result.
      if (!anchored || base.signature != signature) {
        std::uint64_t candidate = ContinuousFromWall(base, src.UtcFileTime());
        // May wrap, and the later addition wraps back: candidate 50 at mono 80 gives 2^64 - 30,
        // and mono 90 then gives 60.
        std::uint64_t newOffset = candidate - mono;
        // A new base may only move the continuous time forwards.
        if (!anchored || static_cast<std::int64_t>(newOffset - offset) > 0) offset = newOffset;
        anchored = true;
        // Recorded even if the offset was kept, so a refused base is not weighed again until the
        // files change.
        origin = base.origin;
        signature = std::move(base.signature);
      }
      lastCheck = mono;
    }
    std::uint64_t value = mono + offset;
    if (value < highWater) value = highWater;
    highWater = value;
    return value;
  }
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

// Calls Continuous() for its side effect: that is what reads the files and sets origin.
BaseOrigin CurrentBaseOrigin() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.Continuous();
  return s.origin;
}

}  // namespace zem::time

void GetClassZEMTime(ZEMTIME_CZEMTIME* out) {
  if (!out) return;
  auto& s = zem::time::TheState();
  std::lock_guard lock(s.mutex);
  out->system = s.Continuous();
  std::uint64_t utc = s.Source().UtcFileTime();
  out->user = utc + static_cast<std::uint64_t>(s.Source().LocalOffset(utc));
}

ZEMTIME_CZEMTIME GetClassZEMTime() {
  ZEMTIME_CZEMTIME t;
  GetClassZEMTime(&t);
  return t;
}

void GetClassContinueTime(CZemTime* out) {
  if (!out) return;
  auto& s = zem::time::TheState();
  std::lock_guard lock(s.mutex);
  *out = s.Continuous();
}

CZemTime GetClassContinueTime() {
  CZemTime t;
  GetClassContinueTime(&t);
  return t;
}

std::int32_t DurationSec(CZemTime a, CZemTime b) {
  // The wrapped difference read as signed gives the direction: 0 minus 10,000,000 becomes -1
  // second.
  auto diff = static_cast<std::int64_t>(a.Value() - b.Value());
  std::int64_t secs = diff / kZemTimeUnitsPerSecond;
  if (secs > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (secs < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(secs);
}

// Subtracts the smaller from the larger, so no sign bit is needed and the cap comes near 136 years
// instead of 68.
std::uint32_t DurationAbsSec(CZemTime a, CZemTime b) {
  std::uint64_t diff = a >= b ? a.Value() - b.Value() : b.Value() - a.Value();
  std::uint64_t secs = diff / kZemTimeUnitsPerSecond;
  if (secs > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(secs);
}

extern "C" std::int32_t GetZemInitialTime() {
  switch (zem::time::CurrentBaseOrigin()) {
    case zem::time::BaseOrigin::kTimeFile:
      return zem::time::kS_OK;
    case zem::time::BaseOrigin::kWallClockSince1999:
      return zem::time::kS_FALSE;
    case zem::time::BaseOrigin::kTimeFileUnusable:
      break;
  }
  return zem::time::kNotInitialised;
}
