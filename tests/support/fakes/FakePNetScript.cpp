// The script language of the probe network host stand-in: parse and carry out.
#include "tests/support/fakes/FakePNetScript.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace zem::test {
namespace {

// ---- Values -------------------------------------------------------------------------------

bool ParseValue(std::string_view text, std::int32_t& out) {
  // strtoll needs a terminated string, which a string_view into a longer line is not.
  const std::string s(text);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  // Base 0 takes the base from the prefix: "0x10" is 16, "16" is 16 and "010" is octal 8.
  const long long v = std::strtoll(s.c_str(), &end, 0);
  // Up to 32 bits either way: 0x80000000 and above wrap as the event words do.
  if (s.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > UINT32_MAX) return false;
  // Going through uint32_t keeps the low 32 bits: 0x80000010 becomes -2147483632, and -1 stays -1.
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}
bool ParseValue(std::string_view text, double& out) {
  const std::string s(text);
  char* end = nullptr;
  // strtod also reads "nan", so a script can set a level back to the not-a-number its record
  // starts with.
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == '\0';
}
bool ParseValue(std::string_view text, std::string& out) {
  // Any text is a valid string; the overload exists so that the field tables can treat all member
  // types alike.
  out = std::string(text);
  return true;
}
// A comma-separated list.
template <class T>
bool ParseList(std::string_view text, std::vector<T>& out) {
  out.clear();
  // Empty text is an empty list, so "zones=" clears the zones. An empty element elsewhere goes to
  // ParseValue, which refuses it for numbers, so "1," fails.
  if (text.empty()) return true;
  for (;;) {
    const std::size_t comma = text.find(',');
    T v{};
    if (!ParseValue(text.substr(0, comma), v)) return false;
    out.push_back(v);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}
bool ParseValue(std::string_view text, std::vector<std::int32_t>& out) { return ParseList(text, out); }
template <class T, std::size_t N>
bool ParseValue(std::string_view text, std::array<T, N>& out) {
  std::vector<T> list;
  // The list is parsed in full first, so a bad or too long one leaves the array alone. A shorter
  // one sets only the leading elements: "1,2" changes the first two of six and keeps the other
  // four.
  if (!ParseList(text, list) || list.size() > N) return false;
  for (std::size_t i = 0; i < list.size(); ++i) out[i] = list[i];
  return true;
}

// ---- Field tables: the keys are the record members' names ------------------------------------

template <class R>
using Fields = std::map<std::string, std::function<bool(R&, std::string_view)>, std::less<>>;

// Makes one table entry: the name, and a setter that parses text into the member. The member's
// type picks the ParseValue overload at compile time. B is separate from R because a pointer to an
// inherited member has the base's type.
template <class R, class B, class T>
std::pair<const std::string, std::function<bool(R&, std::string_view)>> F(const char* name, T B::*member) {
  return {name, [member](R& r, std::string_view v) { return ParseValue(v, r.*member); }};
}

template <class R>
Fields<R> IdentityFields() {
  using B = FakeProbeIdentity;
  // Returned by value, so the probe and density tables each extend their own copy. pnetId is not a
  // key: it comes from the line's second word.
  return {F<R>("serial", &B::serial),
          F<R>("model", &B::model),
          F<R>("firmwareVersion", &B::firmwareVersion),
          F<R>("firmwareBuildDate", &B::firmwareBuildDate),
          F<R>("firmwareBuildId", &B::firmwareBuildId),
          F<R>("length", &B::length),
          F<R>("offset", &B::offset),
          F<R>("floats", &B::floats),
          F<R>("thermistors", &B::thermistors),
          F<R>("thermistorPosition", &B::thermistorPosition),
          F<R>("thermistorOffset", &B::thermistorOffset),
          F<R>("fireLevel", &B::fireLevel),
          F<R>("windowLevel", &B::windowLevel),
          F<R>("crossingLevel", &B::crossingLevel),
          F<R>("velocity", &B::velocity),
          F<R>("deviceClass", &B::deviceClass),
          F<R>("connectState", &B::connectState),
          F<R>("lastReadingTime", &B::lastReadingTime)};
}

const Fields<FakeProbe>& ProbeFields() {
  static const Fields<FakeProbe> fields = [] {
    using P = FakeProbe;
    Fields<P> f = IdentityFields<P>();
    // insert keeps an entry that already exists, so a name used here must not repeat one of the
    // identity's, or the new setter would be ignored.
    f.insert({F<P>("productLevel", &P::productLevel), F<P>("secondProductLevel", &P::secondProductLevel),
              F<P>("waterLevel", &P::waterLevel), F<P>("productStatus", &P::productStatus),
              F<P>("productErrors", &P::productErrors), F<P>("productTime", &P::productTime),
              F<P>("waterStatus", &P::waterStatus), F<P>("waterErrors", &P::waterErrors),
              F<P>("waterTime", &P::waterTime), F<P>("temperature", &P::temperature),
              F<P>("temperatureStatus", &P::temperatureStatus), F<P>("temperatureErrors", &P::temperatureErrors),
              F<P>("temperatureTime", &P::temperatureTime), F<P>("capability", &P::capability),
              F<P>("failing", &P::failing)});
    return f;
  }();
  return fields;
}

const Fields<FakeDensity>& DensityFields() {
  static const Fields<FakeDensity> fields = [] {
    using D = FakeDensity;
    Fields<D> f = IdentityFields<D>();
    f.insert({F<D>("density", &D::density), F<D>("densityLevel", &D::densityLevel),
              F<D>("densityTemperature", &D::densityTemperature), F<D>("densityStatus", &D::densityStatus),
              F<D>("densityErrors", &D::densityErrors), F<D>("densityTime", &D::densityTime),
              F<D>("type", &D::type)});
    return f;
  }();
  return fields;
}

const Fields<FakeChannel>& ChannelFields() {
  using C = FakeChannel;
  static const Fields<C> fields{F<C>("level", &C::level), F<C>("tolerance", &C::tolerance),
                                F<C>("status", &C::status), F<C>("errors", &C::errors),
                                F<C>("time", &C::time),     F<C>("type", &C::type),
                                F<C>("unit", &C::unit),     F<C>("zones", &C::zones),
                                F<C>("zoneMap", &C::zoneMap)};
  return fields;
}

// Channel numbers run from 0 to 15, while the "channels" count may be 0 to 16. The limit keeps a
// mistyped number from growing the vector without bound.
inline constexpr std::size_t kMaxChannels = 16;

const Fields<FakeSensor>& SensorFields() {
  using S = FakeSensor;
  static const Fields<S> fields{
      F<S>("serial", &S::serial),
      F<S>("model", &S::model),
      F<S>("unitDescription", &S::unitDescription),
      F<S>("firmwareVersion", &S::firmwareVersion),
      F<S>("firmwareBuildDate", &S::firmwareBuildDate),
      F<S>("extraDescription", &S::extraDescription),
      F<S>("inductance", &S::inductance),
      F<S>("capacitance", &S::capacitance),
      F<S>("unitTemperature", &S::unitTemperature),
      F<S>("deviceClass", &S::deviceClass),
      F<S>("connectState", &S::connectState),
      F<S>("lastReadingTime", &S::lastReadingTime),
      {"channels", [](S& s, std::string_view v) {
         std::int32_t n = 0;
         if (!ParseValue(v, n) || n < 0 || static_cast<std::size_t>(n) > kMaxChannels) return false;
         // Shrinking drops the last channels and growing adds default ones. Fields apply from left
         // to right, so "ch2.level=5 channels=1" loses the level just set.
         s.channels.resize(static_cast<std::size_t>(n));
         return true;
       }}};
  return fields;
}

const Fields<FakeUnit>& UnitFields() {
  using U = FakeUnit;
  static const Fields<U> fields{F<U>("link", &U::link),
                                F<U>("firmwareVersion", &U::firmwareVersion),
                                F<U>("hardwareVersion", &U::hardwareVersion),
                                F<U>("priority", &U::priority),
                                F<U>("failedPolls", &U::failedPolls),
                                F<U>("connectors", &U::connectors),
                                F<U>("devicesOnConnector", &U::devicesOnConnector),
                                F<U>("inputs", &U::inputs),
                                F<U>("outputs", &U::outputs),
                                F<U>("stateRegister", &U::stateRegister),
                                F<U>("errorRegister", &U::errorRegister),
                                F<U>("controlRegister", &U::controlRegister),
                                F<U>("eventTime", &U::eventTime),
                                F<U>("errorTime", &U::errorTime)};
  return fields;
}

// Inputs and outputs are set from a single number. This small record lets their "state" key use
// the same table and checks as the other verbs.
struct PointRecord {
  std::int32_t state = 0;
};
const Fields<PointRecord>& PointFields() {
  static const Fields<PointRecord> fields{F<PointRecord>("state", &PointRecord::state)};
  return fields;
}

// "ch<N>.<field>": the channel and the field, or false.
bool SplitChannelKey(std::string_view key, std::size_t* channel, std::string_view* field) {
  // For "ch3.level" the dot is at 3, the number is "3" and the field "level". "channels" also
  // begins with "ch", but has no dot and so is left to the sensor table. field is a view into key
  // and lives only as long as it.
  if (key.substr(0, 2) != "ch") return false;
  const std::size_t dot = key.find('.');
  if (dot == std::string_view::npos || dot == 2) return false;
  std::int32_t n = 0;
  if (!ParseValue(key.substr(2, dot - 2), n) || n < 0 || static_cast<std::size_t>(n) >= kMaxChannels) return false;
  *channel = static_cast<std::size_t>(n);
  *field = key.substr(dot + 1);
  return ChannelFields().count(*field) == 1;
}

// Does the value parse for this verb and key? (A trial on a default record.)
bool FieldFits(const std::string& verb, const std::string& key, const std::string& value) {
  // The record is taken by value and thrown away, so a trial changes no state. It runs the very
  // setter that is used later, so a value that passes here also parses when the command is
  // applied.
  auto tryOn = [&](const auto& fields, auto record) {
    auto it = fields.find(key);
    return it != fields.end() && it->second(record, value);
  };
  if (verb == "probe") return tryOn(ProbeFields(), FakeProbe{});
  if (verb == "density") return tryOn(DensityFields(), FakeDensity{});
  if (verb == "unit") return tryOn(UnitFields(), FakeUnit{});
  if (verb == "input" || verb == "output") return tryOn(PointFields(), PointRecord{});
  if (verb == "sensor" || verb == "vlld") {
    std::size_t channel = 0;
    std::string_view field;
    if (SplitChannelKey(key, &channel, &field)) {
      // One default channel will do for the trial: the channel number was checked by
      // SplitChannelKey, and the setter does not depend on it.
      FakeChannel c;
      return ChannelFields().find(field)->second(c, value);
    }
    return tryOn(SensorFields(), FakeSensor{});
  }
  return false;
}

// Splits a line into words; a word may be key="text with spaces".
bool Words(std::string_view line, std::vector<std::string>* words) {
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (quoted) {
      if (c == '"') quoted = false;
      else word += c;
    } else if (c == '"') {
      // Setting inWord here lets an empty pair of quotes count as a word. Quotes may open in
      // mid-word: serial="A 1" gives the single word serial=A 1. There is no escape, so a value
      // cannot contain a quote.
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words->push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word.
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words->push_back(std::move(word));
  // A quote left open fails the line, because the rest of it was swallowed into one word.
  return !quoted;
}

bool ParseLine(std::string_view line, ScriptCommand* command) {
  std::vector<std::string> words;
  if (!Words(line, &words) || words.size() < 2) return false;
  command->verb = words[0];
  if (command->verb == "fire") {
    // 0 marks a name not found; it is tested below after the search through the event interface's
    // members. Names must match exactly.
    command->dispid = 0;
    for (const auto& m : _IPNetHostEvents::Describe().members)
      if (m.name == words[1]) command->dispid = m.dispid;
    return command->dispid != 0 && words.size() == 4 && ParseValue(words[2], command->pnetId) &&
           ParseValue(words[3], command->status);
  }
  if (!ParseValue(words[1], command->pnetId)) return false;
  // remove takes an id and nothing else, whichever kind of record holds it.
  if (command->verb == "remove") return words.size() == 2;
  static constexpr std::string_view kRecordVerbs[] = {"probe", "density", "sensor", "vlld", "unit", "input", "output"};
  if (std::find(std::begin(kRecordVerbs), std::end(kRecordVerbs), command->verb) == std::end(kRecordVerbs)) return false;
  // A unit's id has only the bits of the mask: 0x561000 passes, while 0x561010 masks to 0x561000
  // and is refused.
  if (command->verb == "unit" && command->pnetId != static_cast<std::int32_t>(command->pnetId & 0xFFF000)) return false;
  for (std::size_t i = 2; i < words.size(); ++i) {
    // Splits at the first '=', so the value may contain more of them. A line without fields is
    // valid and creates a default record if the id is new.
    const std::size_t eq = words[i].find('=');
    if (eq == std::string::npos) return false;
    std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
    if (!FieldFits(command->verb, key, value)) return false;
    command->fields.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

template <class R>
void Apply(const Fields<R>& fields, const ScriptCommand& c, R& record) {
  // The result of find is used without a check. That holds because ParseLine accepted each key
  // through FieldFits with the same table; a command built in another way could name a key that is
  // not there.
  for (const auto& [key, value] : c.fields) fields.find(key)->second(record, value);
}

void ApplySensor(const ScriptCommand& c, FakeSensor& s) {
  for (const auto& [key, value] : c.fields) {
    std::size_t channel = 0;
    std::string_view field;
    if (SplitChannelKey(key, &channel, &field)) {
      // Naming a channel creates it along with those before it: ch2 on a sensor with one channel
      // resizes to three, and channel 1 gets default values.
      if (s.channels.size() <= channel) s.channels.resize(channel + 1);
      ChannelFields().find(field)->second(s.channels[channel], value);
    } else {
      SensorFields().find(key)->second(s, value);
    }
  }
}

// The record with this PNetID, made with the id when there is none.
template <class M>
auto& RecordOf(M& map, std::int32_t id) {
  // try_emplace leaves an existing record alone, so a later line changes only the fields it names.
  // A new one starts from the defaults and is given its id.
  auto [it, made] = map.try_emplace(id);
  if (made) it->second.pnetId = id;
  return it->second;
}

}  // namespace

bool ParseScript(std::string_view text, std::vector<ScriptCommand>* out, std::string* error) {
  // Collected apart from out, which is written only after every line has parsed; on failure the
  // caller's vector is unchanged.
  std::vector<ScriptCommand> commands;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is taken as complete here. FollowScriptFile, which may meet
    // half-written lines, holds those back itself.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos || line[start] == '#') continue;
    ScriptCommand command;
    if (!ParseLine(line.substr(start), &command)) {
      // Gives the caller the line as written, with its leading spaces, to show what was refused.
      if (error) *error = std::string(line);
      return false;
    }
    commands.push_back(std::move(command));
  }
  *out = std::move(commands);
  return true;
}

bool ApplyScript(const ScriptCommand& c, FakePNetState* state, DISPID* dispid, std::int32_t* first,
                 std::int32_t* second) {
  // An event is only described through the out parameters, for the caller to fire. Every other
  // verb changes the state, returns false and leaves them untouched.
  if (c.verb == "fire") {
    *dispid = c.dispid;
    *first = c.pnetId;
    *second = c.status;
    return true;
  }
  // Held until all fields of the line are set, so a reader under the same lock never sees half of
  // them. It is released on return, before any event that follows.
  std::lock_guard<std::mutex> guard(state->mu);
  if (c.verb == "probe") Apply(ProbeFields(), c, RecordOf(state->probes, c.pnetId));
  else if (c.verb == "density") Apply(DensityFields(), c, RecordOf(state->densities, c.pnetId));
  else if (c.verb == "sensor") ApplySensor(c, RecordOf(state->sensors, c.pnetId));
  else if (c.verb == "vlld") {
    // Has to be asked before RecordOf, which creates the record. Class 3 is then set before the
    // fields, so a deviceClass in the line still wins, and a later line does not reset it.
    const bool made = !state->vllds.count(c.pnetId);
    FakeSensor& s = RecordOf(state->vllds, c.pnetId);
    if (made) s.deviceClass = 3;
    ApplySensor(c, s);
  } else if (c.verb == "unit") {
    Apply(UnitFields(), c, RecordOf(state->units, c.pnetId));
  } else if (c.verb == "input" || c.verb == "output") {
    // Starts at 0, so an input or output line without a state field sets 0 and does not keep the
    // old value.
    PointRecord point;
    Apply(PointFields(), c, point);
    if (c.verb == "output") {
      state->outputs[c.pnetId] = point.state;
    } else {
      state->SetInput(c.pnetId, point.state);
    }
  } else if (c.verb == "remove") {
    // The result is ignored: removing an id that nothing has is no error in a script.
    state->Erase(c.pnetId);
  }
  return false;
}

}  // namespace zem::test
