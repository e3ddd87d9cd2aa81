// Dispatch: the two command groups, the acknowledgements of acr mode, the frames that get
// no answer, and the access code's challenge and renewal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "protocols/kx4/tests/CommandFixture.h"

namespace zem::protocols::test {
namespace {

class DispatchTest : public CommandFixture {
 protected:
  // Four upper-case digits, as the access code stands after the command letter.
  std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
  }
};

TEST_F(DispatchTest, GroupsAnswerByModeAndBlockCheck) {
  const struct {
    const char* name;
    bool acr;
    std::string data;
    HRESULT readResult;
    std::string answer;
  } cases[] = {
      {"'S' outside acr mode", false, "S0102", S_OK, Kx4Frame("@2@2")},
      {"'S' in acr mode", true, "S0102", S_OK, Kx4Frame("@2@2")},
      {"'S' with a bad BCC", false, "S0102", kKx4BadBlockCheck, ""},
      {"'P' outside acr mode: no ACK", false, "P01", S_OK, ""},
      {"'V' outside acr mode", false, "V01", kKx4BadBlockCheck, ""},
      {"'P' in acr mode", true, "P01", S_OK, "\x06"},
      {"'V' in acr mode", true, "V01", S_OK, "\x06"},
      {"'V' with a bad BCC: NAK only", true, "V01", kKx4BadBlockCheck, "\x15"},
      {"other group-2 letters are not acknowledged", true, "R01", S_OK, ""},
      {"a letter of no command", true, "Z01", S_OK, ""},
      {"a command not served yet", true, "I", S_OK, ""},
      {"a lower-case letter of no command", false, "p01", S_OK, ""},
  };
  // One command object serves the whole table, so the mode is set anew for each row. The 'S' rows
  // ask for tanks that do not exist, which makes their answer fixed.
  for (const auto& c : cases) {
    command_.SetAcrMode(c.acr);
    EXPECT_EQ(Ask(c.data, c.readResult), c.answer) << c.name;
  }
}

TEST_F(DispatchTest, AChallengedCodeServesOneGroupTwoCommandAndAnyGroupOneCommands) {
  // Rotation, constant and secret all differ from their defaults, so a mix that ignored these
  // settings would give another code.
  Kx4AccessSettings settings;
  settings.rotation = 3;
  settings.constant = 0x5A5A;
  settings.secret = 0x0F0F;
  // No limit, because the test asks for two challenges in quick succession.
  settings.challengeIntervalMs = 0;
  command_.Access().SetSettings(settings);
  command_.SetAcrMode(true);

  // Plays the client's part: takes the four digits behind the frame's leading byte and mixes them
  // with the client's own number under the same settings. The reply is 7 long: 1 leading byte, 4
  // digits and 2 closing bytes.
  const auto challenge = [&](const std::string& client) {
    const std::string reply = Ask("A" + client);
    EXPECT_EQ(reply.size(), 7u) << "a 4-digit challenge";
    const auto r = static_cast<std::uint16_t>(std::stoul(reply.substr(1, 4), nullptr, 16));
    return Hex4(MixAccessCode(static_cast<std::uint16_t>(std::stoul(client, nullptr, 16)), r, settings));
  };

  // Group 2: accepted once; the command renews the code whether it ran or not.
  std::string code = challenge("1A2B");
  EXPECT_TRUE(command_.AccessGranted("E" + code));
  // A code that is off by one must be refused; the cast makes FFFF + 1 wrap to 0000.
  EXPECT_FALSE(command_.AccessGranted("E" + Hex4(static_cast<std::uint16_t>(std::stoul(code, nullptr, 16) + 1))));
  // Carries nothing but the code, which is enough to use it up.
  Ask("E" + code);
  EXPECT_FALSE(command_.AccessGranted("E" + code));

  // Group 1: the code stays for the next command too.
  code = challenge("beef");
  // The client number was given in lower-case digits this time.
  EXPECT_TRUE(command_.AccessGranted("t" + code));
  Ask("t" + code + "0307240905");
  EXPECT_TRUE(command_.AccessGranted("t" + code));
  Ask("t" + code + "0307240905");
  EXPECT_TRUE(command_.AccessGranted("t" + code));
  // A bad-BCC group-2 frame renews it too.
  Ask("B" + code, kKx4BadBlockCheck);
  EXPECT_FALSE(command_.AccessGranted("t" + code));
}

TEST_F(DispatchTest, ChallengesOfOneConnectionAreRateLimitedAndLogged) {
  Kx4AccessSettings settings;
  // A minute is far longer than the test should run, so the second and third challenges fall
  // inside the interval.
  settings.challengeIntervalMs = 60000;
  command_.Access().SetSettings(settings);
  command_.SetLinkName("COM3:");
  EXPECT_EQ(Ask("A0000").size(), 7u);
  EXPECT_EQ(Ask("A0000"), "");
  EXPECT_EQ(Ask("A0000"), "");
  ASSERT_TRUE(Logged("kx4: access challenge from COM3:"));
  ASSERT_TRUE(Logged("kx4: access challenge from COM3: refused: too frequent"));
  Settle();
  // Two challenges were refused, yet the refusal is expected in the log once.
  EXPECT_EQ(log_->Count("kx4: access challenge from COM3: refused: too frequent"), 1);
}

}  // namespace
}  // namespace zem::protocols::test
