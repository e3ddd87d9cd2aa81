/*
 * Turns scene text into units with their devices and faults, and works out what a device reports
 * at a given moment. ParseScene reads line by line: a unit line opens a unit, and the lines after
 * it change that unit until the next one. Device lines go through ParseDevice, which checks the
 * ranges that the time arithmetic in SimDevice::At relies on. The first bad line ends the parse
 * with its number and reason, so a caller gets a whole scene or none. At leaves the parsed device
 * alone, while SimUnit::Take uses up the fault counts stored in the scene.
 */
#include "tools/pnetsim/Scene.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace pnetsim {
namespace {

// These four sets sort the fault kinds by what follows the count on the line: nothing, a number,
// hex bytes or one word. ParseScene refuses a kind found in none of them, so a new fault has to be
// added here too.
const std::set<std::string> kCountOnly = {"badcheck", "nak", "silent", "noetx", "hangup"};
const std::set<std::string> kWithNumber = {"late", "stall", "oversize"};
const std::set<std::string> kWithBytes = {"stray", "wrongack"};
const std::set<std::string> kWithText = {"addr", "from"};

std::string Trim(const std::string& s) {
  // Carriage return is in the set, so a scene saved with CRLF line ends parses the same as one
  // with plain newlines.
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Text with \xHH escapes.
Bytes Unescape(const std::string& s) {
  Bytes out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The bound needs both hex digits inside the string. In "\x41" the backslash is at 0 and the
    // last digit at 3, so four characters are enough; a shorter tail such as "\x4" is kept as
    // plain characters.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(static_cast<std::uint8_t>(std::strtoul(s.substr(i + 2, 2).c_str(), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(static_cast<std::uint8_t>(s[i]));
    }
  }
  return out;
}

bool ParseHexBytes(std::istringstream& in, Bytes* out) {
  std::string word;
  // Takes the rest of the line, so the bytes must be its last item. A word with a non-hex
  // character or a value above FF fails the whole list, and so does an empty list.
  while (in >> word) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(word.c_str(), &end, 16);
    if (*end || v > 0xFF) return false;
    out->push_back(static_cast<std::uint8_t>(v));
  }
  return !out->empty();
}

// "probe C I key value ...", "analog C I ...", "sensor C I ...".
// A sensor module (B) has 16 connectors of one device each (index 0).
bool ParseDevice(const std::string& word, std::istringstream& in, bool module, SimDevice* d, std::string* why) {
  d->kind = word == "probe" ? SimDevice::kProbe : word == "analog" ? SimDevice::kAnalog : SimDevice::kSensor;
  // These are the highest allowed numbers, not counts: connectors 0..15 with index 0 on a module,
  // connectors 0..7 with indexes 0..15 elsewhere.
  const int connectors = module ? 15 : 7, indexes = module ? 0 : 15;
  if (!(in >> d->connector >> d->index) || d->connector < 0 || d->connector > connectors || d->index < 0 ||
      d->index > indexes) {
    *why = word + ": a connector 0.." + std::to_string(connectors) + " and an index 0.." + std::to_string(indexes);
    return false;
  }
  std::string key;
  while (in >> key) {
    // The two flags stand alone and must be handled before a value is read, or they would swallow
    // the next key.
    if (key == "missing") { d->missing = true; continue; }
    if (key == "silent") { d->silent = true; continue; }
    std::string value;
    if (!(in >> value)) { *why = word + ": " + key + " without a value"; return false; }
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    // True only when the whole value was a number: "12.5" passes, "12cm" does not. The text and
    // list keys are tested before this result is used.
    const bool numeric = end && *end == '\0';
    if (key == "sweep" || key == "unplug" || key == "sawtooth") {
      std::vector<double> n;
      // The value was read up to the next blank, so a list is written without spaces, as in "sweep
      // 10,50,20".
      std::istringstream list(value);
      std::string t;
      while (std::getline(list, t, ',')) n.push_back(std::strtod(t.c_str(), nullptr));
      // At divides by the seconds and by the rise time, so both must be at least 1 to stay above
      // zero after the cut to int. The sawtooth period must also exceed its rise, which leaves
      // time for the fall.
      if (key == "sweep" && n.size() == 3 && n[2] >= 1) {
        d->sweepLow = n[0];
        d->sweepHigh = n[1];
        d->sweepSeconds = static_cast<int>(n[2]);
      } else if (key == "sawtooth" && n.size() == 4 && n[2] >= 1 && n[3] > n[2]) {
        d->sawLow = n[0];
        d->sawHigh = n[1];
        d->sawRise = static_cast<int>(n[2]);
        d->sawSeconds = static_cast<int>(n[3]);
      } else if (key == "unplug" && n.size() == 2 && n[0] >= 1 && n[1] >= 0 && n[1] < n[0]) {
        d->unplugEvery = static_cast<int>(n[0]);
        d->unplugFor = static_cast<int>(n[1]);
      } else {
        *why = word + ": " + key + " " + value;
        return false;
      }
    } else if (key == "maker" && value.size() == 1) d->maker = value[0];
    else if (key == "model") d->model = value;
    else if (key == "pair") {
      std::istringstream list(value);
      std::string t;
      // Clearing first makes a repeated key replace the earlier list instead of adding to it; for
      // temp it also drops the built-in 15.0.
      d->pair.clear();
      while (std::getline(list, t, ',')) d->pair.push_back(std::strtod(t.c_str(), nullptr));
      if (d->pair.size() != 2) { *why = word + ": pair takes UPPER,LOWER"; return false; }
    }
    else if (key == "temp") {
      d->temps.clear();
      std::istringstream list(value);
      std::string t;
      while (std::getline(list, t, ',')) d->temps.push_back(std::strtod(t.c_str(), nullptr));
      if (d->temps.empty() || d->temps.size() > 6) { *why = word + ": temp takes 1 to 6 values"; return false; }
    } else if (!numeric) { *why = word + ": " + key + " " + value; return false; }
    else if (key == "serial") d->serial = static_cast<std::uint32_t>(number);
    else if (key == "floats" && number >= 1 && number <= 6) d->floats = static_cast<int>(number);
    else if (key == "level") d->level = number;
    else if (key == "water") d->water = number;
    else if (key == "length") d->length = number;
    else if (key == "firmware") d->firmware = static_cast<int>(number);
    else if (key == "status" && number >= 0 && number <= 9) d->status = static_cast<int>(number);
    else { *why = word + ": unknown " + key; return false; }
  }
  return true;
}

}  // namespace

// Works on a copy, so the scene's device keeps its configured values and each call depends only on
// the time passed in. When both a sweep and a sawtooth are set, the sawtooth wins because it
// writes the level last.
SimDevice SimDevice::At(double seconds) const {
  SimDevice d = *this;
  if (sweepSeconds > 0) {
    const double phase = std::fmod(seconds, sweepSeconds) / sweepSeconds;  // 0..1
    // Folds the phase into a triangle. With sweep 10,50,20 the phase at 5 s is 0.25 and at 15 s it
    // is 0.75; both give 0.5 and a level of 30, once going up and once coming down.
    const double up = phase < 0.5 ? phase * 2 : (1 - phase) * 2;
    d.level = sweepLow + (sweepHigh - sweepLow) * up;
  }
  if (sawSeconds > 0) {
    const double at = std::fmod(seconds, sawSeconds);
    const double fall = sawSeconds - sawRise;
    // With sawtooth 20,100,10,60 the fall lasts 50 s. At 25 s the share is 0.5 and the level 60,
    // at 50 s it is 0 and the level 20, and at 55 s it is back at 0.5 on the way up.
    const double share = at < fall ? 1.0 - at / fall : (at - fall) / sawRise;  // 0 at LOW, 1 at HIGH
    d.level = sawLow + (sawHigh - sawLow) * share;
  }
  // With unplug 60,10 the device is missing from second 50 to 60 of each minute. A FOR of 0 never
  // matches, since the remainder stays below EVERY. A device marked missing in the scene stays so,
  // because this only sets the flag.
  if (unplugEvery > 0 && std::fmod(seconds, unplugEvery) >= unplugEvery - unplugFor) d.missing = true;
  return d;
}

// Each successful call spends one use, so call it only where the fault is really applied. The
// pointer leads into this unit's map and must not outlive the scene. An entry whose count has run
// out stays in the map at 0.
const Fault* SimUnit::Take(const std::string& kind) {
  auto it = faults.find(kind);
  if (it == faults.end() || it->second.remaining == 0) return nullptr;
  // A negative count means always and is left untouched.
  if (it->second.remaining > 0) --it->second.remaining;
  return &it->second;
}

// The pointer leads into the units vector, so adding a unit can invalidate it.
SimUnit* Scene::Find(const std::string& address) {
  for (SimUnit& u : units)
    if (u.address == address) return &u;
  return nullptr;
}

std::optional<Scene> ParseScene(const std::string& text, std::string* error) {
  Scene scene;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // Captures the line number by reference, so the message names the line being read at the time of
  // the failure.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(lines, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "unit") {
      SimUnit u;
      in >> u.address;
      if (u.address.size() != 2) return fail("a unit address has two characters");
      // Addresses must be unique because Find returns the first match and would never reach a
      // second unit.
      if (scene.Find(u.address)) return fail("unit " + u.address + " twice");
      scene.units.push_back(u);
      continue;
    }
    if (scene.units.empty()) return fail("'" + word + "' before the first unit");
    // Fetched anew for each line, since a unit line may have moved the vector's elements.
    SimUnit& unit = scene.units.back();
    if (word == "ip") {
      in >> unit.ip;
    } else if (word == "answer") {
      // Skips the six letters of "answer" and takes the raw rest, so inner blanks survive.
      // Trimming comes before unescaping, so a blank wanted at either end can be written as \x20.
      const std::string rest = Trim(line.substr(6));
      unit.answers.push_back(Unescape(rest));
    } else if (word == "probe" || word == "analog" || word == "sensor") {
      SimDevice d;
      std::string why;
      if (!ParseDevice(word, in, unit.address[0] == 'B', &d, &why)) return fail(why);
      // Connector and index together identify a device within its unit, whatever its kind.
      for (const SimDevice& other : unit.devices)
        if (other.connector == d.connector && other.index == d.index) return fail(word + ": the position is taken");
      unit.devices.push_back(d);
      // Personality() needs this flag, so one device line is enough to turn it on. An answer line
      // in the same unit still overrides it, whichever comes first.
      unit.vw = true;
    } else if (word == "vw" || word == "module") {
      unit.vw = true;
    } else if (word == "plainonly") {
      unit.vw = unit.plainOnly = true;
    } else if (word == "firmware") {
      unit.vw = true;
      if (!(in >> unit.firmware) || unit.firmware <= 0) return fail("firmware: a number above 0");
    } else if (word == "slots") {
      unit.vw = true;
      if (!(in >> unit.slots) || unit.slots < 0 || unit.slots > 8) return fail("slots: 0 to 8");
    } else if (word == "findnever") {
      unit.vw = unit.findNever = true;
    } else if (word == "overload") {
      int c = -1;
      if (!(in >> c) || c < 0 || c > 7) return fail("overload: a connector 0..7");
      unit.vw = true;
      unit.overload.push_back(c);
    } else if (word == "io" || word == "lim") {
      unit.vw = true;
    } else if (word == "layout") {
      if (!(in >> unit.layout) || unit.layout.size() > 16 || unit.layout.find_first_not_of("012") != std::string::npos)
        return fail("layout: up to 16 kind digits 0, 1, 2");
      unit.vw = true;
    } else if (word == "input" || word == "toggle") {
      int ch = -1, value = -1;
      // The value starts at -1 and must end up 0 or more. A repeated channel overwrites its
      // earlier value.
      if (!(in >> ch >> value) || ch < 0 || ch > 15 || value < 0) return fail(word + ": a channel 0..15 and a value");
      (word == "input" ? unit.inputs : unit.toggles)[ch] = value;
      unit.vw = true;
    } else if (word == "malfunction") {
      int ch = -1;
      std::string kind;
      if (!(in >> ch >> kind) || ch < 0 || ch > 3 || (kind != "off" && kind != "on"))
        return fail("malfunction: a channel 0..3 and off or on");
      unit.malfunctions[ch] = kind == "off" ? 'f' : 'n';
      unit.vw = true;
    } else if (word == "blank") {
      int position = -1;
      if (!(in >> position) || position < 0 || position > 11) return fail("blank: a position 0..11");
      unit.blanks.push_back(position);
      unit.vw = true;
    } else if (word == "fault") {
      std::string kind, count;
      in >> kind >> count;
      Fault f;
      // The count is required: "fault nak 3" applies three times, "fault nak always" without end,
      // and "fault nak" alone is refused.
      if (count == "always") f.remaining = -1;
      else if (!count.empty() && count.find_first_not_of("0123456789") == std::string::npos) f.remaining = std::atoi(count.c_str());
      else return fail("fault " + kind + ": a count or 'always'");
      if (kWithNumber.count(kind)) {
        if (!(in >> f.number) || f.number < 0) return fail("fault " + kind + ": a number");
      } else if (kWithBytes.count(kind)) {
        if (!ParseHexBytes(in, &f.bytes)) return fail("fault " + kind + ": hex bytes");
      } else if (kWithText.count(kind)) {
        if (!(in >> f.text) || (kind == "addr" && f.text.size() != 2)) return fail("fault " + kind + ": a value");
      } else if (!kCountOnly.count(kind)) {
        return fail("unknown fault " + kind);
      }
      // One entry per kind: a later line for the same kind replaces the earlier one, count
      // included.
      unit.faults[kind] = f;
    } else {
      return fail("unknown word " + word);
    }
  }
  return scene;
}

}  // namespace pnetsim
