// The InputDevice and OutputDevice coclasses: a client's view of one channel device, which
// they hold a reference to. Their values are the device's live words.
#include <new>

#include "common/interfaces/Pnethub.h"
#include "platform/com/Object.h"
#include "probenet/IoDevices.h"
#include "probenet/PNetWriterRule.h"

namespace zem::pnet {
namespace {

// Reads the device at the moment of each call, so two calls in a row may see different states.
class CInputDevice final : public com::Object<CInputDevice, IInputDevice> {
 public:
  explicit CInputDevice(CPNetInput* device) : d_(device) {
    if (d_) d_->AddRef();
  }
  HRESULT get_State(std::int32_t* v) override { return d_ ? ValueOut(d_->State(), v) : E_FAIL; }
  // Reading clears the flag. The flag belongs to the device, so when several client objects share
  // one input, the first to read gets the 1 and the others get 0.
  HRESULT get_Toogled(std::int32_t* v) override {
    if (!d_) return E_FAIL;
    // Tested before TakeToggled, because a call without a place for the result would otherwise use
    // up the flag.
    if (!v) return E_POINTER;
    *v = d_->TakeToggled();
    return S_OK;
  }

 protected:
  ~CInputDevice() override {
    if (d_) d_->Release();
  }

 private:
  CPNetInput* d_;
};

class COutputDevice final : public com::Object<COutputDevice, IOutputDevice> {
 public:
  explicit COutputDevice(CPNetOutput* device) : d_(device) {
    if (d_) d_->AddRef();
  }
  HRESULT get_State(std::int32_t* v) override { return d_ ? ValueOut(d_->State(), v) : E_FAIL; }
  // The state follows when the unit reports the output back.
  HRESULT put_State(std::int32_t newVal) override {
    if (!d_) return E_FAIL;
    // Asked before the unit is involved, so a refused writer changes neither the remembered
    // outputs nor the line.
    if (!AllowPNetWriter("IOutputDevice::State")) return E_ACCESSDENIED;
    // Any nonzero value means on. S_OK does not mean that get_State already returns the new value.
    return d_->Switch(newVal != 0);
  }

 protected:
  ~COutputDevice() override {
    if (d_) d_->Release();
  }

 private:
  CPNetOutput* d_;
};

// Creates the client object for either kind of channel. The object takes its own device reference,
// and held guards it during the query: if the interface is refused, dropping held frees the object
// and with it that reference.
template <class Object, class Interface, class Device>
HRESULT NewChannelObject(Device* device, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) Object(device);
  if (!object) return E_OUTOFMEMORY;
  com::ComPtr<Interface> held(object);
  return held->QueryInterface(iid, out);
}

}  // namespace

// Each call makes a separate client object, all of them sharing this one device.
HRESULT CPNetInput::NewObject(const IID& iid, void** out) {
  return NewChannelObject<CInputDevice, IInputDevice>(this, iid, out);
}

HRESULT CPNetOutput::NewObject(const IID& iid, void** out) {
  return NewChannelObject<COutputDevice, IOutputDevice>(this, iid, out);
}

}  // namespace zem::pnet
