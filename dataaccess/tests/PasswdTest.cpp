// Scrambled password columns (ValuePasswd).
#include <gtest/gtest.h>

#include "dataaccess/DaoObject.h"
#include "dataaccess/Passwd.h"
#include "dataaccess/tests/DaoTestSupport.h"
#include "platform/os/Registry.h"
#include "tests/support/TestDatabase.h"

namespace zem::dao {
namespace {

TEST(Scramble, RuleAndPad) {
  const std::string pad = kDefaultPasswdPad;
  ASSERT_TRUE(IsValidPad(pad));
  // No blank in the pad means a blank in the clear text never equals its pad character, so it is
  // always changed.
  EXPECT_EQ(pad.find(' '), std::string::npos);
  // A character equal to the pad character at its position stays as it is.
  const std::string same = pad.substr(0, 3);
  // XOR of equal characters would give a zero byte. Leaving them alone keeps zero out of the
  // result and is still reversible, since only a zero byte could otherwise scramble to the pad
  // character.
  EXPECT_EQ(Scramble(same, pad), same);
  // Otherwise XOR with the pad character; the rule is its own inverse.
  const std::string clear = "s3cr'et \xc3\xa4\xf0\x9f\x98\x80  ";
  const std::string scrambled = Scramble(clear, pad);
  EXPECT_NE(scrambled, clear);
  EXPECT_EQ(scrambled.find('\0'), std::string::npos);
  EXPECT_EQ(Scramble(scrambled, pad), clear);
  // The cast stops a negative char from being sign-extended in the int comparison.
  EXPECT_EQ(static_cast<unsigned char>(Scramble("A", pad)[0]), 'A' ^ static_cast<unsigned char>(pad[0]));
  EXPECT_FALSE(IsValidPad("short"));
}

class Passwd : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Exec("INSERT INTO tb_ispservice (isp_type, isp_user) VALUES (1, 'dial')");
    ASSERT_EQ(dao_.Open("", "", ""), S_OK);
  }
  void TearDown() override { zem::os::CloseRegistryStore(); }
  // Null stores NULL. The second Execute replaces the recordset, so the caller's getters read the
  // row as selected afresh. A failed ASSERT here leaves only Store, and the calling test runs on.
  void Store(const std::string* value) {
    ASSERT_EQ(dao_.Execute("SELECT * FROM tb_ispservice WHERE isp_type = 1"), S_OK);
    ASSERT_EQ(dao_.put_ValuePasswd("isp_passwd", value), S_OK);
    ASSERT_EQ(dao_.Update(), S_OK);
    ASSERT_EQ(dao_.Execute("SELECT * FROM tb_ispservice WHERE isp_type = 1"), S_OK);
  }
  // Declaration order matters: db_ is built from root_, and dao_ is destroyed before both.
  zem::test::TempRoot root_;
  zem::test::TestDatabase db_{root_};
  DaoObject dao_;
};

TEST_F(Passwd, RoundTripsAndStoresTheScrambledForm) {
  const std::string pad = kDefaultPasswdPad;
  for (const std::string& clear : {std::string("plain"), std::string("it's"), std::string("trailing  "),
                                  std::string("'; DROP TABLE tb_ispservice; --"), std::string("")}) {
    Store(&clear);
    std::string back;
    ASSERT_EQ(dao_.get_ValuePasswd("isp_passwd", &back), S_OK);
    EXPECT_EQ(back, clear);
    // The fallback text tells NULL from an empty string, which must be stored as empty.
    EXPECT_EQ(db_.Scalar("SELECT isp_passwd FROM tb_ispservice WHERE isp_type = 1").value_or("<null>"),
              Scramble(clear, pad));
  }
  // Still one row: the quoted DROP TABLE text was stored as data, not run.
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM tb_ispservice"), "1");
}

// A clear text whose scrambled form ends in a blank: 'A' ^ 'a' is ' '. Trimming the
// stored form before unscrambling would lose that character.
TEST_F(Passwd, ScrambledFormEndingInABlankSurvives) {
  std::string pad(kPadLength, 'a');
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Brevik\\ZEM\\DataAccess", 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const auto data = zem::os::EncodeString(pad);
  ASSERT_EQ(RegSetValueEx(key, "PasswdPad", 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  RegCloseKey(key);
  // The pad set after Open must already be in force, otherwise the last character would not
  // scramble to a blank.
  ASSERT_EQ(PasswdPad(), pad);
  const std::string clear = "xyA";
  Store(&clear);
  std::string raw;
  ASSERT_EQ(dao_.get_ValueString("isp_passwd", &raw), S_OK);
  // Stored are 0x19, 0x18 and 0x20; the string read returns the first two.
  EXPECT_EQ(raw, Scramble("xy", pad));  // the string read trims the stored blank
  std::string back;
  ASSERT_EQ(dao_.get_ValuePasswd("isp_passwd", &back), S_OK);
  EXPECT_EQ(back, clear);
}

TEST_F(Passwd, NullStoresNull) {
  Store(nullptr);
  EXPECT_FALSE(db_.Scalar("SELECT isp_passwd FROM tb_ispservice WHERE isp_type = 1"));
  // Starting from "x" shows that the getter clears its output for NULL.
  std::string back = "x";
  ASSERT_EQ(dao_.get_ValuePasswd("isp_passwd", &back), S_OK);
  EXPECT_EQ(back, "");
}

}  // namespace
}  // namespace zem::dao
