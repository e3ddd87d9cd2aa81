// The password cipher, the key file and the password object with its tool.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/PasswordKey.h"
#include "common/interfaces/SmtpUnit.h"
#include "delivery/PasswordCipher.h"
#include "delivery/tests/SmtpTestSupport.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/os/Registry.h"
#include "tests/support/LogCollector.h"

namespace zem::delivery {
namespace {

constexpr const char* kOtherKey = "an0ther-key-0f-16";

TEST(PasswordTest, CipherRoundTripAndRefusals) {
  const std::string stored = EncipherPassword(test::kTestKey, "s3cret pass");
  ASSERT_EQ(stored.rfind("z1:", 0), 0u);
  EXPECT_NE(EncipherPassword(test::kTestKey, "s3cret pass"), stored);  // a fresh nonce each time
  std::string clear;
  ASSERT_TRUE(DecipherPassword(test::kTestKey, stored, &clear));
  EXPECT_EQ(clear, "s3cret pass");

  std::string tampered = stored;
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string key, text;
  };
  const Case refused[] = {
      {"another key", kOtherKey, stored},
      {"changed text", test::kTestKey, tampered},
      {"cut text", test::kTestKey, stored.substr(0, 20)},
      {"another console's form", test::kTestKey, "x9Qm2LrT"},
      {"a short key", "short", stored},
  };
  for (const Case& c : refused) {
    clear = "left over";
    EXPECT_FALSE(DecipherPassword(c.key, c.text, &clear)) << c.name;
    EXPECT_EQ(clear, "") << c.name;
  }
  EXPECT_EQ(EncipherPassword("short", "x"), "");
  ASSERT_TRUE(DecipherPassword(test::kTestKey, EncipherPassword(test::kTestKey, ""), &clear));
  EXPECT_EQ(clear, "");
}

TEST(PasswordTest, TheKeyFileMustBeTheSystemUsersAlone) {
  zem::test::TempRoot root;
  zem::test::LogCollector log;
  const auto file = root.WriteFile("Disk/ZEM/Init/passwd.key", std::string(test::kTestKey) + "\r\n");
  struct Case {
    mode_t mode;
    HRESULT result;
  };
  const Case cases[] = {{0600, S_OK}, {0400, S_OK}, {0644, E_ACCESSDENIED}, {0640, E_ACCESSDENIED}, {0602, E_ACCESSDENIED}};
  for (const Case& c : cases) {
    ::chmod(file.c_str(), c.mode);
    std::string key;
    EXPECT_EQ(ReadPasswordKey(&key), c.result) << std::oct << c.mode;
    EXPECT_EQ(key, c.result == S_OK ? test::kTestKey : "") << std::oct << c.mode;
  }
  ::chmod(file.c_str(), 0600);

  // A link in the key file's place, a key of the wrong form, no file.
  root.WriteFile("Disk/ZEM/Init/short.key", "tooShort\n");
  ::chmod((root.path() / "Disk/ZEM/Init/short.key").c_str(), 0600);
  std::filesystem::create_symlink(file, root.path() / "Disk/ZEM/Init/link.key");
  zem::os::RegKey settings;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kPasswordSettingsKey, settings);
  const struct {
    const char* path;
    HRESULT result;
  } files[] = {{"\\Disk\\ZEM\\Init\\link.key", E_ACCESSDENIED},
               {"\\Disk\\ZEM\\Init\\short.key", E_INVALIDARG},
               {"\\Disk\\ZEM\\Init\\none.key", E_FAIL}};
  for (const auto& f : files) {
    settings.SetString("KeyFile", f.path);
    std::string key;
    EXPECT_EQ(ReadPasswordKey(&key), f.result) << f.path;
  }
  ASSERT_TRUE(log.WaitForPrefix("password key file \\Disk\\ZEM\\Init\\none.key cannot be opened", nullptr));
  EXPECT_EQ(log.Count("password key file \\Disk\\ZEM\\Init\\passwd.key refused: it must be a file of this user that no "
                      "one else may use"),
            3);
  for (const std::string& text : log.Texts()) {
    EXPECT_EQ(text.find(test::kTestKey), std::string::npos) << text;
    EXPECT_EQ(text.find("tooShort"), std::string::npos) << text;
  }
}

TEST(PasswordTest, ObjectDeciphersWhatTheToolEnciphered) {
  test::MailTestRoot mail;
  ASSERT_TRUE(mail.Registered());
  const zem::test::ProgramResult tool = zem::test::RunProgram("passwdcipher", {}, "s3cret pass\n");
  ASSERT_EQ(tool.status, 0) << tool.err;
  const std::string stored = tool.out.substr(0, tool.out.find('\n'));
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);

  com::ComPtr<IPasswordDecryptor> object;
  ASSERT_EQ(com::CreateInstance(CLSID_PasswordDecryptor, &object), S_OK);
  com::Bstr clear;
  EXPECT_EQ(object->Decipher(com::Bstr(stored), &clear), E_UNEXPECTED);  // no key yet
  EXPECT_EQ(object->SetKey(com::Bstr("short")), E_INVALIDARG);
  ASSERT_EQ(object->SetKey(com::Bstr(test::kTestKey)), S_OK);
  ASSERT_EQ(object->Decipher(com::Bstr(stored), &clear), S_OK);
  EXPECT_EQ(clear, "s3cret pass");

  ASSERT_EQ(object->SetKey(com::Bstr(kOtherKey)), S_OK);
  EXPECT_EQ(object->Decipher(com::Bstr(stored), &clear), E_ACCESSDENIED);
  EXPECT_TRUE(clear.IsNull());

}

TEST(PasswordTest, TheToolRefusesAKeyFileOthersCanRead) {
  test::MailTestRoot mail;
  ::chmod(mail.HostPath("\\Disk\\ZEM\\Init\\passwd.key").c_str(), 0644);
  const zem::test::ProgramResult tool = zem::test::RunProgram("passwdcipher", {}, "s3cret pass\n");
  EXPECT_EQ(tool.status, 1);
  EXPECT_EQ(tool.out, "");
}

}  // namespace
}  // namespace zem::delivery
