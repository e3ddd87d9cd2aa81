// Device objects of the probe network host stand-in: probes, density meters, sensors and
// VLLD sensors as copies; inputs, outputs and units as live views of the host's records.
#include "tests/support/fakes/FakePNetDevices.h"

#include <string_view>

#include "common/PNetDataStatus.h"
#include "platform/com/Object.h"

namespace zem::test {
namespace {

using zem::com::Bstr;
using zem::com::Variant;

// The common ending of the numeric getters: null check, then a cast to the type of the out
// parameter. The cast lets size_t counts, such as channels.size(), go out as 32-bit integers.
template <class T, class V>
HRESULT Out(const V& value, T* out) {
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}
HRESULT OutText(const std::string& text, Bstr* out) {
  if (!out) return E_POINTER;
  *out = Bstr(text);
  return S_OK;
}
// The double is an OLE automation date, counted in days from 30 December 1899, so 1.5 stands for
// noon on 31 December 1899.
HRESULT OutDate(double date, Variant* out) {
  if (!out) return E_POINTER;
  *out = Variant::Date(date);
  return S_OK;
}
// A null pointer is reported ahead of a bad index, and a bad index leaves *out untouched. With
// five values the indexes 0 to 4 are accepted; a caller's -1 arrives as 4294967295 and is refused.
template <class A>
HRESULT OutAt(const A& values, std::uint32_t index, double* out) {
  if (!out) return E_POINTER;
  if (index >= values.size()) return E_INVALIDARG;
  *out = values[index];
  return S_OK;
}

// Members of IRegularProbe and IDensityMeter that read FakeProbeIdentity.
template <class Derived, class I, class Record>
class ProbeIdentityObject : public zem::com::Object<Derived, I> {
 public:
  explicit ProbeIdentityObject(const Record& r) : r_(r) {}
  // There is nothing to refresh, because the object answers from the copy it took when it was
  // made. A test that changes its record has to make a new object to show the change.
  HRESULT Update() override { return S_OK; }
  HRESULT get_PNetID(std::int32_t* v) override { return Out(r_.pnetId, v); }
  HRESULT get_Serial(Bstr* v) override { return OutText(r_.serial, v); }
  HRESULT get_Length(double* v) override { return Out(r_.length, v); }
  HRESULT get_Offset(double* v) override { return Out(r_.offset, v); }
  HRESULT get_NumberOfFloats(std::int32_t* v) override { return Out(r_.floats, v); }
  HRESULT get_NumberOfThermistors(std::int32_t* v) override { return Out(r_.thermistors, v); }
  HRESULT get_ThermistorPosition(std::uint32_t id, double* v) override { return OutAt(r_.thermistorPosition, id, v); }
  HRESULT get_ThermistorOffset(std::uint32_t id, double* v) override { return OutAt(r_.thermistorOffset, id, v); }
  HRESULT get_FirmwareVersion(Bstr* v) override { return OutText(r_.firmwareVersion, v); }
  HRESULT get_FirmwareBuildDate(Bstr* v) override { return OutText(r_.firmwareBuildDate, v); }
  HRESULT get_FirmwareBuildID(Bstr* v) override { return OutText(r_.firmwareBuildId, v); }
  HRESULT get_FireLevel(double* v) override { return Out(r_.fireLevel, v); }
  HRESULT get_WindowLevel(double* v) override { return Out(r_.windowLevel, v); }
  HRESULT get_CrossingLevel(double* v) override { return Out(r_.crossingLevel, v); }
  HRESULT get_Class(std::int32_t* v) override { return Out(r_.deviceClass, v); }
  HRESULT get_ConnectState(std::int32_t* v) override { return Out(r_.connectState, v); }
  HRESULT get_Velocity(double* v) override { return Out(r_.velocity, v); }
  HRESULT get_LastReadingTime(Variant* v) override { return OutDate(r_.lastReadingTime, v); }

 protected:
  // Protected here and in the classes below, so an object can't live on the stack or be deleted by
  // its holder; its lifetime goes through the reference count.
  ~ProbeIdentityObject() override = default;
  // A const copy, which is why these getters take no lock, unlike the live views further down.
  const Record r_;
};

// Adds the measured values to the identity members and lets a test make single properties fail. A
// getter that asks Lost first answers E_FAIL even for a null pointer; get_ProductLevel checks its
// arguments first.
class CProbe final : public ProbeIdentityObject<CProbe, IRegularProbe, FakeProbe> {
 public:
  using ProbeIdentityObject::ProbeIdentityObject;
  // Hides the base version, which can't fail on request, so that "ConnectState" can be listed
  // among the failing properties.
  HRESULT get_ConnectState(std::int32_t* v) override {
    return Lost("ConnectState") ? E_FAIL : Out(r_.connectState, v);
  }
  // Type 0 reads the first product level, types 1 and 2 both read the second, and 3 or more is
  // E_INVALIDARG. The arguments are checked before the failing list, so a bad type gives
  // E_INVALIDARG even when "ProductLevel" is listed.
  HRESULT get_ProductLevel(std::uint32_t nTyp, double* v) override {
    if (!v) return E_POINTER;
    if (nTyp > 2) return E_INVALIDARG;
    if (Lost("ProductLevel")) return E_FAIL;
    *v = nTyp == 0 ? r_.productLevel : r_.secondProductLevel;
    return S_OK;
  }
  HRESULT get_ProductStatusCode(std::int32_t* v) override {
    return Lost("ProductStatusCode") ? E_FAIL : Out(r_.productStatus, v);
  }
  HRESULT get_ProductErrCounter(std::int32_t* v) override {
    return Lost("ProductErrCounter") ? E_FAIL : Out(r_.productErrors, v);
  }
  HRESULT get_ProductMeasureTime(std::int32_t* v) override {
    return Lost("ProductMeasureTime") ? E_FAIL : Out(r_.productTime, v);
  }
  HRESULT get_WaterLevel(double* v) override { return Lost("WaterLevel") ? E_FAIL : Out(r_.waterLevel, v); }
  HRESULT get_WaterStatusCode(std::int32_t* v) override {
    return Lost("WaterStatusCode") ? E_FAIL : Out(r_.waterStatus, v);
  }
  HRESULT get_WaterErrCounter(std::int32_t* v) override {
    return Lost("WaterErrCounter") ? E_FAIL : Out(r_.waterErrors, v);
  }
  HRESULT get_WaterMeasureTime(std::int32_t* v) override {
    return Lost("WaterMeasureTime") ? E_FAIL : Out(r_.waterTime, v);
  }
  // A listed "Temperature" fails for each thermistor alike; otherwise an id past the end of the
  // record's values gives E_INVALIDARG.
  HRESULT get_Temperature(std::uint32_t id, double* v) override {
    return Lost("Temperature") ? E_FAIL : OutAt(r_.temperature, id, v);
  }
  HRESULT get_TemperatureStatusCode(std::int32_t* v) override {
    return Lost("TemperatureStatusCode") ? E_FAIL : Out(r_.temperatureStatus, v);
  }
  HRESULT get_TemperatureErrCounter(std::int32_t* v) override {
    return Lost("TemperatureErrCounter") ? E_FAIL : Out(r_.temperatureErrors, v);
  }
  HRESULT get_TemperatureMeasureTime(std::int32_t* v) override {
    return Lost("TemperatureMeasureTime") ? E_FAIL : Out(r_.temperatureTime, v);
  }
  HRESULT get_Model(Bstr* v) override { return OutText(r_.model, v); }
  HRESULT get_Capability(std::int32_t* v) override { return Lost("Capability") ? E_FAIL : Out(r_.capability, v); }

 protected:
  ~CProbe() override = default;

 private:
  // True when the property is one of the record's failing ones.
  bool Lost(std::string_view name) const {
    // Walks the comma-separated list without copying it; the view stays valid because r_ is const
    // and outlives the call. An empty list means nothing fails.
    std::string_view list = r_.failing;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      // Whole names are compared, so "Temperature" does not also fail "TemperatureStatusCode", and
      // a space after a comma would prevent a match. For "ProductLevel,WaterLevel" the first comma
      // is at 12; 13 characters are dropped and "WaterLevel" is compared next. With no comma left,
      // substr takes the whole rest.
      if (list.substr(0, comma) == name) return true;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return false;
  }
};

// Has no failing list: with a valid pointer its own getters succeed, and a bad measurement is
// shown through the status code and error counter of the record.
class CDensity final : public ProbeIdentityObject<CDensity, IDensityMeter, FakeDensity> {
 public:
  using ProbeIdentityObject::ProbeIdentityObject;
  HRESULT get_Density(double* v) override { return Out(r_.density, v); }
  HRESULT get_DensityStatusCode(std::int32_t* v) override { return Out(r_.densityStatus, v); }
  HRESULT get_DensityErrCounter(std::int32_t* v) override { return Out(r_.densityErrors, v); }
  HRESULT get_DensityMeasureTime(std::int32_t* v) override { return Out(r_.densityTime, v); }
  HRESULT get_DensityLevel(double* v) override { return Out(r_.densityLevel, v); }
  HRESULT get_DensityTemperature(double* v) override { return Out(r_.densityTemperature, v); }
  HRESULT get_Type(std::int32_t* v) override { return Out(r_.type, v); }

 protected:
  ~CDensity() override = default;
};

// A channel of a sensor copy; the object keeps the copy alive through its own reference.
template <class Derived, class I>
class ChannelObject : public zem::com::Object<Derived, I> {
 public:
  // c must be an element of the record held by owner. Passing a channel of some other record would
  // leave c_ without anything that keeps it alive.
  ChannelObject(zem::com::ComPtr<IUnknown> owner, const FakeChannel& c) : owner_(std::move(owner)), c_(c) {}
  HRESULT get_SignalLevel(double* v) override { return Out(c_.level, v); }
  HRESULT get_SignalStatusCode(std::int32_t* v) override { return Out(c_.status, v); }
  HRESULT get_SignalErrCounter(std::int32_t* v) override { return Out(c_.errors, v); }
  HRESULT get_SignalMeasureTime(std::int32_t* v) override { return Out(c_.time, v); }
  HRESULT get_Type(std::int32_t* v) override { return Out(c_.type, v); }
  HRESULT get_SignalReadingTolerance(double* v) override { return Out(c_.tolerance, v); }
  HRESULT get_SignalMeasureUnit(std::int32_t* v) override { return Out(c_.unit, v); }

 protected:
  ~ChannelObject() override = default;
  zem::com::ComPtr<IUnknown> owner_;
  // A reference into the owner's const record, not a copy. It holds as long as owner_ does, so a
  // caller may release the sensor and go on using the channel.
  const FakeChannel& c_;
};

class CSensorData final : public ChannelObject<CSensorData, ISensorDeviceData> {
 public:
  using ChannelObject::ChannelObject;
  HRESULT get_NumberOfDefinedZones(std::int32_t* v) override { return Out(c_.zones.size(), v); }
  HRESULT get_DefinedZoneMap(Bstr* v) override { return OutText(c_.zoneMap, v); }
  // Zones are stored as whole ten-thousandths: a stored 12345 reads as 1.2345. The index starts at
  // 0 and must be below get_NumberOfDefinedZones.
  HRESULT get_DefinedZoneLevel(std::uint32_t zone, double* v) override {
    if (!v) return E_POINTER;
    if (zone >= c_.zones.size()) return E_INVALIDARG;
    *v = static_cast<std::uint32_t>(c_.zones[zone]) * 0.0001;
    return S_OK;
  }

 protected:
  ~CSensorData() override = default;
};

class CVlldData final : public ChannelObject<CVlldData, IVLLDData> {
 public:
  using ChannelObject::ChannelObject;
  HRESULT get_NumberOfParameters(std::int32_t* v) override { return Out(c_.zones.size(), v); }
  // Reads the same zones list as the sensor's zone levels, but unscaled: a stored 12345 comes back
  // as 12345.
  HRESULT get_ParameterValue(std::uint32_t n, std::int32_t* v) override {
    if (!v) return E_POINTER;
    if (n >= c_.zones.size()) return E_INVALIDARG;
    *v = c_.zones[n];
    return S_OK;
  }

 protected:
  ~CVlldData() override = default;
};

// Members of ISensorDevice and IVLLDSensor.
template <class Derived, class I>
class SensorObject : public zem::com::Object<Derived, I> {
 public:
  explicit SensorObject(const FakeSensor& s) : s_(s) {}
  HRESULT Update() override { return S_OK; }
  HRESULT get_PNetID(std::int32_t* v) override { return Out(s_.pnetId, v); }
  HRESULT get_Serial(Bstr* v) override { return OutText(s_.serial, v); }
  HRESULT get_Class(std::int32_t* v) override { return Out(s_.deviceClass, v); }
  HRESULT get_NumberOfChannels(std::int32_t* v) override { return Out(s_.channels.size(), v); }
  HRESULT get_Model(Bstr* v) override { return OutText(s_.model, v); }
  HRESULT get_UnitDescription(Bstr* v) override { return OutText(s_.unitDescription, v); }
  HRESULT get_UnitInductance(double* v) override { return Out(s_.inductance, v); }
  HRESULT get_UnitCapacitance(double* v) override { return Out(s_.capacitance, v); }
  HRESULT get_UnitTemperature(double* v) override { return Out(s_.unitTemperature, v); }
  HRESULT get_ConnectState(std::int32_t* v) override { return Out(s_.connectState, v); }
  HRESULT get_FirmwareVersion(Bstr* v) override { return OutText(s_.firmwareVersion, v); }
  HRESULT get_FirmwareBuildDate(Bstr* v) override { return OutText(s_.firmwareBuildDate, v); }
  HRESULT get_LastReadingTime(Variant* v) override { return OutDate(s_.lastReadingTime, v); }

 protected:
  ~SensorObject() override = default;
  // Makes a new channel object on each call, so two requests for the same channel give different
  // objects over the same record. Data is the class to create; DI is deduced from the out pointer.
  template <class Data, class DI>
  HRESULT Channel(std::uint32_t n, DI** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An unknown channel is E_NOINTERFACE, not the E_INVALIDARG used for a bad index elsewhere,
    // and *out has already been set to null.
    if (n >= s_.channels.size()) return E_NOINTERFACE;
    zem::com::ComPtr<Data> data(new Data(zem::com::ComPtr<IUnknown>(this->Identity()), s_.channels[n]));
    // QueryInterface gives the caller a reference of its own, so the object outlives the local
    // pointer that is released on return.
    return data->QueryInterface(DI::kIid, reinterpret_cast<void**>(out));
  }
  // Must stay const: channel objects hold references into s_.channels, and adding or removing
  // channels could leave them dangling.
  const FakeSensor s_;
};

class CSensor final : public SensorObject<CSensor, ISensorDevice> {
 public:
  using SensorObject::SensorObject;
  HRESULT get_SensorData(std::uint32_t n, ISensorDeviceData** v) override { return Channel<CSensorData>(n, v); }

 protected:
  ~CSensor() override = default;
};

class CVlld final : public SensorObject<CVlld, IVLLDSensor> {
 public:
  using SensorObject::SensorObject;
  HRESULT get_Data(std::uint32_t n, IVLLDData** v) override { return Channel<CVlldData>(n, v); }
  HRESULT get_ExtraDescription(Bstr* v) override { return OutText(s_.extraDescription, v); }

 protected:
  ~CVlld() override = default;
};

// Holds only the host's state and an id, so each call sees the record as it is at that moment, and
// two objects with the same id agree.
class CInput final : public zem::com::Object<CInput, IInputDevice> {
 public:
  CInput(FakePNetState* state, std::int32_t id) : state_(state), id_(id) {}
  HRESULT get_State(std::int32_t* v) override {
    if (!v) return E_POINTER;
    std::lock_guard<std::mutex> guard(state_->mu);
    *v = state_->inputs[id_].state;
    return S_OK;
  }
  // Reading clears the flag: if toggled is 1, the first call gives 1 and the next gives 0 until it
  // is set again. The null check comes first so that a refused call does not lose it, and the lock
  // makes read and clear one step.
  HRESULT get_Toogled(std::int32_t* v) override {
    if (!v) return E_POINTER;
    std::lock_guard<std::mutex> guard(state_->mu);
    *v = std::exchange(state_->inputs[id_].toggled, 0);
    return S_OK;
  }

 protected:
  ~CInput() override = default;

 private:
  // Not owned and not counted: the state has to outlive each input, output and unit object made
  // over it.
  FakePNetState* state_;
  std::int32_t id_;
};

// A put of a unit that counts four or more failed polls waits in the unit: E_PENDING.
bool UnitPending(FakePNetState& state, std::int32_t unitId) {
  // Uses find so that a put to an output of an unknown unit adds no unit record; such a unit
  // counts as not pending. The caller must already hold state.mu, as the function does not lock.
  auto it = state.units.find(unitId);
  return it != state.units.end() && it->second.failedPolls >= 4;
}

class COutput final : public zem::com::Object<COutput, IOutputDevice> {
 public:
  COutput(FakePNetState* state, std::int32_t id) : state_(state), id_(id) {}
  HRESULT get_State(std::int32_t* v) override {
    if (!v) return E_POINTER;
    std::lock_guard<std::mutex> guard(state_->mu);
    *v = state_->outputs[id_];
    return S_OK;
  }
  // The put is noted but outputs is not changed, so get_State goes on giving the value the state
  // holds. The note is written before the pending check and therefore appears for E_PENDING too.
  HRESULT put_State(std::int32_t value) override {
    std::lock_guard<std::mutex> guard(state_->mu);
    state_->NotePut("output " + HexId(id_) + " State " + std::to_string(value));
    return UnitPending(*state_, static_cast<std::int32_t>(zem::pnet::UnitOf(id_))) ? E_PENDING : S_OK;
  }

 protected:
  ~COutput() override = default;

 private:
  FakePNetState* state_;
  std::int32_t id_;
};

// The members every unit object shares, over the unit record (a removed unit reads as
// an empty one).
template <class Derived, class I>
class PeripherialObject : public zem::com::Object<Derived, I> {
 public:
  PeripherialObject(FakePNetState* state, std::int32_t id) : state_(state), id_(id) {}
  HRESULT get_Class(std::int32_t* v) override { return Out(Derived::kClass, v); }
  // Gives the unit letter as its character code, for example 80 for a unit with the letter 'P'.
  HRESULT get_SubClass(std::int32_t* v) override { return Out(zem::pnet::UnitLetter(id_), v); }
  HRESULT get_Address(std::int32_t* v) override { return Out(zem::pnet::UnitDigit(id_), v); }
  HRESULT get_Link(Bstr* v) override { return Read([&](FakeUnit& u) { return OutText(u.link, v); }); }
  HRESULT get_Priority(std::int32_t* v) override { return Read([&](FakeUnit& u) { return Out(u.priority, v); }); }
  // Takes effect and is noted whatever the number of failed polls, unlike the firmware members.
  HRESULT put_Priority(std::int32_t value) override {
    return Read([&](FakeUnit& u) {
      u.priority = value;
      state_->NotePut("unit " + HexId(id_) + " Priority " + std::to_string(value));
      return S_OK;
    });
  }
  HRESULT get_FirmwareVersion(Bstr* v) override {
    // Three failed polls still give the version; from the fourth on the answer is E_ACCESSDENIED.
    return Read([&](FakeUnit& u) { return u.failedPolls >= 4 ? E_ACCESSDENIED : OutText(u.firmwareVersion, v); });
  }
  HRESULT get_FirmwareDate(DATE* v) override { return Out(0.0, v); }
  HRESULT VTableAllign8() override { return E_NOTIMPL; }
  HRESULT VTableAllign9() override { return E_NOTIMPL; }
  HRESULT VTableAllign10() override { return E_NOTIMPL; }
  HRESULT VTableAllign11() override { return E_NOTIMPL; }
  HRESULT VTableAllign12() override { return E_NOTIMPL; }
  HRESULT VTableAllign13() override { return E_NOTIMPL; }
  HRESULT VTableAllign14() override { return E_NOTIMPL; }
  HRESULT get_HardwareVersion(Bstr* v) override { return Read([&](FakeUnit& u) { return OutText(u.hardwareVersion, v); }); }
  // A unit with four or more failed polls refuses before anything is noted. Otherwise the request
  // is noted even where the answer is E_NOTIMPL, which is the case for classes whose kClass is not
  // 1.
  HRESULT FirmwareUpdate(std::int32_t value) override {
    return Read([&](FakeUnit& u) {
      if (u.failedPolls >= 4) return E_ACCESSDENIED;
      state_->NotePut("unit " + HexId(id_) + " FirmwareUpdate " + std::to_string(value));
      return Derived::kClass == 1 ? S_OK : E_NOTIMPL;
    });
  }

 protected:
  ~PeripherialObject() override = default;
  // Runs fn on the unit record under the state lock.
  template <class F>
  HRESULT Read(F fn) {
    std::lock_guard<std::mutex> guard(state_->mu);
    // operator[] adds an empty record when the id is absent, so even a getter on a removed unit
    // puts an entry back into units.
    return fn(state_->units[id_]);
  }
  FakePNetState* state_;
  std::int32_t id_;
};

class CSMPeripherial final : public PeripherialObject<CSMPeripherial, ISMPeripherial> {
 public:
  // Reported by get_Class, and the value that makes FirmwareUpdate succeed in the shared base.
  static constexpr std::int32_t kClass = 1;
  using PeripherialObject::PeripherialObject;
  HRESULT get_NumberOfConnectors(std::int32_t* v) override { return Read([&](FakeUnit& u) { return Out(u.connectors, v); }); }
  // A connector beyond the list counts as having 0 devices and still gives S_OK, so a caller can't
  // tell it from an empty one.
  HRESULT get_NumberOfDevices(std::uint32_t id, std::int32_t* v) override {
    return Read([&](FakeUnit& u) {
      if (!v) return E_POINTER;
      *v = id < u.devicesOnConnector.size() ? u.devicesOnConnector[id] : 0;
      return S_OK;
    });
  }
  // Follows FirmwareUpdate in refusing a unit with four failed polls before noting the request, so
  // a refused Discover leaves no trace in the notes.
  HRESULT Discover(std::int32_t connector) override {
    return Read([&](FakeUnit& u) {
      if (u.failedPolls >= 4) return E_ACCESSDENIED;
      state_->NotePut("unit " + HexId(id_) + " Discover " + std::to_string(connector));
      return S_OK;
    });
  }

 protected:
  ~CSMPeripherial() override = default;
};

class CIOPeripherial final : public PeripherialObject<CIOPeripherial, IIOPeripherial> {
 public:
  static constexpr std::int32_t kClass = 0;
  using PeripherialObject::PeripherialObject;
  HRESULT get_NumberOfInputs(std::int32_t* v) override { return Read([&](FakeUnit& u) { return Out(u.inputs, v); }); }
  HRESULT get_NumberOfOutputs(std::int32_t* v) override { return Read([&](FakeUnit& u) { return Out(u.outputs, v); }); }

 protected:
  ~CIOPeripherial() override = default;
};

// Works on two registers: getters read stateRegister, puts change controlRegister. A put is
// therefore not visible through the getters until something else updates stateRegister.
class CLMPeripherial final : public PeripherialObject<CLMPeripherial, ILMPeripherial> {
 public:
  static constexpr std::int32_t kClass = 0;
  using PeripherialObject::PeripherialObject;
  HRESULT get_StateRegister(std::int32_t* v) override { return Read([&](FakeUnit& u) { return Out(u.stateRegister, v); }); }
  // Unlike Discover, this notes the put first and then answers E_PENDING for a unit with four
  // failed polls, leaving the control register alone.
  HRESULT put_StateRegister(std::int32_t value) override {
    return Read([&](FakeUnit& u) {
      state_->NotePut("LIM " + HexId(id_) + " StateRegister " + std::to_string(value));
      if (u.failedPolls >= 4) return E_PENDING;
      // Keeps just the enable and relay bits: 0xF85 is stored as 0x85, which is enable bit 0 with
      // relays 1 and 3.
      u.controlRegister = value & 0xFF;
      return S_OK;
    });
  }
  HRESULT get_ErrorRegister(std::int32_t* v) override { return Read([&](FakeUnit& u) { return Out(u.errorRegister, v); }); }
  // The masks here and below are those of id 0; higher ids move right. Line states take 0x800 down
  // to 0x100, enable bits 0x80 down to 0x10 and relays 0x08 down to 0x01.
  HRESULT get_LineState(std::uint32_t id, std::int32_t* v) override { return Bit(id, 0x800, v); }
  HRESULT get_EnableBit(std::uint32_t id, std::int32_t* v) override { return Bit(id, 0x80, v); }
  HRESULT put_EnableBit(std::uint32_t id, std::int32_t value) override { return PutBit("EnableBit", id, 0x80, value); }
  HRESULT get_RelayState(std::uint32_t id, std::int32_t* v) override { return Bit(id, 0x08, v); }
  HRESULT put_RelayState(std::uint32_t id, std::int32_t value) override { return PutBit("RelayState", id, 0x08, value); }
  HRESULT get_EventTime(std::uint32_t id, std::int32_t* v) override {
    // The id is checked before the array is indexed, so 0 to 3 are accepted and 4 is E_INVALIDARG,
    // even with a null pointer.
    return Read([&](FakeUnit& u) { return id > 3 ? E_INVALIDARG : Out(u.eventTime[id], v); });
  }
  HRESULT get_ErrorTime(std::uint32_t id, std::int32_t* v) override {
    return Read([&](FakeUnit& u) { return id > 3 ? E_INVALIDARG : Out(u.errorTime[id], v); });
  }

 protected:
  ~CLMPeripherial() override = default;

 private:
  HRESULT Bit(std::uint32_t id, std::int32_t first, std::int32_t* v) {
    if (!v) return E_POINTER;
    if (id > 3) return E_INVALIDARG;
    return Read([&](FakeUnit& u) { return Out((u.stateRegister & (first >> id)) ? 1 : 0, v); });
  }
  // Every put is recorded; the control register changes unless the unit is behind.
  HRESULT PutBit(const char* name, std::uint32_t id, std::int32_t first, std::int32_t value) {
    // Refused before the lock is taken, so an id above 3 leaves no note.
    if (id > 3) return E_INVALIDARG;
    return Read([&](FakeUnit& u) {
      state_->NotePut("LIM " + HexId(id_) + " " + name + " " + std::to_string(id) + " " + std::to_string(value));
      if (u.failedPolls >= 4) return E_PENDING;
      const std::int32_t bit = first >> id;
      // Any value other than 0 sets the bit, and the other bits are kept. With EnableBit 1 the
      // mask is 0x40: a control register of 0x81 becomes 0xC1 on a put of 1 and goes back to 0x81
      // on a put of 0.
      u.controlRegister = value ? (u.controlRegister | bit) : (u.controlRegister & ~bit);
      return S_OK;
    });
  }
};

template <class T, class I, class... A>
zem::com::ComPtr<I> Make(A&&... args) {
  return zem::com::ComPtr<I>(static_cast<I*>(new T(std::forward<A>(args)...)));
}

}  // namespace

// The record is copied into the object, so the caller may change or drop p afterwards. The same
// goes for the density, sensor and VLLD objects.
zem::com::ComPtr<IRegularProbe> MakeProbeObject(const FakeProbe& p) { return Make<CProbe, IRegularProbe>(p); }
zem::com::ComPtr<IDensityMeter> MakeDensityObject(const FakeDensity& d) { return Make<CDensity, IDensityMeter>(d); }
zem::com::ComPtr<ISensorDevice> MakeSensorObject(const FakeSensor& s) { return Make<CSensor, ISensorDevice>(s); }
zem::com::ComPtr<IVLLDSensor> MakeVlldObject(const FakeSensor& s) { return Make<CVlld, IVLLDSensor>(s); }
// Neither the id nor the record is checked here or in the output and LIM makers; the state is
// first touched when a member is called.
zem::com::ComPtr<IInputDevice> MakeInputObject(FakePNetState* state, std::int32_t id) {
  return Make<CInput, IInputDevice>(state, id);
}
zem::com::ComPtr<IOutputDevice> MakeOutputObject(FakePNetState* state, std::int32_t id) {
  return Make<COutput, IOutputDevice>(state, id);
}
zem::com::ComPtr<ILMPeripherial> MakeLimObject(FakePNetState* state, std::int32_t id) {
  return Make<CLMPeripherial, ILMPeripherial>(state, id);
}
// Picks the class by the unit letter alone and does not look in units, so an object can be made
// for a unit with no record.
zem::com::ComPtr<IPNetPeripherial> MakePeripherialObject(FakePNetState* state, std::int32_t id) {
  switch (zem::pnet::UnitLetter(id)) {
    case 'B':
    case 'G':
    case 'V':
    case 'W':
      return Make<CSMPeripherial, ISMPeripherial>(state, id);
    case 'I':
      return Make<CIOPeripherial, IIOPeripherial>(state, id);
    case 'P':
      // Goes through the LIM maker, so a LIM unit is the same class whether it is asked for as a
      // LIM or as a general unit.
      return MakeLimObject(state, id);
    default:
      // An empty pointer for other letters; callers have to test for it before use.
      return {};
  }
}

}  // namespace zem::test
