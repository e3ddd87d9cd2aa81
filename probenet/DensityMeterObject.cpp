/*
 * Gives COM clients read access to one density device through IDensityMeter. CreateDensityMeter
 * wraps the device in a new object, which takes a reference in its constructor and gives it back
 * in its destructor, so the device stays alive for as long as a client holds the object. Each
 * getter tests the device pointer first and then forwards to a device method or hands one of its
 * fields to ValueOut. No value is cached in the object.
 */
#include "probenet/DensityMeterObject.h"

#include <new>

#include "common/interfaces/Pnethub.h"
#include "platform/com/Object.h"
#include "probenet/DensityDevice.h"

namespace zem::pnet {
namespace {

// A null device is accepted: the object is still created, and each property then returns E_FAIL,
// even when the out pointer is null as well.
class CDensityMeter final : public com::Object<CDensityMeter, IDensityMeter> {
 public:
  explicit CDensityMeter(CDensityDevice* device) : d_(device) {
    if (d_) d_->AddRef();
  }

  // Fetches nothing, because the getters read the device directly; the result only tells whether
  // there is a device.
  HRESULT Update() override { return d_ ? S_OK : E_FAIL; }
  HRESULT get_PNetID(std::int32_t* v) override { return d_ ? d_->GetPNetID(v) : E_FAIL; }
  HRESULT get_Serial(com::Bstr* v) override { return d_ ? d_->GetSerial(v) : E_FAIL; }
  HRESULT get_Length(double* v) override { return d_ ? ValueOut(d_->length, v) : E_FAIL; }
  HRESULT get_Offset(double* v) override { return d_ ? ValueOut(d_->offset, v) : E_FAIL; }
  HRESULT get_NumberOfFloats(std::int32_t* v) override { return d_ ? ValueOut(d_->numberOfFloats, v) : E_FAIL; }
  HRESULT get_NumberOfThermistors(std::int32_t* v) override {
    return d_ ? ValueOut(d_->numberOfThermistors, v) : E_FAIL;
  }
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
  HRESULT get_Density(double* v) override { return d_ ? ValueOut(d_->density, v) : E_FAIL; }
  HRESULT get_DensityStatusCode(std::int32_t* v) override { return d_ ? ValueOut(d_->densityStatus, v) : E_FAIL; }
  HRESULT get_DensityErrCounter(std::int32_t* v) override { return d_ ? ValueOut(d_->densityErrors, v) : E_FAIL; }
  HRESULT get_DensityMeasureTime(std::int32_t* v) override {
    // The unsigned time goes out through a signed property with its bits unchanged, so 0xFFFFFFFF
    // reaches the client as -1.
    return d_ ? ValueOut(static_cast<std::int32_t>(d_->densityTime), v) : E_FAIL;
  }
  HRESULT get_DensityLevel(double* v) override { return d_ ? ValueOut(d_->densityLevel, v) : E_FAIL; }
  HRESULT get_DensityTemperature(double* v) override { return d_ ? ValueOut(d_->densityTemperature, v) : E_FAIL; }
  HRESULT get_Class(std::int32_t* v) override { return d_ ? d_->GetClass(v) : E_FAIL; }
  HRESULT get_Velocity(double* v) override { return d_ ? ValueOut(d_->velocity, v) : E_FAIL; }
  HRESULT get_ConnectState(std::int32_t* v) override { return d_ ? ValueOut(d_->ConnectState(), v) : E_FAIL; }
  HRESULT get_Type(std::int32_t* v) override { return d_ ? ValueOut(d_->type, v) : E_FAIL; }
  HRESULT get_LastReadingTime(com::Variant* v) override { return d_ ? d_->GetLastReadingTime(v) : E_FAIL; }

 protected:
  ~CDensityMeter() override {
    if (d_) d_->Release();
  }

 private:
  // Shared by the position and offset getters, which pass the member to read. The index is checked
  // before the array is touched; as it is unsigned, a client's -1 arrives as 0xFFFFFFFF and is
  // refused with E_INVALIDARG too.
  HRESULT Thermistor(std::uint32_t id, double* v, double PublishedThermistor::*field) {
    if (!d_) return E_FAIL;
    if (!v) return E_POINTER;
    if (id >= kProbeThermistors) return E_INVALIDARG;
    return ValueOut(d_->thermistors[id].*field, v);
  }

  CDensityDevice* d_;
};

}  // namespace

HRESULT CreateDensityMeter(CDensityDevice* device, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) CDensityMeter(device);
  if (!object) return E_OUTOFMEMORY;
  // held keeps the object alive during the query. When it goes out of scope, a successful query
  // leaves the caller's reference, while a refused iid leaves none, so the object goes and
  // releases the device.
  com::ComPtr<IDensityMeter> held(object);
  return held->QueryInterface(iid, out);
}

}  // namespace zem::pnet
