// CKX4Engine: the kx4 register protocol engine (plug-in library kx4).
//
//   CreatePOSEngine   count 1, version banner logged
//   Init              acr mode (extras exactly "acr"), link state -1, restart flag, units,
//                     default port 2372, texts stored; an alarm left open is looked up
//   Activate          restart flag; channel open; database, tank manager (and in acr
//                     mode the sales manager with the pump data claim) connected, the
//                     optional managers tried; monitor and worker started. A failure
//                     shuts the channel again and releases what was connected
//   Deactivate        worker stopped, channel shut, connections released (claim given back)
//   Release (stale)   a stale release ends an open alarm with end status 1; channel
//                     deleted; destroyed at count 0
//
// Link supervision on the worker: the first frame after Init or after a silence tells the
// sales manager every hose-map pump is reachable again (PumpStatus 2) and ends an open
// no-communication alarm; a silence of the wait time-out (120 s, or the frame's
// SilenceTimeoutMs) after frames reports the pumps lost (PumpStatus 1) and, in acr mode,
// raises the alarm (Class 9, Type 1, SourceType 16, SourceId 1, channel = the row
// index); every silence drops the client.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/EventAlarm.h"
#include "common/interfaces/PosEngine.h"
#include "platform/com/ReferenceCount.h"
#include "protocols/ProtocolFrame.h"
#include "protocols/kx4/Kx4Command.h"
#include "protocols/kx4/Kx4Framer.h"

namespace zem::protocols {

inline constexpr DWORD kKx4WorkerTimeoutMs = 120000;
inline constexpr std::uint16_t kKx4DefaultPort = 2372;
// Frames are read with this capacity: at most 126 data characters.
inline constexpr std::size_t kKx4RequestCapacity = 128;
inline constexpr std::int32_t kNoCommunicationClass = 9;
inline constexpr std::int32_t kNoCommunicationType = 1;
inline constexpr std::int32_t kNoCommunicationSourceType = 16;

class CKX4Engine : public IPOSEngine, public CProtocolFrame {
 public:
  CKX4Engine();
  ~CKX4Engine() override;

  // IPOSEngine
  HRESULT Init(const PosEngineConfig* config) override;
  long Release(int stale) override;
  HRESULT Activate() override;
  HRESULT Deactivate() override;

  // CProtocolFrame
  HRESULT Open(int index, const char* iface, const char* listen) override;
  HRESULT Close(bool stale) override;
  HRESULT Start() override;
  HRESULT Stop() override;

  bool AcrMode() const { return acr_; }
  // -1 after Init, 1 while frames arrive, 0 after a silence.
  std::int32_t CommunicationState() const { return commState_.load(); }
  std::int32_t AlarmId() const { return alarmId_.load(); }
  int LogFacility() const;
  CKX4Command& Command() { return command_; }

 protected:
  int OnStart() override;
  void OnData() override;
  void OnTimeout() override;

 private:
  AlarmKey NoCommunicationKey() const;
  void RaiseNoCommunicationAlarm();
  void EndNoCommunicationAlarm(bool fromClose);
  void LinkRestored();

  zem::com::ReferenceCount refs_;
  CKX4Framer framer_;
  CKX4Command command_{&framer_};
  bool acr_ = false;
  std::atomic<std::int32_t> commState_{-1};
  std::atomic<std::int32_t> alarmId_{0};
  std::int32_t alarmSourceId_ = 0;
  std::int32_t alarmChannel_ = 0;

  friend HRESULT CreateKx4Engine(IPOSEngine** out);
};

// CreatePOSEngine of the library: E_POINTER, E_FAIL (out null) or S_OK with count 1.
HRESULT CreateKx4Engine(IPOSEngine** out);

}  // namespace zem::protocols
