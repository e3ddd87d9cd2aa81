/*
 * Packs output records into a byte image with a trailing CRC and unpacks it again. SaveOutputState
 * builds the whole image in memory before replacing the file; LoadOutputState checks length and
 * CRC before it reads any record, so a damaged file never yields part of its records. The two
 * functions must keep the same field offsets, as the format carries no version.
 */
#include "siteio/OutputStateFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "common/Crc16.h"
#include "platform/log/Log.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace zem::siteio {
namespace {

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Lowest byte first, whatever the processor's order: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t GetWord(const std::uint8_t* p) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t GetInt(const std::uint8_t* p) { return static_cast<std::int32_t>(GetWord(p)); }

constexpr std::size_t kCountBytes = 4;
constexpr std::size_t kCheckBytes = 2;

}  // namespace

std::filesystem::path OutputStateFilePath() {
  return zem::os::MapPathOrThrow(std::string(kOutputStateFolder) + "\\state");
}

int SaveOutputState(const std::vector<OutputStateRecord>& records) {
  const std::filesystem::path path = OutputStateFilePath();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ec.value();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kCountBytes + records.size() * kOutputStateRecordBytes + kCheckBytes);
  // With no records the file is still written, 6 bytes long, and loads as an empty list, which
  // differs from the nullopt of a missing file.
  PutWord(bytes, static_cast<std::uint32_t>(records.size()));
  for (const OutputStateRecord& r : records) {
    PutWord(bytes, static_cast<std::uint32_t>(r.id));
    PutWord(bytes, static_cast<std::uint32_t>(r.address));
    PutWord(bytes, static_cast<std::uint32_t>(r.counts.onCount));
    PutWord(bytes, static_cast<std::uint32_t>(r.counts.blinkCount));
    PutWord(bytes, static_cast<std::uint32_t>(r.counts.desired != 0 ? 1 : 0));
    // This word keeps the phase flag at offset 24; loading skips offset 20.
    PutWord(bytes, 0);
    PutWord(bytes, r.counts.blinkPhaseZero ? 1u : 0u);
  }
  const std::uint16_t crc = Crc16().Compute(bytes.data(), bytes.size());
  bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
  return zem::os::ReplaceFileAtomically(path, bytes.data(), bytes.size());
}

std::optional<std::vector<OutputStateRecord>> LoadOutputState() {
  const std::filesystem::path path = OutputStateFilePath();
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto refuse = [&]() -> std::optional<std::vector<OutputStateRecord>> {
    logMessage(LOG_PRI_WARNING, "out: state file %s failed its check, ignored", path.c_str());
    return std::nullopt;
  };
  if (bytes.size() < kCountBytes + kCheckBytes) return refuse();
  const std::uint32_t count = GetWord(bytes.data());
  // The division bounds count before it is multiplied, so a huge count cannot wrap the product.
  // For 34 bytes, (34 - 6) / 28 allows one record and 4 + 28 + 2 matches; 35 bytes with count 1
  // pass the first test and fail the second.
  if (count > (bytes.size() - kCountBytes - kCheckBytes) / kOutputStateRecordBytes ||
      bytes.size() != kCountBytes + count * kOutputStateRecordBytes + kCheckBytes)
    return refuse();
  const std::size_t body = bytes.size() - kCheckBytes;
  const std::uint16_t stored = static_cast<std::uint16_t>(bytes[body] | bytes[body + 1] << 8);
  if (Crc16().Compute(bytes.data(), body) != stored) return refuse();
  std::vector<OutputStateRecord> records;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + kCountBytes + i * kOutputStateRecordBytes;
    OutputStateRecord r;
    r.id = GetInt(p);
    r.address = GetInt(p + 4);
    // The counts are passed on as stored; COutput::Restore clamps them to its range.
    r.counts.onCount = GetInt(p + 8);
    r.counts.blinkCount = GetInt(p + 12);
    r.counts.desired = GetInt(p + 16) != 0 ? 1 : 0;
    r.counts.blinkPhaseZero = GetInt(p + 24) != 0;
    records.push_back(r);
  }
  return records;
}

}  // namespace zem::siteio
