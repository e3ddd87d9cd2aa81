// The members that every peripheral object shares (IPNetPeripherial, DISPIDs 1 to 7, 15,
// 16 and the placeholders 8 to 14), over the unit the object holds a reference to. The
// objects of PeripheralObjects.cpp derive from it and replace the placeholders their
// interface fills.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/interfaces/ErrorInfo.h"
#include "common/interfaces/Pnethub.h"
#include "platform/com/Object.h"
#include "probenet/IoBaseUnit.h"
#include "probenet/PNetDevice.h"
#include "probenet/PNetInterface.h"
#include "probenet/PNetUnit.h"
#include "probenet/PNetWriterRule.h"

namespace zem::pnet {

// A version number (major x 100 + minor) as "%2d.%02d".
std::string PeripheralVersionText(std::uint32_t version);

template <class Derived, class I, std::int32_t kClass>
class CPeripheral : public com::Object<Derived, I, ISupportErrorInfo> {
 public:
  // The reference taken here keeps the unit alive for as long as the object exists, even if its
  // other holders release it.
  explicit CPeripheral(CPNetUnitCore* unit) : unit_(unit) {
    if (unit_) unit_->AddRef();
  }

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == I::kIid || riid == IPNetPeripherial::kIid ? S_OK : S_FALSE;
  }

  HRESULT get_Class(std::int32_t* v) override { return unit_ ? ValueOut(kClass, v) : E_FAIL; }
  // The type letter is given as its character code, so a V unit reports 86.
  HRESULT get_SubClass(std::int32_t* v) override {
    return unit_ ? ValueOut(static_cast<std::int32_t>(static_cast<unsigned char>(unit_->Letter())), v) : E_FAIL;
  }
  // Digit '3' gives 3; a unit whose digit is still '@' gives 16.
  HRESULT get_Address(std::int32_t* v) override {
    return unit_ ? ValueOut(static_cast<std::int32_t>(unit_->Digit() - '0'), v) : E_FAIL;
  }
  HRESULT get_Link(com::Bstr* v) override {
    if (!unit_) return E_FAIL;
    // Read once into a local, because the host can move the unit to another line between two
    // reads.
    CPNetInterface* line = unit_->Line();
    return TextOut(line ? line->Name() : std::string(), v);
  }
  HRESULT get_Priority(std::int32_t* v) override { return unit_ ? ValueOut(unit_->Nice(), v) : E_FAIL; }
  HRESULT put_Priority(std::int32_t newVal) override {
    if (!unit_) return E_FAIL;
    // For a CPNetUnit a value other than 0 normally means a fixed poll period of 500 ms instead of
    // the random one.
    unit_->SetNice(newVal);
    return S_OK;
  }
  HRESULT get_FirmwareVersion(com::Bstr* v) override {
    if (!unit_) return E_FAIL;
    if (!v) return E_POINTER;
    if (Lost()) return E_ACCESSDENIED;
    // A unit that is not a CPNetUnit has no version field and reads as 0, which gives the text "
    // 0.00".
    const CPNetUnit* unit = dynamic_cast<const CPNetUnit*>(unit_);
    return TextOut(PeripheralVersionText(unit ? unit->FirmwareVersion() : 0), v);
  }
  HRESULT get_FirmwareDate(DATE* v) override { return unit_ ? ValueOut(DATE{0}, v) : E_FAIL; }
  HRESULT VTableAllign8() override { return E_NOTIMPL; }
  HRESULT VTableAllign9() override { return E_NOTIMPL; }
  HRESULT VTableAllign10() override { return E_NOTIMPL; }
  HRESULT VTableAllign11() override { return E_NOTIMPL; }
  HRESULT VTableAllign12() override { return E_NOTIMPL; }
  HRESULT VTableAllign13() override { return E_NOTIMPL; }
  HRESULT VTableAllign14() override { return E_NOTIMPL; }
  HRESULT get_HardwareVersion(com::Bstr* v) override {
    if (!unit_) return E_FAIL;
    const CPNetUnit* unit = dynamic_cast<const CPNetUnit*>(unit_);
    const std::uint32_t version = unit ? unit->HardwareVersion() : 0;
    // Unlike the firmware version, a hardware version of 0 gives an empty text.
    return TextOut(version ? PeripheralVersionText(version) : std::string(), v);
  }
  HRESULT FirmwareUpdate(std::int32_t newVal) override {
    if (!unit_) return E_FAIL;
    // The writer rule is asked before the unit's state, so a refused caller gets the same answer
    // whether the unit is lost or not.
    if (!AllowPNetWriter("IPNetPeripherial::FirmwareUpdate")) return E_ACCESSDENIED;
    if (Lost()) return E_ACCESSDENIED;
    CPNetUnit* unit = dynamic_cast<CPNetUnit*>(unit_);
    return unit ? unit->RequestFirmwareUpload(newVal) : E_NOTIMPL;
  }

 protected:
  ~CPeripheral() override {
    // This can be the last reference; a CPNetUnit then saves its state through OnLastRelease.
    if (unit_) unit_->Release();
  }
  // Four or more failed polls (or disabled).
  bool Lost() const {
    // The unsigned comparison covers both cases: the -1 of a disabled unit becomes 4294967295,
    // which is above 4. unit_ is not checked here, so callers test it first.
    return static_cast<std::uint32_t>(unit_->Failures()) >= static_cast<std::uint32_t>(kUnitLost);
  }

  CPNetUnitCore* unit_;
};

}  // namespace zem::pnet
