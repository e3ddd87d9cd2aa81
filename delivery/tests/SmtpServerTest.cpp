// The mail module against Debian's aiosmtpd on loopback: STARTTLS offered and required,
// the test's own certificate, AUTH checked by the server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/interfaces/SmtpUnit.h"
#include "delivery/Base64Coder.h"
#include "delivery/MailMessage.h"
#include "delivery/tests/SmtpTestSupport.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Utf8.h"
#include "tests/support/LogCollector.h"

namespace zem::delivery {
namespace {

using test::AiosmtpdServer;
using test::CrlfLines;

constexpr const char* kUser = "console";
constexpr const char* kPassword = "p4ss-w0rd!";
// The attachment name checked below is derived from this one: "report_" goes in front and the last
// three digits of the stem are dropped, so 20260101120000000 becomes 20260101120000.
constexpr const char* kDocument = "000000012-20260101120000000.txt";

// server_ is declared last and so destroyed first: the child process is stopped before mail_,
// whose root directory holds the server's mailbox and certificate files, goes away.
class SmtpServerTest : public ::testing::Test {
 protected:
  // The certificate is self-signed, so the same file serves as the server's certificate and as the
  // client's CaFile. Tests about refused certificates overwrite one or both of these afterwards.
  void SetUp() override {
    ASSERT_TRUE(mail_.Registered());
    ASSERT_TRUE(test::MakeTestCertificate(mail_.root().path(), "server", "localhost", &cert_));
    mail_.SetTextSetting("CaFile", cert_.cert.string());
  }
  // Starts a server and points the mail account at it. The reference stays valid until the next
  // Start or the end of the test. Readiness is checked with EXPECT because gtest's fatal
  // assertions cannot be used in a function that returns a value.
  AiosmtpdServer& Start(const std::vector<std::string>& options, const std::string& authreq = "Y",
                        const std::string& server = "localhost") {
    std::vector<std::string> all = {"--user", kUser, "--password", kPassword};
    all.insert(all.end(), options.begin(), options.end());
    server_ = std::make_unique<AiosmtpdServer>(mail_.root().path(), cert_, all);
    EXPECT_TRUE(server_->Ready());
    mail_.SetAccount(server, server_->port(), authreq, kUser, kPassword, "console@site.test");
    return *server_;
  }
  // The header lines of a message (up to the first empty line).
  static std::vector<std::string> Headers(const std::string& message) {
    std::vector<std::string> out;
    for (const std::string& line : CrlfLines(message)) {
      if (line.empty()) break;
      out.push_back(line);
    }
    return out;
  }
  // The no-secret rule over every log record so far.
  void ExpectNoSecretLogged() {
    Base64Coder coder;
    // The encoded form is what AUTH LOGIN puts on the wire. It also covers AUTH PLAIN with an
    // empty authorization identity: NUL, "console" and NUL make 9 bytes, a multiple of 3, so the
    // password's Base64 appears unchanged at the end of the longer string.
    const std::string secrets[] = {kPassword, coder.EncodeString(kPassword), test::kTestKey};
    for (const std::string& text : log_.Texts())
      for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }

  test::MailTestRoot mail_;
  zem::test::LogCollector log_;
  test::TestCertificate cert_;
  std::unique_ptr<AiosmtpdServer> server_;
};

TEST_F(SmtpServerTest, TheMailFormOverTlsWithLogin) {
  AiosmtpdServer& server = Start({"--auth-required"}, "Y", "127.0.0.1");  // the certificate names the address
  std::u16string body;
  // Each line takes 25 or 26 bytes in UTF-8, 1551 in all. With the 3-byte mark that makes 1554
  // bytes, or 2072 Base64 characters before line breaks, well over the length checked below.
  for (int i = 1; i <= 60; ++i) body += u"Tank " + zem::os::Utf8ToUtf16(std::to_string(i)) + u": 12 345 l \u00e6\u00f8\u00e5\r\n";
  // The document's first line becomes the subject and is left out of the attachment. In the side
  // file "-" marks a pending recipient and "+" a served one.
  const std::string doc = mail_.WriteDocument(kDocument, u"Inventory \u2013 North\r\n" + body, "-a@x.test\n");
  EXPECT_EQ(mail_.Send(doc), S_OK);
  EXPECT_EQ(mail_.SideFile(doc), "+a@x.test\n");
  EXPECT_EQ(server.AuthLog(), "LOGIN ok\n");
  EXPECT_NE(server.Envelope(1).find("\"tls\": true"), std::string::npos) << server.Envelope(1);
  EXPECT_NE(server.Envelope(1).find("\"authenticated\": true"), std::string::npos);

  const std::string message = server.Message(1);
  const std::vector<std::string> headers = Headers(message);
  ASSERT_GE(headers.size(), 6u) << message;
  EXPECT_EQ(headers[0], "MIME-Version: 1.0");
  // E2 80 93 is the en dash in UTF-8; the spaces around it stay as they are.
  EXPECT_EQ(headers[1], "SUBJECT:=?utf-8?Q?Inventory =E2=80=93 North?=");
  EXPECT_EQ(headers[2], "From:console@site.test");
  EXPECT_EQ(headers[3], "To:a@x.test");
  EXPECT_EQ(headers[4], "Content-Type: multipart/mixed; boundary=\"-KELDA-13243546-8976345234-898233453\"");
  const std::string attachmentHead =
      "Content-Disposition: attachment; filename=report_000000012-20260101120000.txt\r\n"
      "Content-Type: text/plain; name=\"report_000000012-20260101120000.txt\"\r\n"
      "Content-Transfer-Encoding: Base64\r\n\r\n";
  const std::size_t start = message.find(attachmentHead);
  ASSERT_NE(start, std::string::npos) << message;
  const std::size_t from = start + attachmentHead.size();
  // The encoded text ends at the first empty line, so its own single line breaks do not cut it
  // short.
  const std::string base64 = message.substr(from, message.find("\r\n\r\n", from) - from);
  EXPECT_GT(base64.size(), 1001u);  // longer than a server's line: it travels in lines
  EXPECT_EQ(test::DecodeBase64ForCheck(base64), "\xEF\xBB\xBF" + zem::os::Utf16ToUtf8(body));
  // Two dashes introduce a boundary and two more close the last part. The boundary itself starts
  // with a dash, hence three in front.
  EXPECT_NE(message.find("\r\n---KELDA-13243546-8976345234-898233453--\r\n"), std::string::npos);
  ExpectNoSecretLogged();
}

TEST_F(SmtpServerTest, PlainWhenTheServerOffersOnlyPlain) {
  // LOGIN is what the other tests see chosen, so it has to be withdrawn to make the client fall
  // back to PLAIN.
  AiosmtpdServer& server = Start({"--auth-required", "--exclude-auth", "LOGIN"});
  const std::string doc = mail_.WriteDocument(kDocument, u"S\r\nB\r\n", "-a@x.test\n");
  EXPECT_EQ(mail_.Send(doc), S_OK);
  EXPECT_EQ(server.AuthLog(), "PLAIN ok\n");
  ExpectNoSecretLogged();
}

TEST_F(SmtpServerTest, WrongCredentialsAreRefused) {
  AiosmtpdServer& server = Start({"--auth-required"});
  // Start has stored the right password; this second call replaces the account while the server
  // keeps expecting kPassword.
  mail_.SetAccount("localhost", server.port(), "Y", kUser, "not-the-password", "console@site.test");
  const std::string doc = mail_.WriteDocument(kDocument, u"S\r\nB\r\n", "-a@x.test\n");
  EXPECT_EQ(mail_.Send(doc), SMTP_E_AUTH);
  // A refused login must leave the recipient pending, so that the document can be sent again
  // later.
  EXPECT_EQ(mail_.SideFile(doc), "-a@x.test\n");
  EXPECT_EQ(server.AuthLog(), "LOGIN refused\n");
  EXPECT_EQ(server.Message(1), "");
  // ExpectNoSecretLogged searches for kPassword, not for the password used here, so this one needs
  // its own search.
  for (const std::string& text : log_.Texts()) EXPECT_EQ(text.find("not-the-password"), std::string::npos) << text;
}

TEST_F(SmtpServerTest, NoAuthWhenTheAccountNeedsNone) {
  AiosmtpdServer& server = Start({}, "N");
  const std::string doc = mail_.WriteDocument(kDocument, u"S\r\nB\r\n", "-a@x.test\n");
  EXPECT_EQ(mail_.Send(doc), S_OK);
  EXPECT_EQ(server.AuthLog(), "");
  EXPECT_NE(server.Envelope(1).find("\"authenticated\": false"), std::string::npos) << server.Envelope(1);
  // Going without a login must not mean going without encryption.
  EXPECT_NE(server.Envelope(1).find("\"tls\": true"), std::string::npos);
}

// One refused recipient does not stop the others: the message goes to a and c, their marks turn to
// "+", and b stays pending. The caller learns of it through a result distinct from both success
// and total failure.
TEST_F(SmtpServerTest, RecipientsRefusedAndNonePending) {
  AiosmtpdServer& server = Start({"--refuse", "b@x.test"}, "N");
  const std::string doc = mail_.WriteDocument(kDocument, u"S\r\nB\r\n", "-a@x.test\n-b@x.test\n-c@x.test\n");
  EXPECT_EQ(mail_.Send(doc), SMTP_E_PARTIAL);
  EXPECT_EQ(mail_.SideFile(doc), "+a@x.test\n-b@x.test\n+c@x.test\n");
  EXPECT_NE(server.Envelope(1).find("\"rcpt_tos\": [\"a@x.test\", \"c@x.test\"]"), std::string::npos)
      << server.Envelope(1);
  // The To header lists everyone in the side file, including the refused b; only the envelope
  // shows who was accepted.
  EXPECT_EQ(Headers(server.Message(1))[3], "To:a@x.test, b@x.test, c@x.test");

  // Sent again: only b is addressed, and refused again.
  EXPECT_EQ(mail_.Send(doc), SMTP_E_NO_RECIPIENT);
  // With no "-" line there is nobody to address, which gives the same result as having every
  // pending recipient refused.
  const std::string done = mail_.WriteDocument("done.txt", u"S\r\nB\r\n", "+a@x.test\n+c@x.test\n");
  EXPECT_EQ(mail_.Send(done), SMTP_E_NO_RECIPIENT);
  // Message numbers count up from 1, so an empty second message shows that neither of the last two
  // sends delivered anything.
  EXPECT_EQ(server.Message(2), "");
}

TEST_F(SmtpServerTest, SmsModeSendsPlainTextCutAfter1400Characters) {
  AiosmtpdServer& server = Start({}, "N");
  std::u16string text = u"no subject\r\n";
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    // A line holding a single dot would end the SMTP data early unless the sender doubles it. The
    // server removes the extra dot, so the line must arrive as one dot with the later lines still
    // behind it.
    const std::string line = i == 3 ? "." : std::string(98, static_cast<char>('a' + i % 26));
    text += zem::os::Utf8ToUtf16(line) + u"\r\n";
    expected.push_back(line);
  }
  // 100 characters a line but the "." one (3): 15 lines pass 1400.
  const std::string doc = mail_.WriteDocument("sms.txt", text, "-4712345678@sms.test\n");
  // The client is created here instead of through mail_.Send, so that the mode can be set by
  // dispatch id and read back on the object that sends.
  com::ComPtr<ISmtpClient> client;
  ASSERT_EQ(com::CreateInstance(kSmtpClientProgId, &client), S_OK);
  com::ComPtr<IDispatch> dispatch;
  ASSERT_EQ(client.As(&dispatch), S_OK);
  // Any value but 0 should switch the mode on: 7 goes in and 1 is read back.
  ASSERT_EQ(com::InvokePut(dispatch.get(), DISPID_SMTPCLIENT_SMSMODE, com::Variant(std::int32_t{7})), S_OK);
  std::int32_t mode = 0;
  ASSERT_EQ(client->get_SmsMode(&mode), S_OK);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(client->Send(com::Bstr(doc)), S_OK);

  const std::vector<std::string> lines = CrlfLines(server.Message(1));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Content-Type: text/plain");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "From:console@site.test");
  EXPECT_EQ(lines[3], "To:4712345678@sms.test");
  // The empty second line already ends the header, so From and To travel as text, and the
  // document's lines start at index 4. Its first line, "no subject", is not among them.
  std::vector<std::string> body(lines.begin() + 4, lines.end());
  if (!body.empty() && body.back().empty()) body.pop_back();  // the CR LF before the end mark
  // Lines 1-3 (100 each), the "." line (3), then 11 more: 1403 characters after the 15th.
  ASSERT_EQ(body.size(), 15u);
  // After 14 lines the count is 1303, still below 1400, so the 15th is sent whole; the cut falls
  // between lines, never inside one.
  for (std::size_t i = 0; i < body.size(); ++i) EXPECT_EQ(body[i], expected[i]) << i;
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("SUBJECT", 0), std::string::npos);
}

// Both certificates name localhost, so the name check would pass and only the missing chain to
// CaFile can cause the refusal. It comes before any message is handed over, and the recipient
// stays pending.
TEST_F(SmtpServerTest, AServerCertificateThatDoesNotChainIsRefused) {
  test::TestCertificate other;
  ASSERT_TRUE(test::MakeTestCertificate(mail_.root().path(), "other", "localhost", &other));
  mail_.SetTextSetting("CaFile", other.cert.string());
  AiosmtpdServer& server = Start({}, "N");
  const std::string doc = mail_.WriteDocument(kDocument, u"S\r\nB\r\n", "-a@x.test\n");
  EXPECT_EQ(mail_.Send(doc), SMTP_E_CONNECT);
  EXPECT_EQ(mail_.SideFile(doc), "-a@x.test\n");
  EXPECT_EQ(server.Message(1), "");
  zem::test::LogLine line;
  ASSERT_TRUE(log_.WaitForPrefix("smtp: TLS with localhost failed: certificate: ", &line));
  EXPECT_EQ(line.priority, LOG_PRI_ERR);
}

TEST_F(SmtpServerTest, TheCertificateMustNameTheServerAsConfigured) {
  // 127.0.0.1 resolves backwards to "localhost": a certificate for that name alone does not
  // vouch for the configured address (a reverse look-up is anyone's to answer).
  ASSERT_TRUE(test::MakeTestCertificate(mail_.root().path(), "nameonly", "localhost", &cert_, false));
  mail_.SetTextSetting("CaFile", cert_.cert.string());
  AiosmtpdServer& server = Start({}, "N", "127.0.0.1");
  const std::string doc = mail_.WriteDocument(kDocument, u"S\r\nB\r\n", "-a@x.test\n");
  EXPECT_EQ(mail_.Send(doc), SMTP_E_CONNECT);
  EXPECT_EQ(mail_.SideFile(doc), "-a@x.test\n");
  EXPECT_EQ(server.Message(1), "");
  EXPECT_TRUE(log_.WaitForPrefix("smtp: TLS with 127.0.0.1 failed: certificate: ", nullptr));

  // The same certificate with the server configured by its name is good.
  mail_.SetAccount("localhost", server.port(), "N", kUser, kPassword, "console@site.test");
  // The server, certificate and document are unchanged since the refusal; only the configured name
  // differs, which pins the failure on the name check.
  EXPECT_EQ(mail_.Send(doc), S_OK);
  EXPECT_EQ(mail_.SideFile(doc), "+a@x.test\n");
}

// Runs an independent client through the same certificate check and login. If this fails too, the
// fault lies in the server set-up and not necessarily in the mail module.
TEST_F(SmtpServerTest, SwaksAgreesWithTheServerSetUp) {
  AiosmtpdServer& server = Start({"--auth-required"});
  const zem::test::ProgramResult swaks = zem::test::RunProgram(
      "/usr/bin/swaks",
      {"--server", "localhost", "--port", std::to_string(server.port()), "--tls", "--tls-verify", "--tls-ca-path",
       cert_.cert.string(), "--auth", "LOGIN", "--auth-user", kUser, "--auth-password", kPassword, "--from",
       "swaks@site.test", "--to", "a@x.test", "--body", "cross-check", "--silent", "2"},
      "", std::chrono::seconds(20));
  EXPECT_EQ(swaks.status, 0) << swaks.out << swaks.err;
  EXPECT_NE(server.Message(1).find("cross-check"), std::string::npos);
  EXPECT_EQ(server.AuthLog(), "LOGIN ok\n");
}

}  // namespace
}  // namespace zem::delivery
