/*
 * Turns the lines' Inhibit values into a small checksummed file and back. Writing encodes all
 * records in memory, appends the closing CRC record and hands the whole buffer to one atomic
 * replace. Reading takes one record at a time and collects the raw bytes, so that the CRC can be
 * checked when the closing record turns up. The caller learns from the result whether the records
 * were checked, bare, or withheld.
 */
#include "pumpline/VornLinesFile.h"

#include <cstdio>
#include <fstream>

#include "common/Crc16.h"
#include "common/CreateDirectoryPath.h"
#include "platform/log/Log.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace zem::vorn {
namespace {

constexpr std::size_t kRecordSize = 8;
// More lines than any site has; the rest of a larger file is not read.
constexpr std::size_t kMaxRecords = 4096;

// Lowest byte first, whatever the processor's byte order: 0x0102 becomes 02 01 00 00.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Each byte is widened before the shift; left as a promoted int, a top byte of 0x80 or more would
// overflow the sign bit.
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::string LinesFilePath() {
  char path[260];
  std::snprintf(path, sizeof path, "%s\\lines", kLinesFolder);
  return path;
}

std::vector<std::uint8_t> EncodeLinesFile(const std::vector<LineInhibit>& lines) {
  std::vector<std::uint8_t> out;
  out.reserve((lines.size() + 1) * kRecordSize);
  for (const LineInhibit& l : lines) {
    Put32(out, l.lineId);
    Put32(out, l.inhibit);
  }
  // Computed before the closing record is appended, since it covers only the line records. A line
  // id of 0 must not be passed in, as the reader would take it for the closing record.
  const std::uint16_t crc = Crc16().Compute(out.data(), out.size());
  Put32(out, 0);
  Put32(out, crc);
  return out;
}

bool WriteLinesFile(const std::vector<LineInhibit>& lines) {
  CreateDirectoryPath(kLinesFolder);
  const auto path = os::MapPath(LinesFilePath());
  if (!path) return false;
  const std::vector<std::uint8_t> bytes = EncodeLinesFile(lines);
  const int rc = os::ReplaceFileAtomically(*path, bytes.data(), bytes.size());
  if (rc != 0) logMessage(LOG_PRI_ERR, "vornd: can not write %s. error %d", LinesFilePath().c_str(), rc);
  return rc == 0;
}

LinesFileResult ReadLinesFile(std::vector<LineInhibit>* records) {
  records->clear();
  const auto path = os::MapPath(LinesFilePath());
  if (!path) return LinesFileResult::kMissing;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return LinesFileResult::kMissing;
  std::vector<std::uint8_t> bytes;
  std::uint8_t record[kRecordSize];
  // A read of fewer than 8 bytes ends the loop: 20 bytes without a closing record give two records
  // and kBare.
  while (records->size() < kMaxRecords && in.read(reinterpret_cast<char*>(record), kRecordSize)) {
    const std::uint32_t id = Get32(record), value = Get32(record + 4);
    if (id == 0) {
      const std::uint16_t crc = Crc16().Compute(bytes.data(), bytes.size());
      // All 32 bits are compared, so the upper half of the stored value must be zero.
      if (value != crc) {
        logMessage(LOG_PRI_ERR, "vornd: %s has a bad CRC (%04x, computed %04x) - not applied",
                   LinesFilePath().c_str(), static_cast<unsigned>(value), static_cast<unsigned>(crc));
        records->clear();
        return LinesFileResult::kBadCrc;
      }
      return LinesFileResult::kChecked;
    }
    bytes.insert(bytes.end(), record, record + kRecordSize);
    records->push_back({id, value});
  }
  return LinesFileResult::kBare;
}

}  // namespace zem::vorn
