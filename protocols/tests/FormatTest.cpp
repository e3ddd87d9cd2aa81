// The frame's texts and numbers: ParsePort and the choice of channel, the unit set, the
// fixed-width formatters, CopyTrimmed and the modem command expansion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocols/FieldFormat.h"
#include "protocols/SerialChannel.h"
#include "protocols/TcpChannel.h"
#include "protocols/UnitSet.h"
#include "protocols/tests/FrameFixture.h"

namespace zem::protocols::test {
namespace {

using FrameTextTest = FrameFixture;

// A row's text goes through ParsePort by itself and then through Open and Start, which ties the
// answer 0 to its effect: ":abc" gives 0, one warning and a listener on the fallback port.
TEST_F(FrameTextTest, ListenTextsGiveThePortAndTheIfaceTheChannel) {
  // The listener binds to this address, not to the host in the listen text ("host:" starts all the
  // same), so a port that FreePort found free on loopback is free for it too.
  SetRegString(kFrameSettingsKey, "ListenAddress", "127.0.0.1");
  const std::uint16_t free = FreePort();
  const std::string freeText = std::to_string(free);
  // The default port of the cases without one: a free one, not the engine's 2374 that a
  // real engine on this machine may hold.
  std::uint16_t fallback = FreePort();
  while (fallback == free) fallback = FreePort();
  const std::string fallbackText = std::to_string(fallback);
  const struct {
    std::string iface, listen;
    int kind;              // the channel made, 0: none (the open failed)
    // 0 stands for a text without a usable number: 70000 is above 65535, and twenty nines do not
    // fit even 64 bits.
    std::uint16_t port;    // ParsePort's answer
    // The exact lines in order. An empty text gives two, one for the colon and one for the number;
    // a text with a colon but a bad number gives only the second.
    std::vector<std::string> warnings;
  } cases[] = {
      {"NET1", ":" + freeText, kChannelTcp, free, {}},
      {"NET1", "0.0.0.0:" + freeText + "x", kChannelTcp, free, {}},
      {"xETHy", "host:" + freeText, kChannelTcp, free, {}},
      {"NET1", "", kChannelTcp, 0,
       {"testproto: missing colon in port definition", "testproto: wrong port number [], use default :" + fallbackText}},
      {"NET1", "0.0.0.0:70000", kChannelTcp, 0, {"testproto: wrong port number [0.0.0.0:70000], use default :" + fallbackText}},
      {"NET1", ":99999999999999999999", kChannelTcp, 0,
       {"testproto: wrong port number [:99999999999999999999], use default :" + fallbackText}},
      {"NET1", ":abc", kChannelTcp, 0, {"testproto: wrong port number [:abc], use default :" + fallbackText}},
      {"COM2:", ":" + freeText, 0, free, {"there is no entry for COM2:"}},
      {"net1", ":" + freeText, 0, free, {"there is no entry for net1"}},  // exact case only
  };
  for (const auto& c : cases) {
    TestEngine engine;
    engine.SetDefaultPort(fallback);
    EXPECT_EQ(engine.ParsePort(c.listen), c.port) << c.listen;
    // Lines logged by the direct ParsePort call must arrive before Clear, or they would be counted
    // among those of Start.
    Settle();
    log_->Clear();
    ASSERT_EQ(engine.Open(0, c.iface.c_str(), c.listen.c_str()), S_OK);
    const HRESULT hr = engine.Start();
    Settle();
    std::vector<std::string> warnings;
    // Lower numbers are more severe, so the error about a missing entry is kept with the warnings,
    // while the debug marker of Settle drops out.
    for (const auto& l : log_->Lines())
      if (l.priority <= LOG_PRI_WARNING) warnings.push_back(l.text);
    EXPECT_EQ(warnings, c.warnings) << c.iface << " " << c.listen;
    // A failed start leaves no channel, so the checks below, which go through the channel, must be
    // skipped.
    if (c.kind == 0) {
      EXPECT_EQ(hr, E_FAIL) << c.iface;
      EXPECT_EQ(engine.Channel(), nullptr);
      continue;
    }
    ASSERT_EQ(hr, S_OK) << c.iface << " " << c.listen;
    ASSERT_NE(engine.Channel(), nullptr);
    EXPECT_EQ(engine.Channel()->Kind(), c.kind);
    const auto* tcp = dynamic_cast<CTcpChannel*>(engine.Channel());
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->BoundPort(), c.port ? c.port : fallback) << c.listen;
    // The destructor calls Stop and Close again, so Close has to bear being called twice.
    engine.Close(false);
  }
}

// The limit counts characters, not bytes. The wide text has 260 characters in 262 bytes and keeps
// 259 of them in 260 bytes.
TEST_F(FrameTextTest, ConfigTextsAreCutTo259Characters) {
  TestEngine engine;
  const std::string longText(300, 'N');
  const std::string wide = std::string(258, 'a') + "\xC3\xA9\xC3\xA9";  // 260 characters
  ASSERT_EQ(engine.Open(7, longText.c_str(), wide.c_str()), S_OK);
  EXPECT_EQ(engine.Iface(), std::string(259, 'N'));
  // A cut after 259 bytes would have left the first half of a two-byte character at the end.
  EXPECT_EQ(engine.Listen(), std::string(258, 'a') + "\xC3\xA9");
  ASSERT_EQ(engine.Open(7, nullptr, nullptr), S_OK);  // absent texts keep the stored ones
  EXPECT_EQ(engine.Iface(), std::string(259, 'N'));
}

// The first engine holds the port until the test ends. The numbers in the lines are Linux errno
// values: 98 is EADDRINUSE, 22 is EINVAL.
TEST_F(FrameTextTest, AListenerThatCannotBindFailsWithItsLine) {
  SetRegString(kFrameSettingsKey, "ListenAddress", "127.0.0.1");
  const std::uint16_t port = FreePort();
  TestEngine first, second;
  ASSERT_EQ(first.Open(0, "NET1", (":" + std::to_string(port)).c_str()), S_OK);
  ASSERT_EQ(first.Start(), S_OK);
  ASSERT_EQ(second.Open(0, "NET1", (":" + std::to_string(port)).c_str()), S_OK);
  EXPECT_EQ(second.Start(), E_FAIL);
  EXPECT_TRUE(Logged("can not create socket [" + std::to_string(port) + "]. error 98"));
  EXPECT_EQ(second.Channel(), nullptr);
  // The setting is read at each Start, so the same engine sees the change. The port is still
  // taken, yet the error is 22 and not 98: the address is judged before the bind.
  SetRegString(kFrameSettingsKey, "ListenAddress", "not-an-address");
  EXPECT_EQ(second.Start(), E_FAIL);
  EXPECT_TRUE(Logged("can not create socket [" + std::to_string(port) + "]. error 22"));
}

// The first letter picks a volume and presets the other three units; the letters after it replace
// length, temperature and mass by position. "Lm" is the L preset with millimetres. A letter
// unknown at its position ends the parse, so "LMFK" stays at Celsius because F is never reached.
TEST(UnitSet, PresetsAndLetters) {
  const struct {
    const char* text;
    UnitSet expected;
  } cases[] = {
      {nullptr, {}},
      {"Lm", {kUnitLitre, kUnitMillimetre, kUnitCelsius, kUnitKilogram}},
      {"X", {}},
      {"GCCK", {kUnitUsGallon, kUnitCentimetre, kUnitCelsius, kUnitKilogram}},
      {"G", {kUnitUsGallon, kUnitInch, kUnitFahrenheit, kUnitPound}},
      {"I", {kUnitImperialGallon, kUnitInch, kUnitCelsius, kUnitPound}},
      {"L", {kUnitLitre, kUnitCentimetre, kUnitCelsius, kUnitKilogram}},
      {"GmKx", {kUnitUsGallon, kUnitMillimetre, kUnitKelvin, kUnitPound}},  // stops at x
      {"LMFK", {kUnitLitre, kUnitCentimetre, kUnitCelsius, kUnitKilogram}},  // M is no length
      {"", {}},
  };
  // Each unit is compared separately, so a failure names the one that differs. Null, "X" and ""
  // must leave a new set as it was.
  for (const auto& c : cases) {
    UnitSet set;
    set.Parse(c.text);
    EXPECT_EQ(set.volume, c.expected.volume) << (c.text ? c.text : "null");
    EXPECT_EQ(set.length, c.expected.length) << (c.text ? c.text : "null");
    EXPECT_EQ(set.temperature, c.expected.temperature) << (c.text ? c.text : "null");
    EXPECT_EQ(set.mass, c.expected.mass) << (c.text ? c.text : "null");
  }
  // ApplyLetters brings no presets: through Parse, the L of "LC" would also have set Celsius and
  // kilograms.
  UnitSet set{kUnitUsGallon, kUnitInch, kUnitFahrenheit, kUnitPound};
  set.ApplyLetters("LC");  // earlier positions change, later keep their values
  EXPECT_EQ(set.volume, static_cast<std::uint32_t>(kUnitLitre));
  EXPECT_EQ(set.length, static_cast<std::uint32_t>(kUnitCentimetre));
  EXPECT_EQ(set.temperature, static_cast<std::uint32_t>(kUnitFahrenheit));
  EXPECT_EQ(set.mass, static_cast<std::uint32_t>(kUnitPound));
}

// Short numbers are padded with zeros whatever the fill. The fill matters only when the number is
// too long: '*' covers the whole field, '\0' keeps the low digits, so 123 in two places gives "**"
// or "23".
TEST(FieldFormat, FixedWidthNumbersFillAndTrim) {
  const struct {
    std::uint64_t value;
    std::size_t width;
    char fill;
    const char* expected;
  } cases[] = {
      {123, 2, '*', "**"},       {123, 2, '\0', "23"},  {7, 4, '\0', "0007"}, {7, 4, '*', "0007"},
      {0, 3, ' ', "000"},        {999, 3, '*', "999"},  {1000, 3, '*', "***"},
      {18446744073709551615ULL, 20, '*', "18446744073709551615"},
      {18446744073709551615ULL, 19, '\0', "8446744073709551615"},
  };
  for (const auto& c : cases) {
    char field[32];
    std::memset(field, '#', sizeof field);
    // The result points just past the field, so a caller can go on writing from there. No
    // terminator is written.
    EXPECT_EQ(FormatDecimalField64(field, c.value, c.width, c.fill), field + c.width);
    EXPECT_EQ(std::string(field, c.width), c.expected) << c.value << "/" << c.width;
    EXPECT_EQ(field[c.width], '#');  // nothing past the field
    // The 32-bit formatter must agree wherever the value fits it.
    if (c.value <= 0xFFFFFFFFu) {
      std::memset(field, '#', sizeof field);
      EXPECT_EQ(FormatDecimalField(field, static_cast<std::uint32_t>(c.value), c.width, c.fill), field + c.width);
      EXPECT_EQ(std::string(field, c.width), c.expected);
    }
  }
  // Hex has no fill choice: a long value loses its high digits (0x1FB1B in four places is "FB1B"),
  // and width 0 writes nothing.
  const struct {
    std::uint32_t value;
    std::size_t width;
    const char* expected;
  } hex[] = {{0, 4, "0000"}, {0xFB1B, 4, "FB1B"}, {0x1FB1B, 4, "FB1B"}, {0xAB, 2, "AB"}, {7, 2, "07"},
             {0x3F800000, 8, "3F800000"}, {0xFFFFFFFF, 8, "FFFFFFFF"}, {5, 0, ""}};
  for (const auto& c : hex) {
    char field[16];
    std::memset(field, '#', sizeof field);
    EXPECT_EQ(FormatHexField(field, c.value, c.width), field + c.width);
    EXPECT_EQ(std::string(field, c.width), c.expected) << c.value << "/" << c.width;
    EXPECT_EQ(field[c.width], '#');
  }
  char buffer[8] = "abcdefg";
  // A count of 0 writes nothing and returns the start. Three from index 1 cover b, c and d and
  // leave the terminator in place.
  EXPECT_EQ(FillChars(buffer, 0, '-'), buffer);
  EXPECT_EQ(FillChars(buffer + 1, 3, '-'), buffer + 4);
  EXPECT_STREQ(buffer, "a---efg");
}

// The size includes the terminator, so "abcdef" with 4 gives "abc". Trimming comes after the cut:
// in "ab \xC3\xA9" with 5 the last character is dropped whole, and the space that then ends the
// text goes too.
TEST(FieldFormat, CopyTrimmedCutsWholeCharactersAndTrailingSpace) {
  const struct {
    std::string text;
    std::size_t size;
    std::string expected;
  } cases[] = {
      {"TANK 1  \t\r\n", 32, "TANK 1"}, {"  lead", 32, "  lead"}, {"abcdef", 4, "abc"},
      {"ab \xC3\xA9", 5, "ab"},         // the two-byte character does not fit beside the terminator
      {"ab\xC3\xA9", 5, "ab\xC3\xA9"},  {"", 8, ""}, {"   ", 8, ""}, {"x", 1, ""},
  };
  for (const auto& c : cases) {
    char out[40];
    std::memset(out, '#', sizeof out);
    // The length returned is in bytes, without the terminator.
    EXPECT_EQ(CopyTrimmed(out, c.text, c.size), c.expected.size()) << c.text;
    EXPECT_EQ(std::string(out), c.expected) << c.text;
  }
  // With size 0 there is no room even for a terminator, so the byte must stay untouched.
  char untouched = '#';
  EXPECT_EQ(CopyTrimmed(&untouched, "abc", 0), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST(ModemCommand, CrMarksBecomeCarriageReturns) {
  EXPECT_EQ(ExpandModemCommand("ATZ<cr>"), "ATZ\r");
  EXPECT_EQ(ExpandModemCommand("AT&F<cr>ATE0<cr>"), "AT&F\rATE0\r");
  // A '<' that does not begin the mark is copied as it stands, also as the last character.
  EXPECT_EQ(ExpandModemCommand("AT<c>X<"), "AT<c>X<");
  EXPECT_EQ(ExpandModemCommand("<cr"), "\r");  // the mark at the end
}

}  // namespace
}  // namespace zem::protocols::test
