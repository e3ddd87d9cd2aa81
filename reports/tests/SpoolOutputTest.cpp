// Recipients and their spool lines: the set's lists, the address-book join, the
// SpoolInfoFile's names and lines, and the companion templates.
#include "reports/ReportDistribution.h"
#include "reports/ReportRecipients.h"
#include "reports/tests/ReportUnitTestSupport.h"

namespace zem::reports::test {
namespace {

// A title left out stays std::nullopt, which the set keeps apart from an empty title.
ReportRecipient Target(int type, const std::string& target, std::optional<std::string> title = std::nullopt) {
  ReportRecipient r;
  r.type = type;
  r.target = target;
  r.title = std::move(title);
  return r;
}

TEST(ReportRecipientSet, KeepsSixListsAndDropsOtherKinds) {
  ReportRecipientSet set;
  EXPECT_EQ(set.copies, 1);
  // Kind 1 is added twice, so its Count is 2 and the Total is 5. Kind 3 is a known kind without
  // entries and counts 0, while a kind outside 0 to 5 answers -1.
  for (int kind : {0, 1, 1, 4, 5}) EXPECT_EQ(set.Add(kind, Target(kind, "t" + std::to_string(kind))), 0);
  for (int kind : {-1, 6, 9}) EXPECT_EQ(set.Add(kind, Target(kind, "x")), -1);
  EXPECT_EQ(set.Total(), 5);
  EXPECT_EQ(set.Count(1), 2);
  EXPECT_EQ(set.Count(3), 0);
  EXPECT_EQ(set.Count(6), -1);
  ReportRecipient r;
  EXPECT_EQ(set.Get(1, 1, &r), 0);
  EXPECT_EQ(r.target, "t1");
  // Indexes start at 0, so with two entries in list 1 the index 2 is one past the end and fails,
  // just as an unknown kind does.
  EXPECT_EQ(set.Get(1, 2, &r), -1);
  EXPECT_EQ(set.Get(7, 0, &r), -1);
}

// A match gives the number in the name plus one: 010208004 leads to 10208005. That number as a
// name, 010208005, gives 0, so a companion does not lead on to a further one. Eight digits without
// the leading zero also give 0.
TEST(FindCompanionTemplate, ByTheNineDigitsOfTheName) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"\\Disk\\ZEM\\Tmp\\report\\data\\010208004-1-en.xml", 10208005},
      {"/x/010208006-1-en.xml", 10208007},
      {"\\a/b\\010208006.xml", 10208007},  // the last backslash counts first
      {"\\Disk\\010208005-1-en.xml", 0},
      {"\\Disk\\10208004-1-en.xml", 0},
      {"010208004-1-en.xml", 0},  // no folder: no name
      {"\\Disk\\", 0},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(FindCompanionTemplate(path), expected) << path;
}

class SpoolOutputTest : public ReportUnitTest {};

TEST_F(SpoolOutputTest, InfoLinesHoldTheTargetInLowerCase) {
  ReportRecipientSet set;
  set.copies = 2;
  set.Add(0, Target(0, "LP1"));
  set.Add(1, Target(1, "Mixed.Case@Site.EXAMPLE"));
  // 300 letters go in and 255 come out: the target is cut in the info line, but the recipient is
  // still written.
  set.Add(1, Target(1, std::string(300, 'A')));
  set.Add(1, Target(1, "J\xC3\x9CRGEN@\xE2\x82\xAC.example"));  // Ü lowers to ü, € has no 8-bit form
  std::string info;
  // The info name is built from the report's path: the last extension gives way to .prn for kind 0
  // or .txt for kind 1, then .info follows. Only the last one is replaced, so r.v1.xml becomes
  // r.v1.txt.info. The copies stand after a semicolon in the line of kind 0; lines of kind 1 hold
  // the target alone.
  EXPECT_EQ(set.WriteSpoolInfo(0, "\\Disk\\ZEM\\Spool\\lpd\\r.xml", &info, nullptr), 0);
  EXPECT_EQ(info, "\\Disk\\ZEM\\Spool\\lpd\\r.prn.info");
  EXPECT_EQ(Read("Disk/ZEM/Spool/lpd/r.prn.info"), "-lp1;2\n");
  set.WriteSpoolInfo(1, "\\Disk\\ZEM\\Spool\\mail\\r.v1.xml", &info, nullptr);
  EXPECT_EQ(info, "\\Disk\\ZEM\\Spool\\mail\\r.v1.txt.info");
  EXPECT_EQ(Read("Disk/ZEM/Spool/mail/r.v1.txt.info"),
            "-mixed.case@site.example\n-" + std::string(255, 'a') + "\n-j\xFCrgen@?.example\n");
  // Appended, never truncated; a name without an extension gets the info extension added.
  set.WriteSpoolInfo(0, "\\Disk\\ZEM\\Spool\\lpd\\r.xml", &info, nullptr);
  EXPECT_EQ(Read("Disk/ZEM/Spool/lpd/r.prn.info"), "-lp1;2\n-lp1;2\n");
  set.WriteSpoolInfo(0, "\\Disk\\ZEM\\Spool\\lpd\\plain", &info, nullptr);
  EXPECT_EQ(Read("Disk/ZEM/Spool/lpd/plain.prn.info"), "-lp1;2\n");
  // A kind without recipients writes nothing and names no file.
  set.WriteSpoolInfo(3, "\\Disk\\ZEM\\Spool\\fax\\r.xml", &info, nullptr);
  // The string still held the path of the previous call, so this shows that it is cleared even
  // when there is nothing to write.
  EXPECT_EQ(info, "");
  EXPECT_EQ(Spool("fax"), std::vector<std::string>{});
}

TEST_F(SpoolOutputTest, RecipientsOfTheActionWithTheirTitles) {
  AddRecipient(1, 1, "tech@site.example", 7, "Technician");
  AddRecipient(2, 3, "0049 1", 7);
  AddRecipient(3, 2, "o'neil@gw", 7);
  // This row belongs to action 8. Loading action 7 must leave it out, which is why the Total below
  // is 3 and not 4.
  AddRecipient(4, 1, "elsewhere@site.example", 8);
  ReportRecipientSet set;
  EXPECT_TRUE(SUCCEEDED(LoadReportRecipients(7, 0, set)));
  EXPECT_EQ(set.Total(), 3);
  ReportRecipient r;
  ASSERT_EQ(set.Get(1, 0, &r), 0);
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.name, "name 1");
  EXPECT_EQ(r.target, "tech@site.example");
  EXPECT_EQ(r.actionId, 7);
  EXPECT_EQ(r.targetId, 1);
  EXPECT_EQ(r.title, std::optional<std::string>("Technician"));
  ASSERT_EQ(set.Get(3, 0, &r), 0);
  // A recipient stored without a title comes back as std::nullopt, not as an empty string.
  EXPECT_EQ(r.title, std::nullopt);
  ASSERT_EQ(set.Get(2, 0, &r), 0);
  EXPECT_EQ(r.target, "o'neil@gw");
  // The load was given 0 as its second argument, and the set's alarm part stays blank.
  EXPECT_EQ(set.alarm.id, 0);
  EXPECT_TRUE(set.alarm.occurs.IsEmpty());
}

}  // namespace
}  // namespace zem::reports::test
