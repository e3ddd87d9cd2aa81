/*
 * Gives a client a read-only COM object on one probe device. The getters keep no values of their
 * own: they copy a field of the device through ValueOut or pass the call on to it. The constructor
 * takes the device reference and the destructor returns it, which keeps the device alive for as
 * long as the client holds the object. A null device is accepted, and the calls then answer
 * E_FAIL.
 */
#include "probenet/RegularProbe.h"

#include <new>

#include "common/interfaces/Pnethub.h"
#include "platform/com/Object.h"
#include "probenet/ProbeDevice.h"

namespace zem::pnet {
namespace {

// The destructor is protected, so clients cannot delete the object directly; its life ends through
// its reference count.
class CRegularProbe final : public com::Object<CRegularProbe, IRegularProbe> {
 public:
  explicit CRegularProbe(CProbeDevice* device) : d_(device) {
    if (d_) d_->AddRef();
  }

  // Fetches nothing: the object stays on the device it was made with, so a client that wants newer
  // readings has to get a new object.
  HRESULT Update() override { return d_ ? S_OK : E_FAIL; }
  HRESULT get_PNetID(std::int32_t* v) override { return d_ ? d_->GetPNetID(v) : E_FAIL; }
  HRESULT get_Serial(com::Bstr* v) override { return d_ ? d_->GetSerial(v) : E_FAIL; }
  HRESULT get_Length(double* v) override { return d_ ? ValueOut(d_->length, v) : E_FAIL; }
  HRESULT get_Offset(double* v) override { return d_ ? ValueOut(d_->offset, v) : E_FAIL; }
  HRESULT get_NumberOfFloats(std::int32_t* v) override { return d_ ? ValueOut(d_->numberOfFloats, v) : E_FAIL; }
  HRESULT get_NumberOfThermistors(std::int32_t* v) override { return d_ ? ValueOut(d_->numberOfThermistors, v) : E_FAIL; }
  // Position, offset and temperature share one checked path and differ only in the member pointer
  // they pass.
  HRESULT get_ThermistorPosition(std::uint32_t id, double* v) override {
    return Thermistor(id, v, &PublishedThermistor::position);
  }
  HRESULT get_ThermistorOffset(std::uint32_t id, double* v) override {
    return Thermistor(id, v, &PublishedThermistor::offset);
  }
  HRESULT get_FirmwareVersion(com::Bstr* v) override { return d_ ? d_->GetFirmwareVersion(v) : E_FAIL; }
  HRESULT get_FirmwareBuildDate(com::Bstr* v) override { return d_ ? d_->GetFirmwareBuildDate(v) : E_FAIL; }
  HRESULT get_FirmwareBuildID(com::Bstr* v) override { return d_ ? d_->GetFirmwareBuildID(v) : E_FAIL; }
  HRESULT get_FireLevel(double* v) override { return d_ ? ValueOut(d_->fireLevel, v) : E_FAIL; }
  HRESULT get_WindowLevel(double* v) override { return d_ ? ValueOut(d_->windowLevel, v) : E_FAIL; }
  HRESULT get_CrossingLevel(double* v) override { return d_ ? ValueOut(d_->crossingLevel, v) : E_FAIL; }
  // The checks run in a fixed order, device, pointer, then type, so a missing device gives E_FAIL
  // even for a bad nTyp.
  HRESULT get_ProductLevel(std::uint32_t nTyp, double* v) override {
    if (!d_) return E_FAIL;
    if (!v) return E_POINTER;
    // 0 selects the first product level, 1 and 2 both select the second, and 3 or more is refused.
    if (nTyp > 2) return E_INVALIDARG;
    return ValueOut(nTyp == 0 ? d_->productLevel : d_->secondProductLevel, v);
  }
  HRESULT get_ProductStatusCode(std::int32_t* v) override { return d_ ? ValueOut(d_->productStatus, v) : E_FAIL; }
  HRESULT get_ProductErrCounter(std::int32_t* v) override { return d_ ? ValueOut(d_->productErrors, v) : E_FAIL; }
  // The cast fits the stored time to the signed 32-bit type of the interface.
  HRESULT get_ProductMeasureTime(std::int32_t* v) override {
    return d_ ? ValueOut(static_cast<std::int32_t>(d_->productTime), v) : E_FAIL;
  }
  HRESULT get_WaterLevel(double* v) override { return d_ ? ValueOut(d_->waterLevel, v) : E_FAIL; }
  HRESULT get_WaterStatusCode(std::int32_t* v) override { return d_ ? ValueOut(d_->waterStatus, v) : E_FAIL; }
  HRESULT get_WaterErrCounter(std::int32_t* v) override { return d_ ? ValueOut(d_->waterErrors, v) : E_FAIL; }
  HRESULT get_WaterMeasureTime(std::int32_t* v) override {
    return d_ ? ValueOut(static_cast<std::int32_t>(d_->waterTime), v) : E_FAIL;
  }
  HRESULT get_Temperature(std::uint32_t id, double* v) override {
    return Thermistor(id, v, &PublishedThermistor::temperature);
  }
  // Status, error counter and measure time of the temperature take no id and come from thermistor
  // 0, whereas get_Temperature can ask for each one.
  HRESULT get_TemperatureStatusCode(std::int32_t* v) override {
    return d_ ? ValueOut(d_->thermistors[0].status, v) : E_FAIL;
  }
  HRESULT get_TemperatureErrCounter(std::int32_t* v) override {
    return d_ ? ValueOut(d_->thermistors[0].errorCount, v) : E_FAIL;
  }
  HRESULT get_TemperatureMeasureTime(std::int32_t* v) override {
    return d_ ? ValueOut(static_cast<std::int32_t>(d_->thermistors[0].measureTime), v) : E_FAIL;
  }
  HRESULT get_Class(std::int32_t* v) override { return d_ ? d_->GetClass(v) : E_FAIL; }
  HRESULT get_Model(com::Bstr* v) override { return d_ ? d_->GetModel(v) : E_FAIL; }
  HRESULT get_ConnectState(std::int32_t* v) override { return d_ ? ValueOut(d_->ConnectState(), v) : E_FAIL; }
  HRESULT get_Velocity(double* v) override { return d_ ? ValueOut(d_->velocity, v) : E_FAIL; }
  HRESULT get_LastReadingTime(com::Variant* v) override { return d_ ? d_->GetLastReadingTime(v) : E_FAIL; }
  HRESULT get_Capability(std::int32_t* v) override { return d_ ? ValueOut(d_->capability, v) : E_FAIL; }

 protected:
  ~CRegularProbe() override {
    if (d_) d_->Release();
  }

 private:
  // Reads one field of one thermistor, the field being chosen by a pointer to member. The index
  // has to be checked here, before the array is touched.
  HRESULT Thermistor(std::uint32_t id, double* v, double PublishedThermistor::*field) {
    if (!d_) return E_FAIL;
    if (!v) return E_POINTER;
    // The limit is kProbeThermistors and not the probe's own numberOfThermistors, so an id beyond
    // what the probe reports still succeeds and gives the stored value.
    if (id >= kProbeThermistors) return E_INVALIDARG;
    return ValueOut(d_->thermistors[id].*field, v);
  }

  // Holds one counted reference or null; it is set in the constructor and not changed afterwards,
  // so each getter needs just the null test.
  CProbeDevice* d_;
};

}  // namespace

HRESULT CreateRegularProbe(CProbeDevice* device, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) CRegularProbe(device);
  if (!object) return E_OUTOFMEMORY;
  // Keeps the object alive during QueryInterface. If iid is not supported, the object goes away
  // when held does and returns its device reference; on success the client's own reference keeps
  // it.
  com::ComPtr<IRegularProbe> held(object);
  return held->QueryInterface(iid, out);
}

}  // namespace zem::pnet
