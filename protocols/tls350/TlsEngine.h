// CTlsEngine: the TLS gauge protocol engine (libraries vrproto350 and pexa2000, one
// source built twice; TlsEngineBuild tells them apart).
//
//   CreatePOSEngine   count 1, version banner logged
//   Init              units, security code, default port, texts stored
//   Activate          channel open; database and the tank, sensor and line managers
//                     connected (any failure fails it, the channel shut again and
//                     nothing served); monitor and worker started
//   Deactivate        worker stopped, channel shut, clients released
//   Release           channel deleted; destroyed at count 0 (platform/com/ReferenceCount.h:
//                     a Release past zero aborts)
//
// The worker (log identity "zem/<name>") reads requests, matches them against the
// command table and dispatches each to its row's handler: lower-case TLS-350 requests to
// the computer-format slot, upper-case to the display slot, TLS-250 requests (tank digit
// 0 to 8) to the computer slot. A TLS-350 request without a handler gets the build's
// unknown-command reply, a TLS-250 one the empty TLS-250 reply. The commands that change
// data are logged with the peer, and refused (as a row without a handler) from peers
// without the security code when RestrictSetCommands is set (TlsSettings.h). A handler is
// a function of a command family (commands/) that the table's row turns into a slot of
// this engine (Run); it works through the engine's report service (TlsReportService.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/DataAccessSession.h"
#include "common/interfaces/PosEngine.h"
#include "common/interfaces/SensorUnit.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ReferenceCount.h"
#include "protocols/ProtocolFrame.h"
#include "protocols/UnitSet.h"
#include "protocols/tls350/TlsEngineBuild.h"
#include "protocols/tls350/TlsReplyBuilder.h"
#include "protocols/tls350/TlsReportService.h"

struct IInterfaceManager;

namespace zem::protocols {

inline constexpr DWORD kTlsWorkerTimeoutMs = 60000;

class CTlsEngine : public IPOSEngine, public CProtocolFrame, public CTlsReplyBuilder, public IEngineCommand {
 public:
  static constexpr double ReconciliationAllowance = 492.0;
  static constexpr double ReconciliationSalesFraction = 0.01;

  explicit CTlsEngine(const TlsEngineBuild& build);
  ~CTlsEngine() override;

  // IPOSEngine
  HRESULT Init(const PosEngineConfig* config) override;
  long Release(int stale) override;
  HRESULT Activate() override;
  HRESULT Deactivate() override;

  // IEngineCommand
  HRESULT OpenClients() override;
  HRESULT CloseClients() override;
  HRESULT Dispatch(const char* request, unsigned length, const TlsCommandRow* row) override;
  const TlsCommandRow* GetCommandTable() override;

  const TlsEngineBuild& Build() const { return build_; }
  const UnitSet& Units() const { return units_; }
  long CommunicationState() const { return commState_.load(); }

  // The table's slot of a command family's handler (TlsCommandTable.cpp): runs it on the
  // engine's report service.
  template <TlsCommand command>
  HRESULT Run(const char* request, unsigned length) {
    return command(reports_, request, length);
  }

 protected:
  int OnStart() override;
  void OnData() override;
  void OnTimeout() override;

  // The reply of a request without a handler, in its form.
  HRESULT NoHandler(const char* request, unsigned length);
  // Logs a command that changes data with the peer; false when it is refused.
  bool AdmitSetCommand(const char* request, unsigned length);
  // The address of the client being served, else the engine's interface name.
  std::string PeerName();

  // The engine's database, open while the clients are: the handlers' queries share its
  // cursor and row.
  DataAccessSession& Database() { return db_; }
  ITankManager* TankManager() const { return tanks_.get(); }
  ISensorManager* SensorManager() const { return sensors_.get(); }
  // The line manager: reached through IDispatch, as its interface has no fixed IID.
  IDispatch* LineManager() const { return lines_.get(); }
  CTlsReplyBuilder* ReplyBuilder() { return builder_; }
  TlsReportService& Reports() { return reports_; }

 private:
  HRESULT OpenModule(IInterfaceManager* manager, const char* progId, const IID& iid, void** out, const char* what);

  const TlsEngineBuild build_;
  zem::com::ReferenceCount refs_;
  DataAccessSession db_;
  zem::com::ComPtr<ITankManager> tanks_;
  zem::com::ComPtr<ISensorManager> sensors_;
  zem::com::ComPtr<IDispatch> lines_;
  UnitSet units_;
  CTlsReplyBuilder* builder_;
  std::atomic<long> commState_{0};
  bool restrictSetCommands_ = false;
  TlsReportService reports_{*this};

  friend class TlsReportService;  // hands the handlers the database and the managers
  friend HRESULT CreateTlsEngine(const TlsEngineBuild& build, IPOSEngine** out);
};

// CreatePOSEngine of a build: E_POINTER, E_FAIL (out null) or S_OK with count 1.
HRESULT CreateTlsEngine(const TlsEngineBuild& build, IPOSEngine** out);

}  // namespace zem::protocols
