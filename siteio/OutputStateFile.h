// The output manager's state file "\Disk\ZEM\Tmp\output\state": the request counts of
// every output, so that they survive a stop, a restart and a crash.
//
// Little endian: a 32-bit count, count records of 28 bytes (id, address, onCount,
// blinkCount, desired, 0, 1 when the blink phase was 0), then a CRC-16 (Crc16.h) of all
// bytes before it. The file is replaced atomically (mode 0600), so a reader sees the
// previous contents or the new ones whole; a file of another length or failing its check
// restores nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "siteio/OutputObjects.h"

namespace zem::siteio {

inline constexpr const char* kOutputStateFolder = "\\Disk\\ZEM\\Tmp\\output";
inline constexpr std::size_t kOutputStateRecordBytes = 28;

struct OutputStateRecord {
  std::int32_t id = 0;
  std::int32_t address = 0;
  OutputCounts counts;
};

// The file's path below the root ("%s\state" of the folder).
std::filesystem::path OutputStateFilePath();
// 0, or the errno of the step that failed (the folder, the replacement).
int SaveOutputState(const std::vector<OutputStateRecord>& records);
// The records; nothing for a missing file, and nothing (with a log record) for one that
// is short, too long or fails its check.
std::optional<std::vector<OutputStateRecord>> LoadOutputState();

}  // namespace zem::siteio
