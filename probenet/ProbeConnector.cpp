/*
 * Holds the rules that turn a probe's codes, firmware text and model into connector settings. For
 * native probes the decoder stores the raw identity and then calls AdjustLength and SetCapability,
 * which both depend on the firmware. For foreign probes SetModel fills the same fields from the
 * parsed model.
 */
#include "probenet/ProbeConnector.h"

#include <cctype>

#include "platform/log/Log.h"
#include "probenet/AnalogProbeModel.h"

namespace zem::pnet {

const char* MakerName(int makerLetter) {
  switch (makerLetter) {
    case 'E':
      return "Ruva";
    case 'L':
    case 'S':
      return "AMETEK";
    case 'R':
      return "Kastro";
    case 'V':
      return "VEEDER-ROOT";
    default:
      return "ANALOG";
  }
}

int DeviceKindByCode(int deviceCode) {
  switch (deviceCode) {
    case 1:
    case 2:
      return 1;
    case 3:
    case 4:
      return 3;
    default:
      return 0;
  }
}

int FirmwareNumber(const std::string& firmware) {
  int n = 0;
  for (char c : firmware) {
    // "307b" gives 307. The bound stops the loop before the next multiplication could overflow an
    // int.
    if (!std::isdigit(static_cast<unsigned char>(c)) || n > 100000000) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

void CProbeConnector::AdjustLength() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // Not repeatable on the same value: a raw 655320 becomes 609600, and a second call would
  // subtract again.
  if (!IsForeign() && FirmwareNumber(firmware) >= 500) length -= 45720;
}

void CProbeConnector::SetCapability() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  capability = 1;
  if (IsForeign()) return;
  const std::string serial = Serial();
  // The size test comes first, so serial[6] exists.
  const bool keepsOne = FirmwareNumber(firmware) >= 500 && serial.size() >= 10 && serial[6] >= '5';
  if (!keepsOne) capability |= 6;
}

void CForeignProbeConnector::SetModel(const std::string& model) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // Parsed before any field is written, so a rejected model changes nothing.
  const auto parsed = ParseAnalogProbeModel(model);
  if (!parsed) {
    logMessage(LOG_PRI_ERR, "System doesn't support [%s] analog probe model", model.c_str());
    return;
  }
  capability = parsed->capability;
  numberOfFloats = static_cast<std::uint8_t>(parsed->floats);
  if (parsed->clearsWaterFloat) hasWaterFloat = 0;
  numberOfThermistors = static_cast<std::uint8_t>(parsed->thermistors);
  for (int i = 0; i < kProbeThermistors; ++i)
    thermistors[static_cast<std::size_t>(i)].position = parsed->positions[static_cast<std::size_t>(i)];
  length = parsed->length;
  makerLetter = parsed->makerLetter;
  StoreModelText(model);
}

CProbeConnector* CreateProbeConnector(int deviceCode) {
  if (deviceCode == 3) return new CNativeProbeConnector();
  if (deviceCode == 4) return new CForeignProbeConnector();
  return nullptr;
}

}  // namespace zem::pnet
