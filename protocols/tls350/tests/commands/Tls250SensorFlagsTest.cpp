// The six alarm flags of a TLS-250 liquid sensor: an active alarm row of the sensor's
// address in a real system database wins over the channels; otherwise channel 0 sets the
// first flag and any later working channel the fourth, from the channels' alarm states.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/interfaces/SensorUnit.h"
#include "platform/com/Object.h"
#include "protocols/tls350/Tls250Conventions.h"
#include "protocols/tls350/tests/ReportTestSupport.h"

namespace zem::protocols::test {
namespace {

using ChannelStates = std::vector<std::vector<std::int32_t>>;  // per channel, its alarms' states

// Stands for one alarm of a channel. Nothing but the state can be read from it, so an expected
// flag has to come from get_State; the other getters refuse with E_NOTIMPL. The destructor is
// private because the reference count ends the object's life.
class FlagAlarm final : public zem::com::Object<FlagAlarm, ISensorAlarm> {
 public:
  explicit FlagAlarm(std::int32_t state) : state_(state) {}
  HRESULT get_State(std::int32_t* v) override { return *v = state_, S_OK; }
  HRESULT get_Type(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Threshold(double*) override { return E_NOTIMPL; }
  HRESULT get_Hysteresis(double*) override { return E_NOTIMPL; }
  HRESULT get_StartDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_EndDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_WorstLevel(double*) override { return E_NOTIMPL; }

 private:
  ~FlagAlarm() override = default;
  std::int32_t state_;
};

// The alarm list of one channel, built from its states. An empty vector is a valid list with a
// count of 0, which differs from a channel whose list cannot be fetched at all.
class FlagAlarms final : public zem::com::Object<FlagAlarms, ISensorAlarms> {
 public:
  explicit FlagAlarms(std::vector<std::int32_t> states) : states_(std::move(states)) {}
  HRESULT get_Alarm(std::int32_t index, ISensorAlarm** out) override {
    // The index counts from 0, so with two states index 2 is refused, and out is left untouched.
    if (index < 0 || static_cast<std::size_t>(index) >= states_.size()) return E_INVALIDARG;
    // The alarm is made new per call. QueryInterface takes the caller's reference before the
    // temporary pointer gives up its own at the end of the statement, so the alarm outlives the
    // call.
    return zem::com::MakeObject<FlagAlarm>(states_[static_cast<std::size_t>(index)])
        ->QueryInterface(ISensorAlarm::kIid, reinterpret_cast<void**>(out));
  }
  HRESULT get_ByType(std::int32_t, ISensorAlarm**) override { return E_NOTIMPL; }
  HRESULT NumberOfAlarms(std::int32_t* n) override { return *n = static_cast<std::int32_t>(states_.size()), S_OK; }
  HRESULT get_ZoneMap(zem::com::Bstr*) override { return E_NOTIMPL; }

 private:
  ~FlagAlarms() override = default;
  std::vector<std::int32_t> states_;
};

// A sensor at a probe network address whose working channels carry these alarms; a
// channel past the states has no alarm list.
class FlagSensor final : public zem::com::Object<FlagSensor, ISensor> {
 public:
  // The number of working channels is independent of the number of state lists, so a case can
  // announce more channels than have lists, or fewer.
  FlagSensor(std::uint32_t address, std::int32_t workingChannels, ChannelStates channels)
      : address_(address), working_(workingChannels), channels_(std::move(channels)) {}
  HRESULT get_Id(std::int32_t* v) override { return *v = 1, S_OK; }
  HRESULT get_Address(std::uint32_t* v) override { return *v = address_, S_OK; }
  HRESULT get_Type(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_Name(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_Data(ISensorData**) override { return E_NOTIMPL; }
  HRESULT get_Alarms(ISensorAlarms**) override { return E_NOTIMPL; }
  HRESULT get_Installed(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_ChannelData(std::int32_t, ISensorData**) override { return E_NOTIMPL; }
  HRESULT get_ChannelAlarms(std::int32_t channel, ISensorAlarms** out) override {
    // With lists {{0}}, channel 0 succeeds and channels 1 and 2 fail here, although
    // NumberOfWorkingChannels may still report 3.
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels_.size()) return E_INVALIDARG;
    return zem::com::MakeObject<FlagAlarms>(channels_[static_cast<std::size_t>(channel)])
        ->QueryInterface(ISensorAlarms::kIid, reinterpret_cast<void**>(out));
  }
  HRESULT NumberOfWorkingChannels(std::int32_t* n) override { return *n = working_, S_OK; }
  HRESULT get_FirmwareVersion(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_FirmwareDate(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_SerialString(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_Model(zem::com::Bstr*) override { return E_NOTIMPL; }

 private:
  ~FlagSensor() override = default;
  std::uint32_t address_;
  std::int32_t working_;
  ChannelStates channels_;
};

using Tls250SensorFlagsTest = ReportFixture;

// Runs a table of cases against one set of alarm rows, so the address alone decides whether a case
// meets an active row.
TEST_F(Tls250SensorFlagsTest, FlagsFromTheAlarmTableOrTheChannels) {
  // Address 40 has an active sensor alarm; address 41 only an ended one, an active one of
  // another source kind (a sensor by id) and one of another address.
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_object, alm_objectid, alm_objectsubid, alm_signal, alm_occurs) "
            "VALUES (1, 1, 11, 40, 0, 5, '2026-03-01 09:15:00'), (2, 2, 11, 41, 0, 5, '2026-03-01 10:00:00'), "
            "(3, 1, 2, 41, 0, 5, '2026-03-01 11:00:00'), (4, 1, 11, 42, 0, 5, '2026-03-01 12:00:00')");
  // Opened after the rows are inserted; the ASSERT ends the test at once, because no case means
  // anything without the database.
  DataAccessSession db;
  ASSERT_EQ(db.CreateAndOpen(), S_OK);
  struct Case {
    const char* name;
    std::uint32_t address;
    // What the sensor reports as working, not the length of the channels list: with 1 working and
    // lists {{0}, {1}}, the active alarm on channel 1 must leave the flags at 000000.
    std::int32_t working;
    ChannelStates channels;
    // The first flag is the leftmost character. Channel 3 of {{0}, {0}, {}, {0, 0, 1}} is active
    // through its third alarm and gives 000100, while an active row gives 000011 even when both
    // channels are active.
    const char* flags;
  } const cases[] = {
      {"alarm row, channels quiet", 40, 2, {{0}, {0}}, "000011"},
      {"alarm row, channels active", 40, 2, {{1}, {1}}, "000011"},
      {"no row, all quiet", 41, 4, {{0, 0}, {0}, {}, {0}}, "000000"},
      {"channel 0 active (second alarm)", 41, 2, {{0, 1}, {0}}, "100000"},
      {"a later channel active", 41, 4, {{0}, {0}, {}, {0, 0, 1}}, "000100"},
      {"both", 41, 3, {{1}, {0}, {1}}, "100100"},
      {"an active alarm past the working channels", 41, 1, {{0}, {1}}, "000000"},
      {"working channels without alarm lists", 41, 3, {{0}}, "000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zem::com::ComPtr<FlagSensor> sensor = zem::com::MakeObject<FlagSensor>(c.address, c.working, c.channels);
    // A new text per case, so that the comparison sees the six characters of this sensor alone.
    TlsText out;
    WriteSensorAlarmFlags(out, db, *sensor);
    EXPECT_EQ(out.view(), c.flags);
  }
}

}  // namespace
}  // namespace zem::protocols::test
