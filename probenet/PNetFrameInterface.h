// CPNetFrameInterface: a line that speaks PNET frames (PNetFrameLink.h) over its
// transport: the link lock that keeps a request and its answer together, the discovery
// walk, the cycle delay and the poll records from the registry at every cycle (read again
// only when the store was written since), and the time-sync broadcast. CPNetComInterface
// and CPNetUdpInterface give it its transport.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/os/Registry.h"
#include "platform/os/RegistryWatch.h"
#include "probenet/DiscoveryWalk.h"
#include "probenet/PNetFrameLink.h"
#include "probenet/PNetInterface.h"

namespace zem::pnet {

inline constexpr std::uint32_t kFrameWatchdogTimeoutMs = 10000;
inline constexpr std::uint32_t kDefaultCycleDelayMs = 50;
inline constexpr std::uint32_t kLineReadTimeoutMs = 1000;

class CPNetFrameInterface : public CPNetInterface {
 public:
  // The transport is owned by the derived class and outlives the link.
  CPNetFrameInterface(IPNetLineHost* host, IPNetTransport* transport);

  int Kind() const override { return 1; }
  bool Recover() override { return true; }
  HRESULT Poll(const char* address) override;
  HRESULT Send(const void* payload, std::size_t length, const char* address) override;
  HRESULT Receive(char* buffer, std::size_t capacity, std::size_t* length, char* address) override;
  // 'T' and the nibble number value + (now - tick) / 100 (no terminator), as a broadcast.
  HRESULT TimeSync(std::uint32_t value, std::uint32_t tick) override;

  // Delay (default 50 ms) and the Poll flag, read from the registry; 50 (the flag kept)
  // without the key. The store is read only when it was written since the last read
  // (RegistryWatch), so a change shows at the next call all the same.
  std::uint32_t ReadLinkSettings();
  bool PollRecords() const { return pollFlag_.load(); }

 protected:
  bool Start() override;
  void OnSecondEvent() override { OnAddressChange(); }
  void BeginDiscovery(char* address) override;
  void DiscoveryStep(char* address) override;
  void CommandStep(char* address) override;
  std::uint32_t CycleDelay() override { return ReadLinkSettings(); }
  bool IsNewUnit(const char* address, const char* answer, std::size_t length) override;
  bool DiscoveryComplete(const char* address) override;
  void LockLink() override { linkLock_.lock(); }
  void UnlockLink() override { linkLock_.unlock(); }
  virtual int InitialState() const { return kWorkerPoll; }
  virtual void OnAddressChange() {}

  // The discovery step: a known unit due for 2000 ms between walk addresses, else the
  // next address of the walk.
  CPNetUnitCore* LocateNextUnit(char* address);

  CPNetFrameLink link_;
  std::recursive_mutex linkLock_;
  std::atomic<bool> pollFlag_{false};
  std::mutex settingsLock_;
  zem::os::RegKey settingsKey_;  // the module's key while it exists
  zem::os::RegistryWatch settingsWatch_;
  std::uint32_t delay_ = kDefaultCycleDelayMs;  // the last read's
  DiscoveryWalk walk_;
  // The last discovery step took the walk's next address (not a known unit between).
  bool walkStep_ = false;
};

}  // namespace zem::pnet
