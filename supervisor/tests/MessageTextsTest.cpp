/*
 * Checks how a message code becomes text and a picture, and how the status screen writes both to a
 * status file. Each test that needs files starts with a temporary root, and WriteLibrary puts the
 * texts and pictures there when the test wants them; without them the built-in fallbacks are under
 * test. The screen tests call Show and then read the status file back as key and value pairs, so
 * they check placement by its numbers.
 */
#include "supervisor/MessageTexts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "supervisor/StatusScreen.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace zem::supervisor;

// A binary PGM: the header, then one byte per pixel. The pixel count must match the width and
// height in the header.
void WritePgm(const zem::test::TempRoot& root, const std::string& name, int width, int height) {
  root.WriteFile("Windows/zeminitc/" + name + ".pgm",
                 "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
                     std::string(static_cast<std::size_t>(width * height), '\x7f'));
}

// Lines are keyed by the low 16 bits of the code in hex, so FEFB serves -261, which is FFFFFEFB.
// Text 0001 ends in CR LF to show that the CR is stripped, and 0003 is long enough to be cut.
void WriteLibrary(const zem::test::TempRoot& root) {
  root.WriteFile("Windows/zeminitc/strings.txt",
                 "FEFB\tUnexpected tag %s in line %d.\n"
                 "0C80\tStarting %s\n"
                 "0001\tSystem is running.\r\n"
                 "0002\tNo number here: %d and %x and %s, 100%\n"
                 "0003\t" + std::string(200, 'x') + "\n");
  WritePgm(root, "Bffffffef", 64, 32);
  WritePgm(root, "B00000000", 300, 740);
}

// Splits at the first "=", so a text may hold further ones. The map is a snapshot: read it again
// after each Show. A missing file gives an empty map, and the comparisons then fail on empty
// strings.
std::map<std::string, std::string> ReadStatusFile() {
  std::ifstream in(StatusScreen::StatusFile());
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

TEST(FormatMessageText, FillsPlaceholdersFromTheLibrary) {
  zem::test::TempRoot root;
  WriteLibrary(root);
  const std::int32_t line = 12;
  EXPECT_EQ(FormatMessageText(-261, "<COM_MODULE>", nullptr, nullptr, &line),
            "Error FFFFFEFBh. Unexpected tag <COM_MODULE> in line 12.");
  const std::int32_t hex = 0xAB;
  // Numbers and strings fill their placeholders from separate lists: with 12, 0xAB and "t", %d
  // takes the first number, %x the second as eight digits, and %s the text. The lone "%" at the
  // end stays.
  const struct {
    MessageCode code;
    const char* text1;
    const std::int32_t* number1;
    const std::int32_t* number2;
    std::string expected;
  } cases[] = {
      {1, nullptr, nullptr, nullptr, "System is running."},
      {2, nullptr, nullptr, nullptr, "No number here: %d and %x and %s, 100%"},  // null arguments keep the placeholder
      {2, "t", &line, &hex, "No number here: 12 and 000000AB and t, 100%"},
      {0x1234, nullptr, nullptr, nullptr, " Message 00001234h not available."},
      {-4, nullptr, nullptr, nullptr, "Error FFFFFFFCh.  Message not available."},
      {static_cast<MessageCode>(0xFFFF1FFF), nullptr, nullptr, nullptr,
       "Error FFFF1FFFh. Compact Flash disk is damaged. Replace CF card."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatMessageText(c.code, c.text1, nullptr, nullptr, c.number1, c.number2), c.expected) << c.code;
  }
  EXPECT_EQ(FormatMessageText(3), std::string(127, 'x'));  // cut at 127
  // The limit covers the finished text: "Starting " takes 9 characters, so 118 of the 300 remain.
  EXPECT_EQ(FormatMessageText(0xC80, std::string(300, 'y').c_str()).size(), 127u);
}

// The root stays empty here. The text for 0xFFFF1FFF still appears in full because it does not
// come from the library.
TEST(FormatMessageText, WithoutTheLibrary) {
  zem::test::TempRoot root;
  EXPECT_EQ(FormatMessageText(-261), "Error FFFFFEFBh.  Resource DLL not available.");
  EXPECT_EQ(FormatMessageText(3200), " Message 00000C80h. Resource DLL not available.");
  EXPECT_EQ(FormatMessageText(static_cast<MessageCode>(0xFFFF1FFF)),
            "Error FFFF1FFFh. Compact Flash disk is damaged. Replace CF card.");
}

// The name is the code shifted right by four bits with the sign kept: -272 and -257 both give -17,
// which is ffffffef, and 3200 gives 200, which is 000000c8.
TEST(PictureName, SixteenCodesShareOnePicture) {
  EXPECT_EQ(PictureName(-272), "Bffffffef");
  EXPECT_EQ(PictureName(-257), "Bffffffef");
  EXPECT_EQ(PictureName(3200), "B000000c8");
  EXPECT_EQ(PictureName(3215), "B000000c8");
  EXPECT_EQ(PictureName(static_cast<MessageCode>(0xFFFF1FFF)), "Bfffff1ff");
}

TEST(ShowMessage, PaintsTextAndPictureIntoTheStatusFile) {
  zem::test::TempRoot root;
  WriteLibrary(root);
  StatusScreen screen;
  screen.SetVersionLabel("ver 1.0.0.0");
  screen.Show(-257, FormatMessageText(-257));
  EXPECT_EQ(screen.CurrentPicture().name, "Bffffffef");
  auto fields = ReadStatusFile();
  EXPECT_EQ(fields["code"], "FFFFFEFF");
  EXPECT_EQ(fields["text"], "Error FFFFFEFFh.  Message not available.");
  EXPECT_EQ(fields["picture"], "Bffffffef");
  // On a screen of 1024 by 768 the picture of 64 by 32 starts at (1024 - 64) / 2 = 480 and (768 -
  // 32) / 2 = 368. The text begins 10 pixels below its bottom edge, at 410.
  EXPECT_EQ(fields["picture-rect"], "480,368,544,400");  // centred
  EXPECT_EQ(fields["text-rect"], "0,410,1024,768");
  EXPECT_EQ(fields["version"], "ver 1.0.0.0");
  EXPECT_EQ(fields["version-rect"], "859,733,1009,763");
  EXPECT_EQ(fields["plate"], "0");

  screen.Show(-272, "second");  // same picture: not loaded again
  EXPECT_EQ(screen.PictureLoads(), 1);
  EXPECT_EQ(ReadStatusFile()["text"], "second");

  // The picture of 740 rows ends at 754, so text from 764 would have 4 pixels left; it starts at
  // 384 instead, half the height.
  screen.Show(0, "tall");  // a tall picture leaves less than 20 pixels: the text goes to the middle
  fields = ReadStatusFile();
  EXPECT_EQ(fields["picture-rect"], "362,14,662,754");
  EXPECT_EQ(fields["text-rect"], "0,384,1024,768");

  screen.Show(static_cast<MessageCode>(0xFFFF1FFF), "disk");
  EXPECT_EQ(ReadStatusFile()["picture"], "BFFFFF1FF");  // the own picture, always
  // Code 0x10 asks for B00000001, which the library lacks. The fallback carries the same name as
  // the library's B00000000, so only the width of 128 instead of 300 tells them apart.
  screen.Show(0x10, "missing picture");
  EXPECT_EQ(ReadStatusFile()["picture"], "B00000000");
  EXPECT_EQ(screen.CurrentPicture().width, 128);  // the own default
}

TEST(ShowMessage, WithoutTheLibraryShowsTheOwnDefaultPicture) {
  zem::test::TempRoot root;
  StatusScreen screen;
  screen.Show(-261, FormatMessageText(-261));
  auto fields = ReadStatusFile();
  EXPECT_EQ(fields["text"], "Error FFFFFEFBh.  Resource DLL not available.");
  EXPECT_EQ(fields["picture"], "B00000000");
  EXPECT_EQ(fields["picture-rect"], "448,320,576,448");
}

// The return value says whether the call changed anything: Destroy without a plate and a second
// Create both give false.
TEST(ScreenPlate, ShownOnceAndRemovedOnce) {
  zem::test::TempRoot root;
  ScreenPlate plate;
  EXPECT_FALSE(plate.Destroy());
  EXPECT_TRUE(plate.Create());
  EXPECT_FALSE(plate.Create());
  EXPECT_EQ(ReadStatusFile()["plate"], "1");
  EXPECT_TRUE(plate.Destroy());
  EXPECT_EQ(ReadStatusFile()["plate"], "0");
}

}  // namespace
