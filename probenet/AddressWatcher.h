// The UDP line's second wait object: a netlink route socket subscribed to the IPv4
// address changes of the machine (RTMGRP_IPV4_IFADDR); readable when an address was
// added or removed.
#pragma once

#include "probenet/PNetInterface.h"

namespace zem::pnet {

class CAddressWatcher final : public ILineWaitSource {
 public:
  CAddressWatcher();
  ~CAddressWatcher() override;
  CAddressWatcher(const CAddressWatcher&) = delete;
  CAddressWatcher& operator=(const CAddressWatcher&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const override { return fd_; }
  void Drain() override;

 private:
  int fd_ = -1;
};

}  // namespace zem::pnet
