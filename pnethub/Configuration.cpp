/*
 * Replays the configuration tables as registrations on a CPNetNetwork, through one database
 * session. LoadConfiguration runs its statements in dependency order: lines first, then units,
 * which look up their line by name, then devices, which look up their unit by the id inside their
 * own. Reader turns a row into a network call, and Row turns a column that cannot be read into an
 * empty optional, 0 or NUL. Lookups accept confirmed entries only, so during a reload a stale line
 * or unit takes no children until its own row has confirmed it.
 */
#include "pnethub/Configuration.h"

#include <functional>
#include <optional>
#include <string>

#include "common/DataAccessSession.h"
#include "common/PNetDataStatus.h"
#include "platform/log/Log.h"
#include "pnethub/Network.h"

namespace zem::pnethub {
namespace {

using zem::com::Bstr;

// Serials are cut to this length before registration. The network compares a serial with the
// stored one to decide whether the device is still the same, so the handlers must all cut alike.
constexpr std::size_t kSerialChars = 16;

// The columns of the current row, each read only when it can be.
class Row {
 public:
  // The pointer is borrowed without a reference, so a Row is good only inside the callback that
  // receives it.
  explicit Row(IROWKX* row) : row_(row) {}
  std::optional<std::string> Text(const char* column) const {
    Bstr value;
    // Anything but S_OK counts as no value, success codes such as S_FALSE included.
    if (row_->get_ValueString(Bstr(column), &value) != S_OK) return std::nullopt;
    return value.str();
  }
  std::optional<std::int32_t> Int(const char* column) const {
    std::int32_t value = 0;
    if (row_->get_ValueInteger(Bstr(column), &value) != S_OK) return std::nullopt;
    return value;
  }
  std::optional<double> Double(const char* column) const {
    double value = 0;
    if (row_->get_ValueDouble(Bstr(column), &value) != S_OK) return std::nullopt;
    return value;
  }
  // NUL stands for a missing or empty text; it matches no type letter, so it ends in the default
  // or "other" case of the handlers.
  char First(const char* column) const {
    const auto text = Text(column);
    return text && !text->empty() ? (*text)[0] : '\0';
  }
  // Read as signed and cast back, so an id with the top bit set keeps its bits. An unreadable id
  // becomes 0.
  std::uint32_t Id(const char* column) const { return static_cast<std::uint32_t>(Int(column).value_or(0)); }

 private:
  IROWKX* row_;
};

class Reader {
 public:
  Reader(CPNetNetwork& network, DataAccessSession& db) : network_(network), db_(db) {}

  // Runs the statement and hands every row to `each` (with its 0-based index); the
  // number of rows, or -1 when the statement failed.
  int ForEachRow(const char* sql, const std::function<void(const Row&, int)>& each) {
    HRESULT hr = db_.Query(sql);
    if (FAILED(hr)) return -1;
    int n = 0;
    // A success code other than S_OK means there is no row, so an empty table returns 0 and not
    // -1. Rows are counted when handed over, even if the handler then refuses them.
    for (; hr == S_OK; hr = db_.Next()) each(Row(db_.Row()), n++);
    return n;
  }

  // The row index becomes the line number, and skipped rows use up theirs: with rows A, (no name),
  // B the lines are numbered 0 and 2. The old table has no protocol column to read, so its lines
  // are of kind 1.
  void Interface(const Row& row, int index, bool oldConfig) {
    const std::optional<std::string> name = oldConfig ? row.Text("pnt_iface") : row.Text("srv_iface");
    std::optional<std::string> protocol;
    if (!oldConfig) protocol = row.Text("srv_proto");
    if (!name || name->empty()) return;
    network_.ConfigureInterface(*name, index, protocol);
  }

  void Peripheral(const Row& row) {
    const std::optional<std::string> lineName = row.Text("prh_iface");
    if (!lineName) return;
    NodeRef<CPNetInterface> line = network_.FindInterface(*lineName, true);
    if (!line) return;
    // Two characters without a terminator: to be read by index, not as a C string.
    const char address[2] = {row.First("prh_type"), row.First("prh_addr")};
    const bool gaugeUnit = address[0] == 'G';
    // Kind 2 is the gauge protocol (see ProtocolKind). Both mixtures are refused: a 'G' unit on a
    // framed line and any other letter on a gauge line.
    if ((line->Kind() == 2) != gaugeUnit) {
      logMessage(LOG_PRI_WARNING, "pnethub: interface/device protocol mismatch [%c%c]", address[0], address[1]);
      return;
    }
    // RegisterUnit returns a reference for the caller, which NodeRef takes over. A second row with
    // the same address finds the unit already confirmed and gets nullptr.
    NodeRef<CPNetUnitCore> unit(network_.RegisterUnit(address, line.get()));
    if (!unit) return;
    if (const auto nice = row.Int("prh_nice")) unit->SetNice(*nice);
  }

  // The confirmed unit that manages the device, or a warning naming the device.
  NodeRef<CPNetUnitCore> ManagingUnit(std::uint32_t id, const char* what) {
    NodeRef<CPNetUnitCore> unit = network_.FindUnitById(pnet::UnitOf(id), true);
    if (!unit) logMessage(LOG_PRI_WARNING, "pnethub: no unit manages %s %x", what, static_cast<unsigned>(id));
    return unit;
  }

  void Probe(const Row& row) {
    const std::uint32_t id = row.Id("prb_addr");
    NodeRef<CPNetUnitCore> unit = ManagingUnit(id, "probe");
    if (!unit) return;
    const char type = row.First("prb_type");
    int kind = 0;
    switch (type) {
      case 'F': kind = 0; break;
      case 'R': kind = 1; break;
      case 'E': kind = 2; break;
      case 'V': kind = 3; break;
      case 'G': kind = 4; break;
      // Type 'D' is skipped without a record, unlike an unknown letter.
      case 'D': return;
      default:
        logMessage(LOG_PRI_WARNING, "pnethub: unknown type %c probe %x ", type, static_cast<unsigned>(id));
        return;
    }
    const std::string serial = row.Text("prb_serial").value_or("").substr(0, kSerialChars);
    if (pnet::SubDevice(id) != 0) {
      // The suggested id has its low four bits cleared: 0x123405 is reported as 0x123400.
      logMessage(LOG_PRI_WARNING, "pnethub: wrong ID of probe %x, should be %x", static_cast<unsigned>(id),
                 static_cast<unsigned>(id & 0xFFFFF0u));
      return;
    }
    // On a reload the known object comes back if serial and kind are unchanged, and Configure then
    // applies the new settings to it.
    NodeRef<CPNetDevice> probe = network_.RegisterProductProbe(unit.get(), id, kind, serial);
    if (!probe) return;
    pnet::DeviceSettings settings;
    settings.model = row.Text("prb_model");
    settings.fprio = row.Int("prb_fprio");
    settings.tprio = row.Int("prb_tprio");
    if (const auto water = row.Int("tnk_wtr_float")) settings.waterFloat = *water != 0;
    // For kind 1 the velocity stays unset, even if the column holds a value.
    if (kind != 1) settings.velocity = row.Double("prb_velocity");
    probe->Configure(settings);
  }

  void Sensor(const Row& row) {
    const std::uint32_t id = row.Id("snr_addr");
    NodeRef<CPNetUnitCore> unit = ManagingUnit(id, "sensor");
    if (!unit) return;
    const char type = row.First("snr_type");
    // No letter is refused here: whatever is not 'S' or 'P', a missing type included, is kind 1.
    int kind = type == 'S' ? 0 : type == 'P' ? 2 : 1;
    const std::string serial = row.Text("snr_serial").value_or("").substr(0, kSerialChars);
    if (serial.empty() && kind != 0) {
      logMessage(LOG_PRI_ERR, "pnethub: sensor %x no allow empty SN", static_cast<unsigned>(id));
      return;
    }
    if (pnet::SubDevice(id) != 0) {
      logMessage(LOG_PRI_WARNING, "pnethub: wrong ID of sensor %x, should be %x", static_cast<unsigned>(id),
                 static_cast<unsigned>(id & 0xFFFFF0u));
      return;
    }
    const std::optional<std::string> model = row.Text("snr_model");
    // These two models are kind 2 whatever the type letter says, which changes the device code the
    // unit is asked for to 3.
    if (kind != 2 && model && (*model == "47-5808-12" || *model == "47-5808-24")) kind = 2;
    NodeRef<CPNetDevice> sensor = network_.RegisterSensor(unit.get(), id, kind, serial);
    if (!sensor) return;
    pnet::DeviceSettings settings;
    settings.model = model;
    settings.fprio = row.Int("snr_fprio");
    sensor->Configure(settings);
  }

  void LineLeakSensor(const Row& row) {
    const std::uint32_t id = row.Id("prb_addr");
    const std::string serial = row.Text("prb_serial").value_or("").substr(0, kSerialChars);
    NodeRef<CPNetUnitCore> unit = ManagingUnit(id, "l-leak detector");
    if (!unit) return;
    if (pnet::SubDevice(id) != 0) {
      logMessage(LOG_PRI_WARNING, "pnethub: wrong ID of l-leak %x, should be %x", static_cast<unsigned>(id),
                 static_cast<unsigned>(id & 0xFFFFF0u));
      return;
    }
    // The returned reference is dropped at once; the map holds its own. These rows carry no
    // settings.
    network_.RegisterVlldSensor(unit.get(), id, serial);
  }

  void DensityMeter(const Row& row) {
    const std::uint32_t id = row.Id("dty_addr");
    const std::uint32_t probe = row.Id("dty_probe");
    // A meter's id is its probe's id plus a value in the low four bits, so no SubDevice check is
    // made here. Meter 0x123403 fits probe 0x123400 and is refused with 0x123500; probe 0 skips
    // the check.
    if (probe != 0 && probe != (id & 0xFFFFFFF0u)) {
      logMessage(LOG_PRI_ERR, "pnethub: density meter %x wrong probe %x - should be %x", static_cast<unsigned>(id),
                 static_cast<unsigned>(probe), static_cast<unsigned>(id & 0xFFFFFFF0u));
      return;
    }
    // The serial comes from the joined tb_probe row: a meter is registered under the serial of its
    // probe.
    const std::string serial = row.Text("prb_serial").value_or("").substr(0, kSerialChars);
    NodeRef<CPNetUnitCore> unit = ManagingUnit(id, "density");
    if (!unit) return;
    NodeRef<CPNetDevice> meter = network_.RegisterDensityMeter(unit.get(), id, serial);
    if (!meter) return;
    pnet::DeviceSettings settings;
    settings.coefficientA = row.Double("dty_fla");
    settings.coefficientB = row.Double("dty_flb");
    meter->Configure(settings);
  }

 private:
  CPNetNetwork& network_;
  DataAccessSession& db_;
};

}  // namespace

// Neither marks nor sweeps. Lines, units and devices whose rows have disappeared stay until the
// caller runs Sweep.
HRESULT LoadConfiguration(CPNetNetwork& network) {
  DataAccessSession db;
  HRESULT hr = db.Create();
  if (FAILED(hr)) {
    logMessage(LOG_PRI_CRIT, "pnethub: DB access error: %x", static_cast<unsigned>(hr));
    return hr;
  }
  if (FAILED(hr = db.Open())) return hr;
  Reader reader(network, db);

  int lines = reader.ForEachRow("SELECT * FROM tb_zemservice WHERE srv_name = 'pnet' AND srv_visible = 'Y';",
                                [&](const Row& r, int i) { reader.Interface(r, i, false); });
  // Only a failed statement leads to the old table; a new table without matching rows gives 0 and
  // is taken at its word.
  if (lines < 0) {
    logMessage(LOG_PRI_WARNING, "pnethub: SYSTEM.DB 3.04 or higher required, try to use old config");
    lines = reader.ForEachRow("SELECT * FROM tb_pnet WHERE pnt_visible = 'Y';",
                              [&](const Row& r, int i) { reader.Interface(r, i, true); });
  }
  // Covers a failed fallback as well as an empty table. Units need a line, so nothing further is
  // read.
  if (lines <= 0) {
    logMessage(LOG_PRI_CRIT, "pnethub: no interfaces found.");
    return S_OK;
  }

  // This counts rows, not registered units. If all were refused, the device statements still run
  // and each device logs that no unit manages it.
  const int units = reader.ForEachRow("SELECT * FROM tb_peripherial WHERE prh_visible = 'Y';",
                                      [&](const Row& r, int) { reader.Peripheral(r); });
  if (units <= 0) {
    logMessage(LOG_PRI_WARNING, "pnethub: no peripheral found. please detect");
  } else {
    // The LEFT JOIN keeps probes without a tank. A probe joined to two tanks arrives twice; the
    // second row finds the same device and configures it again. Type 'L' is left to
    // LineLeakSensor.
    reader.ForEachRow(
        "SELECT tb_probe.*, tnk_wtr_float FROM tb_probe LEFT JOIN (SELECT tnk_probe, tnk_wtr_float FROM tb_tank JOIN "
        "tb_tankex ON tb_tank.tnk_id = tb_tankex.tnk_id) AS a ON prb_addr = tnk_probe WHERE prb_visible = 'Y' AND "
        "prb_type <> 'L';",
        [&](const Row& r, int) { reader.Probe(r); });
    reader.ForEachRow("SELECT * FROM tb_sensor WHERE snr_visible = 'Y' AND snr_type <> 'L';",
                      [&](const Row& r, int) { reader.Sensor(r); });
    reader.ForEachRow("SELECT * FROM tb_probe WHERE prb_visible = 'Y' AND prb_type = 'L';",
                      [&](const Row& r, int) { reader.LineLeakSensor(r); });
    // The inner join supplies prb_serial and drops meters whose probe has no row.
    reader.ForEachRow(
        "SELECT * FROM tb_mdensity INNER JOIN tb_probe ON tb_mdensity.dty_probe = tb_probe.prb_addr WHERE "
        "dty_visible = 'Y';",
        [&](const Row& r, int) { reader.DensityMeter(r); });
  }
  logMessage(LOG_PRI_INFO, "pnethub: configured");
  return S_OK;
}

}  // namespace zem::pnethub
