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
// without the security code when RestrictSetCommands is set (TlsSettings.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/interfaces/DataAccess.h"
#include "common/interfaces/PosEngine.h"
#include "common/interfaces/SensorUnit.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ReferenceCount.h"
#include "protocols/ProtocolFrame.h"
#include "protocols/UnitSet.h"
#include "protocols/tls350/TlsEngineBuild.h"
#include "protocols/tls350/TlsReplyBuilder.h"
#include "protocols/tls350/TlsText.h"

struct IInterfaceManager;

namespace zem::protocols {

inline constexpr DWORD kTlsWorkerTimeoutMs = 60000;
inline constexpr const char* kLiveDatabase = "\\Disk\\ZEM\\Db\\system.db";

// The cursor and row interfaces of the engine's database for one handler's queries;
// released when it goes out of scope.
struct TlsQuery {
  zem::com::ComPtr<IRSKX> rs;
  zem::com::ComPtr<IROWKX> row;
  // Fetches both interfaces of dao (once) and runs the statement; S_OK with the first row
  // current, S_FALSE when the result has no rows, else the failure.
  HRESULT Run(IDAOKX* dao, const std::string& statement);
  // Moves to the next row: true while one is current.
  bool Next();
};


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

  // ---- Report support (TlsReportSupport.cpp): for the command handlers ----------------
  // Names are narrow texts, trailing blanks removed; empty when they cannot be had.
  // The object's name (a tank's ConfName, a sensor's Name), at most 31 characters.
  static std::string GetTankNameText(ITank* tank);
  static std::string GetTankNameText(ISensor* sensor);
  // The row's column as text, at most size characters; a NULL column gives "".
  static std::string GetRowTextN(IROWKX* row, const char* column, std::size_t size);
  // The line's lld_name from tb_lldetector.
  std::string GetLineName(IDispatch* line);
  // {product} when product is not 0, else the distinct tnk_productid of tb_tank (none
  // when there are no tanks).
  std::vector<std::uint32_t> GetProductIds(std::uint32_t product, TlsQuery& query);
  // "T%2d: %s\r\n" for every tank of the product, in the tank manager's order.
  void FormatProductTanks(TlsText& out, std::uint32_t product);
  // The number of tanks of the product, 2 digits, then each one's id, 2 digits.
  void FormatProductTankIds(TlsText& out, std::uint32_t product);
  // {tank} when tank is not 0, else the distinct leak-tested tanks below 9 ({0} when none).
  std::vector<std::int32_t> ListLeakTestTanks(std::int32_t tank, TlsQuery& query);
  // The display report header: banner, the tb_site block when withSite, the title.
  void WriteReportHeader(TlsText& out, const char* title, bool withSite);
  // The TLS-250 display header, with the local date and time when withDate.
  void WriteSiteHeader(TlsText& out, const char* title, bool withSite, bool withDate);
  // The visible threshold of a tank and class; 0.0 when there is none or it is missing.
  double GetThreshold(std::int32_t tank, std::int32_t thresholdClass, TlsQuery& query,
                      std::int32_t* flags = nullptr);
  // The sum of ConfSafeVolume over the group's tanks; 0 when the group cannot be had.
  double GroupSafeVolume(std::int32_t group);
  // rpt_type of the highest period type in tb_treport, -1 when there is none.
  int GetHighestPeriodType(TlsQuery& query);
  // Whether tb_leakdetect has a tank row (its own database object).
  bool HasTankLeakDetection();
  // The fields of the variance totals and of a leak test record and display line.
  void FormatVarianceTotals(TlsText& out, IROWKX* row);
  void WriteLeakTestRecord(TlsText& out, IROWKX* row, bool leakReport);
  void WriteLeakTestLine(TlsText& out, IROWKX* row);
  // Acknowledges the ended, unacknowledged alarms through the event manager and notes
  // each in tb_remediation once.
  void ClearAlarmsRemotely();

  // ---- Report conventions (TlsReportConventions.cpp) ----------------------------------
  struct ReportForm {
    bool display = false;
    const char* title = nullptr;    // display form
    const char* heading = nullptr;  // display form, sent with the header; may be null
  };
  // A report's items: formats each item's piece into piece (cleared first) and sends it
  // with SendPiece; returns false as soon as a send fails.
  using ReportItems = std::function<bool(TlsText& piece)>;
  // Begin; when the module the report needs is there (moduleReady): the display header
  // and column heading in one piece, then the items; End. A failed send ends it at once,
  // without the reply end (E_FAIL).
  HRESULT RunReport(const char* request, unsigned length, const ReportForm& form, bool moduleReady,
                    const ReportItems& items);
  // RunReport over the tanks the request's number chooses: 0 all, in the tank manager's
  // order, else the tank with that id; a tank the manager does not hand out gives nothing.
  // piece formats one tank's piece (nothing for none).
  using TankPiece = std::function<void(TlsText& out, ITank* tank)>;
  HRESULT RunTankReport(const char* request, unsigned length, const ReportForm& form, const TankPiece& piece);
  // Sends a piece; false when the reply is to be abandoned.
  bool SendPiece(const TlsText& piece);
  // Values converted from the modules' base units into the engine's units.
  double ToVolume(double litres) const;
  double ToLength(double centimetres) const;
  double ToTemperature(double celsius) const;
  double ToMass(double kilograms) const;
  // Unit words by the volume unit: "LITRES" / "GALLONS", " LITRES  TC LITRES" /
  // "GALLONS TC GALLONS", "LTR" / "GAL"; the temperature letter 'F' for US gallons, else 'C'.
  const char* VolumeWord() const;
  const char* VolumeWordsTc() const;
  const char* VolumeAbbreviation() const;
  char TemperatureLetter() const;

  // ---- Inventory reports (TlsInventoryReports.cpp) ------------------------------------
  HRESULT InventoryComputer(const char* request, unsigned length);  // i201
  HRESULT InventoryDisplay(const char* request, unsigned length);   // I201
  HRESULT MassDensityComputer(const char* request, unsigned length);  // i214
  HRESULT MassDensityDisplay(const char* request, unsigned length);   // I214

 protected:
  int OnStart() override;
  void OnData() override;
  void OnTimeout() override;

  // The reply of a request without a handler, in its form.
  HRESULT NoHandler(const char* request, unsigned length);
  // Logs a command that changes data with the peer; false when it is refused.
  bool AdmitSetCommand(const char* request, unsigned length);

  IDAOKX* Database() const { return dao_.get(); }
  ITankManager* TankManager() const { return tanks_.get(); }
  ISensorManager* SensorManager() const { return sensors_.get(); }
  // The line manager: reached through IDispatch, as its interface has no fixed IID.
  IDispatch* LineManager() const { return lines_.get(); }
  CTlsReplyBuilder* ReplyBuilder() { return builder_; }

 private:
  void InventoryPiece(TlsText& out, ITank* tank);
  void InventoryLine(TlsText& out, ITank* tank);
  void MassDensityPiece(TlsText& out, ITank* tank);
  void MassDensityLine(TlsText& out, ITank* tank);

  HRESULT OpenModule(IInterfaceManager* manager, const char* progId, const IID& iid, void** out, const char* what);

  const TlsEngineBuild build_;
  zem::com::ReferenceCount refs_;
  zem::com::ComPtr<IDAOKX> dao_;
  zem::com::ComPtr<ITankManager> tanks_;
  zem::com::ComPtr<ISensorManager> sensors_;
  zem::com::ComPtr<IDispatch> lines_;
  UnitSet units_;
  CTlsReplyBuilder* builder_;
  std::atomic<long> commState_{0};
  bool restrictSetCommands_ = false;

  friend HRESULT CreateTlsEngine(const TlsEngineBuild& build, IPOSEngine** out);
};

// CreatePOSEngine of a build: E_POINTER, E_FAIL (out null) or S_OK with count 1.
HRESULT CreateTlsEngine(const TlsEngineBuild& build, IPOSEngine** out);

}  // namespace zem::protocols
