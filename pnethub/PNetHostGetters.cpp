// CPNetHost: the single-object getters and the PNetID lists of IPNetHost.
#include "common/PNetDataStatus.h"
#include "common/VariantIdArray.h"
#include "platform/log/Log.h"
#include "pnethub/PNetHost.h"
#include "probenet/PeripheralObjects.h"

namespace zem::pnethub {
namespace {

// One-dimensional array (lower bound 0) of VT_I4 VARIANTs; PNetIDs travel as their bits.
com::Variant IdArray(const std::vector<std::uint32_t>& ids) {
  // The bits are kept, so an ID of 0x80000000 or above arrives as a negative number, and a reader
  // must convert it back to unsigned.
  const std::vector<std::int32_t> values(ids.begin(), ids.end());
  com::Variant out;
  MakeVariantIdArray(values, &out);
  return out;
}

// These predicates are given a unit's letter by UnitIds and decide whether its ID goes into a
// list.
bool AnyUnit(char) { return true; }
// The letter is the top byte of a unit's ID: 0x561000 starts with 0x56, 'V', and 0x423000 with
// 0x42, 'B', so both pass.
bool SensorModuleUnit(char t) { return t == 'V' || t == 'W' || t == 'B' || t == 'G'; }
bool IoUnit(char t) { return t == 'I'; }
// Must agree with the letter test in get_LMPeripherial, or the list would offer IDs that the
// getter refuses.
bool LimUnit(char t) { return t == 'P'; }

}  // namespace

// Checks in a fixed order: null pointer, module state, then lookup, giving E_POINTER,
// E_ACCESSDENIED or E_NOINTERFACE. The output is cleared before the state check, so those later
// failures leave the caller with null. The interface ID comes from the type of `out`, so a caller
// cannot pair the wrong one with its pointer.
template <class I>
HRESULT CPNetHost::DeviceObject(DeviceKind kind, std::int32_t id, const char* unknownWarning, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!Started()) return E_ACCESSDENIED;
  NodeRef<CPNetDeviceNode> device = network_.FindDevice(kind, static_cast<std::uint32_t>(id));
  if (!device) {
    if (unknownWarning) logMessage(LOG_PRI_WARNING, "pnethub: request unknown %s: %x", unknownWarning, static_cast<unsigned>(id));
    return E_NOINTERFACE;
  }
  // The object holds its own reference; ours goes with `device`.
  return device->NewObject(I::kIid, reinterpret_cast<void**>(out));
}

// There is no state check, so the list can be read as soon as CMD_INIT has loaded the devices.
HRESULT CPNetHost::DeviceList(DeviceKind kind, com::Variant* out) {
  if (!out) return E_POINTER;
  *out = IdArray(network_.DeviceIds(kind));
  return S_OK;
}

// Like DeviceList, it does not look at the module state; get_PeripherialList adds that check
// itself.
HRESULT CPNetHost::UnitList(bool (*keep)(char), com::Variant* out) {
  if (!out) return E_POINTER;
  *out = IdArray(network_.UnitIds(keep));
  return S_OK;
}

// Takes a unit of any letter, and an unknown ID is answered without a warning in the log.
HRESULT CPNetHost::get_Peripherial(std::int32_t PNetID, IPNetPeripherial** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (!Started()) return E_ACCESSDENIED;
  NodeRef<CPNetUnitCore> unit = network_.FindUnitById(static_cast<std::uint32_t>(PNetID), false);
  if (!unit) return E_NOINTERFACE;
  // The cast hides the pointer's type from the compiler, so the kIid named here must be that of
  // pVal's interface.
  return pnet::CreatePeripheral(unit.get(), IPNetPeripherial::kIid, reinterpret_cast<void**>(pVal));
}

HRESULT CPNetHost::get_LMPeripherial(std::int32_t PNetID, ILMPeripherial** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (!Started()) return E_ACCESSDENIED;
  const auto id = static_cast<std::uint32_t>(PNetID);
  NodeRef<CPNetUnitCore> unit = network_.FindUnitById(id, false);
  if (!unit) {
    logMessage(LOG_PRI_WARNING, "pnethub: request unknown LIM: %X", static_cast<unsigned>(id));
    return E_NOINTERFACE;
  }
  // Tested after the lookup, so the caller can tell the cases apart: an unregistered ID gives
  // E_NOINTERFACE, while a registered 0x561000, letter 'V', gives E_FAIL.
  if (pnet::UnitLetter(id) != 'P') {
    logMessage(LOG_PRI_WARNING, "pnethub: mismatch request LIM: %X", static_cast<unsigned>(id));
    return E_FAIL;
  }
  return pnet::CreatePeripheral(unit.get(), ILMPeripherial::kIid, reinterpret_cast<void**>(pVal));
}

// Needs neither a started module nor the host's network; the enumerator is created without either.
HRESULT CPNetHost::EnumIOPeripherial(IEnumIOPeripherial** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return pnet::CreateEnumIOPeripherial(IEnumIOPeripherial::kIid, reinterpret_cast<void**>(pVal));
}

// The text completes the warning, so an unregistered 0x561020 logs "request unknown probe:
// 561020".
HRESULT CPNetHost::get_RegularProbe(std::int32_t PNetID, IRegularProbe** pVal) {
  return DeviceObject(DeviceKind::kProductProbe, PNetID, "probe", pVal);
}
HRESULT CPNetHost::get_SensorDevice(std::int32_t PNetID, ISensorDevice** pVal) {
  return DeviceObject(DeviceKind::kSensor, PNetID, "sensor", pVal);
}
HRESULT CPNetHost::get_DensityMeter(std::int32_t PNetID, IDensityMeter** pVal) {
  return DeviceObject(DeviceKind::kDensityMeter, PNetID, "density meter", pVal);
}
HRESULT CPNetHost::get_VLLDSensor(std::int32_t PNetID, IVLLDSensor** pVal) {
  return DeviceObject(DeviceKind::kVlldSensor, PNetID, "vlld sensor", pVal);
}
// With no name given, an unknown input or output is answered with E_NOINTERFACE and nothing is
// logged.
HRESULT CPNetHost::get_InputDevice(std::int32_t PNetID, IInputDevice** pVal) {
  return DeviceObject(DeviceKind::kInput, PNetID, nullptr, pVal);
}
HRESULT CPNetHost::get_OutputDevice(std::int32_t PNetID, IOutputDevice** pVal) {
  return DeviceObject(DeviceKind::kOutput, PNetID, nullptr, pVal);
}

// No lookup is made: once started, the answer is E_NOINTERFACE for every ID, which matches the
// empty list of get_VLLDProbeList.
HRESULT CPNetHost::get_VLLDProbe(std::int32_t, IVLLDProbe** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Started() ? E_NOINTERFACE : E_ACCESSDENIED;
}

HRESULT CPNetHost::get_RegularProbeList(com::Variant* pVal) { return DeviceList(DeviceKind::kProductProbe, pVal); }
HRESULT CPNetHost::get_SensorDeviceList(com::Variant* pVal) { return DeviceList(DeviceKind::kSensor, pVal); }
HRESULT CPNetHost::get_DensityMeterList(com::Variant* pVal) { return DeviceList(DeviceKind::kDensityMeter, pVal); }
HRESULT CPNetHost::get_VLLDSensorList(com::Variant* pVal) { return DeviceList(DeviceKind::kVlldSensor, pVal); }
HRESULT CPNetHost::get_InputDeviceList(com::Variant* pVal) { return DeviceList(DeviceKind::kInput, pVal); }
HRESULT CPNetHost::get_OutputDeviceList(com::Variant* pVal) { return DeviceList(DeviceKind::kOutput, pVal); }

// Success with an array of no elements, not an empty VARIANT, so a client can loop over it as over
// the other lists.
HRESULT CPNetHost::get_VLLDProbeList(com::Variant* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = IdArray({});
  return S_OK;
}

// The one list that needs a started module; when refused, the caller holds an empty VARIANT, not
// an array.
HRESULT CPNetHost::get_PeripherialList(com::Variant* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = com::Variant();
  if (!Started()) return E_ACCESSDENIED;
  return UnitList(AnyUnit, pVal);
}
HRESULT CPNetHost::get_SMPeripherialList(com::Variant* pVal) { return UnitList(SensorModuleUnit, pVal); }
HRESULT CPNetHost::get_IOPeripherialList(com::Variant* pVal) { return UnitList(IoUnit, pVal); }
HRESULT CPNetHost::get_LMPeripherialList(com::Variant* pVal) { return UnitList(LimUnit, pVal); }

}  // namespace zem::pnethub
