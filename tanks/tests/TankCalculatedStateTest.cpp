// The calculated-state record: its size, and each named accessor at its byte offset in
// little-endian order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tanks/TankCalculatedState.h"

namespace zem::tanks::test {
namespace {

// The bytes of a value as the record stores it.
template <class T>
std::vector<std::uint8_t> BytesOf(const T& v) {
  // The bytes come out in host order, so they agree with the table's hand-written low-byte-first
  // lists only on a little-endian host. T must be trivially copyable.
  std::vector<std::uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &v, sizeof(T));
  return out;
}

// Each row makes one write and then checks the whole record, so a wrong offset, a wrong byte order
// or a nonzero byte outside the field fails it. A new accessor needs only a new row.
TEST(TankCalculatedStateTest, AccessorsWriteAtTheirOffsets) {
  static_assert(sizeof(TankCalculatedState) == 6433);
  struct Case {
    const char* name;
    std::size_t offset;
    std::function<void(TankCalculatedState&)> write;
    std::vector<std::uint8_t> bytes;
  };
  // All sixteen bytes differ, so swapped halves or a shift by one byte cannot pass unnoticed.
  const ZEMTIME_CZEMTIME pair(0x1122334455667788ull, 0x99AABBCCDDEEFF00ull);
  // Alarm(i) starts at 3385 + i * 62, so Alarm(9).EventId lies at 3385 + 558 + 26 = 3969, and
  // Alarm(9) ends where GroupStepDeadline begins, at 4005. Values are listed low byte first:
  // 300000 is 0x000493E0, hence E0 93 04 00.
  const std::vector<Case> cases = {
      {"Version", 0, [](auto& r) { r.SetVersion(6); }, {6, 0, 0, 0}},
      {"Serial", 4, [](auto& r) { r.SetSerial(0x01020304); }, {4, 3, 2, 1}},
      {"DataStatus", 8, [](auto& r) { r.SetDataStatus(0x600002); }, {2, 0, 0x60, 0}},
      {"CalibrationStatus", 794, [](auto& r) { r.SetCalibrationStatus(3); }, {3, 0, 0, 0}},
      {"TimedLeakTestType", 2362, [](auto& r) { r.SetTimedLeakTestType(11); }, {11, 0, 0, 0}},
      {"AlarmBits", 2366, [](auto& r) { r.SetAlarmBits(0x8008); }, {8, 0x80, 0, 0}},
      {"TestReportRowId", 2320, [](auto& r) { r.SetTestReportRowId(5); }, {5, 0, 0, 0}},
      {"TestEventId", 2324, [](auto& r) { r.SetTestEventId(6); }, {6, 0, 0, 0}},
      {"OverdueEventId", 2328, [](auto& r) { r.SetOverdueEventId(7); }, {7, 0, 0, 0}},
      {"LeakEventId", 2332, [](auto& r) { r.SetLeakEventId(8); }, {8, 0, 0, 0}},
      {"LastTestEnd", 2344, [](auto& r) { r.SetLastTestEnd(CZemTime(0x0304)); }, {4, 3, 0, 0, 0, 0, 0, 0}},
      {"TestEndTime", 2354, [](auto& r) { r.SetTestEndTime(CZemTime(0x0506)); }, {6, 5, 0, 0, 0, 0, 0, 0}},
      {"TestRecord.startWaterLevel", 2370 + 64,
       [](auto& r) {
         // The setter takes a whole test record, so one field is changed in a copy of the current
         // one. The other fields go back as read, zero in a new record, as the byte check expects.
         TimedLeakTestRecord t = r.TestRecord();
         t.startWaterLevel = 1.5;
         r.SetTestRecord(t);
       },
       BytesOf(1.5)},
      {"TestRecord.threshold", 2370 + 148,
       [](auto& r) {
         TimedLeakTestRecord t = r.TestRecord();
         t.threshold = 0.25;
         r.SetTestRecord(t);
       },
       BytesOf(0.25)},
      {"LeakTestPeriodMark", 5963, [](auto& r) { r.SetLeakTestPeriodMark(CZemTime(0x0708)); },
       {8, 7, 0, 0, 0, 0, 0, 0}},
      {"LastActivity", 2526, [](auto& r) { r.SetLastActivity(CZemTime(0x0102)); }, {2, 1, 0, 0, 0, 0, 0, 0}},
      {"InventoryRequest", 2534, [](auto& r) { r.SetInventoryRequest(1); }, {1}},
      {"DensityUpdateDeadline", 2559, [](auto& r) { r.SetDensityUpdateDeadline({5, 6}); }, {5, 0, 0, 0, 6, 0, 0, 0}},
      {"DeliveryTankId", 2567, [](auto& r) { r.SetDeliveryTankId(3); }, {3, 0, 0, 0}},
      {"DeliveryStartTime", 2575, [&](auto& r) { r.SetDeliveryStartTime(pair); }, BytesOf(pair)},
      {"DeliveryRowId", 3161, [](auto& r) { r.SetDeliveryRowId(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"DeliveryTimer", 3377, [](auto& r) { r.SetDeliveryTimer({1, 2}); }, {1, 0, 0, 0, 2, 0, 0, 0}},
      {"Alarm(0).Active", 3386, [](auto& r) { r.Alarm(0).SetActive(1); }, {1}},
      {"Alarm(9).EventId", 3385 + 9 * 62 + 26, [](auto& r) { r.Alarm(9).SetEventId(0x0A0B); }, {0x0B, 0x0A, 0, 0}},
      {"Alarm(1).LastChange", 3385 + 62 + 46, [&](auto& r) { r.Alarm(1).SetLastChange(pair); }, BytesOf(pair)},
      {"GroupStepDeadline", 4005, [](auto& r) { r.SetGroupStepDeadline({0, 30000}); }, {0, 0, 0, 0, 0x30, 0x75, 0, 0}},
      {"SalesDeliveryState", 4013, [](auto& r) { r.SetSalesDeliveryState(-1); }, {0xFF, 0xFF}},
      {"ReportState", 4017, [](auto& r) { r.SetReportState(6); }, {6, 0}},
      {"ReportProduceWait", 5012, [](auto& r) { r.SetReportProduceWait({0, 300000}); }, {0, 0, 0, 0, 0xE0, 0x93, 4, 0}},
      {"UnexpectedSaleReferenceVolume", 5880, [](auto& r) { r.SetUnexpectedSaleReferenceVolume(-1.0); },
       BytesOf(-1.0)},
      {"WrongDensityAddress(3)", 5892 + 16 + 12, [](auto& r) { r.SetWrongDensityAddress(3, 0x561234); },
       {0x34, 0x12, 0x56, 0}},
      {"TestVendValue", 5924, [](auto& r) { r.SetTestVendValue(2.5); }, BytesOf(2.5)},
      {"RunningMark", 5932, [](auto& r) { r.SetRunningMark(1); }, {1}},
      {"ActivityHoldFlags", 5942, [](auto& r) { r.SetActivityHoldFlags(3); }, {3}},
      {"LastBaseDensity", 5951, [](auto& r) { r.SetLastBaseDensity(745.0); }, BytesOf(745.0)},
      {"ThermistorEventId", 5959, [](auto& r) { r.SetThermistorEventId(0xFFFFFFFFu); }, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record per case keeps earlier writes out of the comparison. It has to start as all
    // zero bytes, because 0 is expected everywhere outside the field.
    TankCalculatedState r;
    c.write(r);
    const std::uint8_t* b = r.Bytes();
    for (std::size_t i = 0; i < TankCalculatedState::kSize; ++i) {
      // The range is half-open: AlarmBits at 2366 with four bytes covers 2366 to 2369, and 2370
      // already belongs to the test record.
      const bool inside = i >= c.offset && i < c.offset + c.bytes.size();
      const std::uint8_t expected = inside ? c.bytes[i - c.offset] : 0;
      if (b[i] != expected) {
        ADD_FAILURE() << "byte " << i << " is " << int(b[i]) << ", expected " << int(expected);
        // A misplaced field gives several wrong bytes, so only the first is reported. The failure
        // is not fatal, and the next case still runs.
        break;
      }
    }
  }
}

TEST(TankCalculatedStateTest, TheStrappingChartSectionHoldsPackedEntries) {
  StrappingChart chart;
  chart.entry[0] = {0.0f, -1.0, 0, 0};
  // An entry takes 17 bytes without padding: a float at 0, a double at 4, a 32-bit count at 12 and
  // one byte at 16. This one fills bytes 777 to 793.
  chart.entry[45] = {250.0f, 30000.0, 7, 1};
  TankCalculatedState r;
  r.StoreChart(chart);
  // Entry 45 starts at 12 + 45 * 17.
  EXPECT_EQ(r.Read<float>(12 + 45 * 17), 250.0f);
  // This double starts at 781, so Read has to cope with unaligned offsets.
  EXPECT_EQ(r.Read<double>(12 + 45 * 17 + 4), 30000.0);
  EXPECT_EQ(r.Read<std::uint32_t>(12 + 45 * 17 + 12), 7u);
  EXPECT_EQ(r.Bytes()[12 + 45 * 17 + 16], 1);
  EXPECT_EQ(r.Read<std::uint32_t>(794), 0u);  // the calibration status after it is untouched
  // Loading into a second chart shows that the values come from the record's bytes. These two
  // entries alone do not make it count as built.
  StrappingChart back;
  r.LoadChart(&back);
  EXPECT_FALSE(back.Built());
  EXPECT_EQ(back.entry[45].volume, 30000.0);
  EXPECT_EQ(back.entry[45].sampleCount, 7u);
}

}  // namespace
}  // namespace zem::tanks::test
