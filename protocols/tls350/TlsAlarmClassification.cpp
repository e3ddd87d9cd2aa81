/*
 * Maps an alarm row to a category, a type number, a fixed text and an object number, then writes
 * these as a compact digit record or a padded display line. The source kind picks the category,
 * the category picks the type rule, and the type indexes that category's text table. Record and
 * display numbering differ for some sensors, so texts are looked up with the display type. The
 * functions keep no state; they read the row's columns afresh on each call.
 */
#include "protocols/tls350/TlsAlarmClassification.h"

#include <string>
#include <string_view>

#include "platform/com/ComPtr.h"
#include "protocols/FieldFormat.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportService.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

constexpr std::size_t kModelLength = 31;
// Stands in for an index outside a table. An empty table entry is different: it prints as blanks.
constexpr const char* kUnknownStatus = "UNKNOWN STATUS";

// The type texts of each category, index = type number.
constexpr const char* kSystemStatusText[] = {
    "NORMAL",          "PAPER OUT",         "PRINTER ERROR",  "EEPROM ERROR",       "BATTERY IS OFF",
    "TOO MANY TANKS",  "SECURITY WARNING",  "ROM REV WARNING", "REMOTE DSPLY COMM", "AUTODIAL ERROR",
    "SOFTWARE ERROR",  "TANK TEST SHUTDOWN", "COVER ALARM",    "BIR SHIFT CLOSE",    "BIR DAILY CLOSE",
    "PC REV. WARNING", "SELF TEST ERROR",   "SYSTEM CLOCK",   "DEV POLL TMOUT",     "NVMEM MOD REMOVED",
    "COMM MOD REMOVED"};
// The position is the type number that TlsAlarmType and TankStatusCode return, so inserting or
// reordering entries would change the text of existing alarms.
constexpr const char* kTankStatusText[] = {"NORMAL",
                                           "SETUP DATA WARNING",
                                           "LEAK ALARM",
                                           "HIGH WATER ALARM",
                                           "OVERFILL ALARM",
                                           "LOW PRODUCT ALARM",
                                           "SUDDEN LOSS ALARM",
                                           "HIGH PRODUCT ALARM",
                                           "INVALID FUEL LEVEL",
                                           "PROBE OUT ALARM",
                                           "HIGH WATER WARNING",
                                           "DELIVERY NEEDED",
                                           "MAXIMUM PRODUCT ALARM",
                                           "GROSS LEAK TEST FAIL ALARM",
                                           "PERIODIC LEAK TEST FAIL ALARM",
                                           "ANNUAL LEAK TEST FAIL ALARM",
                                           "PERIODIC TEST NEEDED WARNING",
                                           "ANNUAL TEST NEEDED WARNING",
                                           "PERIODIC TEST NEEDED ALARM",
                                           "ANNUAL TEST NEEDED ALARM",
                                           "LEAK TEST ACTIVE",
                                           "NO CSLD IDLE TIME",
                                           "SIPHON BREAK ACTIVE",
                                           "CSLD INCR RATE WARN",
                                           "ACCUCHART CALIB.",
                                           "HRM WARNING",
                                           "HRM ALARM",
                                           "COLD TEMPERATURE",
                                           "DELIVERY TICKET",
                                           "LINE GROSS LEAK ALARM",
                                           "DELIVERY DENSITY WARNING",
                                           "DENSITY WARNING",
                                           "FUEL QUALITY ALARM"};
// Entry 1 is empty; DescribeAlarmRow returns 1 for a sensor that is not installed, which therefore
// shows no text.
constexpr const char* kSensorStatusText[] = {
    "SENSOR NORMAL", "",           "SENSOR SETUP WARN", "FUEL ALARM",       "SENSOR OUT ALARM", "SENSOR SHORT ALARM",
    "WATER ALARM",   "WATER OUT ALARM", "HIGH LIQUID ALARM", "LOW LIQUID ALARM", "LIQUID WARNING"};
// Numbered differently from kSensorStatusText: "SENSOR SETUP WARN" is 1 here and 2 there, which is
// why DisplayAlarmType subtracts 1 for category 28.
constexpr const char* kSensorModelStatusText[] = {
    "SENSOR NORMAL",    "SENSOR SETUP WARN", "SENSOR COMM ALM", "SENSOR FAULT ALARM", "FUEL WARNING",
    "FUEL ALARM",       "WATER WARNING",     "WATER ALARM",     "HIGH LIQUID WARN",   "HIGH LIQUID ALARM",
    "LOW LIQUID WARN",  "LOW LIQUID ALARM",  "TEMPERATURE WARN", "RELAY ACTIVE",      "INSTALL ALARM",
    "SENSOR FAULT WARN", "VACUUM WARNING",   "NO VACUUM WARN"};
constexpr const char* kInputStatusText[] = {"", "SETUP DATA WARNING", "INPUT NORMAL", "INPUT ALARM"};
constexpr const char* kCat19StatusText[] = {"", "", "DISABLED ALARM", "COMMUNICATION ALARM", "TRANSACTION ALARM"};
// Indexed by PressureLineAlarmType.
constexpr const char* kLineStatusText[] = {"NORMAL",
                                           "SETUP DATA WARNING",
                                           "GROSS TEST FAIL ALARM",
                                           "ANNUAL TEST FAIL ALM",
                                           "PERIODIC TEST NEEDED WARNING",
                                           "PERIODIC_TEST NEEDED ALARM",
                                           "SENSOR OPEN ALARM",
                                           "HIGH PRESSURE ALARM",
                                           "PLLD SHUTDOWN ALARM",
                                           "HIGH PRESSURE WARN",
                                           "CONTINOUS HANDLE ON WARNING",
                                           "PERIODIC TEST FAIL ALARM",
                                           "ANNUAL TEST NEEDED WARNING",
                                           "ANNUAL TEST NEEDED ALARM",
                                           "LOW PRESSURE ALARM",
                                           "SENSOR SHORT ALARM",
                                           "CONTINOUS HANDLE ON ALARM",
                                           "FUEL OUT",
                                           "LINE EQUIPMENT ALARM"};
// Indexed by LineLeakAlarmType, whose numbers are not interchangeable with those of
// kLineStatusText: 11 is a periodic test needed warning here and a periodic test failure there.
constexpr const char* kVolumetricLineStatusText[] = {"NORMAL",
                                                     "SETUP DATA WARNING",
                                                     "SELF TEST ALARM",
                                                     "SHUTDOWN ALARM",
                                                     "LEAK TEST FAIL ALARM",
                                                     "SELFTEST INVALID WARNING",
                                                     "CONTINOUS HANDLE ON WARNING",
                                                     "GROSS LINE TEST FAIL ALARM",
                                                     "GROSS LINE SELFTEST FAIL ALARM",
                                                     "GROSS PUMP TEST FAIL ALARM",
                                                     "GROSS PUMP SELFTEST FAIL ALARM",
                                                     "PERIODIC TEST NEEDED WARNING",
                                                     "ANNUAL TEST NEEDED WARNING",
                                                     "PERIODIC TEST NEEDED ALARM",
                                                     "ANNUAL TEST NEEDED ALARM",
                                                     "PERIODIC LINE TEST FAIL ALARM",
                                                     "PERIODIC LINE SELFTEST FAIL ALARM",
                                                     "PERIODIC PUMP TEST FAIL ALARM",
                                                     "PERIODIC_PUMP SELFTEST FAIL ALARM",
                                                     "ANNUAL LINE TEST FAIL ALARM",
                                                     "ANNUAL LINE SELFTEST FAIL ALARM",
                                                     "ANNUAL PUMP TEST FAIL ALARM",
                                                     "ANNUAL PUMP SELFTEST FAIL ALARM",
                                                     "PRESSURE WARNING",
                                                     "PRESSURE ALARM",
                                                     "GROSS TEST FAULT ALARM",
                                                     "PERIODIC TEST FAULT ALARM",
                                                     "ANNUAL TEST FAULT ALARM",
                                                     "FUEL OUT"};
constexpr const char* kRelayStatusText[] = {"", "SETUP DATA WARINING", "RELAY ALARM"};
constexpr const char* kOtherStatusText[] = {"", "COMMUNICATION ALARM"};

// N is deduced from the table, so an entry appended to a table is reachable without changing a
// bound here.
template <std::size_t N>
const char* TextAt(const char* const (&texts)[N], int index) {
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // value.
  return index >= 0 && static_cast<std::size_t>(index) < N ? texts[index] : kUnknownStatus;
}

std::int32_t Signal(IROWKX* row) { return RowInteger(row, "alm_signal"); }
std::int32_t SourceKind(IROWKX* row) { return RowInteger(row, "alm_object"); }
std::string Model(IROWKX* row) { return TlsReportService::GetRowTextN(row, "snr_model", kModelLength); }
bool Holds(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

void TwoDigitField(TlsText& out, int value) {
  out.Put(2, [&](char* p) { return FormatDecimalField(p, static_cast<std::uint32_t>(value), 2, 0); });
}

// The row's alm_time is its start.
bool IsAlarmStart(IROWKX* row) { return RowDate(row, "alm_time") == RowDate(row, "alm_occurs"); }

// The name the display line shows: the tank's (2), the sensor's (3, 4) or the line's (21).
std::string AlarmObjectName(TlsReportService& reports, int category, IROWKX* row) {
  const std::int32_t number = AlarmNumber(row);
  // Reached for source kinds 1 and 10 alike, as AlarmNumber has already chosen the column that
  // holds the tank id. A missing manager, a failed lookup or a null tank leaves the name empty,
  // and the display column is then blank.
  if (category == 2) {
    zem::com::ComPtr<ITank> tank;
    ITankManager* tanks = reports.TankManager();
    if (!tanks || FAILED(tanks->get_TankByIdVB(number, tank.put())) || !tank) return {};
    return TlsReportService::GetTankNameText(tank.get());
  }
  // Category 28 is a sensor category too, but it is not looked up here and its name stays empty.
  if (category == 3 || category == 4) {
    zem::com::ComPtr<ISensor> sensor;
    ISensorManager* sensors = reports.SensorManager();
    if (!sensors || FAILED(sensors->get_ById(number, sensor.put())) || !sensor) return {};
    return TlsReportService::GetTankNameText(sensor.get());
  }
  // The line's name comes from the row itself, so no manager is needed.
  if (category == 21) return TlsReportService::GetRowTextN(row, "lld_name", kModelLength);
  return {};
}

}  // namespace

// ---- categories -------------------------------------------------------------------------

int AlarmCategory(IROWKX* row) {
  // The source kind decides alone, except that signal 36 moves a tank or probe row to category 20
  // and the model text splits sensor rows. An unlisted kind counts as a system alarm.
  switch (SourceKind(row)) {
    case 1:
    case 10:
      return Signal(row) == 36 ? 20 : 2;
    case 2:
    case 11:
      return SensorTypeCode(Model(row));
    case 3:
      return 21;
    case 6:
      return 5;
    case 9:
      return 99;
    case 16:
      return 19;
    case 18:
      return 34;
    default:
      return 1;
  }
}

// The letter goes directly before the object number on the display line, as in "T 5" for tank 5.
char AlarmCategoryLetter(int category) {
  switch (category) {
    case 2: return 'T';
    case 3: return 'L';
    case 4: return 'V';
    case 5: return 'I';
    case 19: return 'E';
    case 21: return 'Q';
    case 28: return 'S';
    case 34: return 'R';
    default: return ' ';
  }
}

// Only categories 1 and 2 have a word of their own; sensors, lines, inputs and relays share
// "OTHER".
const char* AlarmCategoryText(int category) {
  if (category == 1) return "SYSTEM";
  if (category == 2) return "TANK";
  return "OTHER";
}

std::int32_t AlarmNumber(IROWKX* row) {
  // Kinds 10 and 11 take the id from the joined tank or sensor columns instead of alm_objectid.
  // The result 0 means no number, and FormatAlarmLine prints blanks for it.
  switch (SourceKind(row)) {
    case 1:
    case 2:
    case 3:
    case 6:
      return RowInteger(row, "alm_objectid");
    case 10:
      return RowInteger(row, "tnk_id");
    case 11:
      return RowInteger(row, "snr_id");
    default:
      return 0;
  }
}

// ---- type rules -------------------------------------------------------------------------

int SystemAlarmType(IROWKX* row) {
  // Signal 1 is refined by the source kind: 12 gives 4 "BATTERY IS OFF", 14 gives 19 "NVMEM MOD
  // REMOVED", and other kinds give 2 "PRINTER ERROR". Other signals except 2 give type 0.
  switch (Signal(row)) {
    case 1: {
      const std::int32_t kind = SourceKind(row);
      return kind == 12 ? 4 : kind == 14 ? 19 : 2;
    }
    case 2:
      return 2;
    default:
      return 0;
  }
}

int TlsAlarmType(IROWKX* row) {
  // Several signals can share a type: 1 and 16 both give 9 "PROBE OUT ALARM", 21 and 39 both give
  // 3 "HIGH WATER ALARM". A signal without a case gives 0, whose text is "NORMAL".
  switch (Signal(row)) {
    case 1: case 16: return 9;
    case 17: return 4;
    case 18: return 7;
    case 19: return 11;
    case 20: return 5;
    case 21: return 3;
    case 22: return 10;
    case 25: return 2;
    case 26: return 18;
    case 27: return 6;
    case 30: return 25;
    case 31: return 26;
    case 33: return 27;
    case 35: return 30;
    case 37: return 22;
    case 38: return 31;
    case 39: return 3;
    default: return 0;
  }
}

// The order of the tests is the rule: source kind first, then overstep, then channel, then model
// and signal. The result lies between 2 and 9, so the minus 1 for category 28 never goes below 1.
int DescribeAlarm(IROWKX* row) {
  if (SourceKind(row) == 11) return 3;  // a sensor known by its address only
  const std::int32_t channel = RowInteger(row, "alm_objectsubid");
  const std::int32_t signal = Signal(row);
  const double overstep = RowDouble(row, "alm_overstep");
  const std::string model = Model(row);
  // These two overstep values outrank channel, model and signal: 1 gives "SENSOR OUT ALARM" and 2
  // gives "FUEL ALARM" in the sensor table. Any other overstep goes on to the tests below.
  if (overstep == 1.0) return 4;
  if (overstep == 2.0) return 3;
  // A bit test, not a comparison: signal 8 passes, and so would 9 or 24.
  const bool liquidBit = (signal & 0x8) != 0;
  if (channel == 0) {
    // On channel 0 only models containing "5810-K-" are told apart by signal; the others report
    // type 2, the setup warning.
    if (!Holds(model, "5810-K-")) return 2;
    if (liquidBit) return 7;
    // Reached without the liquid bit. A model containing "5810-K-31R" gives 8 "HIGH LIQUID ALARM";
    // one containing "5810-K-" but neither suffix gives 9 "LOW LIQUID ALARM".
    return Holds(model, "-31R") || Holds(model, "-32R") ? 8 : 9;
  }
  // Must stay ahead of the liquid bit test, because this model gives 5 on a later channel whatever
  // the signal.
  if (Holds(model, "5808")) return 5;
  if (!liquidBit) return 9;
  // "5810-KQ-" does not contain "5810-K-", so the two model tests never match the same piece of
  // text.
  if (Holds(model, "5810-KQ-")) return 7;
  if (Holds(model, "5814") || Holds(model, "5812")) return 5;
  return 9;
}

// Compares the whole signal with 8, unlike the bit test in DescribeAlarm. Any other signal gives 2
// "INPUT NORMAL".
int InputAlarmType(IROWKX* row) { return Signal(row) == 8 ? 3 : 2; }
// Type 0 has an empty text in this category, so a signal other than 1 prints a blank status.
int Cat19AlarmType(IROWKX* row) { return Signal(row) == 1 ? 3 : 0; }

int PressureLineAlarmType(IROWKX* row) {
  switch (Signal(row)) {
    // The leak status of the joined line test refines signal 16: 9 gives 6 "SENSOR OPEN ALARM", 20
    // gives 16 "CONTINOUS HANDLE ON ALARM", and any other status gives 18 "LINE EQUIPMENT ALARM".
    case 16: {
      const std::int32_t status = RowInteger(row, "rpt_leak_status");
      return status == 9 ? 6 : status == 20 ? 16 : 18;
    }
    // The test rate tells which leak test failed: 5 gives the annual failure (3), 6 the periodic
    // one (11), and any other rate the gross one (2).
    case 25: {
      const std::int32_t rate = RowInteger(row, "rpt_rate");
      return rate == 5 ? 3 : rate == 6 ? 11 : 2;
    }
    case 26: return 4;
    case 43: return 12;
    default: return 0;
  }
}

// Signals other than 6 give type 0, an empty text.
int RelayAlarmType(IROWKX* row) { return Signal(row) == 6 ? 2 : 0; }
int OtherAlarmType(IROWKX* row) { return Signal(row) == 1 ? 1 : 0; }

// Reads the same signals and columns as PressureLineAlarmType but answers in the numbering of
// kVolumetricLineStatusText. A rate 5 failure is 19 here and 3 there, so a result must go to
// VolumetricLineStatusText, not to LineStatusText.
int LineLeakAlarmType(IROWKX* row) {
  switch (Signal(row)) {
    // Status 17 has a case of its own here, 2 "SELF TEST ALARM"; in the pressure line rule it
    // falls in with the remaining statuses.
    case 16: {
      const std::int32_t status = RowInteger(row, "rpt_leak_status");
      return status == 9 ? 25 : status == 17 ? 2 : status == 20 ? 6 : 3;
    }
    case 25: {
      const std::int32_t rate = RowInteger(row, "rpt_rate");
      return rate == 5 ? 19 : rate == 6 ? 15 : 7;
    }
    case 26: return 11;
    case 43: return 12;
    default: return 0;
  }
}

// The result is an index into the table that AlarmTypeText picks for the same category, so the two
// switches must be changed together.
int DisplayAlarmType(int category, IROWKX* row) {
  switch (category) {
    case 2: return TlsAlarmType(row);
    case 3: case 4: return DescribeAlarm(row);
    // Shifts the shared sensor type to the model table: DescribeAlarm 4 "SENSOR OUT ALARM" becomes
    // 3 "SENSOR FAULT ALARM".
    case 28: return DescribeAlarm(row) - 1;
    case 5: return InputAlarmType(row);
    case 19: return Cat19AlarmType(row);
    case 21: return PressureLineAlarmType(row);
    case 34: return RelayAlarmType(row);
    case 99: return OtherAlarmType(row);
    default: return SystemAlarmType(row);  // 1, 20
  }
}

// A liquid sensor for which DescribeAlarm gives 7 is written as 08 in the record, while its
// display type stays 7 "WATER OUT ALARM". Do not pass this result to AlarmTypeText, which would
// pick the next entry.
int RecordAlarmType(int category, IROWKX* row) {
  if (category == 3 || category == 4) return DescribeAlarm(row) + 1;
  return DisplayAlarmType(category, row);
}

// Expects a display type. SensorStatusText and LineStatusText in the header call it with
// categories 3 and 21, so those cases also serve reports that have no alarm row at hand.
const char* AlarmTypeText(int category, int displayType) {
  switch (category) {
    case 2: return TextAt(kTankStatusText, displayType);
    case 3: case 4: return TextAt(kSensorStatusText, displayType);
    case 28: return TextAt(kSensorModelStatusText, displayType);
    case 5: return TextAt(kInputStatusText, displayType);
    case 19: return TextAt(kCat19StatusText, displayType);
    case 21: return TextAt(kLineStatusText, displayType);
    case 34: return TextAt(kRelayStatusText, displayType);
    case 99: return TextAt(kOtherStatusText, displayType);
    default: return TextAt(kSystemStatusText, displayType);
  }
}

// This table has no category of its own, so AlarmTypeText cannot reach it.
const char* VolumetricLineStatusText(int code) { return TextAt(kVolumetricLineStatusText, code); }

// ---- sensors and tanks ------------------------------------------------------------------

int TankStatusCode(ITank* tank) {
  std::uint32_t status = 0;
  // A missing tank or a failed read gives 0, the same answer as a tank with neither bit set.
  if (!tank || FAILED(tank->get_DataStatus(&status))) return 0;
  // Probe out is tested first and hides an active leak test: status 0x21 gives 9, not 20.
  if (status & 0x1) return 9;
  if (status & 0x20) return 20;
  return 0;
}

// An alarm row outranks the installed flag, so a sensor that is not installed but still has a row
// reports the alarm. The result uses DescribeAlarm's numbering, without the shift for records or
// for category 28.
int DescribeAlarmRow(ISensor* sensor, IROWKX* firstRow) {
  if (!sensor) return 3;
  if (firstRow) return DescribeAlarm(firstRow);
  std::int32_t installed = 0;
  sensor->get_Installed(&installed);
  return installed == 0 ? 1 : 0;
}

// ---- records and lines ------------------------------------------------------------------

void FormatAlarmRecord(TlsText& out, IROWKX* row, bool history) {
  const int category = AlarmCategory(row);
  // The location is read only for source kind 2; other rows, kind 11 sensors included, pass
  // location 0 to LiquidSensorCategory.
  const std::int32_t location = SourceKind(row) == 2 ? RowInteger(row, "snr_location") : 0;
  // The order of these fields is the record layout: four two-digit fields make 8 digits ahead of
  // the date, or 10 with the history state.
  TwoDigitField(out, category);
  TwoDigitField(out, LiquidSensorCategory(location));
  TwoDigitField(out, RecordAlarmType(category, row));
  TwoDigitField(out, AlarmNumber(row));
  double date = RowDate(row, "alm_occurs");
  if (history) {
    // An event whose alm_time equals alm_occurs is the alarm's start and gets state 2; a later
    // clearing event gets 1. The date then becomes the event's own time, since alm_occurs would
    // repeat the start for both.
    const bool start = IsAlarmStart(row);
    TwoDigitField(out, start ? 2 : 1);
    date = RowDate(row, "alm_time");
  }
  out.Put(16, [&](char* p) { return FormatComputerDate(p, date); });
}

void FormatAlarmLine(TlsReportService& reports, TlsText& out, IROWKX* row, bool history) {
  const int category = AlarmCategory(row);
  const std::int32_t number = AlarmNumber(row);
  // Both branches fill three columns for numbers up to 99, so the columns after them line up.
  // Category 20 has a blank letter but keeps its tank number: tank 3 prints as two blanks and "3".
  if (number >= 1) out.Format("%c%2d", AlarmCategoryLetter(category), static_cast<int>(number));
  else out.Blanks(3);
  out.Format("  %-7.7s  ", AlarmCategoryText(category));
  // The precision cuts and the width pads, so a name takes 20 columns whatever its length.
  out.Format("%-20.20s ", AlarmObjectName(reports, category, row).c_str());
  // Longer texts are cut as well: "PERIODIC LEAK TEST FAIL ALARM" prints as "PERIODIC LEAK TEST
  // F".
  out.Format("%-20.20s ", AlarmTypeText(category, DisplayAlarmType(category, row)));
  double date = RowDate(row, "alm_occurs");
  if (history) {
    // Both words have five letters, so the date starts in the same column for a start and an end.
    out.Format("%s ", IsAlarmStart(row) ? "ALARM" : "CLEAR");
    date = RowDate(row, "alm_time");
  }
  out.Put(31, [&](char* p) { return FormatReportDate(p, date, 1); });
  out.Add(' ');
  out.Put(31, [&](char* p) { return FormatReportTime(p, date); });
  out.Add("\r\n");
}

}  // namespace zem::protocols
