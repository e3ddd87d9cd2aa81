/*
 * Holds one protocol engine from the loading of its library to its release. LoadEngine creates and
 * initialises the engine or leaves the channel empty; Activate and Deactivate pass the gateway's
 * commands on.
 */
#include "protocols/posgate/PosChannel.h"

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"

namespace zem::posgate {

namespace {
const char* Text(const char* s) { return s ? s : ""; }
}  // namespace

CPosChannel::~CPosChannel() { UnloadEngine(); }

HRESULT CPosChannel::LoadEngine(const std::string& proto, const PosEngineConfig& record) {
  // The result is not tested here: with nothing loaded FindCreate gives null, and that becomes
  // E_FAIL.
  if (!module_.Loaded()) module_.Load(proto);
  create_ = module_.FindCreate();
  HRESULT hr = create_ ? S_OK : E_FAIL;
  if (hr == S_OK) {
    hr = create_(&engine_);
    if (hr == S_OK && !engine_) hr = E_FAIL;
    if (hr == S_OK) hr = engine_->Init(&record);
  }
  if (hr == S_OK) {
    proto_ = std::string(zem::os::Utf8Prefix(proto, kMaxProtoChars));
    iface_ = std::string(zem::os::Utf8Prefix(Text(record.iface), kMaxIfaceChars));
    logMessage(LOG_PRI_INFO, "pos: register POS%d [%s] on %s %s", index_, proto.c_str(), iface_.c_str(),
               Text(record.listen));
    ClearStale();
    return S_OK;
  }
  if (engine_) {
    // An engine whose Init failed is released before module_.Free, because its code lives in that
    // library.
    engine_->Release(0);
    engine_ = nullptr;
  }
  create_ = nullptr;
  module_.Free();
  logMessage(LOG_PRI_ERR, "pos: create POS%d [%s] on %s, error %x", index_, proto.c_str(), Text(record.iface),
             static_cast<unsigned>(hr));
  return hr;
}

HRESULT CPosChannel::UnloadEngine() {
  if (engine_) {
    // The engine is told whether its channel was marked stale (1) or not (0).
    engine_->Release(stale_ ? 1 : 0);
    engine_ = nullptr;
  }
  create_ = nullptr;
  module_.Free();
  return S_OK;
}

HRESULT CPosChannel::Activate() {
  const HRESULT hr = engine_ ? engine_->Activate() : E_FAIL;
  if (hr != S_OK)
    logMessage(LOG_PRI_ERR, "pos: activating POS%d [%s] on %s, error %x", index_, proto_.c_str(), iface_.c_str(),
               static_cast<unsigned>(hr));
  return hr;
}

// Without an engine there is nothing to stop, so this succeeds where Activate fails.
HRESULT CPosChannel::Deactivate() { return engine_ ? engine_->Deactivate() : S_OK; }

}  // namespace zem::posgate
