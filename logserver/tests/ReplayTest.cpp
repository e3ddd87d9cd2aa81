// A server killed while it writes, and started again: the held records it writes again
// reach each file once. The kill is played by closing the intake without releasing the
// batch taken (what a killed server leaves in the held messages).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "logserver/LogIntake.h"
#include "logserver/LogReceiver.h"
#include "logserver/ReceivingThread.h"
#include "logserver/WriteMarkTable.h"
#include "platform/log/Log.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace zem::logserver {
namespace {

constexpr const char* kReplayRule = "*.* \\Disk\\ZEM\\replay.log 0 0";

std::string ReplayRecord(int i) { return "<14>zem: m" + std::to_string(i) + " end"; }

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.MakeDir("Disk/ZEM"); }

  static ReceiverSources SourcesFor(LogIntake& intake) {
    ReceiverSources sources;
    sources.settings = [&intake] {
      TargetSettings settings{};
      settings.written = &intake;
      return settings;
    };
    return sources;
  }
  void Send(int from, int to, LogIntake& intake) {
    const long before = intake.CurrentMessages();
    for (int i = from; i < to; ++i) ASSERT_TRUE(zem::log::SendToQueue(ReplayRecord(i), 2000)) << i;
    ASSERT_TRUE(test::WaitUntil([&] { return intake.CurrentMessages() >= before + (to - from); }));
  }
  // Takes one batch and writes it to the receiver's targets, without releasing it.
  static void WriteOneBatch(LogIntake& intake, CLogReceiver& receiver) {
    zem::log::QueueBatch batch;
    ASSERT_TRUE(intake.Take(batch, 2000));
    const std::uint64_t first = intake.TakenPosition();
    for (std::size_t i = 0; i < batch.size(); ++i) receiver.SplitQueueMessage(batch[i], first + i);
    receiver.FlushWrites();
  }
  // A restarted server writes what is held until record `last` is in the file.
  void RestartUntil(int last) {
    LogIntake intake;
    ASSERT_TRUE(intake.Open());
    CLogReceiver receiver(SourcesFor(intake));
    receiver.AddRule(kReplayRule, 0);
    ReceivingThread thread(receiver, intake);
    ASSERT_EQ(thread.StartWorker(), S_OK);
    const std::string end = "zem: m" + std::to_string(last) + " end";
    EXPECT_TRUE(test::WaitUntil([&] { return test::ReadFile(File()).find(end) != std::string::npos; }));
    thread.StopWorker();
    receiver.DeleteTargets();
  }
  std::filesystem::path File() const { return root_.path() / "Disk/ZEM/replay.log"; }
  // How often each record is in the file; lines that are no record are counted under -1.
  std::map<int, int> Counts() const {
    std::map<int, int> counts;
    std::istringstream in(test::ReadFile(File()));
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t at = line.find("zem: m");
      const std::size_t end = line.find(" end\r");
      if (at == std::string::npos || end == std::string::npos || end + 5 != line.size()) {
        ++counts[-1];
        continue;
      }
      ++counts[std::stoi(line.substr(at + 6, end - at - 6))];
    }
    return counts;
  }
  void ExpectEachOnce(int records) {
    const std::map<int, int> counts = Counts();
    EXPECT_EQ(counts.count(-1), 0u) << test::ReadFile(File());
    for (int i = 0; i < records; ++i) EXPECT_EQ(counts.count(i) ? counts.at(i) : 0, 1) << "record " << i;
  }

  test::TempRoot root_;
};

TEST_F(ReplayTest, ABatchWrittenAndNotReleasedIsNotWrittenAgain) {
  {
    LogIntake intake;
    ASSERT_TRUE(intake.Open());
    Send(0, 300, intake);
    CLogReceiver receiver(SourcesFor(intake));
    receiver.AddRule(kReplayRule, 0);
    WriteOneBatch(intake, receiver);
    receiver.DeleteTargets();
  }
  RestartUntil(299);
  ExpectEachOnce(300);
}

// The kill came while the lines of a batch were on their way into the file: what of them
// is there goes, and the batch is written again whole.
TEST_F(ReplayTest, AWriteCutByTheKillIsCutBackAndWrittenAgain) {
  {
    LogIntake intake;
    ASSERT_TRUE(intake.Open());
    Send(0, 10, intake);
    CLogReceiver receiver(SourcesFor(intake));
    receiver.AddRule(kReplayRule, 0);
    WriteOneBatch(intake, receiver);
    intake.Release();
    receiver.DeleteTargets();

    Send(10, 15, intake);
    zem::log::QueueBatch batch;
    ASSERT_TRUE(intake.Take(batch, 2000));
    const int entry = intake.ClaimEntry(File().string());
    ASSERT_GE(entry, 0);
    struct stat st{};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    intake.BeginWrite(entry, SequenceOf(intake.TakenPosition() + batch.size(), 0),
                      {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_size) + 4096,
                       static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    std::ofstream(File(), std::ios::app) << "Dec  6 10:11:12 <user.info> host zem: m1";  // cut off here
  }
  RestartUntil(14);
  ExpectEachOnce(15);
}

// Something else appended to the file after the kill: the cut-back would take its lines
// too, so the file keeps everything and the batch is written again.
TEST_F(ReplayTest, AFileThatGrewPastTheCutWriteIsNotCutBack) {
  const std::string other = "a line another writer added\r\n";
  {
    LogIntake intake;
    ASSERT_TRUE(intake.Open());
    Send(0, 5, intake);
    zem::log::QueueBatch batch;
    ASSERT_TRUE(intake.Take(batch, 2000));
    std::ofstream(File()) << "";
    const int entry = intake.ClaimEntry(File().string());
    ASSERT_GE(entry, 0);
    struct stat st{};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    const std::string cut = "Dec  6 10:11:12 <user.info> host zem: m0";
    const std::uint64_t before = static_cast<std::uint64_t>(st.st_size);
    intake.BeginWrite(entry, SequenceOf(intake.TakenPosition() + batch.size(), 0),
                      {before, before + cut.size() + 8, static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)});
    std::ofstream(File(), std::ios::app) << cut << "\r\n" << other;
  }
  RestartUntil(4);
  const std::string text = test::ReadFile(File());
  EXPECT_NE(text.find(other), std::string::npos) << text;
  const std::map<int, int> counts = Counts();
  for (int i = 0; i < 5; ++i) EXPECT_GE(counts.count(i) ? counts.at(i) : 0, 1) << "record " << i;
}

// A ring left by a server whose file held no marks yet (the ring alone): it is kept and
// written, its file grown by the marks.
TEST_F(ReplayTest, ARingFileWithoutMarksIsKeptAndWritten) {
  const std::string held = zem::log::QueuePath() + ".held";
  std::uintmax_t fileBytes = 0;
  {
    LogIntake intake;
    ASSERT_TRUE(intake.Open());
    Send(0, 10, intake);
    fileBytes = std::filesystem::file_size(held);
  }
  std::filesystem::resize_file(held, fileBytes - WriteMarkTable::Bytes());
  RestartUntil(9);
  ExpectEachOnce(10);
  EXPECT_EQ(std::filesystem::file_size(held), fileBytes);
}

// A file of another size was laid out by another build: its ring is kept, but the bytes
// where the marks lie now are not taken for marks, so nothing is skipped.
TEST_F(ReplayTest, MarksOfAFileOfAnotherSizeAreNotRead) {
  const std::string held = zem::log::QueuePath() + ".held";
  {
    LogIntake intake;
    ASSERT_TRUE(intake.Open());
    Send(0, 20, intake);
    CLogReceiver receiver(SourcesFor(intake));
    receiver.AddRule(kReplayRule, 0);
    WriteOneBatch(intake, receiver);
    receiver.DeleteTargets();
  }
  std::filesystem::resize_file(held, std::filesystem::file_size(held) + 8);
  std::filesystem::remove(File());
  RestartUntil(19);
  ExpectEachOnce(20);
}

// The marks count in the positions of one ring: a ring that is gone takes them along, so
// the records of the new one are all written.
TEST_F(ReplayTest, MarksOfARingThatIsGoneSkipNothing) {
  {
    LogIntake intake;
    ASSERT_TRUE(intake.Open());
    Send(0, 20, intake);
    CLogReceiver receiver(SourcesFor(intake));
    receiver.AddRule(kReplayRule, 0);
    WriteOneBatch(intake, receiver);
    intake.Release();
    receiver.DeleteTargets();
  }
  {
    std::fstream held(zem::log::QueuePath() + ".held", std::ios::in | std::ios::out | std::ios::binary);
    held.write("damaged", 7);
  }
  std::filesystem::remove(File());
  {
    LogIntake intake;
    ASSERT_TRUE(intake.Open());
    EXPECT_EQ(intake.CurrentMessages(), 0);
    Send(0, 5, intake);
  }
  RestartUntil(4);
  ExpectEachOnce(5);
}

// One entry per file and one target per entry; a full table gives no entry until one
// whose mark skips nothing any more can go to another file.
TEST(WriteMarkTable, GivesEachFileOneEntryAndReusesOnlyThoseThatSkipNothing) {
  std::vector<std::uint64_t> memory(WriteMarkTable::Bytes() / sizeof(std::uint64_t) + 1, 0);
  WriteMarkTable table;
  table.Attach(memory.data());
  const auto file = [](std::size_t k) { return "/log/" + std::to_string(k); };
  std::vector<int> entries;
  for (std::size_t k = 0; k < WriteMarkTable::kEntries; ++k) {
    entries.push_back(table.Claim(file(k), 0));
    ASSERT_EQ(entries.back(), static_cast<int>(k));
    table.BeginWrite(entries.back(), SequenceOf(100 + k, 0), {0, 0, 0, 0});
    table.EndWrite(entries.back(), true);
  }
  EXPECT_EQ(table.Claim(file(0), 0), -1);  // claimed already
  EXPECT_EQ(table.Claim(std::string(WriteMarkTable::kPathBytes, 'x'), 0), -1);
  EXPECT_EQ(table.Claim("/log/new", 0), -1);  // full
  table.Release(entries[3]);
  table.Release(entries[5]);
  EXPECT_EQ(table.Claim("/log/new", SequenceOf(102, 0)), -1);  // their marks still skip held records
  const int reused = table.Claim("/log/new", SequenceOf(104, 0));
  EXPECT_EQ(reused, entries[3]);
  EXPECT_EQ(table.Through(reused), 0u);
  EXPECT_EQ(table.Claim(file(5), 0), entries[5]);  // released, found again by its file
  EXPECT_EQ(table.Through(entries[5]), SequenceOf(105, 0));

  // A write announced and not ended keeps the mark before it and tells where it began.
  table.BeginWrite(entries[5], SequenceOf(200, 0), {7, 70, 8, 9});
  EXPECT_EQ(table.Through(entries[5]), SequenceOf(105, 0));
  const auto interrupted = table.Interrupted(entries[5]);
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(interrupted->sizeBefore, 7u);
  EXPECT_EQ(interrupted->sizeAfter, 70u);
  EXPECT_EQ(interrupted->inode, 9u);
  table.EndWrite(entries[5], false);
  EXPECT_FALSE(table.Interrupted(entries[5]));
  EXPECT_EQ(table.Through(entries[5]), SequenceOf(105, 0));
}

}  // namespace
}  // namespace zem::logserver
