// CPNetUnitCore: the common base of every unit on a probe network line: its address,
// interface, nice value, failure counter and the tick of its last exchange. The worker
// of the line (PNetInterface.h) reads the counter and the tick to choose the next unit;
// the unit's own operations decide how they change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/com/HResult.h"
#include "probenet/PNetNode.h"

namespace zem::pnet {

class CPNetInterface;
class IPNetLineHost;

inline constexpr std::int32_t kUnitHealthy = 0;
inline constexpr std::int32_t kUnitLost = 4;
inline constexpr std::int32_t kUnitDisabled = -1;

class CPNetUnitCore : public CPNetNode {
 public:
  // address: the type letter and the digit ('@' until the host sets it).
  CPNetUnitCore(const char* address, CPNetInterface* line);

  virtual std::uint32_t PollPeriod(int /*unitCount*/) { return static_cast<std::uint32_t>(nice_); }
  // PNetID := ((letter << 4) | (digit & 0xF)) << 12.
  virtual void SetAddress(char digit);
  // S_OK: a request went out and an answer is to be read; 1: the unit exchanged its
  // frames itself; a failure HRESULT otherwise.
  virtual HRESULT Poll() = 0;
  virtual void ProcessAnswer(const char* answer, std::size_t length) = 0;
  virtual void OnError(HRESULT /*hr*/) {}
  // The unit is lost.
  virtual void PostEvent() { failures_ = kUnitLost; }
  virtual HRESULT Discover(int /*connector*/) { return E_NOTIMPL; }
  // The unit answered.
  virtual void OnResume();
  virtual void Disable();

  // Sends the text as a data frame to the unit through its interface and hands the
  // result to OnError; E_FAIL without an interface or an address digit.
  HRESULT SendCommand(const char* text, std::size_t length);

  const char* Address() const { return address_; }
  char Letter() const { return address_[0]; }
  char Digit() const { return address_[1]; }
  CPNetInterface* Line() const { return line_.load(); }
  // The host moves a unit that answered on another line (from that line's worker, while
  // the old line's worker may still hold the unit: see ExchangeLock).
  void SetLine(CPNetInterface* line) { line_.store(line); }
  // Held by a line's worker over its exchange with the unit, so that a unit moved to
  // another line is never worked on by both lines' workers at once.
  std::mutex& ExchangeLock() { return exchangeLock_; }
  IPNetLineHost* Host() const { return host_; }
  void SetHost(IPNetLineHost* host) { host_ = host; }
  std::int32_t Failures() const { return failures_.load(std::memory_order_relaxed); }
  std::uint32_t LastExchange() const { return lastExchange_.load(std::memory_order_relaxed); }
  int Nice() const { return nice_; }
  void SetNice(int nice) { nice_ = nice; }

 protected:
  ~CPNetUnitCore() override = default;

  char address_[3] = {};
  IPNetLineHost* host_ = nullptr;
  std::atomic<CPNetInterface*> line_;
  int nice_ = 0;
  std::atomic<std::int32_t> failures_{kUnitLost};
  std::atomic<std::uint32_t> lastExchange_{0};

 private:
  std::mutex exchangeLock_;
};

}  // namespace zem::pnet
