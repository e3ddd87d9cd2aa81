// The engine state text: its field forms, the layout of a fresh engine, store / restore /
// store, and restores of texts that are not what a store writes.
#include <cmath>
#include <regex>
#include <string>

#include "leakstat/EngineStateText.h"
#include "leakstat/StateFields.h"
#include "leakstat/tests/EngineFixture.h"
#include "platform/time/OleDate.h"

namespace zem::leakstat::test {
namespace {

// Stores engines as text, restores the text into other engines and compares the results, mostly by
// storing again. A restore fills only tanks and groups that already exist, so each target engine
// is given its tanks first. It returns S_OK even for damaged text, so the tests look at the state
// afterwards and not at the return code. Fill supplies the engine with data in its sections that
// several tests share.
std::string Store(CAlgorithm& root) {
  com::Bstr text;
  EXPECT_EQ(root.StoreTempDataTo(&text), S_OK);
  return text.str();
}

// The version field (second) replaced by "V".
std::string MaskVersion(const std::string& text) { return std::regex_replace(text, std::regex("^\\*ZOV;[^;]*;"), "*ZOV;V;"); }

TEST(LeakStatStateFields, DoublesDatesAndMissingFields) {
  StateWriter w;
  // One value for each written form. 1e-11 is too small for the digits kept and is written as 0.0,
  // and NaN is written as N.
  for (double v : {2.0, 0.5, -0.25, 0.125, 1e-11, std::nan("")}) w.Double(v);
  w.Date(0.0);
  double date = 0;
  ASSERT_TRUE(zem::time::OleDateFromFields(2026, 3, 1, 22, 5, 9, &date));
  w.Date(date);
  // A date of 0 means no date and is also written as N. A real date is year to millisecond without
  // separators: 20260301, 220509, 000.
  EXPECT_EQ(w.Result(), "2.0;0.5;-0.25;0.125;0.0;N;N;20260301220509000;");

  // The result already ends in a semicolon, so the one added here makes an empty field in front of
  // the tag.
  const std::string text = w.Result() + ";*ABC;7;";
  StateReader r(text);
  EXPECT_EQ(r.Double(), 2.0);
  EXPECT_EQ(r.Double(), 0.5);
  EXPECT_EQ(r.Double(), -0.25);
  EXPECT_EQ(r.Double(), 0.125);
  EXPECT_EQ(r.Double(), 0.0);
  // The same N reads as NaN for a double but as 0 for a date, so the reader must ask for the type
  // that was written.
  EXPECT_TRUE(std::isnan(r.Double()));
  EXPECT_EQ(r.Date(), 0.0);
  EXPECT_EQ(r.Date(), date);
  int v = 5;
  EXPECT_FALSE(r.TryInt(v));  // an empty field is missing and does not move the reader
  EXPECT_FALSE(r.TryInt(v));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(r.Expect("XYZ"));  // steps back to the tag
  // Expect moves past the empty field that stopped TryInt, so a missing value doesn't block the
  // sections after it.
  EXPECT_TRUE(r.Expect("ABC"));
  EXPECT_EQ(r.Int(), 7);
  EXPECT_EQ(r.Int(), 0);  // at the end
}

class LeakStatStateText : public EngineFixture {};

TEST_F(LeakStatStateText, FreshOneTankEngine) {
  root_->CreateTank(1);
  // Used twice because a tank stores two tests in the same form, first the running one and then
  // the last completed one.
  const std::string fresh = "0;N;N;0.0;0;0;0;N;2;16;";
  EXPECT_EQ(MaskVersion(Store(*root_)),
            "*ZOV;V;3;0;0;N;*TNK;1;N;N;0;*TST;" + fresh + "*TST;" + fresh + "*DEL;*DAY;*DAY;*END;");
}

// An engine with something in every section.
void Fill(CAlgorithm& root) {
  root.CreateTank(1);
  root.CreateTank(2);
  root.CreateGroup(6);
  root.TankById(2)->put_GroupId(6);
  root.LastSegmentId() = 41;
  root.LastTestId() = 12;
  CStatTank& t = *root.TankById(1);
  t.serializeId = 77;
  t.creationDateSystem = 46000.25;
  t.creationDateUser = 46000.5;
  sld::TestAccumulator& test = t.Engine().Test();
  test.Record().id = 12;
  // Segments 30, 31 and 32 start a day apart and last 2, 3 and 4 hours, so a swapped or lost
  // segment changes the text.
  for (int i = 0; i < 3; ++i) {
    sld::SegmentRecord s;
    s.id = 30 + i;
    s.startTime = 46001.0 + i;
    s.endTime = s.startTime + (2.0 + i) / 24.0;
    s.numberOfSamples = 300;
    s.samplesAfterCleaning = 290;
    s.submergedThermistors = 3;
    s.initialLevel = 150.25 + i;
    s.initialTemperature = 15.5;
    s.groupmn = -0.125 * i;
    s.level.minimum = 150.0;
    s.level.slope = -0.001;
    s.volume.mean = 20000.0;
    s.t[0].residualStdDev = 0.01;
    test.AddSegment(s);
  }
  // Comes after the loop so that it works on all three segments.
  test.Refresh(0.0);
  t.lastTest.id = 11;
  t.lastTest.conclusion = sld::kTestPass;
  t.lastTest.inconclusiveCode = 0;
  t.lastTest.leakRate = -0.0625;
  sld::DeliveryResult& d = t.Engine().Delivery().LastAccepted();
  d.endTime = 46000.75;
  d.duration = 0.02;
  d.gross = 5000.0;
  d.net = 4990.0;
  d.temperature = 16.0;
  d.temperatureRise = 0.5;
  d.ratio = 0.25;
  t.Engine().Delivery().DeliveriesPerDay().AddDay(46000, 1.0);
  t.Engine().Delivery().VolumePerDay().AddDay(46000, 5000.0);
  t.Engine().Throughput().Restore(46001, 21000.0, 0.0);
  t.Engine().Throughput().DailyDispensed().AddDay(46000, 800.0);
  t.Engine().Throughput().DailyDispensed().AddDay(46001, 900.0);
  t.Engine().StoredTemperature().SetLastSampleTime(46001.5);
  t.Engine().StoredTemperature().AppendSaved(15.0);
  t.Engine().StoredTemperature().AppendSaved(15.5);
  t.Engine().StoredTemperature().Summary().mean = 15.25;
  // Needs the group object made by CreateGroup above; a tank's group id alone doesn't create it.
  ManifoldValues& m = root.GroupById(6)->Manifold()->Values();
  m.validManifold = 0;
  m.height1 = 3.5;
  m.htNumB = 4;
  m.dateSystem = 46001.0;
}

TEST_F(LeakStatStateText, StoreRestoreStoreGivesTheSameText) {
  Fill(*root_);
  const std::string first = Store(*root_);
  // These searches guard the comparison below: a section left out by both stores would still give
  // two equal texts.
  EXPECT_NE(first.find("*SEG;30;"), std::string::npos);
  EXPECT_NE(first.find("*THR;46001;21000.0;0.0;*DAY;46000;800.0;46001;900.0;"), std::string::npos);
  EXPECT_NE(first.find("*STO;"), std::string::npos);
  EXPECT_NE(first.find("*TMP;15.0;15.5;*"), std::string::npos);
  EXPECT_NE(first.find("*GRP;6;0;"), std::string::npos);

  // The second engine needs the same tanks, group and membership as the first, because a restore
  // doesn't create them.
  auto other = com::MakeObject<CAlgorithm>();
  other->CreateTank(1);
  other->CreateTank(2);
  other->CreateGroup(6);
  other->TankById(2)->put_GroupId(6);
  EXPECT_EQ(other->RestoreTempDataFrom(com::Bstr(first)), S_OK);
  EXPECT_EQ(Store(*other), first);
  EXPECT_EQ(other->TankById(1)->Engine().Test().Held().size(), 3u);
  EXPECT_EQ(other->LastSegmentId(), 41);
  EXPECT_EQ(other->TankById(1)->serializeId, 77);
}

TEST_F(LeakStatStateText, TextWithoutZovRestoresNothing) {
  Fill(*root_);
  const std::string text = Store(*root_);
  auto other = com::MakeObject<CAlgorithm>();
  other->CreateTank(1);
  const std::string before = Store(*other);
  // Dropping the first four characters and putting *ZOX in front changes the opening tag and
  // nothing else, so the tag alone must stop the restore.
  EXPECT_EQ(other->RestoreTempDataFrom(com::Bstr("*ZOX" + text.substr(4))), S_OK);
  EXPECT_EQ(Store(*other), before);
  EXPECT_EQ(other->RestoreTempDataFrom(com::Bstr("junk;" + text)), S_OK);  // ZOV is the first tag
  // The counter is restored although this engine lacks tank 2 and the group that the text
  // describes.
  EXPECT_EQ(other->LastSegmentId(), 41);
}

TEST_F(LeakStatStateText, UnknownTankIsSkippedWithAllItsSections) {
  Fill(*root_);
  root_->TankById(1)->put_SerializeId(0);
  std::string text = Store(*root_);
  // Tank 1's sections become tank 9's: the engine below has only tanks 1 and 2.
  const std::size_t at = text.find("*TNK;1;");
  text.replace(at, 7, "*TNK;9;");
  auto other = com::MakeObject<CAlgorithm>();
  other->CreateTank(1);
  other->CreateTank(2);
  other->CreateGroup(6);
  // Set to 5 so that the 0 read from the text below shows that tank 2's section was reached.
  other->TankById(2)->serializeId = 5;
  EXPECT_EQ(other->RestoreTempDataFrom(com::Bstr(text)), S_OK);
  EXPECT_TRUE(other->TankById(1)->Engine().Test().Held().empty());
  EXPECT_EQ(other->TankById(1)->Engine().Test().Record().id, 0);
  EXPECT_EQ(other->TankById(2)->serializeId, 0);  // tank 2's section was read
  // The group's section comes after those of both tanks, so it is read correctly only if the whole
  // of tank 9 was passed over.
  EXPECT_EQ(other->GroupById(6)->Manifold()->Values().height1, 3.5);
}

TEST_F(LeakStatStateText, RestoreBoundsWhatItTakes) {
  root_->CreateTank(1);
  std::string text = "*ZOV;v;3;5;9;N;*TNK;1;N;N;x1;*TST;4;N;N;1.0;0;0;0;N;2;16;*TST;0;";
  // Two hundred segments are more than a test can hold; the restore keeps 120 and still succeeds.
  for (int i = 1; i <= 200; ++i)
    text += "*SEG;" + std::to_string(i) + ";20260301000000000;20260301030000000;10;10;0;0;*STA;*STA;*STA;*STA;";
  text += "*END;";
  // Set beforehand because a missing number leaves the field as it was: 3 stays, not 0.
  root_->TankById(1)->serializeId = 3;
  EXPECT_EQ(root_->RestoreTempDataFrom(com::Bstr(text)), S_OK);
  EXPECT_EQ(root_->TankById(1)->Engine().Test().Held().size(), 120u);
  EXPECT_EQ(root_->TankById(1)->serializeId, 3);  // "x1" is no number: read as missing
  EXPECT_EQ(root_->TankById(1)->Engine().Test().Record().id, 4);
}

TEST_F(LeakStatStateText, SegmentWithoutIdIsSkippedWithItsSummaries) {
  root_->CreateTank(1);
  root_->CreateTank(2);
  // Each segment has four summaries. Only the first is filled, and its third value, 1.5, is the
  // mean of the level.
  const std::string summaries = "*STA;1.0;2.0;1.5;0.1;0.01;0.02;*STA;*STA;*STA;";
  const std::string times = "20260301000000000;20260301030000000;10;10;0;0;";
  // An unreadable id and an id of 0: each section goes, the ones after it are read.
  const std::string text = "*ZOV;v;3;5;9;N;*TNK;1;N;N;0;*TST;4;N;N;1.0;0;0;0;N;2;16;*TST;0;" +
                           std::string("*SEG;x;") + times + summaries + "*SEG;0;" + times + summaries + "*SEG;7;" +
                           times + summaries + "*DEL;*DAY;*DAY;*TNK;2;N;N;42;*END;";
  EXPECT_EQ(root_->RestoreTempDataFrom(com::Bstr(text)), S_OK);
  const auto& held = root_->TankById(1)->Engine().Test().Held();
  // One of the three segments remains. If the summaries of a skipped one were left unread, they
  // would be taken for the next section.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.front().id, 7);
  EXPECT_EQ(held.front().level.mean, 1.5);
  // Tank 2 follows the skipped segments, so 42 shows that the reader was still in step with the
  // text.
  EXPECT_EQ(root_->TankById(2)->serializeId, 42);
}

TEST_F(LeakStatStateText, TruncatedAndGarbledTextsRestoreWithoutHarm) {
  Fill(*root_);
  const std::string text = Store(*root_);
  // Cuts the text after 0, 7, 14 and so on characters, so that it ends inside tags, numbers and
  // dates as well as between them.
  for (std::size_t n = 0; n <= text.size(); n += 7) {
    auto other = com::MakeObject<CAlgorithm>();
    other->CreateTank(1);
    other->CreateTank(2);
    other->CreateGroup(6);
    EXPECT_EQ(other->RestoreTempDataFrom(com::Bstr(text.substr(0, n))), S_OK);
    std::string garbled = text;
    // Replaces every 13th character. The start moves with n, and as 7 and 13 share no factor, each
    // of the 13 offsets is used in turn. The six replacements include the tag sign and the
    // separator, so fields get split, joined and turned into false tags.
    for (std::size_t i = n % 13; i < garbled.size(); i += 13) garbled[i] = "*;N9-."[i % 6];
    // Goes into the engine that already took the cut text, so the limit of 120 must also hold
    // across two restores.
    EXPECT_EQ(other->RestoreTempDataFrom(com::Bstr(garbled)), S_OK);
    EXPECT_LE(other->TankById(1)->Engine().Test().Held().size(), 120u);
  }
}

}  // namespace
}  // namespace zem::leakstat::test
