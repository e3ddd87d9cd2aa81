/*
 * Derives a density from the distance between two neighbouring floats of a probe and picks the
 * thermistor that gives its temperature. ProcessReading is the centre: it takes a status word,
 * updates type, connection state and alarm, has ReadConnector refresh the values the word's bits
 * ask for, and fires an event with the resulting word. The steps may change that word on the way,
 * so a failed pair check or impossible density leaves as a loss. Fields are updated under the
 * device's lock, and the connector's readings are used under the connector's own lock.
 */
#include "probenet/DensityDevice.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "platform/log/Log.h"
#include "probenet/DensityMeterObject.h"
#include "probenet/ProbeAnswerDecoder.h"

namespace zem::pnet {
namespace {

constexpr double kMicrometresToCm = 0.0001;
// A first float below this level (cm) is an ethanol sensor near the tank bottom.
constexpr double kEthanolLevelCm = 10.0;
// The bits of a status word that a density meter acts on.
constexpr std::uint32_t kDensityBits =
    PNET_DATA_LOST | PNET_DATA_IDENTITY | PNET_DATA_LINK_RESET | PNET_DATA_TEMPERATURE | PNET_DATA_FIRST;
constexpr std::uint32_t kLostOrReset = PNET_DATA_LOST | PNET_DATA_LINK_RESET;
constexpr int kTemperatureThermistors = 5;  // thermistor 5 never gives the density's temperature

double Centimetres(std::int32_t micrometres) { return static_cast<double>(micrometres) * kMicrometresToCm; }

}  // namespace

// Finds the last thermistor below the level, given positions that rise with the index and share
// the level's unit. With positions 10, 20, 30, 40 and 50, level 25 stops at 30 and returns index
// 1; level 5 returns 0 and level 60 returns 4.
int DensityThermistor(const std::array<PublishedThermistor, kProbeThermistors>& thermistors, double level) {
  for (int i = 0; i < kTemperatureThermistors; ++i)
    if (thermistors[static_cast<std::size_t>(i)].position >= level) return i == 0 ? 0 : i - 1;
  return kTemperatureThermistors - 1;
}

// Copies field by field, so a field added to this class must be added here too or its value will
// not reach the clone.
CDensityDevice::CDensityDevice(const CDensityDevice& s, CopyOf tag)
    : CProbeDeviceBase(s, tag),
      type(s.type),
      parameterA(s.parameterA),
      parameterB(s.parameterB),
      densityErrors(s.densityErrors),
      densityStatus(s.densityStatus),
      densityTime(s.densityTime),
      densityTemperature(s.densityTemperature),
      densityLevel(s.densityLevel),
      density(s.density),
      floatIndex_(s.floatIndex_),
      alarm_(s.alarm_) {}

CPNetDevice* CDensityDevice::Clone() const { return new (std::nothrow) CDensityDevice(*this, CopyOf{}); }

void CDensityDevice::SetPNetID(std::uint32_t id) {
  CProbeDeviceBase::SetPNetID(id);
  // The low four bits of the id select the first float of the pair, counted from 0: 0x421301 gives
  // 1, so the meter uses floats[1] and floats[2].
  floatIndex_ = id & 0xFu;
  if (floatIndex_ == 0) alarm_.Lookup(id);
}

void CDensityDevice::Configure(const DeviceSettings& settings) {
  SetParameters(settings.coefficientA, settings.coefficientB);
}

// An absent coefficient keeps its present value. The lock's block ends before Refresh, because
// UpdateLock is a plain mutex that a thread cannot take twice and Refresh leads into
// ProcessReading, which does its own locking.
void CDensityDevice::SetParameters(std::optional<double> a, std::optional<double> b) {
  {
    std::lock_guard<std::mutex> guard(UpdateLock());
    if (a) parameterA = *a;
    if (b) parameterB = *b;
  }
  Refresh();
}

void CDensityDevice::Refresh() {
  const NodeRef<CConnector> c = HeldConnector();
  // Claims identity, temperature and first reading together, so that the pair check, density and
  // thermistors are all redone with the new coefficients.
  if (c && c->LinkState() == CConnector::kConnected) ProcessReading(PNET_DATA_IDENTITY | PNET_DATA_TEMPERATURE | PNET_DATA_FIRST);
}

void CDensityDevice::ProcessReading(std::uint32_t status) {
  std::unique_lock<std::mutex> held;
  // When this returns false, held must own its lock, since the unlock before the event throws
  // otherwise.
  if (DeviceSnapshot(status, held)) return;
  std::uint32_t word = status & kDensityBits;
  const NodeRef<CProbeConnector> connector = ProbeConnector();
  // The type is settled on an identity, or on a later first reading while it is still open (-1).
  if (connector && ((word & PNET_DATA_IDENTITY) != 0 || (type == -1 && (word & PNET_DATA_FIRST) != 0))) {
    std::lock_guard<std::recursive_mutex> guard(connector->Lock());
    NoteType(*connector);
  }
  // Without both coefficients the meter stays silent: its type may be noted, but its state, alarm
  // and event are left alone.
  if (std::isnan(parameterA) || std::isnan(parameterB)) return;

  // The state is sampled on both sides of IdentityStep so that the alarm tracking gets the
  // transition, not just the result.
  const std::int32_t before = ConnectState();
  IdentityStep(word);
  const std::int32_t after = ConnectState();
  const auto id = static_cast<unsigned>(PNetID());
  const std::string serial = Serial();
  char lost[112], resume[112];
  std::snprintf(lost, sizeof lost, "lost connection with %s sensor: %x on SN: %s", TypeName(), id, serial.c_str());
  std::snprintf(resume, sizeof resume, "resume connection with %s sensor: %x on SN: %s", TypeName(), id, serial.c_str());
  alarm_.Track(before, after, word, lost, resume);

  // A meter that is not connected passes on only a loss or link reset; other readings end here.
  if (after != 1) {
    if ((word & kLostOrReset) == 0) return;
  } else if (connector) {
    std::lock_guard<std::recursive_mutex> guard(connector->Lock());
    word = ReadConnector(*connector, word);
  }
  // A reading with no temperature yet is not announced.
  if ((word & PNET_DATA_FIRST) != 0 && std::isnan(densityTemperature)) return;
  if ((word & kLostOrReset) == 0) {
    logMessage(LOG_PRI_DEBUG, "dmeter[%X] G: %.4f H %.4f T %.2f", id, density, densityLevel, densityTemperature);
  } else {
    // A loss gives state 0 and a link reset alone gives -1. The reset is then reported as a loss
    // as well, which must come after the state is chosen or both would end as 0.
    connectState_ = (word & PNET_DATA_LOST) != 0 ? 0 : -1;
    if ((word & PNET_DATA_LINK_RESET) != 0) word |= PNET_DATA_LOST;
  }
  // Released before the event so that a handler calling back into this device does not meet a lock
  // its own thread holds.
  held.unlock();
  if (IPNetDeviceHost* host = Host())
    host->FireEvent(DISPID_PNET_ONDATADENSITY, static_cast<std::int32_t>(PNetID()), static_cast<std::int32_t>(word));
}

std::uint32_t CDensityDevice::ReadConnector(const CProbeConnector& c, std::uint32_t word) {
  // A failed pair check replaces the whole word, so no density or temperature is read and
  // ProcessReading sets the state to 0.
  if ((word & PNET_DATA_IDENTITY) != 0 && !CheckPair(c)) return PNET_DATA_LOST;
  if ((word & PNET_DATA_FIRST) != 0) ReadDensity(c, word);
  // ReadDensity sets the word to exactly this when the result is impossible, which skips the
  // thermistors.
  if (word == PNET_DATA_LOST) return word;
  if ((word & PNET_DATA_TEMPERATURE) != 0) {
    // A temperature change is announced as a first reading, because the density's temperature is
    // chosen anew.
    word = (word & ~PNET_DATA_TEMPERATURE) | PNET_DATA_FIRST;
    ReadThermistors(c);
    ChooseTemperature();
  }
  return word;
}

void CDensityDevice::NoteType(const CProbeConnector& c) {
  if (floatIndex_ >= c.numberOfFloats) return;
  // A float the unit has not read yet holds no level: an identity that comes before the
  // first readings leaves the type open for the first good reading to decide.
  const FloatReading& first = c.floats[floatIndex_];
  if (first.status == 0) type = Centimetres(first.level) < kEthanolLevelCm ? 1 : 0;
}

bool CDensityDevice::CheckPair(const CProbeConnector& c) {
  const std::uint32_t floats = c.numberOfFloats;
  bool pair = floats >= 2 && floatIndex_ + 1 < floats;
  if (pair) {
    const auto first = static_cast<std::uint32_t>(c.floats[floatIndex_].level);
    const auto second = static_cast<std::uint32_t>(c.floats[floatIndex_ + 1].level);
    // The unsigned subtraction checks order and distance at once: a first float at 100000 µm under
    // a second at 110000 wraps to 4294957296 and fails like a pair too far apart.
    pair = first - second < kDensityPairSpan;
  }
  if (pair) return true;
  densityErrors = 255;
  logMessage(LOG_PRI_WARNING, "no density sensor %x on probe SN: %s, disabled", static_cast<unsigned>(PNetID()),
             Serial().c_str());
  return false;
}

void CDensityDevice::ReadDensity(const CProbeConnector& c, std::uint32_t& word) {
  TouchReadingTime();
  const FloatReading& first = c.floats[floatIndex_];
  const FloatReading& second = c.floats[std::min<std::uint32_t>(floatIndex_ + 1, kProbeFloats - 1)];
  densityStatus = first.status;
  densityErrors = std::max(first.errorCount, second.errorCount);
  densityLevel = Centimetres(first.level);
  densityTime = second.measureTime;
  // The first float's error takes precedence; the second's status counts only when the first is
  // good.
  if (first.status == 0) densityStatus = second.status;
  if (densityStatus != 0 && densityErrors < 255)
    logMessage(LOG_PRI_WARNING, "density reading error %d %d times on %x", densityStatus, densityErrors,
               static_cast<unsigned>(PNetID()));
  // On a float error the previous density and temperature stay, while the status and error count
  // show the failure.
  if (densityStatus != 0) return;
  // With A = -0.02, B = 1.0 and floats at 15 and 5 cm, this gives 10 x -0.02 + 1.0 = 0.8.
  density = (densityLevel - Centimetres(second.level)) * parameterA + parameterB;
  if (density < 0.0) {
    density = kNoValue;
    densityStatus = kWrongParameters;
    ++densityErrors;
    word = PNET_DATA_LOST;
    logMessage(LOG_PRI_WARNING, "wrong params for density sensor %x on probe SN: %s, disabled",
               static_cast<unsigned>(PNetID()), Serial().c_str());
  }
  // Uses the thermistor values already held, for a word without the temperature bit; with it,
  // ReadConnector chooses again after reading them.
  ChooseTemperature();
}

void CDensityDevice::ReadThermistors(const CProbeConnector& c) {
  for (std::size_t k = 0; k < kProbeThermistors; ++k) {
    const ThermistorReading& r = c.thermistors[k];
    PublishedThermistor& t = thermistors[k];
    t.status = r.status;
    t.errorCount = r.errorCount;
    t.measureTime = r.measureTime;
    // The marker is tested before scaling, or it would turn into an ordinary-looking temperature.
    // The factor serves degrees as well: 150000 becomes 15.0.
    t.temperature = r.temperature == kNoValueMarker ? kNoValue : static_cast<double>(r.temperature) * kMicrometresToCm;
  }
}

void CDensityDevice::ChooseTemperature() {
  densityTemperature = thermistors[static_cast<std::size_t>(DensityThermistor(thermistors, densityLevel))].temperature;
}

HRESULT CDensityDevice::NewObject(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IDensityMeter::kIid && iid != IDispatch::kIid && iid != IUnknown::kIid) return E_NOINTERFACE;
  std::lock_guard<std::mutex> guard(UpdateLock());
  return CreateDensityMeter(this, iid, out);
}

CPNetDeviceNode* MakeDensityDevice(const DeviceRequest&) { return new (std::nothrow) CDensityDevice(); }

}  // namespace zem::pnet
