/*
 * Turns the bytes of a time file into a record and back, one byte at a time, so the host's byte
 * order does not matter. Parsing goes by size first, then by content. Serialising writes the check
 * fields as they stand, so RenewChecks must run after a value changes.
 */
#include "platform/time/TimeFile.h"

#include <algorithm>

namespace zem::time {
namespace {

std::uint64_t Get64(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t v = 0;
  // Runs from the last byte down so that b[at] ends up lowest: 01 02 and six zeros give 0x0201.
  // The caller ensures eight bytes.
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

void Put64(std::uint8_t* b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void TimeFileRecord::RenewChecks() {
  timeCorrectionChk = timeCorrection ^ kTimeFileCheckMask;
  systemTimeChk = systemTime ^ kTimeFileCheckMask;
  timeToStartSystemChk = timeToStartSystem ^ kTimeFileCheckMask;
}

bool TimeFileRecord::ChecksValid() const {
  return timeCorrectionChk == (timeCorrection ^ kTimeFileCheckMask) &&
         systemTimeChk == (systemTime ^ kTimeFileCheckMask) &&
         timeToStartSystemChk == (timeToStartSystem ^ kTimeFileCheckMask);
}

std::uint64_t TimeFileRecord::ContinuousAt(std::uint64_t utcFileTime) const {
  // Wrapping lets a negative correction subtract: 1000 - 900 + 50 with correction -10 gives 140.
  return utcFileTime - timeToStartSystem + systemTime + timeCorrection;
}

TimeFileForm ParseTimeFile(std::span<const std::uint8_t> bytes, TimeFileRecord* record) {
  TimeFileRecord r;
  if (bytes.size() == kTimeFileOldSize) {
    // Compares with the character '0', not a zero byte, and must come before the old form, which
    // has the same size.
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) { return c == '0'; })) {
      return TimeFileForm::kInitRequest;
    }
    r.systemTime = Get64(bytes, 0);
    r.timeToStartSystem = Get64(bytes, 8);
    r.timeCorrection = 0;
    // The old form has no check fields, so they are made here to match.
    r.RenewChecks();
    if (record) *record = r;
    return TimeFileForm::kOldForm;
  }
  if (bytes.size() != kTimeFileSize) return TimeFileForm::kBadSize;
  r.systemTime = Get64(bytes, 0);
  r.timeToStartSystem = Get64(bytes, 8);
  r.timeCorrection = Get64(bytes, 16);
  r.timeCorrectionChk = Get64(bytes, 24);
  r.systemTimeChk = Get64(bytes, 32);
  r.timeToStartSystemChk = Get64(bytes, 40);
  r.version = static_cast<std::uint16_t>(bytes[48] | (bytes[49] << 8));
  // Filled even when the checks fail, so callers must go by the returned form.
  if (record) *record = r;
  return r.ChecksValid() ? TimeFileForm::kRecord : TimeFileForm::kBadChecks;
}

std::array<std::uint8_t, kTimeFileSize> SerializeTimeFile(const TimeFileRecord& record) {
  // Zeroed first, which also covers the reserved bytes 50 to 63.
  std::array<std::uint8_t, kTimeFileSize> out{};
  Put64(&out[0], record.systemTime);
  Put64(&out[8], record.timeToStartSystem);
  Put64(&out[16], record.timeCorrection);
  Put64(&out[24], record.timeCorrectionChk);
  Put64(&out[32], record.systemTimeChk);
  Put64(&out[40], record.timeToStartSystemChk);
  out[48] = static_cast<std::uint8_t>(record.version);
  out[49] = static_cast<std::uint8_t>(record.version >> 8);
  return out;
}

}  // namespace zem::time
