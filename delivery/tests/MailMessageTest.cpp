#include "delivery/MailMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "delivery/HostIdentity.h"
#include "delivery/MailAccount.h"
#include "delivery/tests/SmtpTestSupport.h"
#include "platform/os/Utf8.h"

namespace zem::delivery {
namespace {

using test::CrlfLines;

TEST(MailMessageTest, SubjectEscapesEveryCharacterBeyondAscii) {
  struct Case {
    std::u16string subject;
    std::string encoded;
  };
  const Case cases[] = {
      {u"Tank 1 \u2013 low level", "Tank 1 =E2=80=93 low level"},  // en dash: three escapes, blanks kept
      {u"P\u00f8lse", "P=C3=B8lse"},                                  // two-byte character
      {u"a=b?", "a=b?"},
      {u"\U0001F600!", "=F0=9F=98=80!"},                               // a surrogate pair is one character
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeSubject(c.subject), c.encoded);
}

TEST(MailMessageTest, AttachmentNames) {
  EXPECT_EQ(AttachmentName("\\Disk\\ZEM\\Spool\\mail\\000000012-20260101.txt"), "report_000000012-20260101.txt");
  EXPECT_EQ(AttachmentName("/spool/mail/inventory.txt"), "report_inventory.txt");
  // Cut after 24 characters, then at the last "." of what is left.
  EXPECT_EQ(AttachmentName("dir\\000000012-20260101120000123.txt"), "report_000000012-20260101120000.txt");
  EXPECT_EQ(AttachmentName("a.b.c"), "report_a.b.txt");
  EXPECT_EQ(AttachmentName("plain"), "report_plain.txt");
}

TEST(MailMessageTest, SmsBodyLineEndsAndDots) {
  struct Case {
    std::u16string body;
    std::string text;
  };
  const Case cases[] = {
      {u"one\r\n.\r\ntwo\r\n", "one\r\n..\r\ntwo\r\n"},
      {u".start\nbare lf\rbare cr", "..start\r\nbare lf\r\nbare cr"},
      {u"a.b\r\n..\r\n", "a.b\r\n...\r\n"},
      {u"\u00e6", "\xC3\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(SmsBodyText(c.body), c.text);
}

TEST(MailMessageTest, TheMailFormHeadersAndParts) {
  MailParts parts;
  parts.subject = u"Inventory \u2013 site";
  parts.body = std::u16string(u"Tank 1\r\n") + std::u16string(200, u'\u00e6') + u"\r\n";
  parts.sender = "Kelda_SITE_1@example.test";
  parts.recipients = {"a@example.test", "b@example.test"};
  parts.attachmentName = "report_x.txt";
  const std::vector<std::string> lines = CrlfLines(BuildMailText(parts));
  const std::string b = "--" + std::string(kMailBoundary);
  const std::vector<std::string> head = {
      "MIME-Version: 1.0",
      "SUBJECT:=?utf-8?Q?Inventory =E2=80=93 site?=",
      "From:Kelda_SITE_1@example.test",
      "To:a@example.test, b@example.test",
      "Content-Type: multipart/mixed; boundary=\"" + std::string(kMailBoundary) + "\"",
      "MIME-Version: 1.0",
      "",
      b,
      "Content-Type: text/plain; charset=iso-8859-2; charset=iso-8859-2; format=flowed",
      "Content-Transfer-Encoding: 7bit",
      "",
      "",
      b,
      "Content-Disposition: attachment; filename=report_x.txt",
      "Content-Type: text/plain; name=\"report_x.txt\"",
      "Content-Transfer-Encoding: Base64",
      "",
  };
  ASSERT_GT(lines.size(), head.size() + 4);
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << i;
  std::string base64;
  std::size_t i = head.size();
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    EXPECT_LE(lines[i].size(), kBase64LineLength);
    base64 += lines[i];
  }
  EXPECT_EQ(test::DecodeBase64ForCheck(base64), "\xEF\xBB\xBF" + zem::os::Utf16ToUtf8(parts.body));
  ASSERT_EQ(lines.size(), i + 3);
  EXPECT_EQ(lines[i], "");
  EXPECT_EQ(lines[i + 1], b + "--");
  EXPECT_EQ(lines[i + 2], "");
}

TEST(MailMessageTest, TheSmsFormHasNoSubject) {
  MailParts parts;
  parts.subject = u"ignored";
  parts.body = u"Level low\r\n.\r\nend";
  parts.sender = "s@x.test";
  parts.recipients = {"4712345678@sms.test"};
  parts.smsMode = true;
  EXPECT_EQ(BuildMailText(parts),
            "Content-Type: text/plain\r\n\r\nFrom:s@x.test\r\nTo:4712345678@sms.test\r\nLevel low\r\n..\r\nend");
}

TEST(MailMessageTest, SenderAndDomain) {
  EXPECT_EQ(MakeSender("SITE 1", "example.test", ""), "Kelda_SITE_1@example.test");
  EXPECT_EQ(MakeSender("a.b-c/d", "x.y", ""), "Kelda_a.b_c_d@x.y");
  EXPECT_EQ(MakeSender("N\u00f8rd", "x.y", ""), "Kelda_N_rd@x.y");  // one "_" for the whole character
  EXPECT_EQ(MakeSender("SITE 1", "example.test", "alarms@site.test"), "alarms@site.test");
  EXPECT_EQ(MakeSender("", "", ""), "Kelda_@");
  EXPECT_EQ(DomainOfFullName("console.north.example.test"), "north.example.test");
  EXPECT_EQ(DomainOfFullName("console"), "");
  EXPECT_EQ(ResolveServerName("mail.example.test"), "mail.example.test");
  EXPECT_EQ(ResolveServerName("127.0.0.1"), "localhost");
}

}  // namespace
}  // namespace zem::delivery
