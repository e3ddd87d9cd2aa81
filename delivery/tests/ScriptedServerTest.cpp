// The conversation against scripted servers, for what a real server does not do: AUTH in
// the forms some servers write it, NTLM, refusals at each step, silence.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/interfaces/SmtpUnit.h"
#include "delivery/Base64Coder.h"
#include "delivery/HostIdentity.h"
#include "delivery/MailAccount.h"
#include "delivery/tests/SmtpTestSupport.h"
#include "tests/support/LogCollector.h"

namespace zem::delivery {
namespace {

using test::CrlfLines;
using test::ScriptedServer;

constexpr const char* kUser = "scripted-user";
constexpr const char* kPassword = "pa55:w0rd";
// A challenge message (type 2, no target name, challenge 0123456789abcdef).
constexpr const char* kNtlmChallenge = "TlRMTVNTUAACAAAAAAAAADAAAAABggAAASNFZ4mrze8AAAAAAAAAAAAAAAAwAAAA";

// The steps after a successful AUTH: one recipient, the message, QUIT.
constexpr const char* kMailSteps = R"(read
send 250 sender ok\r\n
read
send 250 recipient ok\r\n
read
send 354 go ahead\r\n
data
send 250 queued\r\n
read
send 221 bye\r\n
)";

std::string Greeting(const std::string& ehloReply) {
  return "send 220 scripted.test ESMTP\\r\\n\nread\nsend " + ehloReply + "\n";
}

class ScriptedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mail_.Registered());
    mail_.SetSetting("ReplyTimeoutMs", 500);
    mail_.SetSetting("AllowAuthWithoutTls", 1);
    document_ = mail_.WriteDocument("000000007-20260101120000000.txt", u"Subject\r\nBody line\r\n", "-a@x.test\r\n");
  }
  // A server playing the script, and the account pointing at it.
  ScriptedServer& Serve(const std::string& script, const std::string& authreq = "Y", const std::string& email = "console@site.test") {
    server_ = std::make_unique<ScriptedServer>(mail_.root().path(), script);
    EXPECT_NE(server_->port(), 0);
    mail_.SetAccount("localhost", server_->port(), authreq, kUser, kPassword, email);
    return *server_;
  }
  std::string B64(const std::string& s) {
    Base64Coder coder;
    return coder.EncodeString(s);
  }

  test::MailTestRoot mail_;
  zem::test::LogCollector log_;
  std::string document_;
  std::unique_ptr<ScriptedServer> server_;
};

TEST_F(ScriptedServerTest, TheAuthMethodComesFromEveryCapabilityLine) {
  struct Case {
    const char* ehlo;
    bool login;  // else PLAIN
  };
  const Case cases[] = {
      {R"(250-scripted.test\r\n250 AUTH=LOGIN\r\n)", true},                 // only the last line, "=" form
      {R"(250-scripted.test\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n)", true},  // LOGIN listed first
      {R"(250-scripted.test\r\n250-SIZE 100000\r\n250 AUTH PLAIN LOGIN\r\n)", false},
  };
  for (const Case& c : cases) {
    const std::string auth = c.login ? "read\nsend 334 VXNlcm5hbWU6\\r\\n\nread\nsend 334 UGFzc3dvcmQ6\\r\\n\nread\nsend 235 ok\\r\\n\n"
                                     : "read\nsend 235 ok\\r\\n\n";
    ScriptedServer& server = Serve(Greeting(c.ehlo) + auth + kMailSteps);
    EXPECT_EQ(mail_.Send(document_), S_OK) << c.ehlo;
    const std::vector<std::string> lines = CrlfLines(server.Transcript());
    ASSERT_GE(lines.size(), 4u) << c.ehlo;
    EXPECT_EQ(lines[0], "EHLO " + LocalHostName());
    std::size_t next = 1;
    if (c.login) {
      EXPECT_EQ(lines[1], "AUTH LOGIN");
      EXPECT_EQ(lines[2], B64(kUser));
      EXPECT_EQ(lines[3], B64(kPassword));
      next = 4;
    } else {
      EXPECT_EQ(lines[1], "AUTH PLAIN " + B64(std::string(kUser) + '\0' + kUser + '\0' + kPassword));
      next = 2;
    }
    ASSERT_GT(lines.size(), next + 1);
    EXPECT_EQ(lines[next], "MAIL From:<console@site.test>");
    EXPECT_EQ(lines[next + 1], "RCPT TO:<a@x.test>");  // the side file's CR is not sent
    EXPECT_EQ(lines.back(), "QUIT ");
    mail_.root().WriteFile("Disk/ZEM/Spool/mail/000000007-20260101120000000.txt.info", "-a@x.test\r\n");
  }
}

TEST_F(ScriptedServerTest, NtlmCountsAsAcceptedOnlyOn235) {
  struct Case {
    const char* reply;
    HRESULT result;
  };
  const Case cases[] = {{"235 2.7.0 Authentication successful", S_OK},
                        {"535 5.7.8 Authentication not successful", SMTP_E_AUTH},
                        {"250 2.0.0 whatever", SMTP_E_AUTH}};
  for (const Case& c : cases) {
    const std::string ntlm = std::string("read\nsend 334 \\r\\n\nread\nsend 334 ") + kNtlmChallenge +
                             "\\r\\n\nread\nsend " + c.reply + "\\r\\n\n";
    ScriptedServer& server = Serve(Greeting(R"(250-scripted.test\r\n250 AUTH NTLM\r\n)") + ntlm +
                                   (c.result == S_OK ? kMailSteps : "read\n"));
    EXPECT_EQ(mail_.Send(document_), c.result) << c.reply;
    const std::vector<std::string> lines = CrlfLines(server.Transcript());
    ASSERT_GE(lines.size(), 4u) << c.reply;
    EXPECT_EQ(lines[1], "AUTH NTLM");
    const std::string negotiate = test::DecodeBase64ForCheck(lines[2]);
    const std::string authenticate = test::DecodeBase64ForCheck(lines[3]);
    EXPECT_EQ(negotiate.substr(0, 9), std::string("NTLMSSP\0\x01", 9));
    EXPECT_EQ(authenticate.substr(0, 9), std::string("NTLMSSP\0\x03", 9));
    EXPECT_EQ(authenticate.find(kPassword), std::string::npos);
    if (c.result == S_OK) {
      EXPECT_EQ(lines[4], "MAIL From:<console@site.test>");
      EXPECT_EQ(mail_.SideFile(document_), "+a@x.test\r\n");
    } else {
      EXPECT_EQ(mail_.SideFile(document_), "-a@x.test\r\n");
    }
    mail_.root().WriteFile("Disk/ZEM/Spool/mail/000000007-20260101120000000.txt.info", "-a@x.test\r\n");
  }
}

TEST_F(ScriptedServerTest, ARefusedMessageSetsTheMarksBack) {
  const std::string recipients = "read\nsend 250 ok\\r\\n\nread\nsend 250 ok\\r\\n\nread\nsend 250 ok\\r\\n\nread\n";
  const char* ends[] = {"send 554 no DATA today\\r\\n\n",                                  // DATA refused
                        "send 354 go\\r\\n\ndata\nsend 554 5.6.0 message refused\\r\\n\n"};  // refused at its end
  for (const char* end : ends) {
    mail_.root().WriteFile("Disk/ZEM/Spool/mail/000000007-20260101120000000.txt.info", "-a@x.test\n+b@x.test\n-c@x.test\n");
    ScriptedServer& server = Serve(Greeting(R"(250 scripted.test\r\n)") + recipients + end, "N");
    EXPECT_EQ(mail_.Send(document_), SMTP_E_DATA) << end;
    EXPECT_EQ(mail_.SideFile(document_), "-a@x.test\n+b@x.test\n-c@x.test\n") << end;
    const std::vector<std::string> lines = CrlfLines(server.Transcript());
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "RCPT TO:<a@x.test>");
    EXPECT_EQ(lines[3], "RCPT TO:<c@x.test>");
    EXPECT_EQ(lines[4], "DATA");
  }
}

TEST_F(ScriptedServerTest, HeloAfterARefusedEhloAndTheSenderOfTheSite) {
  ScriptedServer& server =
      Serve(Greeting(R"(500 5.5.1 EHLO not understood\r\n)") + "read\nsend 250 scripted.test\\r\\n\n" + kMailSteps,
            "Y", "");
  mail_.db().Exec("UPDATE tb_site SET sit_id = 'North #1'");
  EXPECT_EQ(mail_.Send(document_), S_OK);
  const std::vector<std::string> lines = CrlfLines(server.Transcript());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "EHLO " + LocalHostName());
  EXPECT_EQ(lines[1], "HELO " + LocalHostName());
  // After HELO no AUTH is tried, although the account asks for it.
  EXPECT_EQ(lines[2], "MAIL From:<" + MakeSender("North #1", LocalDnsDomain(), "") + ">");
  EXPECT_EQ(lines[2].rfind("MAIL From:<Kelda_North__1@", 0), 0u);
  EXPECT_EQ(lines[3], "RCPT TO:<a@x.test>");
}

TEST_F(ScriptedServerTest, FailuresBeforeMailLeaveTheSideFileAlone) {
  struct Case {
    const char* name;
    std::string script;
    HRESULT result;
    const char* log;
  };
  const Case cases[] = {
      {"greeting other than 220", "send 554 5.3.2 go away\\r\\n\nsleep 0.5\n", SMTP_E_CONNECT,
       "SMTP::error_message in state 0 (554 5.3.2 go away\r\n)"},
      {"silence after connect", "sleep 2\n", SMTP_E_CONNECT, "SMTP::error_message in state 0 (!no response received!)"},
      {"a greeting without a code", "send hello there\\r\\n\nsleep 2\n", SMTP_E_CONNECT,
       "SMTP::error_message in state 0 (!no response received!)"},
      {"stops in the middle of the EHLO reply",
       "send 220 scripted.test\\r\\n\nread\nsend 250-scripted.test\\r\\n250-SIZE\nsleep 2\n", SMTP_E_HELO,
       "SMTP::error_message in state 1 (!no response received!)"},
      {"neither EHLO nor HELO", Greeting(R"(502 no\r\n)") + "read\nsend 502 no\\r\\n\n", SMTP_E_HELO,
       "SMTP::error_message in state 1 (502 no\r\n)"},
      {"AUTH refused", Greeting(R"(250 AUTH PLAIN\r\n)") + "read\nsend 535 5.7.8 bad credentials\\r\\n\n", SMTP_E_AUTH,
       "SMTP::error_message in state 10 (535 5.7.8 bad credentials\r\n)"},
      {"no AUTH method offered", Greeting(R"(250-scripted.test\r\n250 AUTH CRAM-MD5\r\n)"), SMTP_E_AUTH_METHOD, nullptr},
      {"MAIL FROM refused", Greeting(R"(250 scripted.test\r\n)") + "read\nsend 553 5.1.8 bad sender\\r\\n\n",
       SMTP_E_MAIL_FROM, "SMTP::error_message in state 2 (553 5.1.8 bad sender\r\n)"},
  };
  for (const Case& c : cases) {
    log_.Clear();
    Serve(c.script, c.name == std::string("MAIL FROM refused") ? "N" : "Y");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mail_.Send(document_), c.result) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    EXPECT_EQ(mail_.SideFile(document_), "-a@x.test\r\n") << c.name;
    if (c.log) {
      EXPECT_TRUE(log_.WaitFor(c.log)) << c.name;
      EXPECT_EQ(log_.PriorityOf(c.log), LOG_PRI_INFO) << c.name;
    }
  }
}

TEST_F(ScriptedServerTest, AddressesWithLineEndsAreNeverSent) {
  // A recipient with a CR inside would end RCPT and start a command of its own.
  mail_.root().WriteFile("Disk/ZEM/Spool/mail/000000007-20260101120000000.txt.info",
                         "-a@x.test\n-b@x.test\rRSET\n-c@x.test\n");
  std::string steps = Greeting(R"(250 scripted.test\r\n)") +
                      "read\nsend 250 sender ok\\r\\n\nread\nsend 250 ok\\r\\n\nread\nsend 250 ok\\r\\n\n"
                      "read\nsend 354 go ahead\\r\\n\ndata\nsend 250 queued\\r\\n\nread\nsend 221 bye\\r\\n\n";
  ScriptedServer& partial = Serve(steps, "N");
  EXPECT_EQ(mail_.Send(document_), SMTP_E_PARTIAL);
  EXPECT_EQ(mail_.SideFile(document_), "+a@x.test\n-b@x.test\rRSET\n+c@x.test\n");
  std::vector<std::string> lines = CrlfLines(partial.Transcript());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "RCPT TO:<a@x.test>");
  EXPECT_EQ(lines[3], "RCPT TO:<c@x.test>");
  for (const std::string& line : lines) EXPECT_EQ(line.find("RSET"), std::string::npos) << line;

  // A sender with a line end: no MAIL command at all, the side file untouched.
  mail_.root().WriteFile("Disk/ZEM/Spool/mail/000000007-20260101120000000.txt.info", "-a@x.test\n");
  ScriptedServer& refused = Serve(Greeting(R"(250 scripted.test\r\n)") + "read\nsleep 0.5\n", "N",
                                  "console@site.test\r\nRSET");
  EXPECT_EQ(mail_.Send(document_), SMTP_E_MAIL_FROM);
  EXPECT_EQ(mail_.SideFile(document_), "-a@x.test\n");
  lines = CrlfLines(refused.Transcript());
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("MAIL", 0), std::string::npos) << line;
}

TEST_F(ScriptedServerTest, NoAuthOverAConnectionWithoutTlsUnlessAllowed) {
  mail_.SetSetting("AllowAuthWithoutTls", 0);
  ScriptedServer& server = Serve(Greeting(R"(250-scripted.test\r\n250 AUTH LOGIN PLAIN\r\n)") + "read\n");
  EXPECT_EQ(mail_.Send(document_), SMTP_E_AUTH_METHOD);
  EXPECT_EQ(CrlfLines(server.Transcript()), std::vector<std::string>{"EHLO " + LocalHostName()});
  // A server that offers STARTTLS and then refuses it: the conversation goes on in clear,
  // without AUTH.
  ScriptedServer& refusing =
      Serve(Greeting(R"(250-scripted.test\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n)") +
            "read\nsend 454 4.7.0 TLS not available\\r\\n\nread\n");
  EXPECT_EQ(mail_.Send(document_), SMTP_E_AUTH_METHOD);
  EXPECT_EQ(CrlfLines(refusing.Transcript()), (std::vector<std::string>{"EHLO " + LocalHostName(), "STARTTLS"}));
  const std::string text = "smtp: localhost offers no TLS; AUTH over a connection without TLS is not allowed";
  EXPECT_TRUE(log_.WaitFor(text));
  EXPECT_EQ(log_.PriorityOf(text), LOG_PRI_ERR);
}

// True once the process has ended (gone, or a zombie nobody reaped yet).
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t paren = line.rfind(')');
  return paren == std::string::npos || line.compare(paren + 1, 3, " Z ") == 0;
}

TEST(ScriptedServerCleanupTest, AServerEndsWithTheTestProgramThatStartedIt) {
  zem::test::TempRoot root;
  const auto pidFile = root.path() / "server.pid";
  // A test program that ends without its destructors (as one killed or crashed) while its
  // server still waits for the client.
  zem::test::ChildProcess owner([&] {
    test::ScriptedServer server(root.path(), "read\n");
    if (server.port() == 0) return 1;
    FILE* f = std::fopen(pidFile.c_str(), "w");
    if (!f) return 2;
    std::fprintf(f, "%d\n", static_cast<int>(server.pid()));
    std::fclose(f);
    std::_Exit(0);
  });
  ASSERT_EQ(owner.Wait(), 0);
  int pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ProcessEnded(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ProcessEnded(pid));
  if (!ProcessEnded(pid)) ::kill(pid, SIGKILL);  // not left behind by a failure
}

}  // namespace
}  // namespace zem::delivery
