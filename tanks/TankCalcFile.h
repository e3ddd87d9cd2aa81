// The calculated-state file of a tank ("tnkcalc<id>.tmp" and its backup ".tmr"): the
// 6433-byte record, version 6, followed by the CRC-16/ARC of those bytes (u16, little
// endian), 6435 bytes in all. Files of versions 1 to 5 hold the record alone, in their own
// layout, and are converted on reading (ConvertCalcRecord).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "tanks/TankCalculatedState.h"

namespace zem::tanks {

inline constexpr std::size_t kCalcFileSize = calc::kRecordSize + 2;

// WriteCalcFile results.
enum CalcWriteResult : int {
  kCalcWritten = 0,
  kCalcWriteFailed = -1,    // creating or writing the file failed
  kCalcWriteShort = -2,     // fewer than 6433 record bytes written
  kCalcCrcWriteFailed = -3,
  kCalcCrcWriteShort = -4,
};

// ReadCalcFile results; n >= 1: imported from version n.
enum CalcReadResult : int {
  kCalcRead = 0,
  kCalcCannotOpen = -1,
  kCalcRecordReadFailed = -2,
  kCalcWrongSize = -3,
  kCalcForeignSerial = -4,
  kCalcNewerVersion = -5,
  kCalcOldWrongSize = -6,
  kCalcOldReadFailed = -7,
  kCalcBadCrc = -8,
  kCalcUnknownOldVersion = -100,
};

// The file size of an old record version (1 to 5); 0 for any other version.
std::size_t OldCalcFileSize(std::uint32_t version);

// Converts an old record (the whole file of that version) step by step up to version 6,
// into `record`: bytes 4 to 5931 from the old bytes that the byte maps move there, or from
// `reset` (the record's reset values) where none does; the version 6 in bytes 0 to 3, 0
// at 5932, and bytes 5933 to 6432 as `record` holds them.
void ConvertCalcRecord(std::uint32_t version, std::span<const std::uint8_t> old, const TankCalculatedState& reset,
                       TankCalculatedState& record);

// The record's file path in the folder (a console path): "<folder>\tnkcalc<id>.tmp" or
// ".tmr"; empty when the folder cannot be mapped below the root.
std::filesystem::path CalcFilePath(const std::string& folder, std::int32_t tankId, bool backup);

}  // namespace zem::tanks
