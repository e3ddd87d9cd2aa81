// One record of the manager's input queue: what a peer's event said, read on the peer's
// thread, for the worker to hand to the lines.
#pragma once

#include <cstdint>

#include "common/WorkerThread.h"
#include "platform/time/ZemTime.h"

namespace zem::lld {

enum LldInputType : int {
  kInputPumpLine = 1,  // id: the VORNLine id
  kInputVlldData = 2,  // id: the sensor's PNetID
  kInputVlldParameters = 3,
};

// Pump line record codes.
inline constexpr int kPumpLineMaintenance = -2;
inline constexpr int kPumpLineOutOfService = -3;
inline constexpr int kPumpLineCommLost = -1;
inline constexpr int kPumpLineOk = 0;
inline constexpr int kPumpLineUnitError = 1;

struct LldPumpLineData {
  bool nozzleOn = false;
  bool energize = false;
  bool atMaster = false;
  int malfunction = 0;  // 0; 1 LastError bit 0x1; 2 bit 0x2
};

struct LldVlldData {
  double level = InvalidDouble();
  std::int32_t measureTime = 0;  // tenths of a second
  std::int32_t errCounter = 0;
};

struct LldVlldParameters {
  std::uint32_t p0 = 0;
  std::uint32_t p1 = 0;
  double zeroOffset = InvalidDouble();
  double b01 = InvalidDouble();
  double b02 = InvalidDouble();
  double b30 = InvalidDouble();
};

struct LldInput {
  int type = 0;
  CZemTime time;
  std::int32_t id = 0;
  int code = 0;
  LldPumpLineData pumpLine;
  LldVlldData vlld;
  LldVlldParameters parameters;
};

}  // namespace zem::lld
