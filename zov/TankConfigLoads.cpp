/*
 * Fills the three parts of a CZovTankRow by one pattern: clear the part, open a session, query by
 * the tank's id, then step through the rows while Next answers S_OK. The id must be set on the row
 * before a load, since both the query and the check of each row read it from there. The loads
 * share nothing else, so their order is free.
 */
#include "zov/TankConfigLoads.h"

#include <string>

#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"
#include "platform/time/ZemTime.h"
#include "zov/RowValues.h"

namespace zem::zov {

HRESULT LoadCorrectionTable(CZovTankRow& tank) {
  tank.ClearCorrectionTable();
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  hr = db.Query("SELECT * FROM tb_tctable WHERE tct_tankid = " + sql::Literal(tank.GetId()));
  if (FAILED(hr)) return hr;
  for (; hr == S_OK; hr = db.Next()) {
    std::int32_t tankId = 0;
    ReadInteger(db.Row(), "tct_tankid", &tankId);
    if (tankId != tank.GetId()) continue;
    std::string visible;
    ReadText(db.Row(), "tct_visible", &visible);
    if (visible.empty() || visible[0] != 'Y') continue;
    tank.AddCorrectionPoint(db.Row());
  }
  // A tank without rows also succeeds: the last hr only ends the loop and is not handed on.
  return S_OK;
}

HRESULT LoadLearnedChart(CZovTankRow& tank) {
  tank.ClearChart();
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  hr = db.Query("SELECT * FROM tb_strap WHERE stp_tankid = " + sql::Literal(tank.GetId()) +
                " ORDER BY stp_datetime_tc DESC");
  if (FAILED(hr)) return hr;
  // Newest first: the tank's first row is the chart; a chart not later than the default
  // time is never taken.
  CZemTime newest;
  // Still 0 after the loop when no row was taken, which then means that the tank has no chart.
  std::int32_t chartId = 0;
  for (; hr == S_OK; hr = db.Next()) {
    std::int32_t tankId = 0;
    ReadInteger(db.Row(), "stp_tankid", &tankId);
    if (tankId != tank.GetId()) continue;
    std::int64_t time = 0;
    ReadBigInteger(db.Row(), "stp_datetime_tc", &time);
    const CZemTime t(static_cast<std::uint64_t>(time));
    // Strictly later only: with times 300, 300, 200 the first row is taken and the second ends the
    // loop.
    if (!(t > newest)) break;
    newest = t;
    ReadInteger(db.Row(), "stp_id", &chartId);
  }
  db.Close();
  if (chartId == 0) return S_OK;

  hr = db.Open();
  if (FAILED(hr)) return hr;
  hr = db.Query("SELECT * FROM tb_strapex WHERE stp_id = " + sql::Literal(chartId));
  if (FAILED(hr)) return hr;
  for (; hr == S_OK; hr = db.Next()) {
    std::int32_t id = 0;
    ReadInteger(db.Row(), "stp_id", &id);
    if (id == chartId) tank.AddChartPoint(db.Row());
  }
  return S_OK;
}

HRESULT LoadStpLines(CZovTankRow& tank) {
  tank.ClearPumpLines();
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  hr = db.Query("SELECT * FROM tb_stp WHERE stp_tank = " + sql::Literal(tank.GetId()));
  if (FAILED(hr)) return hr;
  for (; hr == S_OK; hr = db.Next()) {
    std::int32_t tankId = 0;
    ReadInteger(db.Row(), "stp_tank", &tankId);
    if (tankId != tank.GetId()) continue;
    ZovPumpLine line;
    std::int32_t probe = 0;
    ReadInteger(db.Row(), "stp_probe", &probe);
    line.probe = probe != 0;
    ReadInteger(db.Row(), "stp_line", &line.line);
    tank.AddPumpLine(line);
  }
  return S_OK;
}

}  // namespace zem::zov
