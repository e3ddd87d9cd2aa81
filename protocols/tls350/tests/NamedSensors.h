// A sensor manager with named sensors for the reports that show a sensor's name: each
// sensor answers its id, name and Installed; the manager hands them out by id and by index
// (in id order); the rest of the interface is not served.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "common/interfaces/SensorUnit.h"
#include "platform/com/Object.h"

namespace zem::protocols::test {

// Answers sensor queries from a fixed id-to-name map, creating a sensor object for each successful
// lookup. The manager finds the entry by id or by position, works out the installed flag, and
// passes id, name and flag by value into the new sensor. A sensor thus keeps its answers even
// after the manager is gone. Start, Stop and Reload succeed without doing anything, so lookups
// work before or after them.
class CNamedSensor final : public zem::com::Object<CNamedSensor, ISensor> {
 public:
  CNamedSensor(std::int32_t id, std::string name, std::int32_t installed)
      : id_(id), name_(std::move(name)), installed_(installed) {}
  HRESULT get_Id(std::int32_t* v) override { return *v = id_, S_OK; }
  HRESULT get_Address(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_Type(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_Name(zem::com::Bstr* v) override {
    *v = zem::com::Bstr(name_);
    return S_OK;
  }
  HRESULT get_Data(ISensorData**) override { return E_NOTIMPL; }
  HRESULT get_Alarms(ISensorAlarms**) override { return E_NOTIMPL; }
  // The value is 1 or 0, fixed by the manager when it creates the sensor.
  HRESULT get_Installed(std::int32_t* v) override { return *v = installed_, S_OK; }
  HRESULT get_ChannelData(std::int32_t, ISensorData**) override { return E_NOTIMPL; }
  HRESULT get_ChannelAlarms(std::int32_t, ISensorAlarms**) override { return E_NOTIMPL; }
  HRESULT NumberOfWorkingChannels(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_FirmwareVersion(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_FirmwareDate(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_SerialString(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_Model(zem::com::Bstr*) override { return E_NOTIMPL; }

 private:
  ~CNamedSensor() override = default;
  std::int32_t id_;
  std::string name_;
  std::int32_t installed_;
};

class CNamedSensorManager final : public zem::com::Object<CNamedSensorManager, ISensorManager> {
 public:
  // id → name; every sensor installed but those of notInstalled.
  explicit CNamedSensorManager(std::map<std::int32_t, std::string> names, std::set<std::int32_t> notInstalled = {})
      : names_(std::move(names)), notInstalled_(std::move(notInstalled)) {}
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override { return S_OK; }
  HRESULT Stop(std::int32_t) override { return S_OK; }
  // An unknown id returns E_INVALIDARG and leaves the out pointer as it was, so the caller should
  // start it at null.
  HRESULT get_ById(std::int32_t id, ISensor** out) override {
    const auto it = names_.find(id);
    if (it == names_.end()) return E_INVALIDARG;
    return Hand(id, it->second, out);
  }
  HRESULT get_ByAddress(std::uint32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT get_Sensor(std::int32_t index, ISensor** out) override {
    if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) return E_INVALIDARG;
    // The index is a position in ascending id order, not an id: with ids 7, 2 and 5, index 0 gives
    // 2, index 1 gives 5 and index 2 gives 7.
    const auto it = std::next(names_.begin(), index);
    return Hand(it->first, it->second, out);
  }
  HRESULT Data(std::int32_t, ISensorData**) override { return E_NOTIMPL; }
  // Sensors marked as not installed are counted too, so this is also the upper bound for
  // get_Sensor's index.
  HRESULT NumberOfSensors(std::int32_t* n) override {
    *n = static_cast<std::int32_t>(names_.size());
    return S_OK;
  }
  HRESULT ChannelData(std::int32_t, std::int32_t, ISensorData**) override { return E_NOTIMPL; }

 private:
  ~CNamedSensorManager() override = default;
  HRESULT Hand(std::int32_t id, const std::string& name, ISensor** out) const {
    // An id in notInstalled_ that has no name never gets here, because both lookups go through
    // names_ first.
    const std::int32_t installed = notInstalled_.count(id) != 0 ? 0 : 1;
    const zem::com::ComPtr<CNamedSensor> sensor = zem::com::MakeObject<CNamedSensor>(id, name, installed);
    // QueryInterface takes the caller's reference before the local pointer drops its own, which
    // keeps the new sensor alive past the return.
    return sensor->QueryInterface(ISensor::kIid, reinterpret_cast<void**>(out));
  }
  // The map's sorted keys give get_Sensor its order; an unordered container would make indexes
  // unpredictable.
  std::map<std::int32_t, std::string> names_;
  std::set<std::int32_t> notInstalled_;
};

}  // namespace zem::protocols::test
