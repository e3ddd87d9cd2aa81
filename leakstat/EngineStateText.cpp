/*
 * Turns the engine's lasting state into tagged text and reads it back into an engine whose tanks
 * and groups exist already. Each section is a tag followed by fields known only by their position,
 * so every writer here has a reader that must take the same fields in the same order. The text
 * runs from a header with the id counters through the tanks to the groups and an end tag. Optional
 * readings keep the value the object already has when a field can't be read, and sections for
 * unknown objects are passed over up to the next tag that can be used.
 */
#include "leakstat/EngineStateText.h"

#include "leakstat/Algorithm.h"
#include "leakstat/StateFields.h"

namespace zem::leakstat {

namespace {

// ---- writing ----

void WriteTest(StateWriter& w, const sld::TestRecord& t) {
  // Written in full even when the id is 0, so that a tank has two of these sections in a fixed
  // order.
  w.Tag("TST");
  w.Int(t.id);
  w.Date(t.startTime);
  w.Date(t.endTime);
  w.Double(t.totalHours);
  w.Int(t.validSegments);
  w.Int(t.invalidSegments);
  w.Int(t.invalidSinceLastValid);
  w.Double(t.leakRate);
  w.Int(t.conclusion);
  w.Int(t.inconclusiveCode);
}

// ReadSegment mirrors this order, including the order inside the list of doubles; a field added or
// moved here must be added or moved there too, or each later value lands in the wrong member.
void WriteSegment(StateWriter& w, const sld::SegmentRecord& s) {
  w.Tag("SEG");
  w.Int(s.id);
  w.Date(s.startTime);
  w.Date(s.endTime);
  w.Int(s.numberOfSamples);
  w.Int(s.samplesAfterCleaning);
  w.Int(s.inconclusiveCode);
  w.Int(s.submergedThermistors);
  for (double v : {s.initialLevel, s.initialTemperature, s.initialWater, s.initialGrossVolume,
                   s.initialTemperatureCopy, s.initialFractionCapacity, s.initialFractionHeight, s.initialVcf,
                   s.expansionCoefficient, s.groupmn, s.timeSinceDelivery, s.deliveryRatio,
                   s.deliveryTemperatureRise, s.groupTemperatureRise})
    w.Double(v);
  w.Int(s.invalidBefore);
  w.Double(s.manifoldLevelDifference);
  w.Double(s.groupRateDifference);
  w.Summary(s.level);
  w.Summary(s.volume);
  w.Summary(s.averageTemperature);
  // Of the t summaries only the first is saved; the others have their initial values after a
  // restore.
  w.Summary(s.t[0]);
}

void WriteDays(StateWriter& w, const sld::DayTotals& days) {
  w.Tag("DAY");
  // Entries are written as day and value pairs with no count: days 5 and 7 with 100 and 250 become
  // 5, 100, 7, 250, and the reader goes on until the section has no more fields.
  for (const auto& e : days.Entries()) {
    w.Int(static_cast<int>(e.tick));
    w.Double(e.value);
  }
}

void WriteTank(StateWriter& w, const CStatTank& tank) {
  const sld::EngineTank& e = tank.Engine();
  w.Tag("TNK");
  w.Int(tank.Id());
  w.Date(tank.creationDateSystem);
  w.Date(tank.creationDateUser);
  w.Int(tank.serializeId);
  // The running test comes first and the last test second. Both use the same tag, so only this
  // order tells ReadTank which is which.
  WriteTest(w, e.Test().Record());
  WriteTest(w, tank.lastTest);
  // Goes by arrival order, so that a restore adds the segments in that order again; ids that no
  // longer lead to a segment are left out.
  for (int id : e.Test().ArrivalIds())
    if (const sld::SegmentRecord* s = e.Test().SegmentById(id)) WriteSegment(w, *s);

  // The tag is written even without an accepted delivery, because ReadTank looks for the two day
  // lists only after finding it. An empty section then leaves the delivery untouched.
  w.Tag("DEL");
  const sld::DeliveryResult& d = e.Delivery().LastAccepted();
  if (d.duration > 0.0) {
    w.Date(d.endTime);
    for (double v : {d.duration, d.gross, d.net, d.temperature, d.temperatureRise, d.ratio}) w.Double(v);
  }
  WriteDays(w, e.Delivery().DeliveriesPerDay());
  WriteDays(w, e.Delivery().VolumePerDay());

  const sld::ThroughputTracker& thr = e.Throughput();
  // Without a snapshot day the whole section is left out, its day list included, and the restore
  // leaves the throughput tracker alone.
  if (thr.SnapshotDay() > 0) {
    w.Tag("THR");
    w.Int(thr.SnapshotDay());
    w.Double(thr.SnapshotVolume());
    w.Double(thr.Delivered());
    WriteDays(w, thr.DailyDispensed());
  }

  const sld::StoredTemperatureTracker& sto = e.StoredTemperature();
  if (sto.LastSampleTime() > 0.0) {
    w.Tag("STO");
    w.Date(sto.LastSampleTime());
    w.Summary(sto.Summary());
    w.Tag("TMP");
    for (double t : sto.Temperatures()) w.Double(t);
  }
}

void WriteGroup(StateWriter& w, const CGroup& g) {
  const ManifoldValues& m = g.Manifold()->Values();
  // The id is consumed by ReadEngineState to find the group; ReadGroup starts at the field after
  // it.
  w.Tag("GRP");
  w.Int(g.Id());
  w.Int(m.validManifold);
  w.Date(m.dateSystem);
  w.Date(m.dateUser);
  w.Double(m.height1);
  w.Int(m.htCode2);
  w.Double(m.htDeltaStd);
  w.Double(m.htDeltaAvgB);
  w.Double(m.htDeltaAvgG);
  w.Int(m.htNumB);
  w.Int(m.htNumG);
}

// ---- reading ----

void ReadTest(StateReader& r, sld::TestRecord& t) {
  // Starting from the present id means an unreadable field keeps it. An id of 0 clears only the id
  // and leaves the record's other members as they were.
  int id = t.id;
  r.TryInt(id);
  if (id == 0) {
    t.id = 0;
    return;
  }
  t.id = id;
  r.TryDate(t.startTime);
  r.TryDate(t.endTime);
  r.TryDouble(t.totalHours);
  r.TryInt(t.validSegments);
  r.TryInt(t.invalidSegments);
  r.TryInt(t.invalidSinceLastValid);
  r.TryDouble(t.leakRate);
  r.TryInt(t.conclusion);
  r.TryInt(t.inconclusiveCode);
}

// A segment section into a fresh record; false when its id is 0 (or missing), with only
// the id read.
bool ReadSegment(StateReader& r, sld::SegmentRecord& s) {
  r.TryInt(s.id);
  if (s.id == 0) return false;
  r.TryDate(s.startTime);
  r.TryDate(s.endTime);
  r.TryInt(s.numberOfSamples);
  r.TryInt(s.samplesAfterCleaning);
  r.TryInt(s.inconclusiveCode);
  r.TryInt(s.submergedThermistors);
  for (double* v : {&s.initialLevel, &s.initialTemperature, &s.initialWater, &s.initialGrossVolume,
                    &s.initialTemperatureCopy, &s.initialFractionCapacity, &s.initialFractionHeight, &s.initialVcf,
                    &s.expansionCoefficient, &s.groupmn, &s.timeSinceDelivery, &s.deliveryRatio,
                    &s.deliveryTemperatureRise, &s.groupTemperatureRise})
    r.TryDouble(*v);
  r.TryInt(s.invalidBefore);
  r.TryDouble(s.manifoldLevelDifference);
  r.TryDouble(s.groupRateDifference);
  // Each summary has its own tag. If one is missing, that summary keeps its initial value and the
  // next one is tried.
  for (sld::RegressionSummary* sum : {&s.level, &s.volume, &s.averageTemperature, &s.t[0]})
    if (r.Expect("STA")) r.Summary(*sum);
  return true;
}

void ReadDays(StateReader& r, sld::DayTotals& days) {
  if (!r.Expect("DAY")) return;
  while (r.FieldPresent()) {
    int day = 0;
    double value = sld::kNaN;
    // A pair counts only when both halves can be read; otherwise it adds nothing to the totals.
    if (!r.TryInt(day) || !r.TryDouble(value)) continue;
    days.AddDay(day, value);
  }
}

void ReadTank(StateReader& r, CStatTank& tank) {
  sld::EngineTank& e = tank.Engine();
  r.TryDate(tank.creationDateSystem);
  r.TryDate(tank.creationDateUser);
  r.TryInt(tank.serializeId);
  // A missing section leaves its record and the one after it untouched.
  if (r.Expect("TST")) {
    ReadTest(r, e.Test().Record());
    if (r.Expect("TST")) ReadTest(r, tank.lastTest);
  }
  int taken = 0;
  // The number of segments isn't stored, so reading goes on for as long as the next section is a
  // segment.
  while (r.Expect("SEG")) {
    sld::SegmentRecord s;
    if (!ReadSegment(r, s)) {
      // The section goes with its summaries, so that the next expectation meets the tag after them.
      while (r.Expect("STA")) {
      }
      continue;
    }
    // The section has been read in full by now, so dropping it leaves the reader in place for the
    // next one. Of 125 saved segments with valid ids the first 120 are kept and the last 5 are
    // read and dropped.
    if (taken >= kMaxRestoredSegments) continue;
    e.Test().AddSegment(s);
    ++taken;
  }
  // Done once, after the last segment is in, rather than for each one; a test that got no segments
  // is not refreshed.
  if (taken > 0) e.Test().Refresh(0.0);

  if (r.Expect("DEL")) {
    sld::DeliveryResult& d = e.Delivery().LastAccepted();
    if (r.FieldPresent()) {
      r.TryDate(d.endTime);
      for (double* v : {&d.duration, &d.gross, &d.net, &d.temperature, &d.temperatureRise, &d.ratio})
        r.TryDouble(*v);
    }
    ReadDays(r, e.Delivery().DeliveriesPerDay());
    ReadDays(r, e.Delivery().VolumePerDay());
  }
  if (r.Expect("THR")) {
    // Read into locals in separate statements because C++ doesn't fix the order in which function
    // arguments are evaluated; reading inside the Restore call could swap the fields.
    const int day = r.Int();
    const double volume = r.Double();
    const double delivered = r.Double();
    e.Throughput().Restore(day, volume, delivered);
    ReadDays(r, e.Throughput().DailyDispensed());
  }
  if (r.Expect("STO")) {
    sld::StoredTemperatureTracker& sto = e.StoredTemperature();
    // Seeded with the current time, so that an unreadable date sets the tracker back to what it
    // had.
    double last = sto.LastSampleTime();
    r.TryDate(last);
    sto.SetLastSampleTime(last);
    if (r.Expect("STA")) r.Summary(sto.Summary());
    if (r.Expect("TMP"))
      while (r.FieldPresent()) {
        double t = sld::kNaN;
        if (r.TryDouble(t)) sto.AppendSaved(t);
      }
  }
}

void ReadGroup(StateReader& r, CGroup& g) {
  ManifoldValues& m = g.Manifold()->Values();
  r.TryInt(m.validManifold);
  r.TryDate(m.dateSystem);
  r.TryDate(m.dateUser);
  r.TryDouble(m.height1);
  r.TryInt(m.htCode2);
  r.TryDouble(m.htDeltaStd);
  r.TryDouble(m.htDeltaAvgB);
  r.TryDouble(m.htDeltaAvgG);
  r.TryInt(m.htNumB);
  r.TryInt(m.htNumG);
}

// Skips tags until one of the named ones or the end; returns the tag reached.
std::string_view SkipUntil(StateReader& r, std::initializer_list<std::string_view> stops) {
  // Ends on a named tag or, for a text cut short, on the empty tag, which matches neither loop in
  // ReadEngineState and so finishes the restore.
  for (;;) {
    const std::string_view tag = r.NextTag();
    if (tag.empty()) return tag;
    for (std::string_view s : stops)
      if (tag == s) return tag;
  }
}

}  // namespace

std::string WriteEngineState(const CAlgorithm& root, const std::string& version) {
  StateWriter w;
  w.Tag("ZOV");
  w.Text(version);
  w.Int(kStateFormat);
  // The test counter comes before the segment counter, and ReadEngineState takes them in that
  // order.
  w.Int(root.LastTestId());
  w.Int(root.LastSegmentId());
  w.Date(root.LastProductTime());
  for (const auto& tank : root.Tanks()) WriteTank(w, *tank);
  for (const auto& group : root.Groups()) WriteGroup(w, *group);
  w.Tag("END");
  return w.Result();
}

void ReadEngineState(CAlgorithm& root, std::string_view text) {
  StateReader r(text);
  if (!r.Expect("ZOV")) return;
  r.Skip();  // version
  r.Int();   // format number
  // Written straight into the root's counters through references, so that numbering goes on from
  // the saved ids; an unreadable field leaves the counter as it is.
  r.TryInt(root.LastTestId());
  r.TryInt(root.LastSegmentId());
  // The product time is passed over by the next tag search.
  std::string_view tag = r.NextTag();
  while (tag == "TNK") {
    const int id = r.Int();
    CStatTank* tank = root.TankById(id);
    if (!tank) {
      // GRP and END are stops too: if the unknown tank is the last one, the search must not run
      // past the groups.
      tag = SkipUntil(r, {"TNK", "GRP", "END"});
      continue;
    }
    ReadTank(r, *tank);
    tag = r.NextTag();
  }
  // Tanks are read before groups, as they are written; a tank section after the first group would
  // not be restored.
  while (tag == "GRP") {
    CGroup* group = root.GroupById(r.Int());
    if (!group) {
      tag = SkipUntil(r, {"GRP", "END"});
      continue;
    }
    ReadGroup(r, *group);
    tag = r.NextTag();
  }
}

}  // namespace zem::leakstat
