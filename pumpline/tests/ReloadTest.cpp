// A reload pass (MarkStale, RegisterSegment per row, DropIfStale) keeps, replaces and
// removes segments and lines; the last reference releases segments and tanks.
#include "pumpline/tests/VornTestSupport.h"

namespace zem::vorn::test {
namespace {

class ReloadTest : public PumpLineTest {
 protected:
  struct Row {
    std::int32_t tank, lim, output;
    bool lld;
  };
  // One load as the configuration loader makes it, for the rows of one line.
  void Load(CVORNLine& line, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SetTank(TankRecord(r.tank));
      line.RegisterSegment(r.tank > 0 ? owner_.Tank(r.tank) : nullptr, r.lim, r.output, r.lld);
    }
  }
  void Reload(const std::map<std::int32_t, std::vector<Row>>& rows) {
    std::vector<ComPtr<CVORNLine>> lines;
    for (auto& [id, l] : owner_.lines) lines.push_back(l);
    for (auto& l : lines) l->MarkStale();
    for (auto& [id, r] : rows) Load(owner_.Line(id), r);
    for (auto& l : lines) l->DropIfStale();
  }
};

TEST_F(ReloadTest, KeepsReplacesAndRemovesSegments) {
  zem::test::LogCollector log;
  CVORNLine& line = owner_.Line(1);
  Load(line, {{1, kLimA, 0, true}, {2, kLimA, 1, false}, {2, kLimA, 2, false}});
  ASSERT_TRUE(log.WaitFor("vornd: line 1, register stp segment on tank 1 LIM 501000:0 LLD yes"));
  EXPECT_EQ(log.PriorityOf("vornd: line 1, register stp segment on tank 1 LIM 501000:0 LLD yes"), LOG_PRI_INFO);
  CVORNSegment* kept = line.Segments()[0];
  // Working time of the kept segment survives the reload.
  SetLim(kLimA, 0x8);
  line.OnData(LimMessage(kLimA, 0x20000001));
  clock_.AdvanceMs(20 * 60'000);
  SetLim(kLimA, 0);
  line.OnData(LimMessage(kLimA, 1));
  ASSERT_EQ(kept->WorkingMinutes(), 20u);
  ASSERT_EQ(line.Current(), kept);

  Reload({{1, {{1, kLimA, 0, true}, {3, kLimA, 1, false}, {2, kLimB, 0, false}}}});
  EXPECT_EQ(Describe(line), (std::vector<std::string>{"T1 501000:0 master", "T3 501000:1", "T2 502000:0"}));
  EXPECT_EQ(line.Segments()[0], kept);
  EXPECT_EQ(kept->WorkingMinutes(), 20u);
  EXPECT_EQ(line.Current(), nullptr) << "a reload starts without a selection";
  EXPECT_EQ(line.State(), kLineIdle);
  EXPECT_EQ(owner_.tankTable.count(2), 1u);

  // The master's row without a leak detector: no master; a later row with one names it.
  Reload({{1, {{1, kLimA, 0, false}, {2, kLimB, 0, true}}}});
  EXPECT_EQ(Describe(line), (std::vector<std::string>{"T1 501000:0", "T2 502000:0 master"}));
  EXPECT_EQ(owner_.tankTable.count(3), 0u) << "the last segment released tank 3";
  EXPECT_EQ(owner_.releasedTanks, (std::vector<std::int32_t>{3}));
}

TEST_F(ReloadTest, BadRowsAreIgnoredWithALogRecordAndALineWithoutRowsIsRemoved) {
  zem::test::LogCollector log;
  CVORNLine& line = owner_.Line(4);
  Load(line, {{0, kLimA, 0, true}, {1, 0, 0, false}, {1, kLimA, -1, false}, {1, kLimA, 4, false}});
  EXPECT_EQ(line.Segments().size(), 0u);
  EXPECT_TRUE(line.IsStale());
  for (const char* text : {"vornd: line 4, stp segment on tank 0 LIM 501000:0 ignored",
                           "vornd: line 4, stp segment on tank 1 LIM 0:0 ignored",
                           "vornd: line 4, stp segment on tank 1 LIM 501000:-1 ignored",
                           "vornd: line 4, stp segment on tank 1 LIM 501000:4 ignored"})
    EXPECT_TRUE(log.WaitFor(text)) << text;

  // A line that a client holds lives on after the reload took it out of the table.
  CVORNLine& other = owner_.Line(5);
  Load(other, {{6, kLimB, 3, false}});
  ComPtr<CVORNLine> client(&other);
  Reload({});
  EXPECT_EQ(owner_.removedLines, (std::vector<std::int32_t>{4, 5}));
  EXPECT_TRUE(owner_.lines.empty());
  std::int32_t n = 0;
  EXPECT_EQ(client->get_NumberOfSegments(&n), S_OK);
  EXPECT_EQ(n, 0) << "stale segments went with the reload";
  EXPECT_EQ(owner_.tankTable.count(6), 0u);
}

TEST_F(ReloadTest, TheLastLineReferenceReleasesSegmentsAndTanks) {
  ComPtr<CVORNLine> client;
  {
    CVORNLine& line = owner_.Line(7);
    Load(line, {{8, kLimA, 0, true}, {8, kLimA, 1, false}, {9, kLimB, 0, false}});
    client = &line;
  }
  owner_.lines.clear();  // the manager's reference (CMD_FINI)
  EXPECT_EQ(owner_.tankTable.size(), 2u);
  client = nullptr;
  EXPECT_TRUE(owner_.tankTable.empty());
  EXPECT_EQ(owner_.releasedTanks.size(), 2u);
}

TEST_F(ReloadTest, SegmentsOfOneTankShareARing) {
  CVORNLine& line = owner_.Line(1);
  Load(line, {{1, kLimA, 0, false}, {2, kLimA, 1, false}, {1, kLimA, 2, false}, {1, kLimB, 0, false}});
  const auto& s = line.Segments();
  EXPECT_EQ(s[0]->Next(), s[3]);
  EXPECT_EQ(s[3]->Next(), s[2]);
  EXPECT_EQ(s[2]->Next(), s[0]);
  EXPECT_EQ(s[1]->Next(), s[1]);
  line.RemoveSegment(s[3]);
  EXPECT_EQ(s[0]->Next(), s[2]);
  EXPECT_EQ(s[2]->Next(), s[0]);
}

}  // namespace
}  // namespace zem::vorn::test
