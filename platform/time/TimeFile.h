// The supervisor's time files "\Disk\ZEM\Init\zemtime.tim" and its copy "zemtime.tim2".
//
// 64 bytes, little-endian, written whole:
//   0 ullSystemTime  8 ullTimeToStartSystem  16 ullTimeCorrection (signed)
//   24 ullTimeCorrectionChk  32 ullSystemTimeChk  40 ullTimeToStartSystemChk
//   48 version (u16, 2)  50..63 reserved 0
// Each check field is its value XOR kTimeFileCheckMask. An older form of 16 bytes holds
// only ullSystemTime and ullTimeToStartSystem; a first file whose 16 bytes are all '0'
// asks the supervisor to initialise the time. The supervisor writes these files; the
// time library reads them. Both use this one definition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zem::time {

inline constexpr std::uint64_t kTimeFileCheckMask = 0x5A454D54494D4521ULL;
inline constexpr std::size_t kTimeFileSize = 64;
inline constexpr std::size_t kTimeFileOldSize = 16;
inline constexpr std::uint16_t kTimeFileVersion = 2;
inline constexpr std::string_view kTimeFile1 = "\\Disk\\ZEM\\Init\\zemtime.tim";
inline constexpr std::string_view kTimeFile2 = "\\Disk\\ZEM\\Init\\zemtime.tim2";

struct TimeFileRecord {
  std::uint64_t systemTime = 0;         // ullSystemTime
  std::uint64_t timeToStartSystem = 0;  // ullTimeToStartSystem
  std::uint64_t timeCorrection = 0;     // ullTimeCorrection, used as signed
  std::uint64_t timeCorrectionChk = 0;
  std::uint64_t systemTimeChk = 0;
  std::uint64_t timeToStartSystemChk = 0;
  std::uint16_t version = kTimeFileVersion;

  // Sets the three check fields from the values.
  void RenewChecks();
  bool ChecksValid() const;
  // The continuous time at the given UTC wall-clock FILETIME (64-bit wrapping sum).
  std::uint64_t ContinuousAt(std::uint64_t utcFileTime) const;
};

enum class TimeFileForm {
  kRecord,       // 64 bytes with valid checks
  kOldForm,      // 16 bytes, converted (correction 0, checks filled)
  kInitRequest,  // 16 bytes of '0'
  kBadChecks,    // 64 bytes, a check field is wrong
  kBadSize,      // any other size
};

// Reads a file's bytes. The record is filled for kRecord, kOldForm and kBadChecks.
TimeFileForm ParseTimeFile(std::span<const std::uint8_t> bytes, TimeFileRecord* record);
std::array<std::uint8_t, kTimeFileSize> SerializeTimeFile(const TimeFileRecord& record);

}  // namespace zem::time
