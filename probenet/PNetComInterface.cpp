/*
 * Joins each framed line to the port it owns: opening sets the line's identity before the port
 * opens, and closing stops the thread before the port closes.
 */
#include "probenet/PNetComInterface.h"

#include "probenet/AddressWatcher.h"

namespace zem::pnet {

// The thread must end here, since port_ is destroyed before the base class that was given its
// address.
CPNetComInterface::~CPNetComInterface() {
  EndThread();
  port_.Close();
}

HRESULT CPNetComInterface::Open(const LineConfig& config) {
  SetIdentity(config);
  return port_.Open(config.name.c_str(), kLineReadTimeoutMs);
}

void CPNetComInterface::Close() {
  StopThread();
  port_.Close();
}

CPNetUdpInterface::CPNetUdpInterface(IPNetLineHost* host, std::unique_ptr<ILineWaitSource> watcher)
    : CPNetFrameInterface(host, &port_) {
  if (!watcher) {
    auto own = std::make_unique<CAddressWatcher>();
    // A watcher that did not open is dropped, so SetSecondWait then gets null.
    if (own->IsOpen()) watcher = std::move(own);
  }
  SetSecondWait(std::move(watcher));
}

CPNetUdpInterface::~CPNetUdpInterface() {
  EndThread();
  port_.Close();
  port_.ClearPeers();
}

HRESULT CPNetUdpInterface::Open(const LineConfig& config) {
  SetIdentity(config);
  return port_.Open(config.name.c_str(), kLineReadTimeoutMs);
}

void CPNetUdpInterface::Close() {
  StopThread();
  port_.Close();
}

}  // namespace zem::pnet
