/*
 * Turns scenario text into configured tanks and a list of rows, then plays the rows in time order
 * and records what the tanks make of them. Parsing applies tank settings at once but only stores
 * the rows; Run expands ranges into single samples, sorts them block by block and sends them to
 * the replay's own tanks or to a given target. The replay is also the host and the segment handler
 * of its tanks, so finished segments and tests come back to it through OnSegmentEnd. The query
 * methods read those records and are meaningful after Run.
 */
#include "sldengine/tests/Replay.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zem::sld::replay {
namespace {

// The carriage return is in the set so that text with CRLF line ends parses alike. A blank string
// gives an empty one.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(Trim(item));
  // getline reports no empty item after a final separator. Without this, "a,b," would give two
  // fields instead of three.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw std::runtime_error("scenario line " + std::to_string(line) + ": " + what);
}

// The number must reach the end of the string: "12x" fails instead of being read as 12.
double Number(const std::string& s, int line) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0') Fail(line, "not a number: '" + s + "'");
  return v;
}

// Seconds, with an optional unit s, m, h or d.
double Seconds(const std::string& s, int line) {
  if (s.empty()) Fail(line, "empty time");
  double unit = 1.0;
  // "90m" becomes "90" times 60, 5400 seconds. A unit without digits leaves an empty string, which
  // Number rejects.
  std::string digits = s;
  switch (s.back()) {
    case 's': unit = 1.0; digits.pop_back(); break;
    case 'm': unit = 60.0; digits.pop_back(); break;
    case 'h': unit = 3600.0; digits.pop_back(); break;
    case 'd': unit = 86400.0; digits.pop_back(); break;
    default: break;
  }
  return Number(digits, line) * unit;
}

}  // namespace

double ToDate(int year, int month, int day, int hour, int minute, double second) {
  // Days from the civil calendar (proleptic Gregorian), relative to 1970-01-01.
  const int y = year - (month <= 2 ? 1 : 0);
  // January and February count as the last months of the previous year, which puts the leap day at
  // the year's end. Division truncates toward zero, so negative years are shifted by 399 to round
  // down.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Day of the year counted from 1 March: March gives 0 days before it, April 155 / 5 = 31,
  // January 1532 / 5 = 306.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days. For 1970-01-01: era 4, day 135080 in it, and 584388 +
  // 135080 - 719468 = 0.
  const long days1970 = static_cast<long>(era) * 146097 + doe - 719468;
  // 25569 is the DATE value of 1970-01-01; the time of day becomes a fraction of a day.
  return static_cast<double>(days1970 + 25569) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

std::unique_ptr<Replay> Replay::FromText(const std::string& text) {
  // The constructor is private, so make_unique cannot reach it. The default start is set before
  // parsing, which lets @start replace it.
  std::unique_ptr<Replay> r(new Replay());
  r->start_ = ToDate(2026, 3, 1);
  r->Parse(text);
  return r;
}

std::unique_ptr<Replay> Replay::FromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read scenario " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return FromText(ss.str());
}

// A repeated id returns the existing tank, so a second @tank line for it adds settings instead of
// creating a duplicate.
EngineTank& Replay::AddTank(int id) {
  for (auto& t : tanks_)
    if (t->Id() == id) return *t;
  // Tanks sit behind pointers because references and group links to them are handed out while this
  // vector can still grow. They hold the replay as host and handler, so it must outlive them.
  tanks_.push_back(std::make_unique<EngineTank>(id, this));
  tanks_.back()->SetSegmentEndHandler(this);
  return *tanks_.back();
}

EngineTank& Replay::Tank(int id) {
  for (auto& t : tanks_)
    if (t->Id() == id) return *t;
  throw std::runtime_error("no tank " + std::to_string(id) + " in the scenario");
}

// Header, user offset and block number carry over from line to line, and a row takes copies of the
// current offset and block. Tank settings act at once while rows wait for Run, so an @tank line
// below some rows still applies before their samples are fed.
void Replay::Parse(const std::string& text) {
  static const std::vector<std::string> kColumns = {
      "time", "tank", "level", "water", "t1", "t2", "t3", "t4", "t5",
      "vcf", "density", "tank_status", "pump_status"};
  std::vector<std::string> header;
  double userOffset = 0.0;
  int block = 0;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    const std::string s = Trim(raw);
    if (s.empty() || s[0] == '#') continue;
    if (s[0] == '@') {
      const auto w = Words(s);
      const std::string& d = w[0];
      if (d == "@start") {
        if (w.size() == 2) {
          start_ = Number(w[1], line);
        } else if (w.size() == 3) {
          int Y, M, D, h, m;
          double sec;
          // All six numbers are required: a time without seconds yields five and is refused.
          if (std::sscanf((w[1] + " " + w[2]).c_str(), "%d-%d-%d %d:%d:%lf", &Y, &M, &D, &h, &m,
                          &sec) != 6)
            Fail(line, "bad @start");
          start_ = ToDate(Y, M, D, h, m, sec);
        } else {
          Fail(line, "bad @start");
        }
      } else if (d == "@tank") {
        if (w.size() < 2) Fail(line, "@tank needs an id");
        EngineTank& t = AddTank(static_cast<int>(Number(w[1], line)));
        TankConfig& c = t.Config();
        // Shape and dished radius first: the conversion derives its tables from them
        // when the diameter and the capacity are set.
        std::map<std::string, double> kv;
        // Settings are gathered first so that their order on the line does not matter. A key given
        // twice keeps its last value.
        for (std::size_t i = 2; i < w.size(); ++i) {
          const auto eq = w[i].find('=');
          if (eq == std::string::npos) Fail(line, "expected key=value: " + w[i]);
          kv[w[i].substr(0, eq)] = Number(w[i].substr(eq + 1), line);
        }
        for (const char* key : {"shape", "dishedradius", "diameter", "maxvolume", "density",
                                "htmode", "lcmode", "manifoldoffset"}) {
          auto it = kv.find(key);
          if (it == kv.end()) continue;
          const double v = it->second;
          const std::string k = key;
          PutResult ok = PutResult::kOk;
          if (k == "shape") ok = c.SetShape(static_cast<int>(v));
          if (k == "dishedradius") c.SetDishedRadius(v);
          if (k == "diameter") ok = c.SetDiameter(v);
          if (k == "maxvolume") ok = c.SetMaxVolume(v);
          if (k == "density") ok = c.SetProductDensity(v);
          if (k == "htmode") c.SetHTMode(static_cast<int>(v));
          if (k == "lcmode") c.SetLCMode(static_cast<int>(v));
          if (k == "manifoldoffset") c.SetManifoldOffset(v);
          if (ok != PutResult::kOk) Fail(line, "invalid " + k);
          // Handled keys are removed, so whatever remains after the loop is an unknown setting.
          kv.erase(it);
        }
        if (!kv.empty()) Fail(line, "unknown tank setting " + kv.begin()->first);
      } else if (d == "@thermistors") {
        if (w.size() != 7) Fail(line, "@thermistors needs a tank id and five positions");
        EngineTank& t = Tank(static_cast<int>(Number(w[1], line)));
        for (int n = 1; n <= 5; ++n)
          t.Data().SetThermistorPosition(n, w[1 + n] == "-" ? kNaN : Number(w[1 + n], line));
      } else if (d == "@group") {
        // Six words allow for the directive, the group id, three tanks and a type.
        if (w.size() < 3 || w.size() > 6) Fail(line, "@group needs a group id and 1 to 3 tanks");
        const int gid = static_cast<int>(Number(w[1], line));
        std::vector<EngineTank*> members;
        for (std::size_t i = 2; i < w.size(); ++i) {
          if (w[i].rfind("type=", 0) == 0) {
            groupTypes_[gid] = static_cast<int>(Number(w[i].substr(5), line));
            continue;
          }
          members.push_back(&Tank(static_cast<int>(Number(w[i], line))));
        }
        // Counted again because four tanks without a type also make six words, and a type alone
        // leaves no tank.
        if (members.empty() || members.size() > 3) Fail(line, "@group needs 1 to 3 tanks");
        for (std::size_t i = 0; i < members.size(); ++i) {
          members[i]->SetGroupId(gid);
          // Each member is linked to the others in file order. For tanks A, B, C: A gets B and C,
          // B gets A and C, C gets A and B. Unused links stay null.
          EngineTank* links[2] = {nullptr, nullptr};
          int k = 0;
          for (std::size_t j = 0; j < members.size(); ++j)
            if (j != i) links[k++] = members[j];
          members[i]->SetGroupLinks(i == 0, links[0], links[1]);
        }
      } else if (d == "@then") {
        ++block;
      } else if (d == "@user-offset") {
        if (w.size() != 2) Fail(line, "@user-offset needs seconds");
        userOffset = Seconds(w[1], line);
      } else {
        Fail(line, "unknown directive " + d);
      }
      continue;
    }
    const auto fields = Split(s, ',');
    // The first line that is neither a directive nor a comment is the header; later ones are rows.
    if (header.empty()) {
      header = fields;
      for (const auto& h : header) {
        bool known = false;
        for (const auto& k : kColumns) known = known || h == k;
        if (!known) Fail(line, "unknown column " + h);
      }
      if (header.empty() || header[0] != "time") Fail(line, "the first column must be time");
      continue;
    }
    // Fewer fields are fine: the columns left out count as not sent.
    if (fields.size() > header.size()) Fail(line, "more fields than columns");
    if (tanks_.empty()) Fail(line, "no @tank before the first row");
    Row row;
    row.line = line;
    row.userOffset = userOffset;
    row.block = block;
    row.tank = tanks_.front()->Id();
    const std::string& t = fields[0];
    const auto dots = t.find("..");
    // In "0..60@5" the dots are at 1 and the @ at 5, so the end is the 5 - 1 - 2 = 2 characters
    // from position 3: "60".
    if (dots != std::string::npos) {
      const auto at = t.find('@', dots);
      if (at == std::string::npos) Fail(line, "a range needs @step");
      row.a = Seconds(t.substr(0, dots), line);
      row.b = Seconds(t.substr(dots + 2, at - dots - 2), line);
      row.step = Seconds(t.substr(at + 1), line);
      // Written as a negation so that a NaN step is refused too. A zero step would later be a
      // divisor.
      if (!(row.step > 0.0) || row.b < row.a) Fail(line, "bad range");
    } else {
      row.a = row.b = Seconds(t, line);
    }
    for (std::size_t i = 1; i < fields.size(); ++i) {
      // An empty cell is not stored, and FeedTo sends nothing for a column it cannot find.
      if (fields[i].empty()) continue;
      if (header[i] == "tank") {
        row.tank = static_cast<int>(Number(fields[i], line));
        // Called for its exception: an undeclared tank stops the parse instead of the run.
        Tank(row.tank);
        continue;
      }
      Cell c;
      c.present = true;
      std::string v = fields[i];
      // The noise is cut off before the range is split: "100>90~0.5" gives noise 0.5, then from
      // 100 to 90.
      const auto tilde = v.find('~');
      if (tilde != std::string::npos) {
        c.noise = Number(v.substr(tilde + 1), line);
        v = v.substr(0, tilde);
      }
      const auto gt = v.find('>');
      if (gt != std::string::npos) {
        c.from = Number(v.substr(0, gt), line);
        c.to = Number(v.substr(gt + 1), line);
      } else {
        c.from = c.to = Number(v, line);
      }
      row.cells[header[i]] = c;
    }
    rows_.push_back(std::move(row));
  }
}

// Zero amplitude returns before the generator advances, so cells without noise do not shift the
// values that noisy cells receive. The start state is fixed, which makes runs repeatable.
double Replay::Noise(double amplitude) {
  if (amplitude == 0.0) return 0.0;
  noiseState_ = noiseState_ * 6364136223846793005ull + 1442695040888963407ull;
  // The top 53 bits divided by 2^53 fit a double exactly. With u = 0.75 and an amplitude of 2 the
  // result is (1.5 - 1) * 2 = 1.
  const double u = static_cast<double>(noiseState_ >> 11) / 9007199254740992.0;  // [0, 1)
  return (2.0 * u - 1.0) * amplitude;
}

namespace {

// The replay's own tanks as the target of its samples.
class OwnTankInputs final : public DataInputs {
 public:
  explicit OwnTankInputs(Replay& replay) : replay_(replay) {}
  void TankStatus(int tank, double ts, double tu, int v) override { Data(tank).TankStatus(ts, tu, v); }
  void PumpStatus(int tank, double ts, double tu, int v) override { Data(tank).PumpStatus(ts, tu, v); }
  void Water(int tank, double ts, double tu, double v) override { Data(tank).Water(ts, tu, v); }
  void Temperature(int tank, double ts, double tu, int n, double v) override {
    Data(tank).Temperature(ts, tu, n, v);
  }
  void VCF(int tank, double ts, double tu, double v) override { Data(tank).VCF(ts, tu, v); }
  void Density(int tank, double ts, double tu, double v) override { Data(tank).Density(ts, tu, v); }
  void Product(int tank, double ts, double tu, double v) override { Data(tank).Product(ts, tu, v); }

 private:
  // Looked up by id for each sample; an unknown tank throws.
  TankData& Data(int tank) { return replay_.Tank(tank).Data(); }
  Replay& replay_;
};

}  // namespace

void Replay::Feed(const Row& row, double seconds, double fraction) {
  OwnTankInputs own(*this);
  FeedTo(own, row, seconds, fraction);
  // Looks at the flags of every tank after the row, not just of the one it was fed to. An entry is
  // added on a change only, and the first one holds the flags after the first sample.
  for (auto& t : tanks_) {
    auto& trace = trace_[t->Id()];
    const std::uint32_t flags = t->Activity().Flags();
    if (trace.empty() || trace.back().flags != flags) trace.push_back({UserTime(row, seconds), flags});
  }
}

void Replay::FeedTo(DataInputs& target, const Row& row, double seconds, double fraction) {
  const double ts = At(seconds);
  const double tu = UserTime(row, seconds);
  // Each call for a noisy cell draws the next random number, so the order of the calls below also
  // fixes which value gets which noise. Halfway through a range, 100>80 gives 90.
  auto value = [&](const char* name) -> std::optional<double> {
    auto it = row.cells.find(name);
    if (it == row.cells.end()) return std::nullopt;
    const Cell& c = it->second;
    return c.from + (c.to - c.from) * fraction + Noise(c.noise);
  };
  if (auto v = value("tank_status")) target.TankStatus(row.tank, ts, tu, static_cast<int>(*v));
  if (auto v = value("pump_status")) target.PumpStatus(row.tank, ts, tu, static_cast<int>(*v));
  if (auto v = value("water")) target.Water(row.tank, ts, tu, *v);
  static const char* kT[5] = {"t1", "t2", "t3", "t4", "t5"};
  for (int n = 1; n <= 5; ++n)
    if (auto v = value(kT[n - 1])) target.Temperature(row.tank, ts, tu, n, *v);
  if (auto v = value("vcf")) target.VCF(row.tank, ts, tu, *v);
  if (auto v = value("density")) target.Density(row.tank, ts, tu, *v);
  // The level goes last, when the other values of the same row have already been delivered.
  if (auto v = value("level")) target.Product(row.tank, ts, tu, *v);
  // Counts samples, not scenario rows: a row with 0..60@5 adds 13.
  ++rowsFed_;
}

std::vector<int> Replay::TankIds() const {
  std::vector<int> ids;
  for (const auto& t : tanks_) ids.push_back(t->Id());
  return ids;
}

void Replay::Run(DataInputs* target) {
  // The tanks and the record lists keep the state of the first run, so a second one would not
  // start fresh.
  if (ran_) throw std::logic_error("a replay runs once");
  ran_ = true;
  struct Sample {
    double seconds;
    const Row* row;
    double fraction;
  };
  std::size_t i = 0;
  while (i < rows_.size()) {
    std::vector<Sample> block;
    const int current = rows_[i].block;
    // Block numbers never decrease in file order, so the rows of one block are neighbours.
    for (; i < rows_.size() && rows_[i].block == current; ++i) {
      const Row& row = rows_[i];
      // A single time has no length to divide by, and its step is 0.
      if (row.b == row.a) {
        block.push_back({row.a, &row, 0.0});
        continue;
      }
      // The small addition offsets rounding: 0.3 / 0.1 comes out just under 3 and would lose the
      // last sample. A length that is no multiple of the step ends early: 0..10@4 gives 0, 4 and
      // 8, with a last fraction of 0.8.
      const long n = static_cast<long>(std::floor((row.b - row.a) / row.step + 1e-9));
      for (long k = 0; k <= n; ++k) {
        // Multiplied rather than summed up, so rounding errors do not build up over a long range.
        const double sec = row.a + k * row.step;
        block.push_back({sec, &row, (sec - row.a) / (row.b - row.a)});
      }
    }
    // A stable sort is needed to keep file order at equal times.
    std::stable_sort(block.begin(), block.end(),
                     [](const Sample& x, const Sample& y) { return x.seconds < y.seconds; });
    for (const Sample& s : block) {
      // With a target, Feed is bypassed, so the replay's tanks get no samples and no flag trace is
      // written.
      if (target) FeedTo(*target, *s.row, s.seconds, s.fraction);
      else Feed(*s.row, s.seconds, s.fraction);
    }
  }
}

void Replay::OnSegmentEnd(EngineTank& tank) {
  const SegmentRecord& record = tank.Builder().Record();
  // Record and samples are stored by value, so the builder's next segment cannot change them.
  // Invalid segments are kept too, but add no test.
  segments_.push_back({tank.Id(), record, tank.Builder().Samples()});
  if (record.Valid())
    tests_.push_back({tank.Id(), record.id, tank.Test().Record(), tank.Test().Complete()});
}

int Replay::GroupType(int groupId) const {
  const auto it = groupTypes_.find(groupId);
  // A group declared without a type answers 0.
  return it == groupTypes_.end() ? 0 : it->second;
}

std::vector<RecordedTest> Replay::TestsOf(int tankId) const {
  std::vector<RecordedTest> out;
  for (const auto& t : tests_)
    if (t.tankId == tankId) out.push_back(t);
  return out;
}

std::optional<RecordedTest> Replay::FirstCompleteTest(int tankId) const {
  // Tests are stored in the order their segments ended, so the first match is the earliest.
  for (const auto& t : tests_)
    if (t.tankId == tankId && t.complete) return t;
  return std::nullopt;
}

std::vector<RecordedSegment> Replay::SegmentsOf(int tankId) const {
  std::vector<RecordedSegment> out;
  for (const auto& s : segments_)
    if (s.tankId == tankId) out.push_back(s);
  return out;
}

std::optional<double> Replay::FirstTime(int tankId, std::uint32_t set, std::uint32_t clear,
                                        double from) {
  for (const FlagChange& c : trace_[tankId]) {
    if (c.time < from) continue;
    // With set 1 and clear 2, flags of 5 match, while 7 does not because bit 2 is on.
    if ((c.flags & set) == set && (c.flags & clear) == 0) return c.time;
  }
  return std::nullopt;
}

}  // namespace zem::sld::replay
