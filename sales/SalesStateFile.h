// The sales state file: the tanks' running totalisers and the hose meters' last
// totalisers, kept across restarts in "\Disk\ZEM\Tmp\sales.tmp" and its backup
// "sales.tmr" (same content, written one after the other).
//
// Layout, little-endian, no gaps:
//   "SALES" "03" state      8 bytes; state 0x01 written while running, 0x00 at a stop
//   'T' id:i32 totalizer:f64 totalizerComp:f64 lastTankTotalizer:f64   per tank, model order
//   'M' pump:i32 hose:i32 last1:f64 last2:f64                          per hose, model order
//   '#' crc:u16              CRC-16/ARC (Crc16) of every byte before the '#'
// Version 1 files have no last tank totaliser, versions 1 and 2 no state byte and no
// trailer. Every NaN is written as the bit pattern 0xFFF8000000000000 (the system's "no
// value"); any NaN pattern reads as NaN.
//
// A file is parsed whole into a SalesState before anything reaches the model: a short
// file, a wrong header, a cut record, an unknown record byte, a missing trailer (version 3)
// or a wrong checksum reject the whole file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zem::sales {

class cSite;

struct SalesState {
  struct Tank {
    std::int32_t id;
    double totalizer, totalizerComp, lastTankTotalizer;
  };
  struct Meter {
    std::int32_t pump, hose;
    double last1, last2;
  };
  int version = 3;
  std::uint8_t running = 0;  // the state byte (0 for versions before 3)
  std::vector<Tank> tanks;
  std::vector<Meter> meters;
};

inline constexpr int kStateReadBad = -1;
inline constexpr int kStateReadChecksum = -2;

// The file's bytes for the model with the state flag (0 or 1).
std::vector<std::uint8_t> EncodeSalesState(const cSite& site, int running);
// 0 and the content, or kStateReadBad / kStateReadChecksum (out untouched).
int ParseSalesState(const std::vector<std::uint8_t>& bytes, SalesState* out);
// Sets the totalisers of the tanks and hoses the model has; others are skipped.
void ApplySalesState(const SalesState& state, cSite& site);

// The two files' host paths (nullopt when the root cannot map them).
std::optional<std::filesystem::path> SalesStatePath();
std::optional<std::filesystem::path> SalesBackupPath();
// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> ReadStateFile(const std::filesystem::path& path);
// Replaces the file with the bytes as one step, private to the system's user (0600): a
// crash leaves the old file or the new one whole. False when it could not be written.
bool WriteStateFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace zem::sales
