// TlsReportService: what every command handler of the TLS engine calls. It reaches the
// engine's reply builder, units, database and managers, and holds the support every
// report shares (TlsReportSupport.cpp: names, product and leak-test tank lists, the
// display headers, thresholds, the variance and leak test fields) and the report
// conventions (TlsReportConventions.cpp: begin, module check, header, item choice, one
// piece per item or query row, end; a failed send abandons the reply). The alarm
// classification is TlsAlarmClassification.h, the report statements TlsReportQueries.h.
//
// One service per engine, used on the engine's worker only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/DataAccessSession.h"
#include "common/interfaces/LldUnit.h"
#include "common/interfaces/SensorUnit.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/HResult.h"
#include "protocols/UnitSet.h"
#include "protocols/tls350/TlsReplyBuilder.h"
#include "protocols/tls350/TlsText.h"

namespace zem::protocols {

class CTlsEngine;
class TlsReportService;

// A handler of a command family (commands/): builds and sends the reply to the request
// itself and returns its result. The command table turns it into an engine slot.
using TlsCommand = HRESULT (*)(TlsReportService& reports, const char* request, unsigned length);

class TlsReportService {
 public:
  explicit TlsReportService(CTlsEngine& engine) : engine_(engine) {}
  TlsReportService(const TlsReportService&) = delete;
  TlsReportService& operator=(const TlsReportService&) = delete;

  // ---- The engine's parts ---------------------------------------------------------------
  // The reply being built for the request.
  CTlsReplyBuilder& Reply();
  const UnitSet& Units() const;
  // The engine's database session, open while the engine holds the clients; the handlers'
  // queries share its cursor and row (a query's rows last until the next query on it).
  DataAccessSession& Database() const;
  ITankManager* TankManager() const;
  ISensorManager* SensorManager() const;
  // The line manager: reached through IDispatch, as its interface has no fixed IID.
  IDispatch* LineManager() const;
  // The engine's protocol name (the start of its log texts) and the peer of the request
  // being served (its address, else the engine's interface name).
  const char* ProtocolName() const;
  std::string PeerName() const;

  // ---- Report support (TlsReportSupport.cpp) --------------------------------------------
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
  std::vector<std::uint32_t> GetProductIds(std::uint32_t product);
  // "T%2d: %s\r\n" for every tank of the product, in the tank manager's order.
  void FormatProductTanks(TlsText& out, std::uint32_t product);
  // The number of tanks of the product, 2 digits, then each one's id, 2 digits.
  void FormatProductTankIds(TlsText& out, std::uint32_t product);
  // {tank} when tank is not 0, else the distinct leak-tested tanks below 9 ({0} when none).
  std::vector<std::int32_t> ListLeakTestTanks(std::int32_t tank);
  // The display report header: banner, the tb_site block when withSite, the title.
  void WriteReportHeader(TlsText& out, const char* title, bool withSite);
  // The TLS-250 display header, with the local date and time when withDate.
  void WriteSiteHeader(TlsText& out, const char* title, bool withSite, bool withDate);
  // The visible threshold of a tank and class; 0.0 when there is none or it is missing.
  double GetThreshold(std::int32_t tank, std::int32_t thresholdClass, std::int32_t* flags = nullptr);
  // The sum of ConfSafeVolume over the group's tanks (an empty slot adds nothing): S_OK.
  // When the group or its number of tanks cannot be had, that failure (E_FAIL without a
  // tank manager) and *volume NaN, the "no value" of the reports' safe volume.
  HRESULT GroupSafeVolume(std::int32_t group, double* volume);
  // rpt_type of the highest period type in tb_treport, -1 when there is none.
  int GetHighestPeriodType();
  // Whether tb_leakdetect has a tank row (its own database object).
  bool HasTankLeakDetection();
  // The fields of the variance totals and of a leak test record and display line.
  void FormatVarianceTotals(TlsText& out, IROWKX* row);
  void WriteLeakTestRecord(TlsText& out, IROWKX* row, bool leakReport);
  void WriteLeakTestLine(TlsText& out, IROWKX* row);

  // ---- Report conventions (TlsReportConventions.cpp) ------------------------------------
  struct ReportForm {
    bool display = false;
    const char* title = nullptr;    // display form
    const char* heading = nullptr;  // display form, sent with the header; may be null
    bool header = true;             // display form: false sends neither header nor heading
    bool site = true;               // display form: the header's tb_site block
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
  // The same over the sensor manager (NumberOfSensors and get_Sensor, or get_ById) and
  // the line manager (NumberOfLines and Line, or ById); items sends the item's pieces
  // itself and returns false when a send failed.
  using SensorItem = std::function<bool(TlsText& out, ISensor* sensor)>;
  HRESULT RunSensorReport(const char* request, unsigned length, const ReportForm& form, const SensorItem& item);
  using LineItem = std::function<bool(TlsText& out, ILldLine* line)>;
  HRESULT RunLineReport(const char* request, unsigned length, const ReportForm& form, const LineItem& item);
  // The same for a tank that goes out in several pieces: pieces sends what it wants with
  // SendPiece (out cleared before each tank; what it leaves in out is sent after it) and
  // returns false as soon as a send failed.
  using TankPieces = std::function<bool(TlsText& out, ITank* tank)>;
  HRESULT RunTankPieces(const char* request, unsigned length, const ReportForm& form, const TankPieces& pieces);
  // Sends a piece; false when the reply is to be abandoned.
  bool SendPiece(const TlsText& piece);
  // Runs the statement on the database and sends one piece per row, in order, at most
  // limit rows (the result's row count, capped); a statement that fails gives no rows.
  // *rows (when given) is the number of rows sent. False when a send failed.
  using RowPiece = std::function<void(TlsText& out, IROWKX* row)>;
  bool SendRows(const std::string& statement, std::size_t limit, const RowPiece& piece, std::size_t* rows = nullptr);
  // Whether the request asks for the display form (its first character upper case).
  static bool IsDisplayRequest(const char* request, unsigned length);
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

 private:
  CTlsEngine& engine_;
};

}  // namespace zem::protocols
