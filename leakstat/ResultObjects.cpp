/*
 * Flattens the engine's segment and test records into plain value structs and serves those values
 * through COM getters. CSegment and CTest receive their values once, at construction, while
 * CSegmentBuffer overwrites its own on each successful reload. The getters read only the copied
 * values and never go back to the engine. A segment buffer must be bound to the running test
 * before a reload can succeed, and it has to be bound again once the tank moves on to another
 * test.
 */
#include "leakstat/ResultObjects.h"

#include <cmath>

#include "leakstat/DateValue.h"

namespace zem::leakstat {

namespace {

// Turns a standard deviation into a variance; a NaN deviation gives a NaN variance.
double SquareOf(double x) { return x * x; }

// Writes the slots in the order minimum, maximum, mean, variance. The CTest getters address them
// by position, so this order and the indexes 0 to 3 there must change together. A standard
// deviation of 0.5 is stored as 0.25.
void FourOf(const sld::RegressionSummary& s, double out[4]) {
  out[0] = s.minimum;
  out[1] = s.maximum;
  out[2] = s.mean;
  out[3] = SquareOf(s.stdDev);
}

// Seconds of a span in days, truncated toward zero.
std::int32_t SecondsOfDays(double days) {
  // NaN is caught before the cast, since converting it to an integer is undefined in C++. A span
  // worth 90.7 seconds gives 90. The product must fit in 32 bits.
  return std::isnan(days) ? 0 : static_cast<std::int32_t>(days * sld::kSecondsPerDay);
}

// An average of a tracker's kept days; 0 when it keeps none.
double KeptDaysAverage(const sld::DayTotals& totals) {
  // Average() gives NaN when there is nothing to average; the client reads 0 in that case, unlike
  // most other values of a test, where NaN is passed on.
  const double a = totals.Average();
  return std::isnan(a) ? 0.0 : a;
}

}  // namespace

// Copies what the record holds at this moment, so a segment still being built can be read as well
// as a finished one. No pointer into the record is kept.
SegmentValues SegmentValuesOf(const sld::SegmentRecord& s) {
  SegmentValues v;
  v.id = s.id;
  v.inconclusiveCode = s.inconclusiveCode;
  v.startDate = s.startTime;
  v.length = s.LengthSeconds();
  v.initialHeight = s.initialLevel;
  v.initialTemperature = s.initialTemperature;
  // The fit also has a slope and a residual spread, which go to mt and sta below. CSegmentBuffer
  // replaces this mean after the copy, so a Segment and a buffer can report different averages for
  // the same segment.
  v.averageTemperature = s.averageTemperature.mean;
  v.numberOfSamples = s.numberOfSamples;
  v.minLevel = s.level.minimum;
  v.maxLevel = s.level.maximum;
  v.mn = s.mn;
  // Unlike mn, which is copied from a field, this spread is worked out by the record at the call.
  v.smn = s.VolumeRateSpread();
  v.mt = s.averageTemperature.slope;
  v.sta = s.averageTemperature.residualStdDev;
  v.mh = s.level.slope;
  v.sht = s.level.residualStdDev;
  // Of the fits in t, only the first is reported.
  v.mr1 = s.t[0].slope;
  v.sr1 = s.t[0].residualStdDev;
  v.groupmn = s.groupmn;
  return v;
}

// Takes the test's own figures from the record and the tracker figures from the tank. Two
// snapshots of the same completed test can therefore differ in throughput, delivery ratio and
// stored temperatures if the tank has gone on working between the calls.
TestValues TestValuesOf(const sld::TestRecord& t, const sld::EngineTank& tank) {
  TestValues v;
  v.id = t.id;
  v.conclusion = t.conclusion;
  v.inconclusiveCode = t.inconclusiveCode;
  v.leakRate = t.leakRate;
  v.startDate = t.startTime;
  v.endDate = t.endTime;
  v.validSegments = t.validSegments;
  v.invalidSegments = t.invalidSegments;
  // The total is held in hours, while the segment durations below are held in days, hence the two
  // conversions. 1.5 hours gives 5400; NaN gives 0 and is kept away from the integer cast.
  v.totalTime = std::isnan(t.totalHours) ? 0 : static_cast<std::int32_t>(t.totalHours * 3600.0);
  v.shortest = SecondsOfDays(t.duration.minimum);
  v.longest = SecondsOfDays(t.duration.maximum);
  // These summarise the level at which each segment started, not the lowest and highest level seen
  // inside the segments.
  v.minLevel = t.initialLevel.minimum;
  v.maxLevel = t.initialLevel.maximum;
  v.avgLevel = t.initialLevel.mean;
  v.levelVariance = SquareOf(t.initialLevel.stdDev);
  v.minTemperature = t.initialTemperature.minimum;
  v.maxTemperature = t.initialTemperature.maximum;
  v.avgTemperature = t.initialTemperature.mean;
  v.temperatureVariance = SquareOf(t.initialTemperature.stdDev);
  v.startLevel = t.start.level;
  v.startVolume = t.start.grossVolume;
  v.startNetVolume = t.start.netVolume;
  v.startTemperature = t.start.temperature;
  // The fraction of capacity is copied as it is, with no factor of 100; the end value is treated
  // alike.
  v.startPercent = t.start.fractionCapacity;
  v.endLevel = t.end.level;
  v.endVolume = t.end.grossVolume;
  v.endNetVolume = t.end.netVolume;
  v.endTemperature = t.end.temperature;
  v.endPercent = t.end.fractionCapacity;
  FourOf(t.mn, v.mn);
  FourOf(t.mh, v.mh);
  FourOf(t.mt, v.mt);
  FourOf(t.manifoldLevelDifference, v.htdif);
  // Taken from the tank's trackers now, not from the record.
  v.dailyThroughput = KeptDaysAverage(tank.Throughput().DailyDispensed());
  v.deliveryRatio = KeptDaysAverage(tank.Delivery().DeliveriesPerDay());
  // The summary covers the tank's stored temperatures and not just those of this test.
  FourOf(tank.StoredTemperature().Summary(), v.stored);
  return v;
}

// ---- Segment and SegmentBuffer getters (one set over SegmentValues) ----

#define ZEM_LEAKSTAT_DEFINE_SEGMENT_GETTERS(C)                                                   \
  HRESULT C::get_Id(std::int32_t* p) { return GiveValue(v_.id, p); }                             \
  HRESULT C::get_Valid(std::int32_t* p) { return GiveValue<std::int32_t>(v_.inconclusiveCode == 0 ? 1 : 0, p); } \
  HRESULT C::get_InconclusiveCode(std::int32_t* p) { return GiveValue(v_.inconclusiveCode, p); } \
  HRESULT C::get_StartDateSystem(com::Variant* p) { return GiveDate(v_.startDate, p); }          \
  HRESULT C::get_StartDateUser(com::Variant* p) { return GiveDate(v_.startDate, p); }            \
  HRESULT C::get_Length(std::int32_t* p) { return GiveValue(v_.length, p); }                     \
  HRESULT C::get_InitialHeight(double* p) { return GiveValue(v_.initialHeight, p); }             \
  HRESULT C::get_InitialTemperature(double* p) { return GiveValue(v_.initialTemperature, p); }   \
  HRESULT C::get_AverageTemperature(double* p) { return GiveValue(v_.averageTemperature, p); }   \
  HRESULT C::get_NumberOfSamples(std::int32_t* p) { return GiveValue(v_.numberOfSamples, p); }   \
  HRESULT C::get_MinLevel(double* p) { return GiveValue(v_.minLevel, p); }                       \
  HRESULT C::get_MaxLevel(double* p) { return GiveValue(v_.maxLevel, p); }                       \
  HRESULT C::get_mn(double* p) { return GiveValue(v_.mn, p); }                                   \
  HRESULT C::get_smn(double* p) { return GiveValue(v_.smn, p); }                                 \
  HRESULT C::get_mt(double* p) { return GiveValue(v_.mt, p); }                                   \
  HRESULT C::get_sta(double* p) { return GiveValue(v_.sta, p); }                                 \
  HRESULT C::get_mh(double* p) { return GiveValue(v_.mh, p); }                                   \
  HRESULT C::get_sht(double* p) { return GiveValue(v_.sht, p); }                                 \
  HRESULT C::get_mr1(double* p) { return GiveValue(v_.mr1, p); }                                 \
  HRESULT C::get_sr1(double* p) { return GiveValue(v_.sr1, p); }                                 \
  HRESULT C::get_groupmn(double* p) { return GiveValue(v_.groupmn, p); }

// One macro body serves both classes, which works because each has a SegmentValues member named
// v_. Valid is not stored but derived: code 0 gives 1, and a nonzero code gives 0. The system and
// user date getters both return the single start date.
ZEM_LEAKSTAT_DEFINE_SEGMENT_GETTERS(CSegment)
ZEM_LEAKSTAT_DEFINE_SEGMENT_GETTERS(CSegmentBuffer)
#undef ZEM_LEAKSTAT_DEFINE_SEGMENT_GETTERS

// ---- CSegmentBuffer ----

void CSegmentBuffer::Bind(int testId) {
  // Binding selects the test but loads no segment: the getters keep the values of the previous
  // reload until the next one succeeds.
  testId_ = testId;
  // The count is taken once, here. It is 0 for a detached buffer and for a test other than the
  // running one, as only the running test's segments are held by the tank.
  validSegments_ = tank_ && testId == tank_->RunningTestId()
                       ? static_cast<int>(tank_->Test().Held().size())
                       : 0;
}

// Segments added after the last Bind are not counted; the client has to fetch the buffer again to
// see a new number.
HRESULT CSegmentBuffer::NumberOfValidSegments(std::int32_t* pVal) { return GiveValue(validSegments_, pVal); }

// Common part of both reloads; find chooses the lookup. On failure v_ is left untouched, so the
// getters go on giving the segment loaded before.
HRESULT CSegmentBuffer::Load(const sld::SegmentRecord* (*find)(const sld::TestAccumulator&, int), int key) {
  // The id is compared again because the running test can change after Bind. When test 7 completes
  // and 8 begins, a buffer bound to 7 fails here and does not show segments of test 8. The null
  // check must come first, as a detached buffer has no tank to ask.
  if (!tank_ || testId_ != tank_->RunningTestId()) return E_FAIL;
  const sld::SegmentRecord* s = find(tank_->Test(), key);
  if (!s) return E_INVALIDARG;
  // The values are copied at once, so s need not stay valid after this call.
  v_ = SegmentValuesOf(*s);
  // The view reports the initial product temperature as the average.
  v_.averageTemperature = v_.initialTemperature;
  return S_OK;
}

// Walks by order of arrival. The lambda captures nothing, which is what lets it convert to the
// plain function pointer Load takes.
HRESULT CSegmentBuffer::ReloadAt(std::int32_t Index) {
  return Load([](const sld::TestAccumulator& t, int i) { return t.SegmentByArrival(i); }, Index);
}

// Looks a segment up by its id, whatever its place in the arrival order.
HRESULT CSegmentBuffer::Reload(std::int32_t SegmentId) {
  return Load([](const sld::TestAccumulator& t, int id) { return t.SegmentById(id); }, SegmentId);
}

// ---- CTest ----

HRESULT CTest::get_Id(std::int32_t* p) { return GiveValue(v_.id, p); }
HRESULT CTest::get_Conclusion(std::int32_t* p) { return GiveValue(v_.conclusion, p); }
HRESULT CTest::get_InconclusiveCode(std::int32_t* p) { return GiveValue(v_.inconclusiveCode, p); }
HRESULT CTest::get_LeakRate(double* p) { return GiveValue(v_.leakRate, p); }
// The record has one start time, so the system and user variants give the same date; the end date
// works the same way.
HRESULT CTest::get_StartDateSystem(com::Variant* p) { return GiveDate(v_.startDate, p); }
HRESULT CTest::get_StartDateUser(com::Variant* p) { return GiveDate(v_.startDate, p); }
HRESULT CTest::get_EndDateSystem(com::Variant* p) { return GiveDate(v_.endDate, p); }
HRESULT CTest::get_EndDateUser(com::Variant* p) { return GiveDate(v_.endDate, p); }
HRESULT CTest::get_NumberOfValidSegments(std::int32_t* p) { return GiveValue(v_.validSegments, p); }
HRESULT CTest::get_NumberOfInvalidSegments(std::int32_t* p) { return GiveValue(v_.invalidSegments, p); }
// Whole seconds, as are the shortest and longest segment lengths.
HRESULT CTest::get_TotalTime(std::int32_t* p) { return GiveValue(v_.totalTime, p); }
HRESULT CTest::get_ShortestSegmentLength(std::int32_t* p) { return GiveValue(v_.shortest, p); }
HRESULT CTest::get_LongestSegmentLength(std::int32_t* p) { return GiveValue(v_.longest, p); }
HRESULT CTest::get_MinProductLevel(double* p) { return GiveValue(v_.minLevel, p); }
HRESULT CTest::get_MaxProductLevel(double* p) { return GiveValue(v_.maxLevel, p); }
HRESULT CTest::get_AvgProductLevel(double* p) { return GiveValue(v_.avgLevel, p); }
HRESULT CTest::get_MinTemperature(double* p) { return GiveValue(v_.minTemperature, p); }
HRESULT CTest::get_MaxTemperature(double* p) { return GiveValue(v_.maxTemperature, p); }
HRESULT CTest::get_AvgTemperature(double* p) { return GiveValue(v_.avgTemperature, p); }
HRESULT CTest::get_TemperatureVariance(double* p) { return GiveValue(v_.temperatureVariance, p); }
HRESULT CTest::get_DailyThroughput(double* p) { return GiveValue(v_.dailyThroughput, p); }
HRESULT CTest::get_DeliveryRatio(double* p) { return GiveValue(v_.deliveryRatio, p); }
HRESULT CTest::get_StartLevel(double* p) { return GiveValue(v_.startLevel, p); }
HRESULT CTest::get_StartVolume(double* p) { return GiveValue(v_.startVolume, p); }
HRESULT CTest::get_StartNetVolume(double* p) { return GiveValue(v_.startNetVolume, p); }
HRESULT CTest::get_StartTemperature(double* p) { return GiveValue(v_.startTemperature, p); }
HRESULT CTest::get_StartPercent(double* p) { return GiveValue(v_.startPercent, p); }
HRESULT CTest::get_EndLevel(double* p) { return GiveValue(v_.endLevel, p); }
HRESULT CTest::get_EndVolume(double* p) { return GiveValue(v_.endVolume, p); }
HRESULT CTest::get_EndNetVolume(double* p) { return GiveValue(v_.endNetVolume, p); }
HRESULT CTest::get_EndTemperature(double* p) { return GiveValue(v_.endTemperature, p); }
HRESULT CTest::get_EndPercent(double* p) { return GiveValue(v_.endPercent, p); }
HRESULT CTest::get_ProductLevelVariance(double* p) { return GiveValue(v_.levelVariance, p); }
// For the mn, mh, mt, stored and htdif getters, index 0 is the minimum, 1 the maximum, 2 the mean
// and 3 the variance, as FourOf wrote them.
HRESULT CTest::get_mn_min(double* p) { return GiveValue(v_.mn[0], p); }
HRESULT CTest::get_mn_max(double* p) { return GiveValue(v_.mn[1], p); }
HRESULT CTest::get_mn_avg(double* p) { return GiveValue(v_.mn[2], p); }
HRESULT CTest::get_mn_var(double* p) { return GiveValue(v_.mn[3], p); }
HRESULT CTest::get_mh_min(double* p) { return GiveValue(v_.mh[0], p); }
HRESULT CTest::get_mh_max(double* p) { return GiveValue(v_.mh[1], p); }
HRESULT CTest::get_mh_avg(double* p) { return GiveValue(v_.mh[2], p); }
HRESULT CTest::get_mh_var(double* p) { return GiveValue(v_.mh[3], p); }
HRESULT CTest::get_mt_min(double* p) { return GiveValue(v_.mt[0], p); }
HRESULT CTest::get_mt_max(double* p) { return GiveValue(v_.mt[1], p); }
HRESULT CTest::get_mt_avg(double* p) { return GiveValue(v_.mt[2], p); }
HRESULT CTest::get_mt_var(double* p) { return GiveValue(v_.mt[3], p); }
HRESULT CTest::get_MinStoredProductTemperature(double* p) { return GiveValue(v_.stored[0], p); }
HRESULT CTest::get_MaxStoredProductTemperature(double* p) { return GiveValue(v_.stored[1], p); }
HRESULT CTest::get_AvgStoredProductTemperature(double* p) { return GiveValue(v_.stored[2], p); }
HRESULT CTest::get_StoredProductTemperatureVariance(double* p) { return GiveValue(v_.stored[3], p); }
HRESULT CTest::get_EvaporationVolume(double* p) { return GiveValue(TestValues::kNone, p); }
// These four come from the record's manifold level difference.
HRESULT CTest::get_htdif_min(double* p) { return GiveValue(v_.htdif[0], p); }
HRESULT CTest::get_htdif_max(double* p) { return GiveValue(v_.htdif[1], p); }
HRESULT CTest::get_htdif_avg(double* p) { return GiveValue(v_.htdif[2], p); }
HRESULT CTest::get_htdif_var(double* p) { return GiveValue(v_.htdif[3], p); }

}  // namespace zem::leakstat
