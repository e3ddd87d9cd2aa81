/*
 * Builds the messages that carry LIM and tank events to the worker. The two read functions start
 * from the event's status, fetch over COM only the values its bits name, and pack them with the
 * factory methods and SetDouble. Alongside the message they report which values were fetched,
 * which the queue needs to merge messages. A failed fetch still yields a message with its id and
 * status.
 */
#include "pumpline/VornMessage.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/ComPtr.h"

namespace zem::vorn {

// The low half is in the first word: 1.0 is stored as 0 and then 0x3FF00000. The last valid index
// is 12, because word + 1 is read too.
double VornMessage::Double(int word) const {
  std::uint64_t bits = static_cast<std::uint64_t>(w[word]) | (static_cast<std::uint64_t>(w[word + 1]) << 32);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void VornMessage::SetDouble(int word, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  w[word] = static_cast<std::uint32_t>(bits);
  w[word + 1] = static_cast<std::uint32_t>(bits >> 32);
}

VornMessage VornMessage::Lim(std::int32_t pnetId, std::int32_t status, std::uint32_t stateRegister,
                             std::uint32_t errorRegister) {
  VornMessage m;
  m.w[0] = kLim;
  m.w[1] = static_cast<std::uint32_t>(pnetId);
  m.w[2] = static_cast<std::uint32_t>(status);
  m.w[4] = stateRegister;
  m.w[5] = errorRegister;
  return m;
}

VornMessage VornMessage::Tank(std::int32_t tankId, std::int32_t status, std::uint32_t dataStatus) {
  VornMessage m;
  m.w[0] = kTank;
  m.w[1] = static_cast<std::uint32_t>(tankId);
  m.w[2] = static_cast<std::uint32_t>(status);
  m.w[4] = dataStatus;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int word : {6, 8, 10, 12}) m.SetDouble(word, nan);
  return m;
}

VornMessage ReadLimMessage(IPNetHost* host, std::int32_t pnetId, std::int32_t status, std::uint32_t* read) {
  const auto bits = static_cast<std::uint32_t>(status);
  std::uint32_t state = 0, error = 0, got = 0;
  // With status 0 or a lost unit no call goes to the host; the message then carries the status
  // with both registers 0.
  if (host && bits != 0 && !(bits & pnet::PNET_LIM_LOST)) {
    com::ComPtr<ILMPeripherial> lim;
    if (SUCCEEDED(host->get_LMPeripherial(pnetId, lim.put())) && lim) {
      std::int32_t v = 0;
      if (bits & pnet::PNET_LIM_STATE) {
        // Set before the call, so a failed getter counts as read with the value 0.
        got |= VornMessage::kReadState;
        if (SUCCEEDED(lim->get_StateRegister(&v))) state = static_cast<std::uint32_t>(v);
      }
      v = 0;
      if (bits & pnet::PNET_LIM_ERROR) {
        got |= VornMessage::kReadError;
        if (SUCCEEDED(lim->get_ErrorRegister(&v))) error = static_cast<std::uint32_t>(v);
      }
    }
  }
  if (read) *read = got;
  return VornMessage::Lim(pnetId, status, state, error);
}

VornMessage ReadTankMessage(ITankManager* tanks, std::int32_t tankId, std::int32_t status, std::uint32_t* read) {
  VornMessage m = VornMessage::Tank(tankId, status, 0);
  if (read) *read = 0;
  com::ComPtr<ITank> tank;
  // Without the tank the message keeps its NaN values and `read` stays 0, so a merge adds only the
  // status bits.
  if (!tanks || FAILED(tanks->get_TankByIdVB(tankId, tank.put())) || !tank) return m;
  std::uint32_t got = VornMessage::kReadDataStatus;
  std::uint32_t dataStatus = 0;
  if (SUCCEEDED(tank->get_DataStatus(&dataStatus))) m.w[4] = dataStatus;
  auto readDouble = [&](int word, HRESULT (ITank::*get)(double*)) {
    double v = std::numeric_limits<double>::quiet_NaN();
    // Set again on failure, in case the getter wrote to v before it failed.
    if (FAILED((tank.get()->*get)(&v))) v = std::numeric_limits<double>::quiet_NaN();
    m.SetDouble(word, v);
  };
  // Status bits and read bits are numbered differently: status 0x2 (water) gives read bits 0x1 |
  // 0x4 = 0x5.
  const auto bits = static_cast<std::uint32_t>(status);
  if (bits & TANK_DATA_PRODUCT) {
    readDouble(6, &ITank::get_DataProductLevel);
    readDouble(8, &ITank::get_DataGrossTankVolume);
    got |= VornMessage::kReadProduct;
  }
  if (bits & TANK_DATA_WATER) {
    readDouble(10, &ITank::get_DataWaterLevel);
    readDouble(12, &ITank::get_DataWaterVolume);
    got |= VornMessage::kReadWater;
  }
  if (read) *read = got;
  return m;
}

}  // namespace zem::vorn
