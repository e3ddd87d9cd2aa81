// VornMessage: what the manager's worker hands to every line, one at a time. Fourteen
// 32-bit words: a LIM message (type 1) carries the unit's registers as the onDataLIM
// handler read them, a tank message (type 2) the tank's data as the NewData handler read
// it; an all-zero message (type 0) is a wake-up without data.
//
//   word  LIM message                       tank message
//   0     1                                 2
//   1     PNetID of the LIM unit            tank id
//   2     status of onDataLIM               Status of NewData
//   4     StateRegister (status bit 0x1)    DataStatus
//   5     ErrorRegister (bit 0x20000000)    -
//   6-7   -                                 DataProductLevel     (Status bit 0x1)
//   8-9   -                                 DataGrossTankVolume  (Status bit 0x1)
//   10-11 -                                 DataWaterLevel       (Status bit 0x2)
//   12-13 -                                 DataWaterVolume      (Status bit 0x2)
#pragma once

#include <array>
#include <cstdint>

struct IPNetHost;
struct ITankManager;

namespace zem::vorn {

struct VornMessage {
  enum Type : std::uint32_t { kWakeUp = 0, kLim = 1, kTank = 2 };
  // Which values a handler read into the message (the queue's merge takes only those).
  enum ReadBits : std::uint32_t {
    kReadState = 0x1,       // LIM: StateRegister
    kReadError = 0x2,       // LIM: ErrorRegister
    kReadDataStatus = 0x1,  // tank: DataStatus
    kReadProduct = 0x2,     // tank: product level and gross volume
    kReadWater = 0x4,       // tank: water level and volume
  };
  std::array<std::uint32_t, 14> w{};

  std::uint32_t MessageType() const { return w[0]; }
  std::uint32_t Id() const { return w[1]; }
  std::uint32_t Status() const { return w[2]; }
  std::uint32_t StateRegister() const { return w[4]; }
  std::uint32_t ErrorRegister() const { return w[5]; }
  std::uint32_t DataStatus() const { return w[4]; }
  double ProductLevel() const { return Double(6); }
  double GrossTankVolume() const { return Double(8); }
  double WaterLevel() const { return Double(10); }
  double WaterVolume() const { return Double(12); }

  double Double(int word) const;
  void SetDouble(int word, double v);

  static VornMessage WakeUp() { return {}; }
  static VornMessage Lim(std::int32_t pnetId, std::int32_t status, std::uint32_t stateRegister,
                         std::uint32_t errorRegister);
  // The four doubles start as NaN: unknown until the Status bits say they were read.
  static VornMessage Tank(std::int32_t tankId, std::int32_t status, std::uint32_t dataStatus);
};

// The onDataLIM handler's message: the registers are read from the unit (through
// LMPeripherial of host) only when the status asks for them and the unit is not lost;
// a unit that cannot be obtained leaves them 0. `read` (optional) gets the ReadBits.
VornMessage ReadLimMessage(IPNetHost* host, std::int32_t pnetId, std::int32_t status, std::uint32_t* read = nullptr);
// The NewData handler's message: DataStatus and the levels and volumes that the Status
// bits name, read from the tank (TankByIdVB); NaN for what could not be read.
VornMessage ReadTankMessage(ITankManager* tanks, std::int32_t tankId, std::int32_t status,
                            std::uint32_t* read = nullptr);

}  // namespace zem::vorn
