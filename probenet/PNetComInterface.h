// The framed lines with their transports: a COM port (tb_serial settings, the "COMn:"
// mapping) that begins with one exchange with W1, and the UDP port that begins polling
// and clears its learned peers at every discovery and address change.
#pragma once

#include <memory>

#include "probenet/PNetFrameInterface.h"
#include "probenet/PNetSerialPort.h"
#include "probenet/PNetUdpPort.h"

namespace zem::pnet {

class CPNetComInterface final : public CPNetFrameInterface {
 public:
  explicit CPNetComInterface(IPNetLineHost* host) : CPNetFrameInterface(host, &port_) {}
  ~CPNetComInterface() override;

  HRESULT Open(const LineConfig& config) override;
  void Close() override;
  bool Recover() override { return port_.Recover(); }
  CPNetSerialPort& Port() { return port_; }

 protected:
  int InitialState() const override { return kWorkerSingleProbe; }
  void AbortTransport() override { port_.Close(); }
  void ReopenTransport() override { Open({Number(), Name()}); }

 private:
  CPNetSerialPort port_;
};

class CPNetUdpInterface final : public CPNetFrameInterface {
 public:
  // watcher: the address-change source (nullptr: the machine's netlink watcher).
  explicit CPNetUdpInterface(IPNetLineHost* host, std::unique_ptr<ILineWaitSource> watcher = nullptr);
  ~CPNetUdpInterface() override;

  HRESULT Open(const LineConfig& config) override;
  void Close() override;
  // Every learned peer (the address is not used).
  void ForgetPeers(const char* /*address*/) override { port_.ClearPeers(); }
  CPNetUdpPort& Port() { return port_; }

 protected:
  void OnAddressChange() override { port_.AddressChanged(); }
  void AbortTransport() override { port_.Close(); }
  void ReopenTransport() override { Open({Number(), Name()}); }

 private:
  CPNetUdpPort port_;
};

}  // namespace zem::pnet
