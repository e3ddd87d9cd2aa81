/*
 * Turns the text of one connector answer into connector state. Two short-lived classes, one for
 * probes and one for sensors, walk the items through a cursor, and the item letter picks the
 * method that consumes its fields. Values are stored under the connector's lock while status_
 * gathers a bit for each group of data touched. After the walk, Run hands that word to Notify
 * once, even when an item ended the walk early. Registration goes through ClassifyProbe or
 * ClassifySensor while the connector is stale. The result starts from the link state before the
 * answer, so an answer that first connects a connector returns false.
 */
#include "probenet/ProbeAnswerDecoder.h"

#include <mutex>

#include "common/PNetDataStatus.h"
#include "platform/log/Log.h"
#include "probenet/AnswerCursor.h"
#include "probenet/ProbeConnector.h"
#include "probenet/SensorConnector.h"

namespace zem::pnet {

std::uint8_t NextErrorCount(std::uint8_t count, int status) {
  if (status == 0) return 0;
  return count < 255 ? static_cast<std::uint8_t>(count + 1) : 255;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The float count of an identity: a level sensor built on a probe has two floats, a
// probe that reports none has one.
int DerivedFloats(int count, std::uint32_t length) {
  // The comparison is exact, so the length must already have been through AdjustLength. A length
  // of 609600 with a count of 0 or 1 gives 2; with any other length 0 gives 1 and 3 stays 3.
  if ((length == kLevelSensorLength24 || length == kLevelSensorLength12) && count < 2) return 2;
  return count == 0 ? 1 : count;
}

// The connector's settings differ from the unit's: configured at the next device service.
bool AskForConfiguration(CConnector& c) {
  // A foreign probe connector differs on every call, a native one only while its Fprio or tprio is
  // not 5.
  if (!c.SettingsDiffer()) return false;
  c.SetDirty(true);
  c.SetLastService(0);
  return true;
}

class ProbeDecode {
 public:
  ProbeDecode(CProbeConnector& c, DeviceRegistrar& r) : c_(c), r_(r), result_(c.LinkState() == CConnector::kConnected) {}

  bool Run(const char* text) {
    AnswerCursor in(text);
    while (!in.AtEnd()) {
      const char item = in.Take();
      in.Take();  // the position character
      bool more = true;
      switch (item) {
        case 'C': more = Identity(in); break;
        case 'F': more = Floats(in); break;
        case 'T': Thermistors(in); break;
        case 'M':
          c_.SetLinkState(CConnector::kLost);
          more = false;
          break;
        default:
          // An unknown letter costs only its own item: the cursor moves on and the walk continues,
          // but the answer no longer counts as a full service.
          result_ = false;
          in.SkipToItem();
          break;
      }
      if (!more) break;
    }
    // Reached on every way out of the loop, so values stored before a lost link or a refused item
    // are still announced. The word may be 0.
    c_.Notify(status_);
    return result_;
  }

 private:
  bool Registered() const { return !c_.IsStale(); }
  bool Register() {
    // A refusal leaves the stale mark in place, so a later item can try the registration again.
    if (!ClassifyProbe(c_, r_)) return false;
    c_.ClearStale();
    return true;
  }
  void Connected() {
    c_.SetLinkState(CConnector::kConnected);
    status_ |= PNET_DATA_IDENTITY;
  }

  bool Identity(AnswerCursor& in) {
    if (!in.TakeIf('P') || !in.TakeIf('0')) {
      result_ = false;
      return false;
    }
    // A foreign probe identifies itself by its maker letter alone; its floats, thermistors and
    // length come from the configured model. The letter is stored before Register because
    // ClassifyProbe derives the probe kind from it.
    if (c_.IsForeign()) {
      const char maker = in.Take();
      {
        std::lock_guard<std::recursive_mutex> guard(c_.Lock());
        c_.makerLetter = static_cast<unsigned char>(maker);
      }
      if (Registered() || Register()) Connected();
    } else if (!OwnIdentity(in)) {
      return false;
    }
    // On true the caller stamps the last-service time, which would overwrite the 0 that requests
    // the configuration; hence the false.
    if (AskForConfiguration(c_)) result_ = false;
    return true;
  }

  bool OwnIdentity(AnswerCursor& in) {
    const char countChar = in.Take();
    // A count that is not a digit becomes 0, which DerivedFloats later replaces with 1 or 2.
    const int count = IsDigit(countChar) ? countChar - '0' : 0;
    const std::uint32_t serial = in.Number();
    const std::uint32_t length = in.Number();
    const std::uint32_t velocity = in.Number();
    std::int32_t positions[5], offsets[kProbeThermistors];
    for (auto& p : positions) p = in.Signed();
    for (auto& o : offsets) o = in.Signed();
    const std::uint32_t firmware = in.Number();
    const std::int32_t offset = in.Signed();
    const std::uint32_t buildDate = in.Number();
    const std::uint32_t buildId = in.Number();
    // Fields carry no names, only their order, so each must be read in sequence even if its value
    // is not needed at once. Separate declarators keep that order, which function arguments would
    // not.
    const std::int32_t fire = in.Signed(), window = in.Signed(), crossing = in.Signed();
    int floats = 0;
    {
      std::lock_guard<std::recursive_mutex> guard(c_.Lock());
      c_.SetSerial(std::to_string(serial));
      c_.length = length;
      c_.velocity = velocity;
      int used = 0;
      for (std::size_t k = 0; k < 5; ++k) {
        c_.thermistors[k].position = positions[k];
        if (positions[k] != 0) ++used;
      }
      // Only five positions are reported for six thermistors, and the remaining one is counted by
      // the added 1. Positions 100, 200, 300, 0, 0 give 4 thermistors; the count runs from 1 to 6.
      c_.numberOfThermistors = static_cast<std::uint8_t>(used + 1);
      for (std::size_t k = 0; k < kProbeThermistors; ++k) c_.thermistors[k].offset = offsets[k];
      c_.firmware = std::to_string(firmware);
      c_.offset = offset;
      c_.buildDate = buildDate;
      c_.buildId = buildId;
      c_.fireLevel = fire;
      c_.windowLevel = window;
      c_.crossingLevel = crossing;
    }
    // AdjustLength subtracts in place, so it may run only once for each raw length stored above.
    // It has to follow the storing of the firmware it tests and precede DerivedFloats, which
    // compares the corrected length.
    c_.AdjustLength();
    c_.SetCapability();
    const auto id = static_cast<unsigned>(c_.PNetID());
    const std::string sn = c_.Serial();
    // Logged only: DerivedFloats replaces a 0, while 7 to 9 pass through it unchanged.
    if (count == 0 || count > kProbeFloats)
      logMessage(LOG_PRI_WARNING, "probe %x SN %s notifies wrong (%u) floats", id, sn.c_str(), static_cast<unsigned>(count));
    {
      std::lock_guard<std::recursive_mutex> guard(c_.Lock());
      const int derived = DerivedFloats(count, c_.length);
      // The first count is adopted and later identities must agree with it. With 2 stored, a
      // reported 3 drops the link and resets the count to 0, so the next identity is adopted
      // afresh.
      if (c_.numberOfFloats == 0) {
        c_.numberOfFloats = static_cast<std::uint8_t>(derived);
      } else if (derived != c_.numberOfFloats) {
        logMessage(LOG_PRI_ERR, "probe %x SN %s mismatch floats %d/%d - shutdown", id, sn.c_str(), count,
                   static_cast<int>(c_.numberOfFloats));
        c_.numberOfFloats = 0;
        // The -1 carries the mismatch out of the locked block, so the link state changes after
        // this guard is released.
        floats = -1;
      }
      if (floats == 0) {
        floats = c_.numberOfFloats;
        if (floats == 1 || floats == 6) c_.hasWaterFloat = 0;
        else if (floats == 3) {
          // With three floats a second device means floats 2 and 3 serve as a density pair,
          // leaving none for water. With fewer devices the flag stays as it is, for ClassifyProbe
          // to settle.
          if (c_.DeviceCount() > 1) c_.hasWaterFloat = 0;
        } else {
          c_.hasWaterFloat = 1;
        }
      }
    }
    if (floats < 0) {
      c_.SetLinkState(CConnector::kLost);
      result_ = false;
      return false;
    }
    // A probe whose devices a forced find marked stale is registered again at once: the
    // find's end sweeps what is still stale, which would take the probe off the network
    // before its next readings could register it.
    if (!Registered() && c_.DeviceCount() > 0) Register();
    // A registered probe's identity is read again by its devices (after a link reset too).
    if (Registered()) Connected();
    // A native probe without devices is left unregistered here: ClassifyProbe finds density pairs
    // by comparing levels, so its registration waits for the first float readings.
    return true;
  }

  bool Floats(AnswerCursor& in) {
    const std::uint32_t time = in.Number();
    // last is the number of the latest float parsed, lastStatus its status, and lastValid the
    // highest number with a good reading.
    int last = 0, lastStatus = -1, lastValid = 0;
    while (in.TakeIf('/')) {
      const char n = in.Take(), s = in.Take();
      if (n < '1' || n > '6' || !IsDigit(s)) {
        // Parsing of this item stops, but the floats already stored are still evaluated below.
        result_ = false;
        break;
      }
      const int k = n - '0', st = s - '0';
      std::int32_t level = 0, second = 0;
      // Level fields are read only after a good status; reading them after a bad one would eat
      // into what follows.
      if (st == 0) {
        level = in.Signed();
        second = in.Signed();
      }
      {
        std::lock_guard<std::recursive_mutex> guard(c_.Lock());
        FloatReading& f = c_.floats[static_cast<std::size_t>(k - 1)];
        f.status = static_cast<std::uint8_t>(st);
        f.errorCount = NextErrorCount(f.errorCount, st);
        f.measureTime = time;
        // A bad reading changes status, error count and time but keeps the last good levels.
        if (st == 0) {
          f.level = level;
          f.secondLevel = second;
        }
      }
      last = k;
      lastStatus = st;
      if (st == 0 && k > lastValid) lastValid = k;
    }
    // Before registration the readings overrule the identity's count, because ClassifyProbe
    // chooses the devices by it. An identity count of 1 followed by good floats 1 to 3 becomes 3.
    // Once registered, the count is no longer changed here.
    if (lastStatus == 0 && !Registered()) {
      std::lock_guard<std::recursive_mutex> guard(c_.Lock());
      if (c_.numberOfFloats != last)
        logMessage(LOG_PRI_WARNING, "probe %s notifies %d floats, was %d", c_.Serial().c_str(), last,
                   static_cast<int>(c_.numberOfFloats));
      c_.numberOfFloats = static_cast<std::uint8_t>(last);
    }
    const bool registeredNow = !Registered() && Register();
    // A native probe connects here only by being registered now. A foreign one connects on the
    // reading itself, even if its registration was refused.
    if (registeredNow || (c_.IsForeign() && c_.LinkState() != CConnector::kConnected)) Connected();
    int floats = 0;
    bool water = false;
    {
      std::lock_guard<std::recursive_mutex> guard(c_.Lock());
      floats = c_.numberOfFloats;
      // Expected floats beyond the last one reported are counted as failed: with 4 floats and last
      // 2, floats 3 and 4 get status 1 and one more error.
      for (int k = last + 1; k <= floats && k <= kProbeFloats; ++k) {
        FloatReading& f = c_.floats[static_cast<std::size_t>(k - 1)];
        f.status = 1;
        f.errorCount = NextErrorCount(f.errorCount, 1);
        f.measureTime = time;
      }
      // A good reading from float 3 on a probe known to have 2 disproves the stored count. Zeroing
      // it lets the next identity set a new one, and the cleared service time brings that service
      // forward.
      if (lastValid > floats) {
        logMessage(LOG_PRI_WARNING, "probe %x SN %s mismatch floats %d/%d - force redetect",
                   static_cast<unsigned>(c_.PNetID()), c_.Serial().c_str(), lastValid, floats);
        c_.numberOfFloats = 0;
        floats = -1;
      }
      // Read after Register, since the classification may just have changed the flag.
      water = c_.hasWaterFloat != 0;
    }
    if (floats < 0) {
      c_.SetLinkState(CConnector::kLost);
      c_.SetLastService(0);
      result_ = false;
      return false;
    }
    // The bits are raised for bad readings too, so devices see the new status and error count.
    if (floats != 0) status_ |= PNET_DATA_FIRST;
    if (water) status_ |= PNET_DATA_FIRST | PNET_DATA_SECOND;
    return true;
  }

  void Thermistors(AnswerCursor& in) {
    const std::uint32_t time = in.Number();
    const char s = in.Take();
    // One status covers all six thermistors, and a character that is no digit counts as failed.
    // The temperatures are parsed only when it is 0.
    const int st = IsDigit(s) ? s - '0' : 1;
    std::int32_t temperatures[kProbeThermistors] = {};
    if (st == 0)
      for (auto& t : temperatures) t = in.Signed();
    std::lock_guard<std::recursive_mutex> guard(c_.Lock());
    for (std::size_t k = 0; k < kProbeThermistors; ++k) {
      ThermistorReading& t = c_.thermistors[k];
      t.status = static_cast<std::uint8_t>(st);
      t.errorCount = NextErrorCount(t.errorCount, st);
      t.measureTime = time;
      // After a failed reading the previous temperature stays, or kNoValueMarker if there never
      // was one.
      if (st == 0) t.temperature = temperatures[k];
    }
    status_ |= PNET_DATA_TEMPERATURE;
  }

  CProbeConnector& c_;
  DeviceRegistrar& r_;
  bool result_;
  std::uint32_t status_ = 0;
};

class SensorDecode {
 public:
  SensorDecode(CSensorConnector& c, DeviceRegistrar& r) : c_(c), r_(r), result_(c.LinkState() == CConnector::kConnected) {}

  bool Run(const char* text) {
    AnswerCursor in(text);
    while (!in.AtEnd()) {
      const char item = in.Take();
      in.Take();  // the position character
      bool more = true;
      switch (item) {
        case 'C': more = Identity(in); break;
        case 'S': Readings(in); break;
        case 'R': more = ForeignReading(in); break;
        case 'M':
          c_.SetLinkState(CConnector::kLost);
          more = false;
          break;
        default:
          result_ = false;
          in.SkipToItem();
          break;
      }
      if (!more) break;
    }
    c_.Notify(status_);
    return result_;
  }

 private:
  bool Identity(AnswerCursor& in) {
    if (!in.TakeIf('S')) {
      result_ = false;
      return false;
    }
    // Set only by sub-item 0. An item with channels alone updates them but neither registers the
    // sensor nor connects it.
    bool identified = false;
    while (in.TakeIf('/')) {
      const char n = in.Take();
      in.Take();  // the sub-item's status
      if (n == '0') {
        SubItemIdentity(in);
        identified = true;
      } else if (n >= '1' && n <= '9') {
        Channel(in, static_cast<std::size_t>(n - '0'));
      } else {
        // Ends the walk before the registration below, even if sub-item 0 was already stored.
        result_ = false;
        return false;
      }
    }
    // Registered once the channels of the whole item are known, so the channel count
    // that refuses a sensor is the one it reported.
    if (identified) {
      if (!c_.IsStale() || Register()) {
        c_.SetLinkState(CConnector::kConnected);
        status_ |= PNET_DATA_IDENTITY;
      }
      // Cleared whether or not the registration succeeded.
      c_.SetNewObjectMark(false);
    }
    return true;
  }

  bool Register() {
    if (!ClassifySensor(c_, r_)) return false;
    c_.ClearStale();
    return true;
  }

  void SubItemIdentity(AnswerCursor& in) {
    const std::uint32_t serial = in.Number();
    const std::string model = in.Text(32, '/');
    const std::string description = in.Text(32, '/');
    const std::uint32_t firmware = in.Number();
    const std::uint32_t buildDate = in.Number();
    std::array<std::uint32_t, 3> values{};
    for (auto& v : values) v = in.Number();
    std::string extra;
    // Everything up to the next '/' is consumed but only 32 characters are kept: of 40, the last 8
    // are dropped. Stopping at 32 would leave the cursor inside the text, and Identity's loop
    // would end there.
    while (!in.AtEnd() && in.Peek() != '/') {
      const char ch = in.Take();
      if (extra.size() < 32) extra += ch;
    }
    std::lock_guard<std::recursive_mutex> guard(c_.Lock());
    c_.SetSerial(std::to_string(serial));
    c_.SetModel(model);
    c_.description = description;
    c_.firmware = firmware;
    c_.buildDate = buildDate;
    c_.unitValues = values;
    c_.extraDescription = extra;
  }

  void Channel(AnswerCursor& in, std::size_t n) {
    // The discarded channel's fields are still consumed, so the channels after it can be read. The
    // log counts channels from 0, the answer from 1.
    if (n > kMaxSensorChannels) {
      logMessage(LOG_PRI_WARNING, "sensor %x discard channel %d", static_cast<unsigned>(c_.PNetID()), static_cast<int>(n - 1));
      while (!in.AtEnd() && in.Peek() != '/') in.Take();
      return;
    }
    SensorChannelReading r;
    // Keeps the low four bits, so 18 becomes 2.
    r.measureUnit = static_cast<std::uint8_t>(in.Number() & 15);
    r.type = static_cast<std::uint8_t>(in.Number() & 15);
    r.secondRawValue = in.Signed();
    r.rawValue = in.Number();
    r.tolerance = in.Number();
    r.zoneMap = in.Text(9, '/');
    // Zones beyond kSensorZones are skipped, not stored; zoneCount tells how many entries are
    // filled.
    std::uint16_t zones = 0;
    while (!in.AtEnd() && in.Peek() != '/' && zones < kSensorZones) r.zones[zones++] = in.Number();
    while (!in.AtEnd() && in.Peek() != '/') in.Take();
    r.zoneCount = zones;
    std::lock_guard<std::recursive_mutex> guard(c_.Lock());
    // Grows only. If channel 3 arrives first, channels 1 and 2 are created with default values.
    if (c_.channels.size() < n) c_.channels.resize(n);
    SensorChannelReading& target = c_.channels[n - 1];
    // A descriptor brings no readings, so the current ones are carried over before the whole
    // struct is replaced.
    r.status = target.status;
    r.errorCount = target.errorCount;
    r.measureTime = target.measureTime;
    r.level = target.level;
    target = r;
  }

  void Readings(AnswerCursor& in) {
    in.Number();  // the measure time of the whole reading; each channel brings its own
    const std::int32_t temperature = in.Signed();
    std::lock_guard<std::recursive_mutex> guard(c_.Lock());
    c_.unitTemperature = temperature;
    // Readings have no channel numbers and are matched by position, so the identity must have
    // created the channels first. Channels beyond the last sub-item keep their old values.
    for (SensorChannelReading& ch : c_.channels) {
      if (!in.TakeIf('/')) break;
      const char s = in.Take();
      ch.status = static_cast<std::uint8_t>(IsDigit(s) ? s - '0' : 1);
      const std::uint32_t errors = in.Number();
      // The sensor side counts its own errors, so the value is taken over and held at 255 instead
      // of going through NextErrorCount; 300 becomes 255.
      ch.errorCount = static_cast<std::uint8_t>(errors > 255 ? 255 : errors);
      ch.level = in.Signed();
      ch.measureTime = in.Number();
    }
    status_ |= PNET_DATA_FIRST;
  }

  bool ForeignReading(AnswerCursor& in) {
    if (!c_.IsForeign()) return false;
    const std::uint32_t time = in.Number();
    const std::int32_t level = in.Signed();
    const std::uint32_t third = in.Number();
    {
      std::lock_guard<std::recursive_mutex> guard(c_.Lock());
      // The cast keeps the bit pattern: a level of -1 is held as 4294967295 here and as -1 in the
      // channel.
      c_.foreignReading = {time, static_cast<std::uint32_t>(level), third};
      SensorChannelReading& ch = c_.channels[0];
      ch.status = 0;
      ch.errorCount = 0;
      ch.measureTime = time;
      ch.level = level;
      ch.measureUnit = 2;
    }
    status_ |= PNET_DATA_FIRST;
    // Configuration is requested only by the reading that brings the link up, so later readings do
    // not repeat the request.
    if (c_.LinkState() != CConnector::kConnected) {
      c_.SetLinkState(CConnector::kConnected);
      status_ |= PNET_DATA_IDENTITY;
      if (AskForConfiguration(c_)) result_ = false;
    }
    return true;
  }

  CSensorConnector& c_;
  DeviceRegistrar& r_;
  bool result_;
  std::uint32_t status_ = 0;
};

}  // namespace

// A null text is decoded as an empty one: no items, a notification with status 0, and the link
// state as the result.
bool DecodeProbeAnswer(CProbeConnector& connector, const char* text, DeviceRegistrar& registrar) {
  return ProbeDecode(connector, registrar).Run(text ? text : "");
}

bool DecodeSensorAnswer(CSensorConnector& connector, const char* text, DeviceRegistrar& registrar) {
  return SensorDecode(connector, registrar).Run(text ? text : "");
}

}  // namespace zem::pnet
