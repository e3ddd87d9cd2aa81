// The transport (port) under a frame link: a COM port or the UDP port. The link reads
// every byte of an answer with one Read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/com/HResult.h"

namespace zem::pnet {

// Result of a link operation whose transport failed: the device hung up or vanished, or
// the socket broke. Units count it apart from bad frames.
inline constexpr HRESULT PNET_E_TRANSPORT = zem::com::Hr(0x8007048Fu);  // device not connected

class IPNetTransport {
 public:
  virtual ~IPNetTransport() = default;
  // Reads up to wanted bytes, waiting at most min(the port's read time-out, maxWaitMs)
  // for the first one. True also when nothing arrived in time (*got = 0); false when the
  // transport failed.
  virtual bool Read(std::uint8_t* buffer, std::size_t wanted, std::size_t* got, std::uint32_t maxWaitMs) = 0;
  virtual bool Write(const std::uint8_t* buffer, std::size_t count, std::size_t* written) = 0;
  virtual HRESULT Open(const char* name, std::uint32_t readTimeoutMs) = 0;
  virtual int Close() = 0;
  // Sets the link up again; true when that worked.
  virtual bool Recover() = 0;
  // At least this many more bytes of the current burst are about to come: when the bytes
  // read so far are used up, the next Read may first wait for their wire time (counted
  // from the last arrival, never past the Read's wait), so that a slow line wakes the
  // reader once per few bytes instead of once per byte. 0 or 1: wake for the next byte.
  // Before the first byte after a write, the wire time counts from the write's end, and a
  // silence (in sixteenths of a character) comes before the bytes.
  virtual void ReadAhead(std::size_t /*bytes*/, std::size_t /*silence16*/ = 0) {}
  // The silence from the last write's end on the wire to the first byte after it, in
  // sixteenths of a character, when the Read that took that byte woke for it; none
  // otherwise.
  virtual std::optional<std::size_t> GapAfterWrite() const { return std::nullopt; }
};

}  // namespace zem::pnet
