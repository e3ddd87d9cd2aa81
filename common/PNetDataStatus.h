// The words of the probe network host's data events (_IPNetHostEvents, common/interfaces/
// Pnethub.h) and the PNetID layout of its units and devices, for the host and for every
// module that subscribes to it.
//
// PNetID (32 bits): bits 16..23 the unit's type letter, 12..15 the unit digit, 4..11 the
// device on the unit (connector and index; for inputs and outputs the point 0..15 sits in
// bits 8..11), 0..3 a sub-device (a density meter is its probe's PNetID plus 1..15).
#pragma once

#include <cstdint>

namespace zem::pnet {

// PNetDataStatus: the status word of onDataProbe, onDataSensor, onDataDensity and
// onDataVLLD (and the bits of onDataLIM below). Events carry it as a signed 32-bit value,
// so a lost connection makes the word negative.
enum PNetDataStatus : std::uint32_t {
  PNET_DATA_FIRST = 0x00000001,        // product float, density floats, sensor / VLLD channel readings
  PNET_DATA_SECOND = 0x00000002,       // water float; second float of a sensor on a probe connector
  PNET_DATA_TEMPERATURE = 0x00000004,  // thermistors
  PNET_DATA_LINK_RESET = 0x08000000,   // the connector went back to never-answered (always with LOST in events)
  PNET_DATA_IDENTITY = 0x40000000,     // identity and configuration read (VLLD: read the parameters again)
  PNET_DATA_LOST = 0x80000000,         // connection lost (or a density meter disabled)
};

// onDataLIM: bit 0 state register (relays, line states) renewed, bit 29 error register
// renewed, the sign bit the unit was lost; 0 announces no new register data.
inline constexpr std::uint32_t PNET_LIM_STATE = 0x00000001;
inline constexpr std::uint32_t PNET_LIM_ERROR = 0x20000000;
inline constexpr std::uint32_t PNET_LIM_LOST = 0x80000000;

// onDataInput: the input is on / off. onDataOutput carries the output's new state itself.
inline constexpr std::int32_t PNET_INPUT_ON = 0x11;
inline constexpr std::int32_t PNET_INPUT_OFF = 0x01;

// onChange `Object`: what changed in the host's set of units and devices.
inline constexpr std::uint32_t PNET_CHANGE_UNIT = 0;             // a unit registered or moved to another line
inline constexpr std::uint32_t PNET_CHANGE_UNIT_REMOVED = 0x80000000;
inline constexpr std::uint32_t PNET_CHANGE_PROBE = 1;
inline constexpr std::uint32_t PNET_CHANGE_SENSOR = 2;
inline constexpr std::uint32_t PNET_CHANGE_DENSITY = 3;
inline constexpr std::uint32_t PNET_CHANGE_VLLD = 5;

// True when an event's status word has all of `bits`.
constexpr bool HasStatus(std::int32_t status, std::uint32_t bits) {
  return (static_cast<std::uint32_t>(status) & bits) == bits;
}

// The PNetID of unit `letter``digit` (V1 is 0x561000).
constexpr std::uint32_t UnitPNetID(char letter, unsigned digit) {
  return ((static_cast<std::uint32_t>(static_cast<unsigned char>(letter)) << 4) | (digit & 0xFu)) << 12;
}
// The unit that manages a device.
constexpr std::uint32_t UnitOf(std::uint32_t pnetId) { return pnetId & 0xFFF000u; }
constexpr char UnitLetter(std::uint32_t pnetId) { return static_cast<char>((pnetId >> 16) & 0xFFu); }
constexpr unsigned UnitDigit(std::uint32_t pnetId) { return (pnetId >> 12) & 0xFu; }
constexpr unsigned DeviceOnUnit(std::uint32_t pnetId) { return (pnetId >> 4) & 0xFFu; }
constexpr unsigned SubDevice(std::uint32_t pnetId) { return pnetId & 0xFu; }
// The point (0..15) of an input or output on its input/output unit.
constexpr unsigned PointOf(std::uint32_t pnetId) { return (pnetId >> 8) & 0xFu; }

static_assert(UnitPNetID('V', 1) == 0x561000u);

}  // namespace zem::pnet
