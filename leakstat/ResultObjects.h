// The engine's results as the client reads them: a Segment or Test snapshot copied at the
// call (later engine work never changes it), and the one reusable SegmentBuffer view per
// tank that walks the segments of the tank's running test.
#pragma once

#include <cstdint>
#include <limits>

#include "common/interfaces/LeakStat.h"
#include "platform/com/Object.h"
#include "sldengine/EngineTank.h"

namespace zem::leakstat {

// Flat copy of one segment, free of pointers into the engine, so it can outlive the record.
// Measured values start as NaN and integers as 0; a buffer that has not been reloaded yet answers
// with these defaults.
struct SegmentValues {
  // NaN compares unequal even to itself, so a missing value has to be tested with std::isnan and
  // not with ==.
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  std::int32_t id = 0;
  std::int32_t inconclusiveCode = 0;
  double startDate = 0.0;
  std::int32_t length = 0;  // seconds
  double initialHeight = kNone, initialTemperature = kNone, averageTemperature = kNone;
  std::int32_t numberOfSamples = 0;
  double minLevel = kNone, maxLevel = kNone;
  // mt and mh are the slopes of the temperature and level fits, and sta and sht are the residual
  // standard deviations of the same two fits.
  double mn = kNone, smn = kNone, mt = kNone, sta = kNone, mh = kNone, sht = kNone;
  // The first two are the slope and residual standard deviation of the record's first t fit.
  double mr1 = kNone, sr1 = kNone, groupmn = kNone;
};

// averageTemperature is the mean of the average-temperature fit.
SegmentValues SegmentValuesOf(const sld::SegmentRecord& s);

// The 54 values of a test; the tracker values (throughput, deliveries per day, stored
// product temperatures) are the tank's at the call.
struct TestValues {
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  // Integers have no NaN, so 0 also has to stand for a value that is not there.
  std::int32_t id = 0, conclusion = 0, inconclusiveCode = 0;
  double leakRate = kNone;
  double startDate = 0.0, endDate = 0.0;
  // The three times are in seconds. A NaN time in the record arrives here as 0, so a 0 does not
  // prove that a length was measured.
  std::int32_t validSegments = 0, invalidSegments = 0, totalTime = 0, shortest = 0, longest = 0;
  // The variance is the square of the record's standard deviation, so its unit is the square of
  // the level's unit.
  double minLevel = kNone, maxLevel = kNone, avgLevel = kNone, levelVariance = kNone;
  double minTemperature = kNone, maxTemperature = kNone, avgTemperature = kNone, temperatureVariance = kNone;
  // TestValuesOf replaces a missing average by 0, so NaN is left here only in a struct it has not
  // filled.
  double dailyThroughput = kNone, deliveryRatio = kNone;
  double startLevel = kNone, startVolume = kNone, startNetVolume = kNone, startTemperature = kNone,
         startPercent = kNone;
  double endLevel = kNone, endVolume = kNone, endNetVolume = kNone, endTemperature = kNone, endPercent = kNone;
  double mn[4] = {kNone, kNone, kNone, kNone};  // min, max, mean, variance
  // The arrays that follow use the same four slots as mn.
  double mh[4] = {kNone, kNone, kNone, kNone};
  double mt[4] = {kNone, kNone, kNone, kNone};
  // Filled from the tank's tracker, while the other arrays come from the test record.
  double stored[4] = {kNone, kNone, kNone, kNone};
  double htdif[4] = {kNone, kNone, kNone, kNone};
};

// Only reads its arguments and keeps no reference to them. The test may be the running one or the
// last completed one, but tank must be the tank it belongs to, or the tracker values would
// describe another tank.
TestValues TestValuesOf(const sld::TestRecord& t, const sld::EngineTank& tank);

// A fixed snapshot: it has no link to the tank, so a client can keep it after the tank is gone.
class CSegment final : public com::Object<CSegment, LEAKSTATLib::ISegment> {
 public:
  explicit CSegment(const SegmentValues& v) : v_(v) {}
// Declares the getters that both segment classes share. The list must match the defining macro in
// the source file: a getter present in just one of the two does not compile or link.
#define ZEM_LEAKSTAT_SEGMENT_GETTERS                        \
  HRESULT get_Id(std::int32_t* p) override;                 \
  HRESULT get_Valid(std::int32_t* p) override;              \
  HRESULT get_InconclusiveCode(std::int32_t* p) override;   \
  HRESULT get_StartDateSystem(com::Variant* p) override;    \
  HRESULT get_StartDateUser(com::Variant* p) override;      \
  HRESULT get_Length(std::int32_t* p) override;             \
  HRESULT get_InitialHeight(double* p) override;            \
  HRESULT get_InitialTemperature(double* p) override;       \
  HRESULT get_AverageTemperature(double* p) override;       \
  HRESULT get_NumberOfSamples(std::int32_t* p) override;    \
  HRESULT get_MinLevel(double* p) override;                 \
  HRESULT get_MaxLevel(double* p) override;                 \
  HRESULT get_mn(double* p) override;                       \
  HRESULT get_smn(double* p) override;                      \
  HRESULT get_mt(double* p) override;                       \
  HRESULT get_sta(double* p) override;                      \
  HRESULT get_mh(double* p) override;                       \
  HRESULT get_sht(double* p) override;                      \
  HRESULT get_mr1(double* p) override;                      \
  HRESULT get_sr1(double* p) override;                      \
  HRESULT get_groupmn(double* p) override;
  ZEM_LEAKSTAT_SEGMENT_GETTERS

 private:
  // Being private, it keeps outside code from deleting the object or placing it on the stack; its
  // life is governed by its references.
  ~CSegment() override = default;
  // Const, so that no getter or later change to the class can alter what the client was given.
  const SegmentValues v_;
};

// One per tank; bound to a test id by ITank GetSegmentBuffer, refilled by each reload.
class CSegmentBuffer final : public com::Object<CSegmentBuffer, LEAKSTATLib::ISegmentBuffer> {
 public:
  // The tank is borrowed, not owned. Its owner must call Detach before the engine tank is
  // destroyed.
  explicit CSegmentBuffer(sld::EngineTank* tank) : tank_(tank) {}
  ZEM_LEAKSTAT_SEGMENT_GETTERS
  HRESULT NumberOfValidSegments(std::int32_t* pVal) override;
  // Both reloads fill the same object, so values a client wants to keep from the earlier segment
  // must be read first.
  HRESULT ReloadAt(std::int32_t Index) override;
  HRESULT Reload(std::int32_t SegmentId) override;

  // As the tank hands out the same buffer each time, binding it anew also redirects clients that
  // already hold it.
  void Bind(int testId);
  // A client may hold the buffer longer than the tank lives. After this, reloads fail with E_FAIL,
  // while the values already loaded can still be read.
  void Detach() { tank_ = nullptr; }

 private:
  ~CSegmentBuffer() override = default;
  // Takes the lookup as a plain function pointer, null when it finds no segment.
  HRESULT Load(const sld::SegmentRecord* (*find)(const sld::TestAccumulator&, int), int key);
  // Null once detached, so it is checked before each use.
  sld::EngineTank* tank_;
  int testId_ = 0;
  // The number found at the last Bind, not a live count.
  int validSegments_ = 0;
  SegmentValues v_;
};
#undef ZEM_LEAKSTAT_SEGMENT_GETTERS

// Snapshot of a test, running or completed. To see later progress of a running test, the client
// has to ask the tank for a new one.
class CTest final : public com::Object<CTest, LEAKSTATLib::ITest> {
 public:
  // Copies the values, so the caller's struct may be a temporary.
  explicit CTest(const TestValues& v) : v_(v) {}
  HRESULT get_Id(std::int32_t* p) override;
  HRESULT get_Conclusion(std::int32_t* p) override;
  HRESULT get_InconclusiveCode(std::int32_t* p) override;
  HRESULT get_LeakRate(double* p) override;
  HRESULT get_StartDateSystem(com::Variant* p) override;
  HRESULT get_StartDateUser(com::Variant* p) override;
  HRESULT get_EndDateSystem(com::Variant* p) override;
  HRESULT get_EndDateUser(com::Variant* p) override;
  HRESULT get_NumberOfValidSegments(std::int32_t* p) override;
  HRESULT get_NumberOfInvalidSegments(std::int32_t* p) override;
  HRESULT get_TotalTime(std::int32_t* p) override;
  HRESULT get_ShortestSegmentLength(std::int32_t* p) override;
  HRESULT get_LongestSegmentLength(std::int32_t* p) override;
  HRESULT get_MinProductLevel(double* p) override;
  HRESULT get_MaxProductLevel(double* p) override;
  HRESULT get_AvgProductLevel(double* p) override;
  HRESULT get_MinTemperature(double* p) override;
  HRESULT get_MaxTemperature(double* p) override;
  HRESULT get_AvgTemperature(double* p) override;
  HRESULT get_TemperatureVariance(double* p) override;
  HRESULT get_DailyThroughput(double* p) override;
  HRESULT get_DeliveryRatio(double* p) override;
  HRESULT get_StartLevel(double* p) override;
  HRESULT get_StartVolume(double* p) override;
  HRESULT get_StartNetVolume(double* p) override;
  HRESULT get_StartTemperature(double* p) override;
  HRESULT get_StartPercent(double* p) override;
  HRESULT get_EndLevel(double* p) override;
  HRESULT get_EndVolume(double* p) override;
  HRESULT get_EndNetVolume(double* p) override;
  HRESULT get_EndTemperature(double* p) override;
  HRESULT get_EndPercent(double* p) override;
  HRESULT get_ProductLevelVariance(double* p) override;
  HRESULT get_mn_min(double* p) override;
  HRESULT get_mn_max(double* p) override;
  HRESULT get_mn_avg(double* p) override;
  HRESULT get_mn_var(double* p) override;
  HRESULT get_mh_min(double* p) override;
  HRESULT get_mh_max(double* p) override;
  HRESULT get_mh_avg(double* p) override;
  HRESULT get_mh_var(double* p) override;
  HRESULT get_mt_min(double* p) override;
  HRESULT get_mt_max(double* p) override;
  HRESULT get_mt_avg(double* p) override;
  HRESULT get_mt_var(double* p) override;
  HRESULT get_MinStoredProductTemperature(double* p) override;
  HRESULT get_MaxStoredProductTemperature(double* p) override;
  HRESULT get_AvgStoredProductTemperature(double* p) override;
  HRESULT get_StoredProductTemperatureVariance(double* p) override;
  HRESULT get_EvaporationVolume(double* p) override;
  HRESULT get_htdif_min(double* p) override;
  HRESULT get_htdif_max(double* p) override;
  HRESULT get_htdif_avg(double* p) override;
  HRESULT get_htdif_var(double* p) override;

  // Direct access for C++ code that needs no HRESULT or out pointer. The reference is valid only
  // as long as this object.
  const TestValues& Values() const { return v_; }

 private:
  ~CTest() override = default;
  const TestValues v_;
};

}  // namespace zem::leakstat
