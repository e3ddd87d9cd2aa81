// The lines file: its records byte for byte with the closing CRC record, the bare form,
// a short tail, a bad CRC; and the manager writing it on an Inhibit change and at stop,
// reading and keeping it at start.
#include <fstream>

#include "common/Crc16.h"
#include "pumpline/VornLinesFile.h"
#include "pumpline/tests/ManagerTestSupport.h"

namespace zem::vorn::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class LinesFileTest : public ManagerTest {
 protected:
  std::filesystem::path File() const { return root_.path() / "Disk/ZEM/Tmp/vornd/lines"; }
  void Write(const Bytes& bytes) {
    root_.MakeDir("Disk/ZEM/Tmp/vornd");
    std::ofstream(File(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read() const {
    const std::string s = zem::test::ReadFile(File());
    return Bytes(s.begin(), s.end());
  }
  static Bytes Bare(const std::vector<LineInhibit>& lines) {
    Bytes b = EncodeLinesFile(lines);
    b.resize(b.size() - 8);
    return b;
  }
  std::int32_t InhibitOf(std::int32_t line) {
    std::int32_t v = 0;
    Manager().LineById(line)->get_Inhibit(&v);
    return v;
  }
};

TEST_F(LinesFileTest, RecordsAreLittleEndianPairsClosedByTheirCrc) {
  const Bytes bytes = EncodeLinesFile({{1, 0}, {0x0203, 1}});
  const Bytes records = {1, 0, 0, 0, 0, 0, 0, 0, 3, 2, 0, 0, 1, 0, 0, 0};
  const std::uint16_t crc = zem::Crc16().Compute(records.data(), records.size());
  Bytes expected = records;
  for (std::uint8_t b : {0, 0, 0, 0}) expected.push_back(b);
  expected.push_back(static_cast<std::uint8_t>(crc));
  expected.push_back(static_cast<std::uint8_t>(crc >> 8));
  expected.push_back(0);
  expected.push_back(0);
  EXPECT_EQ(bytes, expected);
}

TEST_F(LinesFileTest, ReadingEachForm) {
  zem::test::LogCollector log;
  Bytes flipped = EncodeLinesFile({{1, 1}, {2, 0}});
  flipped[4] = 0;  // line 1's Inhibit, after the CRC was taken
  Bytes twelve = Bare({{4, 1}, {5, 1}});
  twelve.resize(12);
  Bytes trailing = EncodeLinesFile({{1, 1}});
  for (std::uint8_t b : Bare({{9, 1}})) trailing.push_back(b);
  struct Case {
    const char* name;
    Bytes bytes;
    LinesFileResult result;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  };
  const std::vector<Case> cases = {
      {"checked", EncodeLinesFile({{1, 1}, {3, 0}}), LinesFileResult::kChecked, {{1, 1}, {3, 0}}},
      {"bare", Bare({{2, 1}, {7, 0}}), LinesFileResult::kBare, {{2, 1}, {7, 0}}},
      {"short tail", twelve, LinesFileResult::kBare, {{4, 1}}},
      {"bad crc", flipped, LinesFileResult::kBadCrc, {}},
      {"after the closing record", trailing, LinesFileResult::kChecked, {{1, 1}}},
      {"empty", {}, LinesFileResult::kBare, {}},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    std::vector<LineInhibit> records;
    EXPECT_EQ(ReadLinesFile(&records), c.result) << c.name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const LineInhibit& r : records) got.emplace_back(r.lineId, r.inhibit);
    EXPECT_EQ(got, c.records) << c.name;
  }
  zem::test::LogLine bad;
  ASSERT_TRUE(log.WaitForPrefix("vornd: \\Disk\\ZEM\\Tmp\\vornd\\lines has a bad CRC", &bad));
  EXPECT_EQ(bad.priority, LOG_PRI_ERR);
  std::filesystem::remove(File());
  std::vector<LineInhibit> records;
  EXPECT_EQ(ReadLinesFile(&records), LinesFileResult::kMissing);
}

TEST_F(LinesFileTest, TheManagerReadsKeepsAndWritesTheFile) {
  zem::test::LogCollector log;
  Stp(1, 1, 1, kLimA, 0, true);
  Stp(2, 2, 2, kLimA, 1, true);
  SetLim(kLimA, 0);
  // The bare form of an older installation, with a record of a line that is gone.
  Write(Bare({{2, 1}, {5, 1}}));
  Run(log);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return InhibitOf(2) == -1; }));
  EXPECT_EQ(InhibitOf(1), 0);
  EXPECT_TRUE(std::filesystem::exists(File())) << "kept after reading";

  // An Inhibit change: the worker replaces the file.
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimA, static_cast<std::int32_t>(0x20000001)), S_OK);
  ASSERT_TRUE(sink_->WaitFor("OnChange 1 20000003"));
  ComPtr<IVORNLine> line;
  ASSERT_EQ(Manager().get_VORNLine(1, line.put()), S_OK);
  ASSERT_EQ(line->put_Inhibit(1), S_OK);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return Read() == EncodeLinesFile({{1, 1}, {2, 1}}); }));
  ASSERT_EQ(line->put_Inhibit(0), S_OK);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return Read() == EncodeLinesFile({{1, 0}, {2, 1}}); }));
  EXPECT_FALSE(std::filesystem::exists(File().string() + ".new"));
  ASSERT_EQ(line->put_Inhibit(1), S_OK);
  line = nullptr;

  // At stop the file holds every line; a new configuration without line 2 ignores its
  // record, and the next write drops it.
  ASSERT_EQ(Manager().Stop(CMD_STOP), S_OK);
  EXPECT_EQ(Read(), EncodeLinesFile({{1, 1}, {2, 1}}));
  EXPECT_TRUE(Manager().LinesFileWritten());
  ASSERT_EQ(Manager().Stop(CMD_FINI), S_OK);
  db_->Exec("DELETE FROM tb_stp WHERE stp_id = 2");
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  EXPECT_EQ(InhibitOf(1), 0) << "a new line";
  ASSERT_EQ(Manager().Start(CMD_START), S_OK);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return InhibitOf(1) == -1; }));
  ASSERT_EQ(Manager().Stop(CMD_STOP), S_OK);
  EXPECT_EQ(Read(), EncodeLinesFile({{1, 1}}));
}

TEST_F(LinesFileTest, AFileWithABadCrcIsNotAppliedAndAnInterruptedWriteLeavesThePreviousOne) {
  zem::test::LogCollector log;
  Stp(1, 1, 1, kLimA, 0, true);
  Bytes bad = EncodeLinesFile({{1, 1}});
  bad[bad.size() - 4] ^= 0x5A;
  Write(bad);
  // What a write killed before its rename leaves beside the file.
  root_.WriteFile("Disk/ZEM/Tmp/vornd/lines.new", std::string("\x01\x00\x00", 3));
  Run(log);
  ASSERT_TRUE(log.WaitForPrefix("vornd: \\Disk\\ZEM\\Tmp\\vornd\\lines has a bad CRC", nullptr));
  EXPECT_EQ(InhibitOf(1), 0);
  ASSERT_EQ(Manager().Stop(CMD_STOP), S_OK);
  EXPECT_EQ(Read(), EncodeLinesFile({{1, 0}}));
  EXPECT_FALSE(std::filesystem::exists(File().string() + ".new"));
}

TEST_F(LinesFileTest, AManagerWhoseWorkerNeverRanLeavesTheFileAlone) {
  Stp(1, 1, 1, kLimA, 0, true);
  const Bytes before = EncodeLinesFile({{1, 1}});
  Write(before);
  ComPtr<CVORND> m = com::MakeObject<CVORND>();
  ASSERT_EQ(m->Start(CMD_INIT), S_OK);
  ASSERT_EQ(m->Stop(CMD_FINI), S_OK);
  m = nullptr;
  EXPECT_EQ(Read(), before) << "no Inhibit of the file was lost";
}

// An Inhibit changed between CMD_STOP and CMD_FINI goes into the file with the lines it
// belongs to; the next start restores it and every other line's Inhibit of the file.
TEST_F(LinesFileTest, AnInhibitChangedAfterTheStopSurvivesFiniAndTheNextStart) {
  zem::test::LogCollector log;
  Stp(1, 1, 1, kLimA, 0, true);
  Stp(2, 2, 2, kLimA, 1, true);
  Write(EncodeLinesFile({{1, 1}, {2, 0}}));
  Run(log);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return InhibitOf(1) == -1; }));
  ComPtr<IVORNLine> line;
  ASSERT_EQ(Manager().get_VORNLine(2, line.put()), S_OK);
  ASSERT_EQ(Manager().Stop(CMD_STOP), S_OK);
  line->put_Inhibit(1);  // no segment selected yet: kept, nothing to apply
  EXPECT_EQ(InhibitOf(2), -1);
  line = nullptr;
  ASSERT_EQ(Manager().Stop(CMD_FINI), S_OK);
  EXPECT_EQ(Read(), EncodeLinesFile({{1, 1}, {2, 1}}));
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  ASSERT_EQ(Manager().Start(CMD_START), S_OK);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return InhibitOf(1) == -1 && InhibitOf(2) == -1; }));
  ASSERT_EQ(Manager().Stop(CMD_STOP), S_OK);
  EXPECT_EQ(Read(), EncodeLinesFile({{1, 1}, {2, 1}}));
}

}  // namespace
}  // namespace zem::vorn::test
