// The spooled mail document and its side file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/MailDocument.h"
#include "delivery/SpoolInfoFile.h"
#include "tests/support/TempRoot.h"

namespace zem::delivery {
namespace {

// These tests write spool files byte by byte into a temporary folder and check what the mail
// module reads back from them. Utf16File builds a document as the spooler leaves it: a
// little-endian byte-order mark, then each unit with its low byte first. The first two tests feed
// such documents to ReadMailDocument in mail and SMS mode. The last one reads a side file, marks
// targets by the offsets it got, and reads the file again.
std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST(SpoolFilesTest, DocumentSubjectAndBody) {
  zem::test::TempRoot root;
  struct Case {
    std::u16string text;
    std::u16string subject, body;
  };
  const Case cases[] = {
      {u"Inventory \u2013 1\r\nTank 1\r\nTank 2\r\n", u"Inventory \u2013 1", u"Tank 1\r\nTank 2\r\n"},
      {u"Subject only", u"Subject only", u""},
      {u"LF subject\nbody", u"LF subject", u"body"},  // the subject ends at LF as well
      {u"", u"", u""},
      // A first line longer than 255 characters: its rest belongs to the body.
      {std::u16string(300, u's') + u"\r\nb", std::u16string(255, u's'), std::u16string(45, u's') + u"\r\nb"},
  };
  for (const Case& c : cases) {
    const auto file = root.WriteFile("doc.txt", Utf16File(c.text));
    MailDocument doc;
    ASSERT_TRUE(ReadMailDocument(file, false, &doc));
    EXPECT_EQ(doc.subject, c.subject);
    EXPECT_EQ(doc.body, c.body);
  }
  MailDocument doc;
  EXPECT_FALSE(ReadMailDocument(root.path() / "missing.txt", false, &doc));
}

TEST(SpoolFilesTest, SmsModeStopsAfterTheLineThatPasses1400Characters) {
  zem::test::TempRoot root;
  // The subject line is not counted towards the limit; only the body lines below are.
  std::u16string text = u"subject\r\n";
  for (int i = 0; i < 30; ++i) text += std::u16string(98, static_cast<char16_t>(u'a' + i % 26)) + u"\r\n";  // 100 a line
  const auto file = root.WriteFile("sms.txt", Utf16File(text));
  MailDocument sms;
  ASSERT_TRUE(ReadMailDocument(file, true, &sms));
  // After 14 lines the body holds exactly 1400 characters, which does not yet pass the limit, so
  // one more whole line is taken.
  EXPECT_EQ(sms.body.size(), 1500u);  // 15 lines: the 15th takes it past 1400
  MailDocument mail;
  ASSERT_TRUE(ReadMailDocument(file, false, &mail));
  EXPECT_EQ(mail.body.size(), 3000u);
}

TEST(SpoolFilesTest, PendingTargetsAndTheirMarks) {
  zem::test::TempRoot root;
  const auto file = root.WriteFile("doc.txt.info", "-a@x.test\n+b@x.test\n-c@x.test\r\n-" + std::string(300, 'd') + "\n-e@x.test");
  std::vector<SpoolTarget> pending;
  ASSERT_TRUE(ReadPendingTargets(file, &pending));
  // Five lines give four targets: the '+' line is left out, and the cut-off rest of the
  // 300-character line must not appear as a target of its own.
  ASSERT_EQ(pending.size(), 4u);
  EXPECT_EQ(pending[0].target, "a@x.test");
  EXPECT_EQ(pending[0].offset, 0);
  EXPECT_EQ(pending[1].target, "c@x.test");  // its CR is not part of the address
  // The offset is that of the mark byte in the file: two lines of 10 bytes each come before it.
  EXPECT_EQ(pending[1].offset, 20);
  EXPECT_EQ(pending[2].target, std::string(254, 'd'));  // 255 characters of the line
  EXPECT_EQ(pending[3].target, "e@x.test");
  ASSERT_TRUE(MarkTarget(file, pending[1].offset, '+'));
  // An offset from the first read still holds after another target was marked, because marking
  // replaces one byte and moves nothing.
  ASSERT_TRUE(MarkTarget(file, pending[3].offset, '+'));
  ASSERT_TRUE(ReadPendingTargets(file, &pending));
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].target, "a@x.test");
  // The 31 bytes are lines of 10, 10 and 11; only the third mark has changed and its CR is still
  // there.
  EXPECT_EQ(zem::test::ReadFile(file).substr(0, 31), "-a@x.test\n+b@x.test\n+c@x.test\r\n");
  EXPECT_FALSE(ReadPendingTargets(root.path() / "missing.info", &pending));
  EXPECT_FALSE(MarkTarget(root.path() / "missing.info", 0, '+'));
}

}  // namespace
}  // namespace zem::delivery
