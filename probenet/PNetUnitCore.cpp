/*
 * Keeps the address, failure count and exchange time that the unit classes build on. SendCommand
 * passes the result of each send, success included, to the virtual OnError, where a derived class
 * can count failures. OnResume sets the count back to healthy, Disable to -1.
 */
#include "probenet/PNetUnitCore.h"

#include "platform/log/Log.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetInterface.h"

namespace zem::pnet {

CPNetUnitCore::CPNetUnitCore(const char* address, CPNetInterface* line) : line_(line) {
  address_[0] = address ? address[0] : '@';
  address_[1] = address ? address[1] : '@';
}

void CPNetUnitCore::SetAddress(char digit) {
  address_[1] = digit;
  // V1 gives ((0x56 << 4) | 1) << 12 = 0x561000. The letter passes through uint8_t so that a
  // negative char cannot fill the upper bits.
  SetPNetID(((static_cast<std::uint32_t>(static_cast<std::uint8_t>(address_[0])) << 4) |
             (static_cast<std::uint32_t>(digit) & 0xFu))
            << 12);
}

void CPNetUnitCore::OnResume() {
  lastExchange_ = GetLinkClock().Now();
  failures_ = kUnitHealthy;
}

void CPNetUnitCore::Disable() {
  failures_ = kUnitDisabled;
  logMessage(LOG_PRI_ERR, "unexpected error. disable unit %c%c", address_[0], address_[1]);
}

HRESULT CPNetUnitCore::SendCommand(const char* text, std::size_t length) {
  CPNetInterface* line = Line();
  if (!line || address_[1] == '@' || address_[1] == 0) return E_FAIL;
  const HRESULT hr = line->Send(text, length, address_);
  OnError(hr);
  return hr;
}

}  // namespace zem::pnet
