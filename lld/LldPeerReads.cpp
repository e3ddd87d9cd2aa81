/*
 * Turns the current state of a pump line or a sensor into one LldInput, which the manager then
 * queues or dispatches to its lines. A read yields either a finished record or nullopt, so a
 * half-read peer does not reach a line. Sensor data and parameters share one connection check: a
 * failure gives no record, a disconnected sensor gives a record with code -1, and a connected one
 * goes on to the value reads.
 */
#include "lld/LldPeerReads.h"

#include "platform/com/ComPtr.h"
#include "platform/log/Log.h"

namespace zem::lld {
namespace {

constexpr std::uint32_t kVlldChannel = 1;

LldInput Record(int type, std::int32_t id) {
  LldInput r;
  r.type = type;
  r.id = id;
  r.time = GetClassContinueTime();
  return r;
}

// The sensor's data of the line channel: nullopt when a read fails, a null pointer when
// the sensor is not connected.
std::optional<com::ComPtr<IVLLDData>> ConnectedChannelData(IPNetHost* host, std::int32_t pnetId) {
  com::ComPtr<IVLLDSensor> sensor;
  std::int32_t connect = 0;
  if (FAILED(host->get_VLLDSensor(pnetId, sensor.put())) || !sensor || FAILED(sensor->get_ConnectState(&connect)))
    return std::nullopt;
  com::ComPtr<IVLLDData> data;
  // This is an empty pointer inside a filled optional: the callers take it as a disconnected
  // sensor, unlike nullopt, which drops the record.
  if (connect < 1) return data;
  if (FAILED(sensor->get_Data(kVlldChannel, data.put())) || !data) return std::nullopt;
  return data;
}

}  // namespace

std::optional<LldInput> ReadVornLine(IVORND* vornd, std::int32_t lineId, std::uint32_t status) {
  if (!vornd) {
    logMessage(LOG_PRI_ERR, "Error.VORN interface address is NULL.");
    return std::nullopt;
  }
  com::ComPtr<IVORNLine> line;
  if (FAILED(vornd->get_VORNLine(lineId, line.put())) || !line) {
    logMessage(LOG_PRI_ERR, "Getting STP line %d error.", lineId);
    return std::nullopt;
  }
  std::int32_t error = 0, nozzle = 0, energize = 0, master = 0;
  if (FAILED(line->get_LastError(&error))) return std::nullopt;
  LldInput r = Record(kInputPumpLine, lineId);
  const auto e = static_cast<std::uint32_t>(error);
  // The first matching bit wins: 0x30 gives maintenance though 0x10 is also set, and 0x90 gives
  // out of service. The unit error comes from the event's status, not from the line, and counts
  // only when none of these three bits is set.
  if (e & 0x20) r.code = kPumpLineMaintenance;
  else if (e & 0x10) r.code = kPumpLineOutOfService;
  else if (e & 0x80) r.code = kPumpLineCommLost;
  else if (status & VORN_CHANGE_ERROR) r.code = kPumpLineUnitError;
  else r.code = kPumpLineOk;
  // In the other three states the pump signals are not read and keep the record's defaults.
  if (r.code == kPumpLineOk || r.code == kPumpLineUnitError) {
    if (FAILED(line->get_NozzleOn(&nozzle)) || FAILED(line->get_Energize(&energize)) ||
        FAILED(line->get_AtMaster(&master)))
      return std::nullopt;
    r.pumpLine.nozzleOn = nozzle != 0;
    r.pumpLine.energize = energize != 0;
    r.pumpLine.atMaster = master != 0;
    // Bit 0x2 outranks bit 0x1, so an error of 0x3 gives 2.
    r.pumpLine.malfunction = (e & 0x2) ? 2 : (e & 0x1) ? 1 : 0;
  }
  return r;
}

std::optional<LldInput> ReadVlldData(IPNetHost* host, std::int32_t pnetId, bool lost) {
  if (!host) return std::nullopt;
  LldInput r = Record(kInputVlldData, pnetId);
  // A lost sensor is not queried; its record has the same code as one found disconnected below.
  if (lost) {
    r.code = -1;
    return r;
  }
  const auto channel = ConnectedChannelData(host, pnetId);
  if (!channel) return std::nullopt;
  if (!*channel) {
    r.code = -1;
    return r;
  }
  IVLLDData* data = channel->get();
  std::int32_t code = 0;
  if (FAILED(data->get_SignalStatusCode(&code)) ||
      FAILED(data->get_SignalLevel(&r.vlld.level)) || FAILED(data->get_SignalMeasureTime(&r.vlld.measureTime)) ||
      FAILED(data->get_SignalErrCounter(&r.vlld.errCounter)))
    return std::nullopt;
  r.code = code;
  return r;
}

std::optional<LldInput> ReadVlldParameters(IPNetHost* host, std::int32_t pnetId) {
  if (!host) return std::nullopt;
  LldInput r = Record(kInputVlldParameters, pnetId);
  const auto channel = ConnectedChannelData(host, pnetId);
  if (!channel) return std::nullopt;
  if (!*channel) {
    r.code = -1;
    return r;
  }
  IVLLDData* data = channel->get();
  std::int32_t n = 0;
  if (FAILED(data->get_NumberOfParameters(&n))) return std::nullopt;
  if (n < 4) return std::nullopt;
  std::int32_t v[6] = {};
  // Four or five parameters are read as a set of four, six or more as a set of six; with five, the
  // last is ignored. The fourth value goes to b01 in the long set but to b02 in the short one,
  // where b01 and b30 keep their defaults.
  const int count = n >= 6 ? 6 : 4;
  for (int i = 0; i < count; ++i)
    if (FAILED(data->get_ParameterValue(static_cast<std::uint32_t>(i), &v[i]))) return std::nullopt;
  LldVlldParameters& p = r.parameters;
  p.p0 = static_cast<std::uint32_t>(v[0]);
  p.p1 = static_cast<std::uint32_t>(v[1]);
  // The stored integer counts ten-thousandths: 12500 becomes 1.25.
  p.zeroOffset = v[2] / 10000.0;
  if (n >= 6) {
    p.b01 = v[3] / 10000.0;
    p.b02 = v[4] / 10000.0;
    p.b30 = v[5] / 10000.0;
  } else {
    p.b02 = v[3] / 10000.0;
  }
  r.code = 0;
  return r;
}

}  // namespace zem::lld
