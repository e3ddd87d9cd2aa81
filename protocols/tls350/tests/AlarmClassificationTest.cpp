// The alarm classification over tb_alarm rows of a real system database, read through
// DataAccess with the joins of the report queries: category, record and display type,
// text and number of every source kind and rule, and the computer records and display
// lines byte for byte, with and without history.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "protocols/tls350/TlsAlarmClassification.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/tests/NamedSensors.h"
#include "protocols/tls350/tests/ReportTestSupport.h"

namespace zem::protocols::test {
namespace {

using zem::com::ComPtr;

// One alarm with the columns the queries join to it.
constexpr const char* kJoinedAlarm =
    "SELECT tb_alarm.*, alm_occurs AS alm_time, tnk_id, snr_id, snr_model, snr_location, rpt_leak_status, rpt_rate, "
    "lld_name FROM tb_alarm LEFT JOIN tb_tank ON (alm_object = 10 AND alm_objectid = tnk_probe) LEFT JOIN tb_sensor "
    "ON ((alm_object = 11 AND alm_objectid = snr_addr) OR (alm_object = 2 AND alm_objectid = snr_id)) LEFT JOIN "
    "tb_lleakreport ON (alm_object = 3 AND alm_link = rpt_id) LEFT JOIN tb_lldetector ON (alm_object = 3 AND "
    "alm_objectid = lld_id) WHERE alm_id = ";

// The columns of tb_alarm that the cases vary; Row fills in the state and time. The object selects
// which join applies: 10 a tank by probe, 2 a sensor by id, 11 a sensor by address, 3 a line. The
// link matters to the joins only for object 3, where it names the leak report. The channel is
// stored as alm_objectsubid.
struct AlarmRow {
  int object, objectId, channel, signal;
  // Pasted into the INSERT without quotes, so "NULL" stores a database null and "1" a number.
  const char* overstep;  // SQL value
  int link;
};

// What Check compares for one row. The record type and the text are separate expectations because
// they come from two functions, RecordAlarmType and DisplayAlarmType. A number of 0 means that the
// source has none to show.
struct Expected {
  int category;
  int recordType;
  const char* text;  // of the display type
  int number;
};

// Prepares tanks, sensors, lines and leak reports for the joins to find. Tests write alarms
// through db_ and read them back through the engine's own session, so a row passes through
// DataAccess as it does in a report. The tests that insert alarms with ids of their own do not
// call Row, whose counter would give the same ids.
class AlarmClassificationTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check the
    // code below would run on a fixture that is not set up.
    if (HasFatalFailure()) return;
    zem::test::LoadTanks(*fake_, zem::test::ExampleTanks());
    // Only sensors 21 and 24 get names, so that the lines of sensor 22 show the empty name column.
    interfaces_->Offer(kSensorManagerProgId, [](IDispatch** out) {
      // QueryInterface gives the caller a reference of its own, so the object outlives the local
      // pointer.
      const auto sensors = zem::com::MakeObject<CNamedSensorManager>(
          std::map<std::int32_t, std::string>{{21, "SUMP WEST"}, {24, "INTERSTITIAL T4   "}});
      return sensors->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    // Ids and addresses are kept apart (sensor 21 has address 301, tank 7 has probe 5640208), so
    // an expected number shows that the join found the id. The models are chosen to reach
    // different rules. Leak reports 1 to 4 vary the leak status at rate 0, and reports 5 to 7 vary
    // the rate at status 0.
    db_->Exec(
        "INSERT INTO tb_tank (tnk_id, tnk_probe) VALUES (7, 5640208);"
        "INSERT INTO tb_sensor (snr_id, snr_addr, snr_model, snr_location) VALUES "
        "(21, 301, '5810-K-31R', 1), (22, 302, '5810-K-32R', 18), (23, 303, '5810-K-10', 0), (24, 304, '5813-V', 1), "
        "(25, 305, '5809-X', 0), (26, 306, 'leak sensor', 1), (27, 307, '5808-S', 0), (28, 308, '5810-KQ-1', 0), "
        "(29, 309, '5814-A', 0), (30, 310, '5812-B', 0), (31, 311, '5808', 0);"
        "INSERT INTO tb_lldetector (lld_id, lld_name) VALUES (2, 'DIESEL LINE');"
        "INSERT INTO tb_lleakreport (rpt_id, rpt_lldid, rpt_leak_status, rpt_rate) VALUES "
        "(1, 2, 9, 0), (2, 2, 20, 0), (3, 2, 17, 0), (4, 2, 3, 0), (5, 2, 0, 5), (6, 2, 0, 6), (7, 2, 0, 1);");
    // The engine is made last, when the tanks, the sensor manager and the rows are in place.
    MakeEngine("LCCK", false);
  }

  // Inserts the row (occurring 2026-03-05 14:07, id given) and moves the database to it.
  IROWKX* Row(int id, const AlarmRow& a) {
    db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
              "alm_overstep, alm_link, alm_occurs) VALUES (" +
              std::to_string(id) + ", 1, " + std::to_string(a.object) + ", " + std::to_string(a.objectId) + ", " +
              std::to_string(a.channel) + ", " + std::to_string(a.signal) + ", " + a.overstep + ", " +
              std::to_string(a.link) + ", '2026-03-05 14:07:00')");
    // Selecting by alm_id puts the session on this alarm alone. The returned row is good until the
    // next query, so a case must be checked before the next one is inserted.
    return Query(kJoinedAlarm + std::to_string(id));
  }
  IROWKX* Query(const std::string& statement) {
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a row.
    EXPECT_EQ(engine_->Database().Query(statement), S_OK) << statement;
    return engine_->Database().Row();
  }
  void Check(const std::vector<std::pair<AlarmRow, Expected>>& cases) {
    for (const auto& [row, want] : cases) {
      // Names the case in a failure message, since the cases share the same assertion lines.
      SCOPED_TRACE("object " + std::to_string(row.object) + " id " + std::to_string(row.objectId) + " channel " +
                   std::to_string(row.channel) + " signal " + std::to_string(row.signal) + " overstep " +
                   row.overstep + " link " + std::to_string(row.link));
      IROWKX* r = Row(++id_, row);
      const int category = AlarmCategory(r);
      EXPECT_EQ(category, want.category);
      // The type functions get the category just computed, not the wanted one, so a wrong category
      // can fail these checks as well.
      EXPECT_EQ(RecordAlarmType(category, r), want.recordType);
      EXPECT_STREQ(AlarmTypeText(category, DisplayAlarmType(category, r)), want.text);
      EXPECT_EQ(AlarmNumber(r), want.number);
    }
  }
  std::string Record(IROWKX* row, bool history) {
    TlsText out;
    FormatAlarmRecord(out, row, history);
    // Copies the text, because the view points into the local out.
    return std::string(out.view());
  }
  // A line needs the report service in addition to the row: tank and sensor names such as UNLEADED
  // and SUMP WEST are not among the joined columns.
  std::string Line(IROWKX* row, bool history) {
    TlsText out;
    FormatAlarmLine(engine_->Reports(), out, row, history);
    return std::string(out.view());
  }

  // The last alarm id used by Row. It is raised before use, so the first alarm is 1 and ids stay
  // distinct within a test.
  int id_ = 0;
};

// The object decides the category: 0, 7, 8, 12, 14 and 19 share category 1, while 6 gives 5, 16
// gives 19, 18 gives 34 and 9 gives 99. Objects 16, 18 and 9 are tried with a second signal that
// falls to type 0, whose text is empty in their categories but "NORMAL" in 1 and 20. Only the
// tank, probe and input rows carry a number. Signal 36 moves a tank to category 20 and still keeps
// its number, 3.
TEST_F(AlarmClassificationTest, SystemTankInputRelayAndOtherSources) {
  Check({
      // power, alarm signal 1: category 1, type 2, no number
      {{0, 0, 0, 1, "NULL", 0}, {1, 2, "PRINTER ERROR", 0}},
      {{12, 1, 0, 1, "NULL", 0}, {1, 4, "BATTERY IS OFF", 0}},
      {{14, 1, 0, 1, "NULL", 0}, {1, 19, "NVMEM MOD REMOVED", 0}},
      {{7, 1, 0, 2, "NULL", 0}, {1, 2, "PRINTER ERROR", 0}},
      {{8, 1, 0, 5, "NULL", 0}, {1, 0, "NORMAL", 0}},
      {{19, 3, 0, 1, "NULL", 0}, {1, 2, "PRINTER ERROR", 0}},
      // a tank with signal 36: category 20 under the system rule
      {{1, 3, 0, 36, "NULL", 0}, {20, 0, "NORMAL", 3}},
      // a probe by address: the tank's id from tb_tank
      {{10, 5640208, 0, 17, "NULL", 0}, {2, 4, "OVERFILL ALARM", 7}},
      {{6, 4, 0, 8, "NULL", 0}, {5, 3, "INPUT ALARM", 4}},
      {{6, 4, 0, 9, "NULL", 0}, {5, 2, "INPUT NORMAL", 4}},
      {{16, 2, 0, 1, "NULL", 0}, {19, 3, "COMMUNICATION ALARM", 0}},
      {{16, 2, 0, 2, "NULL", 0}, {19, 0, "", 0}},
      {{18, 5, 0, 6, "NULL", 0}, {34, 2, "RELAY ALARM", 0}},
      {{18, 5, 0, 7, "NULL", 0}, {34, 0, "", 0}},
      {{9, 86, 2, 1, "NULL", 0}, {99, 1, "COMMUNICATION ALARM", 0}},
      {{9, 86, 2, 3, "NULL", 0}, {99, 0, "", 0}},
  });
}

// Maps tank signals to types. Several signals may share one: 1 and 16 both give 9, 21 and 39 both
// give 3. Signals 2 and 40 stand for those without a rule and give type 0.
TEST_F(AlarmClassificationTest, EveryTankSignalHasItsType) {
  struct {
    int signal, type;
    const char* text;
  } signals[] = {{1, 9, "PROBE OUT ALARM"},      {16, 9, "PROBE OUT ALARM"},
                 {17, 4, "OVERFILL ALARM"},      {18, 7, "HIGH PRODUCT ALARM"},
                 {19, 11, "DELIVERY NEEDED"},    {20, 5, "LOW PRODUCT ALARM"},
                 {21, 3, "HIGH WATER ALARM"},    {22, 10, "HIGH WATER WARNING"},
                 {25, 2, "LEAK ALARM"},          {26, 18, "PERIODIC TEST NEEDED ALARM"},
                 {27, 6, "SUDDEN LOSS ALARM"},   {30, 25, "HRM WARNING"},
                 {31, 26, "HRM ALARM"},          {33, 27, "COLD TEMPERATURE"},
                 {35, 30, "DELIVERY DENSITY WARNING"}, {37, 22, "SIPHON BREAK ACTIVE"},
                 {38, 31, "DENSITY WARNING"},    {39, 3, "HIGH WATER ALARM"},
                 {2, 0, "NORMAL"},               {40, 0, "NORMAL"}};
  // Each signal becomes an alarm of tank 2 without overstep or link, so category 2 and number 2
  // are expected throughout and only the type and text change.
  std::vector<std::pair<AlarmRow, Expected>> cases;
  for (const auto& t : signals) cases.push_back({{1, 2, 0, t.signal, "NULL", 0}, {2, t.type, t.text, 2}});
  Check(cases);
  // None of the signals above leads to type 32, so its text is asked for directly; 33 has no text
  // of its own.
  EXPECT_STREQ(AlarmTypeText(2, 32), "FUEL QUALITY ALARM");
  EXPECT_STREQ(AlarmTypeText(2, 33), "UNKNOWN STATUS");
}

// Signal 66 is 0x42, with bit 3 clear, and 72 is 0x48, with bit 3 set. The number at the end of a
// case's remark is the DescribeAlarm result: sensor 21 with signal 66 gives 8 and is recorded as 9
// in category 3, while sensor 26 on channel 1 gives 9 and is recorded as 8 in category 28. An
// overstep is decided before the model. An address of no sensor joins to nothing, which leaves
// category 28 and number 0.
TEST_F(AlarmClassificationTest, SensorModelRulesAndOversteps) {
  // Categories 3 and 4 record DescribeAlarm + 1 and show it; category 28 records and
  // shows DescribeAlarm - 1.
  Check({
      {{2, 21, 0, 66, "NULL", 0}, {3, 9, "HIGH LIQUID ALARM", 21}},     // 5810-K- -31R, bit 3 clear: 8
      {{2, 22, 0, 66, "NULL", 0}, {3, 9, "HIGH LIQUID ALARM", 22}},     // -32R: 8
      {{2, 23, 0, 66, "NULL", 0}, {3, 10, "LOW LIQUID ALARM", 23}},     // 5810-K- otherwise: 9
      {{2, 25, 0, 66, "NULL", 0}, {3, 3, "SENSOR SETUP WARN", 25}},     // another model: 2
      {{2, 23, 0, 72, "NULL", 0}, {3, 8, "WATER OUT ALARM", 23}},       // bit 3 set, 5810-K-: 7
      {{2, 25, 0, 72, "NULL", 0}, {3, 3, "SENSOR SETUP WARN", 25}},     // bit 3 set, another: 2
      {{2, 27, 1, 66, "NULL", 0}, {3, 6, "SENSOR SHORT ALARM", 27}},    // channel 1, 5808: 5
      {{2, 25, 1, 66, "NULL", 0}, {3, 10, "LOW LIQUID ALARM", 25}},     // bit 3 clear: 9
      {{2, 28, 1, 72, "NULL", 0}, {3, 8, "WATER OUT ALARM", 28}},       // 5810-KQ-: 7
      {{2, 29, 1, 72, "NULL", 0}, {3, 6, "SENSOR SHORT ALARM", 29}},    // 5814: 5
      {{2, 30, 1, 72, "NULL", 0}, {3, 6, "SENSOR SHORT ALARM", 30}},    // 5812: 5
      {{2, 25, 1, 72, "NULL", 0}, {3, 10, "LOW LIQUID ALARM", 25}},     // otherwise: 9
      {{2, 24, 0, 66, "1", 0}, {4, 5, "SENSOR OUT ALARM", 24}},         // overstep 1: 4, vapour model
      {{2, 21, 1, 72, "2", 0}, {3, 4, "FUEL ALARM", 21}},               // overstep 2: 3 whatever the model
      {{2, 26, 0, 66, "2", 0}, {28, 2, "SENSOR COMM ALM", 26}},         // another model: category 28
      {{2, 26, 1, 66, "NULL", 0}, {28, 8, "HIGH LIQUID WARN", 26}},     // 9 - 1
      {{11, 303, 0, 66, "1", 0}, {3, 4, "FUEL ALARM", 23}},             // by address: 3, snr_id
      {{11, 999, 0, 66, "NULL", 0}, {28, 2, "SENSOR COMM ALM", 0}},     // an address of no sensor
  });
}

// Signal 16 is decided by the report's leak status and signal 25 by its rate: rates 5, 6 and 1
// give pressure types 3, 11 and 2. Signals 26 and 43 have their own types, and signal 2 has no
// rule and gives 0.
TEST_F(AlarmClassificationTest, LineRowsByLeakStatusAndRate) {
  // One row has a type in each of two numberings. The record carries the pressure type, and the
  // text follows that numbering too: signal 25 with report 5 has leak type 19, which has no text
  // in category 21, yet prints the annual test text. Reports 3 and 4 differ only in the leak type,
  // 2 against 3.
  struct LineCase {
    int signal, link, pressureType, leakType;
    const char* text;
  } cases[] = {
      {16, 1, 6, 25, "SENSOR OPEN ALARM"},      {16, 2, 16, 6, "CONTINOUS HANDLE ON ALARM"},
      {16, 3, 18, 2, "LINE EQUIPMENT ALARM"},   {16, 4, 18, 3, "LINE EQUIPMENT ALARM"},
      {25, 5, 3, 19, "ANNUAL TEST FAIL ALM"},   {25, 6, 11, 15, "PERIODIC TEST FAIL ALARM"},
      {25, 7, 2, 7, "GROSS TEST FAIL ALARM"},   {26, 7, 4, 11, "PERIODIC TEST NEEDED WARNING"},
      {43, 7, 12, 12, "ANNUAL TEST NEEDED WARNING"}, {2, 7, 0, 0, "NORMAL"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.signal) + " report " + std::to_string(c.link));
    IROWKX* r = Row(++id_, {3, 2, 0, c.signal, "NULL", c.link});
    EXPECT_EQ(AlarmCategory(r), 21);
    EXPECT_EQ(PressureLineAlarmType(r), c.pressureType);
    EXPECT_EQ(RecordAlarmType(21, r), c.pressureType);
    EXPECT_EQ(LineLeakAlarmType(r), c.leakType);
    EXPECT_STREQ(AlarmTypeText(21, DisplayAlarmType(21, r)), c.text);
    EXPECT_EQ(AlarmNumber(r), 2);
  }
  // From here the text tables are asked directly, for types that no row above produces and for
  // numbers just outside a category's texts, -1 included, which must give "UNKNOWN STATUS".
  EXPECT_STREQ(AlarmTypeText(21, 5), "PERIODIC_TEST NEEDED ALARM");
  EXPECT_STREQ(AlarmTypeText(21, 10), "CONTINOUS HANDLE ON WARNING");
  EXPECT_STREQ(AlarmTypeText(21, 19), "UNKNOWN STATUS");
  EXPECT_STREQ(AlarmTypeText(34, 1), "SETUP DATA WARINING");
  EXPECT_STREQ(AlarmTypeText(1, 21), "UNKNOWN STATUS");
  EXPECT_STREQ(AlarmTypeText(3, 11), "UNKNOWN STATUS");
  EXPECT_STREQ(AlarmTypeText(28, 17), "NO VACUUM WARN");
  EXPECT_STREQ(AlarmTypeText(28, -1), "UNKNOWN STATUS");
  EXPECT_STREQ(AlarmTypeText(5, 4), "UNKNOWN STATUS");
  EXPECT_STREQ(AlarmTypeText(19, 5), "UNKNOWN STATUS");
  EXPECT_STREQ(AlarmTypeText(99, 2), "UNKNOWN STATUS");
  // The volumetric line texts of the line leak reports, 0 to 28.
  EXPECT_STREQ(VolumetricLineStatusText(0), "NORMAL");
  // Tries numbers inside the range and then one step beyond each end of it, 29 and -1.
  EXPECT_STREQ(VolumetricLineStatusText(18), "PERIODIC_PUMP SELFTEST FAIL ALARM");
  EXPECT_STREQ(VolumetricLineStatusText(25), "GROSS TEST FAULT ALARM");
  EXPECT_STREQ(VolumetricLineStatusText(28), "FUEL OUT");
  EXPECT_STREQ(VolumetricLineStatusText(29), "UNKNOWN STATUS");
  EXPECT_STREQ(VolumetricLineStatusText(-1), "UNKNOWN STATUS");
}

TEST_F(AlarmClassificationTest, CategoryLettersAndTexts) {
  const std::map<int, char> letters = {{1, ' '},  {2, 'T'},  {3, 'L'},  {4, 'V'},  {5, 'I'},  {19, 'E'},
                                       {20, ' '}, {21, 'Q'}, {28, 'S'}, {34, 'R'}, {99, ' '}};
  for (const auto& [category, letter] : letters) EXPECT_EQ(AlarmCategoryLetter(category), letter) << category;
  EXPECT_STREQ(AlarmCategoryText(1), "SYSTEM");
  EXPECT_STREQ(AlarmCategoryText(2), "TANK");
  EXPECT_STREQ(AlarmCategoryText(20), "OTHER");
  // A category can have a letter without a text of its own: 3 has 'L' but reads "OTHER".
  EXPECT_STREQ(AlarmCategoryText(3), "OTHER");
}

// A record is a run of two-digit fields and the time. "030209222603051407" reads as category 03,
// location category 02, type 09, number 22 and 2603051407 for 2026-03-05 14:07. In the line the
// same time is "3-05-26  2:07 PM", and a number of 0 is left blank. Sensor 22 appears twice with
// signal 66: by id it gives type 09, by address type 04 with location category 00.
TEST_F(AlarmClassificationTest, RecordsAndLinesWithoutHistory) {
  struct {
    AlarmRow row;
    const char* record;
    const char* line;
  } cases[] = {
      {{0, 0, 0, 1, "NULL", 0}, "010002002603051407",
       "     SYSTEM                        PRINTER ERROR         3-05-26  2:07 PM\r\n"},
      {{1, 1, 0, 17, "NULL", 0}, "020004012603051407",
       "T 1  TANK     UNLEADED             OVERFILL ALARM        3-05-26  2:07 PM\r\n"},
      // a sensor by id: its location category (18 gives 2) and its name from the module
      {{2, 22, 0, 66, "NULL", 0}, "030209222603051407",
       "L22  OTHER                         HIGH LIQUID ALARM     3-05-26  2:07 PM\r\n"},
      {{2, 21, 0, 66, "2", 0}, "030104212603051407",
       "L21  OTHER    SUMP WEST            FUEL ALARM            3-05-26  2:07 PM\r\n"},
      {{2, 24, 0, 66, "1", 0}, "040105242603051407",
       "V24  OTHER    INTERSTITIAL T4      SENSOR OUT ALARM      3-05-26  2:07 PM\r\n"},
      // by address: the location category is not read
      {{11, 302, 0, 66, "NULL", 0}, "030004222603051407",
       "L22  OTHER                         FUEL ALARM            3-05-26  2:07 PM\r\n"},
      {{3, 2, 0, 16, "NULL", 1}, "210006022603051407",
       "Q 2  OTHER    DIESEL LINE          SENSOR OPEN ALARM     3-05-26  2:07 PM\r\n"},
      {{1, 3, 0, 36, "NULL", 0}, "200000032603051407",
       "  3  OTHER                         NORMAL                3-05-26  2:07 PM\r\n"},
      {{9, 86, 2, 1, "NULL", 0}, "990001002603051407",
       "     OTHER                         COMMUNICATION ALARM   3-05-26  2:07 PM\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // The record and the line are formatted from the same row, so formatting must leave the
    // session where it is.
    IROWKX* r = Row(++id_, c.row);
    EXPECT_EQ(Record(r, false), c.record);
    EXPECT_EQ(Line(r, false), c.line);
  }
}

// One ended alarm appears twice in the history, once for its end and once for its start, each with
// its own alm_time.
TEST_F(AlarmClassificationTest, HistoryRowsOfAStartAndAnEnd) {
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
            "alm_occurs, alm_ends) VALUES (1, 2, 1, 2, 0, 21, '2026-03-04 23:15:00', '2026-03-05 00:30:00')");
  DataAccessSession& db = engine_->Database();
  // ASSERT stops the test here, because the checks below read the session's row without testing
  // it.
  ASSERT_EQ(db.Query(SqlPriorityAlarmHistory()), S_OK);
  // Newest alm_time first: the end, then the start.
  EXPECT_EQ(Record(db.Row(), true), "0200030201" "2603050030");
  // With history the line gains a CLEAR or ALARM column and the record two digits before the time,
  // 01 for the end and 02 for the start. Half past midnight prints as 12:30 AM.
  EXPECT_EQ(Line(db.Row(), true), "T 2  TANK     DIESEL               HIGH WATER ALARM     CLEAR  3-05-26 12:30 AM\r\n");
  ASSERT_EQ(db.Next(), S_OK);
  EXPECT_EQ(Record(db.Row(), true), "0200030202" "2603042315");
  EXPECT_EQ(Line(db.Row(), true), "T 2  TANK     DIESEL               HIGH WATER ALARM     ALARM  3-04-26 11:15 PM\r\n");
  // Exactly two rows come from the single alarm.
  EXPECT_NE(db.Next(), S_OK);
}

// Covers the codes that are worked out from a tank's status bits or a sensor's state. Bit 0x1
// gives 9 and takes precedence over 0x20, which gives 20, so 0x21 gives 9. Bit 0x4 has no effect,
// alone or beside 0x20.
TEST_F(AlarmClassificationTest, TankStatusAndSensorStatusWithoutAnAlarmRow) {
  struct {
    std::uint32_t status;
    int code;
  } statuses[] = {{0, 0}, {0x4, 0}, {0x20, 20}, {0x24, 20}, {0x1, 9}, {0x21, 9}};
  for (const auto& s : statuses) {
    zem::test::FakeTank t;
    t.id = 9;
    t.dataStatus = s.status;
    // Tank 9 is loaded and fetched again for each status, so the code is read from the new value.
    zem::test::LoadTanks(*fake_, {t});
    ComPtr<ITank> tank;
    ASSERT_EQ(engine_->TankManager()->get_TankByIdVB(9, tank.put()), S_OK);
    EXPECT_EQ(TankStatusCode(tank.get()), s.code) << s.status;
  }
  EXPECT_EQ(TankStatusCode(nullptr), 0);

  // Without a sensor and without a row the result is 3. With a sensor but no alarm row, the
  // sensor's last constructor argument decides: 1 gives 0 and 0 gives 1.
  EXPECT_EQ(DescribeAlarmRow(nullptr, nullptr), 3);
  const auto installed = zem::com::MakeObject<CNamedSensor>(21, "A", 1);
  const auto notInstalled = zem::com::MakeObject<CNamedSensor>(22, "B", 0);
  EXPECT_EQ(DescribeAlarmRow(installed.get(), nullptr), 0);
  EXPECT_EQ(DescribeAlarmRow(notInstalled.get(), nullptr), 1);
  // The sensor's newest alarm in the state asked for decides.
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
            "alm_overstep, alm_occurs) VALUES (1, 1, 2, 21, 0, 66, NULL, '2026-03-05 10:00:00'), "
            "(2, 1, 11, 301, 0, 66, 1, '2026-03-05 11:00:00'), (3, 2, 2, 21, 0, 66, 1, '2026-03-05 12:00:00')");
  DataAccessSession& db = engine_->Database();
  // State 1 selects alarms 1 and 2 and leaves out the ended alarm 3, though it is the newest.
  // Alarm 2 is stored under address 301 and alarm 1 under id 21, so the query must match the
  // sensor both ways; alarm 2 comes first as the later one.
  ASSERT_EQ(db.Query(SqlSensorAlarms(21, 1)), S_OK);
  // By address the result is 3 even with overstep 1; the same overstep by id gives 4 in the last
  // check.
  EXPECT_EQ(DescribeAlarmRow(installed.get(), db.Row()), 3);  // alarm 2, by address
  ASSERT_EQ(db.Next(), S_OK);
  // With a row the alarm decides: the sensor that gave 1 without one now gives 8. These are the
  // plain results, without the 1 that the record type adds in category 3.
  EXPECT_EQ(DescribeAlarmRow(notInstalled.get(), db.Row()), 8);  // alarm 1: 5810-K- -31R
  ASSERT_EQ(db.Query(SqlEndedSensorAlarms(21)), S_OK);
  EXPECT_EQ(DescribeAlarmRow(installed.get(), db.Row()), 4);  // alarm 3, overstep 1
}

}  // namespace
}  // namespace zem::protocols::test
