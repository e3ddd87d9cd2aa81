/*
 * Checks how SMTP reply text is gathered and interpreted, with literal strings in place of a
 * connection. The first two tests feed fragments to an assembler and look at both whether the
 * reply has ended and which text was kept. The others hand replies to free functions for the code,
 * the EHLO capabilities and a description, and keep no state between calls.
 */
#include "delivery/SmtpReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/SmtpCapabilities.h"
#include "delivery/SmtpErrorText.h"

namespace zem::delivery {
namespace {

TEST(SmtpReplyTest, CompletionByThePiecesThatArrive) {
  struct Case {
    std::vector<std::string> pieces;
    bool complete;
  };
  const Case cases[] = {
      {{"250\r\n"}, true},                              // bare code line
      {{"220 mail.test ready\r\n"}, true},              // one-line reply
      {{"220 mail", ".test ready\r\n"}, true},
      {{"220 mail.test ready"}, false},                 // no line end yet
      {{"250-mail.test\r\n"}, false},                   // first line of several
      {{"250-mail.test\r\n", "250 HELP\r\n"}, true},    // two lines in two pieces
      {{"250-mail.test\r\n250-AUTH LOGIN\r\n", "250"}, false},
      {{"250-mail.test\r\n250-AUTH LOGIN\r\n", "250", "\r\n"}, true},  // bare last line
      {{"250-a\r", "\n250 b\r", "\n"}, true},          // CR LF split between pieces
      {{"25"}, false},
  };
  for (const Case& c : cases) {
    ReplyAssembler reply(4095);
    std::string all;
    for (const std::string& piece : c.pieces) {
      // The text must be kept even when the reply is unfinished, so each row compares it with the
      // joined pieces whatever the expected completion.
      reply.Feed(piece);
      all += piece;
    }
    EXPECT_EQ(reply.Complete(), c.complete) << all;
    EXPECT_EQ(reply.Text(), all);
  }
}

// The limit bounds only the stored text: 4 bytes of "250-" and 12 of the x's fill the 16. The
// closing "250 " line falls wholly past it and must still end the reply, so completion cannot be
// judged from Text().
TEST(SmtpReplyTest, AnOverLongReplyKeepsItsStartAndStillEnds) {
  ReplyAssembler reply(16);
  reply.Feed("250-" + std::string(100, 'x') + "\r\n");
  EXPECT_FALSE(reply.Complete());
  reply.Feed("250 " + std::string(50, 'y') + "\r\n");
  EXPECT_TRUE(reply.Complete());
  EXPECT_EQ(reply.Text(), "250-" + std::string(12, 'x'));
}

TEST(SmtpReplyTest, ReplyCodes) {
  EXPECT_EQ(ReplyCode("250 ok"), 250);
  EXPECT_EQ(ReplyCode("354"), 354);
  EXPECT_EQ(ReplyCode("25"), -1);
  EXPECT_EQ(ReplyCode("2x0 ok"), -1);
  EXPECT_EQ(ReplyCode(""), -1);
}

// Keywords match in either case, and "plain" counts even inside "x-plain-ish", whereas
// AUTHENTICATE is not taken for AUTH.
TEST(SmtpReplyTest, EhloCapabilities) {
  struct Case {
    const char* reply;
    AuthMethod auth;
    bool startTls;
  };
  const Case cases[] = {
      {"250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250 HELP\r\n", AuthMethod::Plain, false},
      {"250-mail.test\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n", AuthMethod::Login, false},  // the first word decides
      {"250-mail.test\r\n250-STARTTLS\r\n250 AUTH NTLM\r\n", AuthMethod::Ntlm, true},       // on the last line
      {"250-mail.test\r\n250 AUTH=LOGIN\r\n", AuthMethod::Login, false},
      {"250-mail.test\r\n250-auth cram-md5 x-plain-ish\r\n250 OK\r\n", AuthMethod::Plain, false},
      {"250-mail.test\r\n250-AUTH CRAM-MD5\r\n250 OK\r\n", AuthMethod::None, false},
      {"250-mail.test\r\n250-AUTHENTICATE LOGIN\r\n250 OK\r\n", AuthMethod::None, false},
      {"250-mail.test\r\n250-AUTH=LOGIN\r\n250 AUTH PLAIN\r\n", AuthMethod::Login, false},  // the first AUTH line
      {"250-mail.test\r\n250-SIZE 1000\r\n250 STARTTLS\r\n", AuthMethod::None, true},
      {"250 mail.test\r\n", AuthMethod::None, false},
  };
  for (const Case& c : cases) {
    const SmtpCapabilities caps = ParseEhloReply(c.reply);
    EXPECT_EQ(caps.auth, c.auth) << c.reply;
    EXPECT_EQ(caps.startTls, c.startTls) << c.reply;
  }
}

// A code without an entry, such as 535, gives the fixed fallback text with its trailing space;
// input without a code comes back unchanged.
TEST(SmtpReplyTest, ErrorDescriptions) {
  EXPECT_EQ(SmtpReplyDescription("550 5.1.1 no such user\r\n"), "Requested action not taken: mailbox unavailable");
  EXPECT_EQ(SmtpReplyDescription("354 go ahead"), "Start mail input; end with <CRLF>.<CRLF>");
  EXPECT_EQ(SmtpReplyDescription("535 5.7.8 bad"), "No Error Number is matched with ");
  EXPECT_EQ(SmtpReplyDescription("xy"), "xy");
  EXPECT_EQ(SmtpReplyDescription(""), "");
}

}  // namespace
}  // namespace zem::delivery
