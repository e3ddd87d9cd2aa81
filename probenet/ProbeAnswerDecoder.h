// The decoders of a probe interface unit's connector answers and the classification of
// what they identify. A decoder reads the answer (from its third character on, after the
// connector digit and '/') item by item into the connector object, keeps its link state,
// registers its devices on first sight and notifies the attached devices with the status
// word of what changed. The answer grammar is that of tools/pnetsim/vw-answers.txt.
#pragma once

#include <cstdint>
#include <string>

#include "probenet/PNetDevice.h"

namespace zem::pnet {

class CProbeConnector;
class CSensorConnector;

// Classification constants (micrometres).
inline constexpr std::uint32_t kLevelSensorLength24 = 609600;
inline constexpr std::uint32_t kLevelSensorLength12 = 304800;
inline constexpr std::uint32_t kDensityPairSpan = 114300;
inline constexpr int kLowestProbeFirmware = 300;
inline constexpr std::size_t kRefusedSensorChannels = 4;

// The host's registration calls as a decoder's unit makes them.
class DeviceRegistrar {
 public:
  virtual ~DeviceRegistrar() = default;
  // true when the host registered the device.
  virtual bool RegisterDevice(DeviceKind kind, std::uint32_t pnetId, int subKind, const std::string& serial) = 0;
};

// A reading's error count after a reading of the status: 0 for a good one, else one
// more, held at 255.
std::uint8_t NextErrorCount(std::uint8_t count, int status);

// The probe kind (of tb_probe's types) a maker letter gives: 'E' 2, any other 0.
int ProbeKindByMaker(int makerLetter);

// The devices a probe connector becomes; true when its registration succeeded.
bool ClassifyProbe(CProbeConnector& connector, DeviceRegistrar& registrar);
// The device a sensor connector becomes; true when its registration succeeded.
bool ClassifySensor(CSensorConnector& connector, DeviceRegistrar& registrar);

// true when the unit is to stamp the connector's last-service time (it was connected when
// the answer came and nothing asked for a new service).
bool DecodeProbeAnswer(CProbeConnector& connector, const char* text, DeviceRegistrar& registrar);
bool DecodeSensorAnswer(CSensorConnector& connector, const char* text, DeviceRegistrar& registrar);

}  // namespace zem::pnet
