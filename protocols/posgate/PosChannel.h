// CPosChannel: one loaded engine of the gateway, named "POS<index>" in the log.
//
// The stale flag is set from construction until the engine is created and initialised,
// and again from CPOS::MarkAllStale until a row confirms the channel; it is the flag the
// engine's Release receives.
#pragma once

#include <cstdint>
#include <string>

#include "common/interfaces/PosEngine.h"
#include "protocols/posgate/EngineLibrary.h"

namespace zem::posgate {

class CPOS;

// Longest interface text and protocol name kept, in characters.
inline constexpr std::size_t kMaxIfaceChars = 260;
inline constexpr std::size_t kMaxProtoChars = 32;

class CPosChannel {
 public:
  CPosChannel(CPOS* owner, std::int32_t index) : owner_(owner), index_(index) {}
  virtual ~CPosChannel();
  CPosChannel(const CPosChannel&) = delete;
  CPosChannel& operator=(const CPosChannel&) = delete;

  virtual void MarkStale() { stale_ = 1; }
  virtual void ClearStale() { stale_ = 0; }

  // Loads the library (unless one is loaded), creates the engine and initialises it with
  // the record; S_OK, or the failing step's result (E_FAIL for a missing library or
  // export), with nothing held.
  HRESULT LoadEngine(const std::string& proto, const PosEngineConfig& record);
  // Releases the engine (with the stale flag), then frees its library.
  HRESULT UnloadEngine();
  HRESULT Activate();
  HRESULT Deactivate();

  bool Stale() const { return stale_ != 0; }
  std::int32_t Index() const { return index_; }
  const std::string& Iface() const { return iface_; }
  const std::string& Proto() const { return proto_; }
  CPOS* Owner() const { return owner_; }

  CPosChannel* prev = nullptr;
  CPosChannel* next = nullptr;

 private:
  std::int32_t stale_ = 1;
  CPOS* owner_;
  std::int32_t index_;
  std::string iface_;
  std::string proto_;
  EngineLibrary module_;
  IPOSEngine* engine_ = nullptr;
  CreatePOSEngineFunction create_ = nullptr;
};

}  // namespace zem::posgate
