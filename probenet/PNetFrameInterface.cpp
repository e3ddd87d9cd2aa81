/*
 * Gives the worker loop its framed line: polls, sends and receives through link_, chooses
 * discovery addresses and reads the cycle delay. The base class's cycle calls DiscoveryStep or
 * CommandStep to set current_, polls and receives under linkLock_, then asks CycleDelay how long
 * to wait. Send takes the same lock, so its frame cannot fall between a poll and its answer. The
 * lock is recursive because Poll and Receive take it again inside the worker's hold.
 */
#include "probenet/PNetFrameInterface.h"

#include <cstring>

#include "platform/log/Log.h"
#include "platform/os/AsciiCase.h"
#include "platform/os/Registry.h"
#include "probenet/LinkClock.h"
#include "probenet/NibbleNumber.h"
#include "probenet/PNetUnitCore.h"

namespace zem::pnet {
namespace {

constexpr std::uint32_t kKnownUnitDueMs = 2000;

}  // namespace

CPNetFrameInterface::CPNetFrameInterface(IPNetLineHost* host, IPNetTransport* transport)
    : CPNetInterface(host, kFrameWatchdogTimeoutMs), link_(transport) {}

HRESULT CPNetFrameInterface::Poll(const char* address) {
  ++sentinel_;
  std::lock_guard<std::recursive_mutex> guard(linkLock_);
  ++sentinel_;
  const HRESULT hr = link_.SendPoll(address, pollFlag_.load());
  ++sentinel_;
  return hr;
}

HRESULT CPNetFrameInterface::Receive(char* buffer, std::size_t capacity, std::size_t* length, char* address) {
  ++sentinel_;
  HRESULT hr;
  {
    std::lock_guard<std::recursive_mutex> guard(linkLock_);
    hr = link_.ReadFrame(buffer, capacity, length, address);
    ++sentinel_;
  }
  ++sentinel_;
  return hr;
}

HRESULT CPNetFrameInterface::Send(const void* payload, std::size_t length, const char* address) {
  ++sentinel_;
  std::size_t sent = 0;
  HRESULT hr;
  {
    std::lock_guard<std::recursive_mutex> guard(linkLock_);
    hr = link_.SendFrame(payload, length, &sent, address);
  }
  --sentinel_;
  return hr;
}

HRESULT CPNetFrameInterface::TimeSync(std::uint32_t value, std::uint32_t tick) {
  // Locking before the clock is read counts the wait for the line as elapsed time. With value
  // 1000, tick 5000 and a clock of 5250, the number sent is 1000 + 250 / 100 = 1002.
  std::lock_guard<std::recursive_mutex> guard(linkLock_);
  char payload[1 + 9] = {'T'};
  const int digits = FormatNibbleNumber(payload + 1, value + (GetLinkClock().Now() - tick) / 100);
  std::size_t sent = 0;
  return link_.SendBroadcast(payload, 1 + static_cast<std::size_t>(digits), &sent);
}

std::uint32_t CPNetFrameInterface::ReadLinkSettings() {
  std::lock_guard<std::mutex> guard(settingsLock_);
  if (!settingsWatch_.Changed()) return delay_;
  // The key stays open from cycle to cycle and its values come in one read. A key
  // without values may have been deleted in between: it is looked up again.
  std::vector<zem::os::RegValue> values;
  if (settingsKey_.IsOpen()) values = settingsKey_.Values();
  if (values.empty()) {
    if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kPNetKey, settingsKey_) != ERROR_SUCCESS) {
      // An empty key makes the next change try the open again; pollFlag_ keeps its last value.
      settingsKey_ = zem::os::RegKey();
      return delay_ = kDefaultCycleDelayMs;
    }
    values = settingsKey_.Values();
  }
  // An existing key without a usable Delay or Poll gives 50 ms and a cleared flag.
  DWORD delay = kDefaultCycleDelayMs;
  DWORD poll = 0;
  for (const zem::os::RegValue& v : values) {
    if (v.type != REG_DWORD || v.data.size() != 4) continue;
    const DWORD number = static_cast<DWORD>(v.data[0]) | static_cast<DWORD>(v.data[1]) << 8 |
                         static_cast<DWORD>(v.data[2]) << 16 | static_cast<DWORD>(v.data[3]) << 24;
    if (zem::os::EqualsIgnoreAsciiCase(v.name, "Delay")) delay = number;
    if (zem::os::EqualsIgnoreAsciiCase(v.name, "Poll")) poll = number;
  }
  pollFlag_ = poll != 0;
  return delay_ = delay;
}

bool CPNetFrameInterface::Start() {
  walk_.Reset();
  // A discovery requested before the thread ran is kept.
  int expected = kWorkerStop;
  state_.compare_exchange_strong(expected, InitialState());
  return true;
}

void CPNetFrameInterface::BeginDiscovery(char* address) {
  ForgetPeers(address);
  walk_.Reset();
  CPNetInterface::BeginDiscovery(address);
}

void CPNetFrameInterface::DiscoveryStep(char* address) { current_ = LocateNextUnit(address); }

void CPNetFrameInterface::CommandStep(char* address) {
  address[0] = 'W';
  address[1] = '1';
  // With no unit at this address current_ is null, and ExchangeOnce polls the address itself.
  current_ = FindUnit(address);
}

CPNetUnitCore* CPNetFrameInterface::LocateNextUnit(char* address) {
  // A known unit is considered only when the last exchange ended without one, so overdue units do
  // not crowd out the walk.
  if (!hadCurrent_) {
    if (CPNetUnitCore* unit = PickOverdueUnit(UnitCount())) {
      if (GetLinkClock().Now() - unit->LastExchange() >= kKnownUnitDueMs) {
        address[0] = unit->Letter();
        address[1] = unit->Digit();
        walkStep_ = false;
        return unit;
      }
      // Picked but exchanged too recently, say 1500 ms ago: the pick's reference is given back and
      // the walk goes on.
      unit->Release();
    }
  }
  walk_.Next(address);
  walkStep_ = true;
  logMessage(LOG_PRI_INFO, "try to locate unit %c%c", address[0], address[1]);
  return FindUnit(address);
}

bool CPNetFrameInterface::IsNewUnit(const char* address, const char* answer, std::size_t length) {
  // Empty and short answers register nothing: at address A1 it takes at least six bytes, the first
  // an A.
  return length > 5 && answer[0] == address[0];
}

bool CPNetFrameInterface::DiscoveryComplete(const char* address) {
  // A known unit polled between the walk's addresses does not end the walk, whatever
  // its address.
  return walkStep_ && address[0] == DiscoveryWalk::kLastAddress[0] && address[1] == DiscoveryWalk::kLastAddress[1];
}

}  // namespace zem::pnet
