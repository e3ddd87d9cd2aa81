// The state file of a unit, "\Disk\ZEM\Tmp\pnethub\PEER-%X" (the unit's PNetID in
// upper-case hexadecimal): it holds what a unit keeps across a restart of the process
// and exists only between a SaveState and the next LoadState.
//
// Layout: the body (its first 4 bytes the open alarm id, little-endian; the unit classes
// append their own fields), then the body's length (4 bytes) and its Crc16 (2 bytes),
// both little-endian. A file whose length or check does not match is discarded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zem::pnet {

inline constexpr const char* kUnitStateFolder = "\\Disk\\ZEM\\Tmp\\pnethub";

// The console path of the unit's state file.
std::string UnitStatePath(std::uint32_t pnetId);

// Reads the body and deletes the file. nullopt when there is none, or when it is
// corrupt (then it is deleted with the warning "unit state file %s discarded").
std::optional<std::vector<std::uint8_t>> TakeUnitState(std::uint32_t pnetId);

// Writes the body (folder created as needed; the file replaced whole). False when it
// could not be written.
bool WriteUnitState(std::uint32_t pnetId, const std::vector<std::uint8_t>& body);

}  // namespace zem::pnet
