/*
 * Saves a unit's state bytes to a file and takes them back once. WriteUnitState appends a length
 * and a checksum to the body, and TakeUnitState verifies and strips them. Reading consumes the
 * file, so a second TakeUnitState without a write in between finds nothing.
 */
#include "probenet/UnitStateFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/CreateDirectoryPath.h"
#include "common/Crc16.h"
#include "platform/log/Log.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace zem::pnet {
namespace {

constexpr std::size_t kTrailer = 6;
// A unit's fields are a few words; anything larger is not one of ours.
constexpr std::uintmax_t kMaxFile = 4096;

std::uint32_t Le32(const std::uint8_t* p) {
  // The top byte is widened before the shift, because a value of 128 or more would reach the sign
  // bit of an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::string UnitStatePath(std::uint32_t pnetId) {
  char name[32];
  std::snprintf(name, sizeof name, "\\PEER-%X", static_cast<unsigned>(pnetId));
  return std::string(kUnitStateFolder) + name;
}

std::optional<std::vector<std::uint8_t>> TakeUnitState(std::uint32_t pnetId) {
  const std::string console = UnitStatePath(pnetId);
  const auto path = zem::os::MapPath(console);
  if (!path) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(*path, ec);
  if (ec) return std::nullopt;
  std::vector<std::uint8_t> data;
  if (size <= kMaxFile) {
    std::ifstream in(*path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Deleted before the checks, so a corrupt or oversized file is not met again at the next start.
  std::filesystem::remove(*path, ec);
  // The minimum size must hold before the trailer is subtracted below, or the unsigned body length
  // would wrap.
  bool good = size <= kMaxFile && data.size() == size && data.size() >= kTrailer;
  if (good) {
    const std::size_t body = data.size() - kTrailer;
    const std::uint8_t* t = data.data() + body;
    zem::Crc16 crc;
    // For a 4-byte body the file has 10 bytes: the length 4 at offsets 4 to 7, the check at 8 and
    // 9.
    good = Le32(t) == body && (t[4] | (t[5] << 8)) == crc.Compute(data.data(), body);
    data.resize(body);
  }
  if (!good) {
    logMessage(LOG_PRI_WARNING, "unit state file %s discarded", console.c_str());
    return std::nullopt;
  }
  return data;
}

bool WriteUnitState(std::uint32_t pnetId, const std::vector<std::uint8_t>& body) {
  zem::CreateDirectoryPath(kUnitStateFolder);
  const auto path = zem::os::MapPath(UnitStatePath(pnetId));
  if (!path) return false;
  std::vector<std::uint8_t> data = body;
  const auto n = static_cast<std::uint32_t>(body.size());
  zem::Crc16 crc;
  const std::uint16_t check = crc.Compute(body.data(), body.size());
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  data.push_back(static_cast<std::uint8_t>(check));
  data.push_back(static_cast<std::uint8_t>(check >> 8));
  // A crash or a kill leaves the old file or the new one whole.
  return zem::os::ReplaceFileAtomically(*path, data.data(), data.size()) == 0;
}

}  // namespace zem::pnet
