// The module as an installation meets it: registered, created by its ProgIDs, its first
// object in the installation announcing the module.
#include <gtest/gtest.h>

#include <string>

#include "common/interfaces/SmtpUnit.h"
#include "delivery/SmtpClient.h"
#include "delivery/tests/SmtpTestSupport.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/os/NamedMutex.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"

namespace zem::delivery {
namespace {

TEST(SmtpModuleTest, TheFirstClientOfTheInstallationKeepsTheMutexAndLogsTheVersion) {
  test::MailTestRoot mail;
  ASSERT_TRUE(mail.Registered());
  zem::test::LogCollector log;
  zem::test::ChildProcess first = zem::test::SelfChild({"smtp-clients"});
  ASSERT_EQ(first.ReadLine(std::chrono::seconds(10)), "ready");
  zem::test::ChildProcess second = zem::test::SelfChild({"smtp-clients"});
  ASSERT_EQ(second.ReadLine(std::chrono::seconds(10)), "ready");
  zem::test::LogLine banner;
  ASSERT_TRUE(log.WaitForPrefix("smtp: version ", &banner));
  EXPECT_EQ(banner.priority, LOG_PRI_INFO);
  EXPECT_EQ(log.TextsStartingWith("smtp: version ").size(), 1u);  // two processes, four objects, one banner
  bool existed = false;
  auto probe = zem::os::NamedMutex::Create(kSmtpInstanceMutex, false, &existed);
  EXPECT_TRUE(existed);
  first.CloseInput();
  second.CloseInput();
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
}

TEST(SmtpModuleTest, BothProgIdsAndTheMissingPiecesOfASend) {
  test::MailTestRoot mail;
  ASSERT_TRUE(mail.Registered());
  com::ComPtr<ISmtpClient> versioned;
  EXPECT_EQ(com::CreateInstance("SmtpUnit.SmtpClient.1", &versioned), S_OK);
  com::ComPtr<IPasswordDecryptor> decryptor;
  EXPECT_EQ(com::CreateInstance(CLSID_PasswordDecryptor, &decryptor), S_OK);

  // No account row, then each missing file; nothing is sent in any case.
  const std::string doc = mail.WriteDocument("d.txt", u"S\r\nB\r\n", "-a@x.test\n");
  EXPECT_EQ(mail.Send(doc), SMTP_E_NO_ACCOUNT);
  mail.SetAccount("localhost", 1, "N", "", "", "");
  EXPECT_EQ(mail.Send(test::kMailSpool + std::string("none.txt")), SMTP_E_SIDE_FILE);
  mail.root().WriteFile("Disk/ZEM/Spool/mail/nodoc.txt.info", "-a@x.test\n");
  EXPECT_EQ(mail.Send(test::kMailSpool + std::string("nodoc.txt")), SMTP_E_DOCUMENT);
  EXPECT_EQ(mail.Send("\\Disk\\..\\..\\etc\\passwd"), SMTP_E_SIDE_FILE);
  // An account with a port nothing listens on.
  EXPECT_EQ(mail.Send(doc), SMTP_E_CONNECT);
  EXPECT_EQ(mail.SideFile(doc), "-a@x.test\n");
  // The database gone: DataAccess opens an empty file, which has no such table.
  std::filesystem::remove(mail.db().path());
  EXPECT_EQ(mail.Send(doc), SMTP_E_DATABASE);
}

TEST(SmtpModuleTest, DatabaseFailuresHaveTheirOwnCodes) {
  test::MailTestRoot mail;
  ASSERT_TRUE(mail.Registered());
  ASSERT_TRUE(zem::test::RegisterModules(mail.root(), {"test_fake_failing_dataaccess"}));
  mail.SetAccount("localhost", 1, "N", "", "", "");
  const std::string doc = mail.WriteDocument("d.txt", u"S\r\nB\r\n", "-a@x.test\n");
  const struct {
    const char* rule;
    HRESULT result;
  } cases[] = {
      {"GetInterface 0 0x80004002", SMTP_E_ROW_INTERFACES},
      {"Open 0 0x80004005", SMTP_E_DATABASE},
      {"Execute 0 0x80004005", SMTP_E_DATABASE},
  };
  for (const auto& c : cases) {
    mail.root().WriteFile("fail-dataaccess.txt", std::string(c.rule) + "\n");
    EXPECT_EQ(mail.Send(doc), c.result) << c.rule;
  }
  EXPECT_EQ(mail.SideFile(doc), "-a@x.test\n");
}

}  // namespace
}  // namespace zem::delivery
