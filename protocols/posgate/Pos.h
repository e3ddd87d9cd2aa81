// CPOS: the coclass POS, the gateway that loads the protocol engines named by the service
// rows and drives them with the host's module commands.
//
// States 0 idle, 1 initialised, 2 running. Reload, Start and Stop hold one recursive lock
// for their whole run (a reload's nested Stop and Start take it again), so an event-driven
// reload never interleaves with a host command. The gateway runs no thread of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "common/EventSink.h"
#include "common/interfaces/DataAccess.h"
#include "common/interfaces/ErrorInfo.h"
#include "common/interfaces/Posgate.h"
#include "common/interfaces/SensorUnit.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "protocols/posgate/PosChannel.h"

namespace zem::posgate {

inline constexpr std::int32_t kStateIdle = 0;
inline constexpr std::int32_t kStateInitialised = 1;
inline constexpr std::int32_t kStateRunning = 2;
inline constexpr DWORD kNoCookie = 0;

class CPOS : public zem::com::Object<CPOS, IPOS, ISupportErrorInfo> {
 public:
  CPOS();

  HRESULT Reload() override;
  HRESULT Start(std::int32_t nCmd) override;
  HRESULT Stop(std::int32_t nCmd) override;
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

 protected:
  ~CPOS() override;

 private:
  HRESULT Initialise();
  HRESULT Activate();
  HRESULT Deactivate();
  HRESULT Finish();

  void ConnectSinks();
  void DisconnectSinks();

  // Reads the service rows (ServiceRows.cpp).
  HRESULT LoadConfiguration();
  void ApplyServiceRow(IROWKX* row);

  CPosChannel* FindChannel(const std::string& iface, const std::string& proto) const;
  void AddChannel(const std::string& proto, const PosEngineConfig& record);
  void RemoveChannel(CPosChannel* channel);
  void MarkAllStale();
  void RemoveStaleChannels();
  void RemoveAllChannels();

  std::recursive_mutex lock_;
  std::int32_t state_ = kStateIdle;
  std::int32_t row_ = 1;
  zem::com::ComPtr<ITankManager> tankManager_;
  zem::com::ComPtr<ISensorManager> sensorManager_;
  // The managers' NewConfiguration with Status 0 reloads the gateway on the firing thread.
  zem::com::ComPtr<EventSink<_ITankManagerEvents>> tankSink_;
  zem::com::ComPtr<EventSink<_ISensorManagerEvents>> sensorSink_;
  DWORD tankCookie_ = kNoCookie;
  DWORD sensorCookie_ = kNoCookie;
  CPosChannel* first_ = nullptr;
  CPosChannel* last_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace zem::posgate
