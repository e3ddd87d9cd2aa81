/*
 * Implements the COM objects through which clients read a sensor or a line-leak sensor. A factory
 * wraps a device in an object that holds a reference to it; asking that object for a channel makes
 * a second one, which holds the device as well and points at one of its channel records. The
 * getters take no lock here, so they count on the device not changing while it is held. Two
 * templates carry the getters that the sensor and line-leak interfaces share, and the final
 * classes add what differs.
 */
#include "probenet/SensorObjects.h"

#include <new>

#include "common/interfaces/Pnethub.h"
#include "platform/com/Object.h"
#include "probenet/SensorDevice.h"
#include "probenet/VlldDevice.h"

namespace zem::pnet {
namespace {

// A stored zone word counts ten-thousandths: 12500 reads as 1.25.
constexpr double kZoneLevelScale = 0.0001;

// The getters that ISensorDeviceData and IVLLDData share, over one channel record of a
// held device.
template <class Derived, class I>
class CChannelObject : public com::Object<Derived, I> {
 public:
  // The record belongs to the device, so the reference taken here is what keeps ch_ valid until
  // the destructor gives it back. The device's channel list must not be resized while an object
  // points into it.
  CChannelObject(CSensorDeviceItem* device, const CSensorChannel* channel) : d_(device), ch_(channel) {
    if (d_) d_->AddRef();
  }

  HRESULT get_SignalLevel(double* v) override { return ch_ ? ValueOut(ch_->level, v) : E_FAIL; }
  HRESULT get_SignalStatusCode(std::int32_t* v) override { return ch_ ? ValueOut(ch_->status, v) : E_FAIL; }
  HRESULT get_SignalErrCounter(std::int32_t* v) override { return ch_ ? ValueOut(ch_->errorCount, v) : E_FAIL; }
  HRESULT get_SignalMeasureTime(std::int32_t* v) override {
    // The unsigned time is passed on as a signed number: from 2147483648 on it comes out negative.
    return ch_ ? ValueOut(static_cast<std::int32_t>(ch_->measureTime), v) : E_FAIL;
  }
  HRESULT get_Type(std::int32_t* v) override { return ch_ ? ValueOut<std::int32_t>(ch_->type, v) : E_FAIL; }
  HRESULT get_SignalReadingTolerance(double* v) override { return ch_ ? ValueOut(ch_->tolerance, v) : E_FAIL; }
  HRESULT get_SignalMeasureUnit(std::int32_t* v) override {
    return ch_ ? ValueOut<std::int32_t>(ch_->measureUnit, v) : E_FAIL;
  }

 protected:
  ~CChannelObject() override {
    if (d_) d_->Release();
  }
  // The zone (parameter) n of the channel: E_INVALIDARG past the zone count.
  HRESULT Zone(std::uint32_t n, std::uint32_t* value) const {
    if (!ch_) return E_FAIL;
    if (!value) return E_POINTER;
    // zoneCount is a stored number apart from the array's size, so both limit n. With a count of
    // 7, n runs from 0 to 6; a count larger than the array still cannot lead past its end.
    if (n >= ch_->zoneCount || n >= ch_->zones.size()) return E_INVALIDARG;
    *value = ch_->zones[n];
    return S_OK;
  }

  CSensorDeviceItem* d_;
  const CSensorChannel* ch_;
};

class CSensorDeviceData final : public CChannelObject<CSensorDeviceData, ISensorDeviceData> {
 public:
  using CChannelObject::CChannelObject;
  HRESULT get_NumberOfDefinedZones(std::int32_t* v) override {
    return ch_ ? ValueOut<std::int32_t>(ch_->zoneCount, v) : E_FAIL;
  }
  HRESULT get_DefinedZoneMap(com::Bstr* v) override { return ch_ ? TextOut(ch_->zoneMap, v) : E_FAIL; }
  HRESULT get_DefinedZoneLevel(std::uint32_t nZN, double* v) override {
    std::uint32_t raw = 0;
    // Zone is given &raw and cannot see a null v, so v is tested here. Without a channel the test
    // is passed over and Zone answers E_FAIL, which thus goes before E_POINTER. On any failure v
    // is left unwritten.
    if (!v && ch_) return E_POINTER;
    const HRESULT hr = Zone(nZN, &raw);
    if (SUCCEEDED(hr)) *v = static_cast<double>(raw) * kZoneLevelScale;
    return hr;
  }

 protected:
  ~CSensorDeviceData() override = default;
};

// Shows the record's zone array as numbered parameters: parameter 0 is zones[0], and the zone
// count is the number of parameters.
class CVlldData final : public CChannelObject<CVlldData, IVLLDData> {
 public:
  using CChannelObject::CChannelObject;
  HRESULT get_NumberOfParameters(std::int32_t* v) override {
    return ch_ ? ValueOut<std::int32_t>(ch_->zoneCount, v) : E_FAIL;
  }
  HRESULT get_ParameterValue(std::uint32_t nParam, std::int32_t* v) override {
    std::uint32_t raw = 0;
    if (!v && ch_) return E_POINTER;
    const HRESULT hr = Zone(nParam, &raw);
    // Not scaled, unlike a zone level, and taken as signed: 0xFFFFFFFF gives -1.
    if (SUCCEEDED(hr)) *v = static_cast<std::int32_t>(raw);
    return hr;
  }

 protected:
  ~CVlldData() override = default;
};

// A new channel object of type C on channel nCh of the device, as interface I.
template <class C, class I>
HRESULT NewChannelObject(CSensorDeviceItem* device, std::uint32_t nCh, I** out) {
  if (!out) return E_POINTER;
  if (!device) return E_FAIL;
  *out = nullptr;
  // Channels count from 0. On a sensor with one channel, nCh 1 gets nullptr here and the caller
  // sees E_NOINTERFACE with out already null.
  const CSensorChannel* channel = device->Channel(nCh);
  if (!channel) return E_NOINTERFACE;
  auto* object = new (std::nothrow) C(device, channel);
  if (!object) return E_OUTOFMEMORY;
  // The holder owns the object until Detach passes its reference to the caller, who has to release
  // it.
  com::ComPtr<I> held(object);
  *out = held.Detach();
  return S_OK;
}

// The getters that ISensorDevice and IVLLDSensor share, over a held device.
template <class Derived, class I, class Device>
class CSensorObject : public com::Object<Derived, I> {
 public:
  // A null device is accepted: the object is still made, and the getters of this template then
  // answer E_FAIL.
  explicit CSensorObject(Device* device) : d_(device) {
    if (d_) d_->AddRef();
  }

  // Nothing is refreshed, since the object stays on the device it was made with; newer values need
  // a new object.
  HRESULT Update() override { return d_ ? S_OK : E_FAIL; }
  HRESULT get_PNetID(std::int32_t* v) override { return d_ ? d_->GetPNetID(v) : E_FAIL; }
  HRESULT get_Serial(com::Bstr* v) override { return d_ ? d_->GetSerial(v) : E_FAIL; }
  HRESULT get_Class(std::int32_t* v) override { return d_ ? d_->GetClass(v) : E_FAIL; }
  HRESULT get_NumberOfChannels(std::int32_t* v) override {
    return d_ ? ValueOut(static_cast<std::int32_t>(d_->channels.size()), v) : E_FAIL;
  }
  HRESULT get_Model(com::Bstr* v) override { return d_ ? d_->GetModel(v) : E_FAIL; }
  HRESULT get_UnitDescription(com::Bstr* v) override { return d_ ? d_->GetUnitDescription(v) : E_FAIL; }
  HRESULT get_UnitInductance(double* v) override { return d_ ? ValueOut(d_->unitInductance, v) : E_FAIL; }
  HRESULT get_UnitCapacitance(double* v) override { return d_ ? ValueOut(d_->unitCapacitance, v) : E_FAIL; }
  HRESULT get_UnitTemperature(double* v) override { return d_ ? ValueOut(d_->unitTemperature, v) : E_FAIL; }
  HRESULT get_ConnectState(std::int32_t* v) override { return d_ ? ValueOut(d_->ConnectState(), v) : E_FAIL; }
  HRESULT get_FirmwareVersion(com::Bstr* v) override { return d_ ? d_->GetFirmwareVersion(v) : E_FAIL; }
  HRESULT get_FirmwareBuildDate(com::Bstr* v) override { return d_ ? d_->GetFirmwareBuildDate(v) : E_FAIL; }
  HRESULT get_LastReadingTime(com::Variant* v) override { return d_ ? d_->GetLastReadingTime(v) : E_FAIL; }

 protected:
  ~CSensorObject() override {
    if (d_) d_->Release();
  }

  Device* d_;
};

class CSensorDeviceObject final : public CSensorObject<CSensorDeviceObject, ISensorDevice, CSensorDeviceItem> {
 public:
  using CSensorObject::CSensorObject;
  HRESULT get_SensorData(std::uint32_t nCh, ISensorDeviceData** v) override {
    return NewChannelObject<CSensorDeviceData>(d_, nCh, v);
  }

 protected:
  ~CSensorDeviceObject() override = default;
};

class CVlldSensorObject final : public CSensorObject<CVlldSensorObject, IVLLDSensor, CVlldDevice> {
 public:
  using CSensorObject::CSensorObject;
  // The line-leak device is passed as the sensor item it derives from, so both kinds of sensor
  // share the channel lookup and the lifetime rules.
  HRESULT get_Data(std::uint32_t nCh, IVLLDData** v) override { return NewChannelObject<CVlldData>(d_, nCh, v); }
  HRESULT get_ExtraDescription(com::Bstr* v) override {
    // A device without an extra description gives an empty text, not a failure.
    return d_ ? TextOut(d_->ExtraDescription().value_or(""), v) : E_FAIL;
  }

 protected:
  ~CVlldSensorObject() override = default;
};

template <class C, class I, class Device>
HRESULT NewDeviceObject(Device* device, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) C(device);
  if (!object) return E_OUTOFMEMORY;
  com::ComPtr<I> held(object);
  // QueryInterface takes the caller's own reference, and the holder drops its one on return. For
  // an iid that the object does not support, that drop destroys the object and so releases the
  // device too.
  return held->QueryInterface(iid, out);
}

}  // namespace

HRESULT CreateSensorDeviceObject(CSensorDeviceItem* device, const IID& iid, void** out) {
  return NewDeviceObject<CSensorDeviceObject, ISensorDevice>(device, iid, out);
}

HRESULT CreateVlldSensorObject(CVlldDevice* device, const IID& iid, void** out) {
  return NewDeviceObject<CVlldSensorObject, IVLLDSensor>(device, iid, out);
}

}  // namespace zem::pnet
