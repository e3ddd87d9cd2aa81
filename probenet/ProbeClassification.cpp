// What a probe or sensor connector becomes in the host: product probe, level sensor on a
// probe connector, density meters on float pairs, sensor or line-leak sensor.
#include <cstdlib>
#include <mutex>

#include "platform/log/Log.h"
#include "probenet/ProbeAnswerDecoder.h"
#include "probenet/ProbeConnector.h"
#include "probenet/SensorConnector.h"

namespace zem::pnet {
namespace {

// Used for log lines only; a serial that does not start with a number gives 0.
unsigned SerialNumber(const std::string& serial) { return static_cast<unsigned>(std::strtoul(serial.c_str(), nullptr, 10)); }

// The first float's level minus the second's, as an unsigned 32-bit difference.
bool DensityPair(const CProbeConnector& c, int first, int second) {
  const auto a = static_cast<std::uint32_t>(c.floats[static_cast<std::size_t>(first)].level);
  const auto b = static_cast<std::uint32_t>(c.floats[static_cast<std::size_t>(second)].level);
  // The order matters because the difference wraps. Levels 200000 and 100000 differ by 100000 and
  // form a pair; swapped, they give 4294867296 and do not.
  return a - b < kDensityPairSpan;
}

}  // namespace

int ProbeKindByMaker(int makerLetter) { return makerLetter == 'E' ? 2 : 0; }

// The values are copied under the lock and the registrar is called after its release. The order of
// the tests decides: foreign first, then level sensor lengths, then firmware, then float count.
bool ClassifyProbe(CProbeConnector& c, DeviceRegistrar& registrar) {
  const std::uint32_t id = c.PNetID();
  const std::string serial = c.Serial();
  int makerLetter = 0, floats = 0, firmware = 0;
  std::uint32_t length = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(c.Lock());
    makerLetter = c.makerLetter;
    floats = c.numberOfFloats;
    firmware = FirmwareNumber(c.firmware);
    length = c.length;
  }
  if (c.IsForeign()) return registrar.RegisterDevice(DeviceKind::kProductProbe, id, ProbeKindByMaker(makerLetter), serial);
  // Tested before the firmware, so a level sensor is accepted even below kLowestProbeFirmware.
  if (length == kLevelSensorLength24 || length == kLevelSensorLength12)
    return registrar.RegisterDevice(DeviceKind::kSensor, id, 2, serial);
  if (firmware < kLowestProbeFirmware) {
    logMessage(LOG_PRI_WARNING, "572 probe not allowed. discard probe %x SN: %u", static_cast<unsigned>(id),
               SerialNumber(serial));
    return false;
  }
  auto setWater = [&c](int value) {
    std::lock_guard<std::recursive_mutex> guard(c.Lock());
    c.hasWaterFloat = value;
  };
  switch (floats) {
    case 1:
      setWater(0);
      return registrar.RegisterDevice(DeviceKind::kProductProbe, id, 1, serial);
    case 2:
      // Two floats leave hasWaterFloat as it stands.
      return registrar.RegisterDevice(DeviceKind::kProductProbe, id, 1, serial);
    case 3:
    case 4: {
      // Set before the probe is registered, and taken back below only for three floats with a
      // density pair; with four, the last float remains for water.
      setWater(1);
      const bool registered = registrar.RegisterDevice(DeviceKind::kProductProbe, id, 1, serial);
      bool pair = false;
      {
        std::lock_guard<std::recursive_mutex> guard(c.Lock());
        pair = DensityPair(c, 1, 2);
      }
      if (pair) {
        registrar.RegisterDevice(DeviceKind::kDensityMeter, id | 1u, 0, serial);
        // Floats 2 and 3 of a 3-float probe are the density pair: no water float.
        if (floats == 3) setWater(0);
      }
      // The probe's own registration decides; a refused density meter does not change the result.
      return registered;
    }
    case 6: {
      setWater(0);
      bool any = false;
      // Floats 1-2, 3-4 and 5-6 are tested as pairs and registered under the id with 0, 2 or 4 set
      // in its low bits. No product probe is registered, and one accepted meter is enough for
      // success.
      for (int first = 0; first < 6; first += 2) {
        bool pair = false;
        {
          std::lock_guard<std::recursive_mutex> guard(c.Lock());
          pair = DensityPair(c, first, first + 1);
        }
        if (pair && registrar.RegisterDevice(DeviceKind::kDensityMeter, id | static_cast<std::uint32_t>(first), 0, serial))
          any = true;
      }
      return any;
    }
    // Reached by 0, 5 and anything above 6.
    default:
      setWater(0);
      logMessage(LOG_PRI_WARNING, "unexpected number of floats [%d] for probe SN: %u", floats, SerialNumber(serial));
      return false;
  }
}

bool ClassifySensor(CSensorConnector& c, DeviceRegistrar& registrar) {
  std::size_t channels = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(c.Lock());
    channels = c.channels.size();
  }
  const std::string serial = c.Serial();
  // Three channels are still accepted, four are refused.
  if (channels >= kRefusedSensorChannels) {
    logMessage(LOG_PRI_WARNING, "discard sensor %x SN: %s, excited channel %u", static_cast<unsigned>(c.PNetID()),
               serial.c_str(), static_cast<unsigned>(channels));
    return false;
  }
  // Tested before the make, so a line-leak sensor of another make is registered as kVlldSensor
  // too.
  if (c.IsLineLeakSensor()) return registrar.RegisterDevice(DeviceKind::kVlldSensor, c.PNetID(), 0, serial);
  // Sensor kinds of the host's registration: 1 own make, 0 another make.
  return registrar.RegisterDevice(DeviceKind::kSensor, c.PNetID(), c.IsForeign() ? 0 : 1, serial);
}

}  // namespace zem::pnet
