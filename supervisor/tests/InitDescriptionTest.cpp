/*
 * Drives the parser for the supervisor's XML description and pins down what a caller can observe:
 * the return code, the published lists, the log lines with their priorities and the messages
 * shown. Tests feed text through an in-memory stream or load a file by path, then compare whole
 * ordered lists, so an extra or missing log line fails as surely as a wrong value. A load
 * publishes its result as a unit: a failure leaves the description empty and open to another
 * attempt, while a success makes a further load throw. Parameterised tables cover conversions and
 * errors, and single tests cover how sections, phases and groups combine.
 */
#include "supervisor/InitDescription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/tests/LogCapture.h"
#include "supervisor/tests/RecordingShowMessage.h"
#include "tests/support/TempRoot.h"

namespace zem::supervisor {
namespace {

using test::LogCapture;
using test::LogRecord;
using test::RecordingShowMessage;

// Runs the stream loader over a string and hands back its result code unchanged. The text is taken
// by value because fmemopen needs a writable character pointer, even though mode "r" only reads.
int LoadText(InitDescription& description, std::string text, ShowMessage& show) {
  // The stream reads directly from the string's own buffer, so the string must stay alive and
  // unmodified until fclose.
  std::FILE* f = ::fmemopen(text.data(), text.size(), "r");
  if (f == nullptr) throw std::runtime_error("fmemopen");
  int r = LoadInitXmlFromStream(description, f, show);
  // The stream is opened and closed here, so the loader must leave closing it to its caller.
  std::fclose(f);
  return r;
}

// Common fixture. GoogleTest builds a new one for each test, including each row of a table, so a
// description loaded in one test cannot influence another.
class InitXmlTest : public ::testing::Test {
 protected:
  // The body stands inside the root element, from line 2 on.
  int Load(const std::string& body) { return LoadFile("<INIT_FILE>\n" + body + "\n</INIT_FILE>\n"); }
  // Takes the complete file text, so line numbers in the expected errors count from 1 at its first
  // character. The captured log is drained into logs_ after the load, which means a second load in
  // the same test replaces the records of the first. Shown messages are not cleared here and add
  // up over several loads.
  int LoadFile(const std::string& text) {
    int r = LoadText(description_, text, show_);
    logs_ = log_.Take();
    return r;
  }
  // Texts logged at exactly this priority, in order.
  std::vector<std::string> Logged(int priority) const {
    // Filtering by exact priority lets a test compare its info lines without listing the warnings,
    // and the other way round. An empty result means nothing was logged at that priority, not that
    // nothing was logged.
    std::vector<std::string> out;
    for (const LogRecord& r : logs_) {
      if (r.priority == priority) out.push_back(r.text);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the temporary root outlives the log capture and the
  // description declared after it.
  zem::test::TempRoot root_;
  LogCapture log_;
  RecordingShowMessage show_;
  InitDescription description_;
  std::vector<LogRecord> logs_;
};

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------- root and publication

TEST_F(InitXmlTest, DeclarationAndCommentsBeforeTheRootAndAnythingAfterIt) {
  // The unknown <PRE> tag is passed over because the root has not been reached yet; the same kind
  // of tag inside the root would end the load. Parsing stops at </INIT_FILE>, so the malformed
  // text behind it has no effect on the result.
  ASSERT_EQ(LoadFile("<?xml version=\"1.0\"?>\r\n<!-- about -->\r\n<PRE>\r\n<INIT_FILE>\r\n<GLOBAL></GLOBAL>\r\n"
                     "</INIT_FILE>\r\n<<<< not read"),
            1);
  EXPECT_TRUE(description_.loaded());
  EXPECT_EQ(description_.globals().size(), 1u);
  // The three lines come from the inside out: the section, the root element, then the file.
  EXPECT_EQ(Logged(LOG_PRI_INFO), (Strings{"Parsing <GLOBAL> XML TAG finished.", "Parsing XML <INIT_FILE> TAG - finished.",
                                           "Parsing XML file - finished."}));
  EXPECT_TRUE(Logged(LOG_PRI_ERR).empty());
  EXPECT_TRUE(show_.shown.empty());
}

// The counts are of records, not of child elements. REGISTRY_ADD reports 3 because the KEY inside
// POST is counted with its two neighbours, while REGISTRY_REMOVE reports 1 because its two empty
// POST blocks add nothing. CHECK_VERSION reports 1 although it holds two checks, since the
// database check is left out of the number.
TEST_F(InitXmlTest, EverySectionLogsItsCount) {
  ASSERT_EQ(Load("<GLOBAL></GLOBAL>"
                 "<LOAD_DRIVER><DRIVER></DRIVER><DRIVER></DRIVER></LOAD_DRIVER>"
                 "<LOAD_APPLICATION><APPLICATION></APPLICATION></LOAD_APPLICATION>"
                 "<COPY_FILE><COPY></COPY></COPY_FILE>"
                 "<REGISTRY_ADD><KEY></KEY><POST><KEY></KEY></POST><KEY></KEY></REGISTRY_ADD>"
                 "<REGISTRY_REMOVE><POST></POST><KEY></KEY><POST></POST></REGISTRY_REMOVE>"
                 "<REGISTER_COM><FILE>a.dll</FILE><FILE>b</FILE></REGISTER_COM>"
                 "<CHECK_VERSION><FILE_VERSION></FILE_VERSION><SYSTEM_DATABASE_VERSION>==1</SYSTEM_DATABASE_VERSION>"
                 "</CHECK_VERSION>"
                 "<RUN_COM><COM_MODULE>A.B:IB</COM_MODULE></RUN_COM>"
                 "<CLOSE_COM></CLOSE_COM>"
                 "<EXECUTE_GROUP><GROUP></GROUP><GROUP></GROUP></EXECUTE_GROUP>"),
            1);
  // Comparing the full list also fixes the order: sections are reported as they close, then the
  // root and the file. The wording differs by section (files, fields, group(s)), so these strings
  // must match the parser to the letter.
  EXPECT_EQ(Logged(LOG_PRI_INFO), (Strings{
                                      "Parsing <GLOBAL> XML TAG finished.",
                                      "Parsing <LOAD_DRIVER> XML TAG finished. 2 files detected.",
                                      "Parsing <LOAD_APPLICATION> XML TAG finished. 1 files detected.",
                                      "Parsing <COPY_FILE> XML TAG finished. 1 files detected.",
                                      "Parsing <REGISTRY_ADD> XML TAG finished. 3 fields detected.",
                                      "Parsing <REGISTRY_REMOVE> XML TAG finished. 1 fields detected.",
                                      "Parsing <REGISTER_COM> XML TAG finished. 2 files detected.",
                                      "Parsing <CHECK_VERSION> XML TAG finished. 1 files detected.",
                                      "Parsing <RUN_COM> XML TAG finished. 1 files detected.",
                                      "Parsing <CLOSE_COM> XML TAG finished. 0 files detected.",
                                      "Parsing <EXECUTE_GROUP> XML TAG finished. 2 group(s) detected.",
                                      "Parsing XML <INIT_FILE> TAG - finished.",
                                      "Parsing XML file - finished.",
                                  }));
  EXPECT_EQ(description_.comServers(), (Strings{"a.dll", "b"}));
  EXPECT_EQ(description_.drivers().size(), 2u);
  EXPECT_EQ(description_.groups().size(), 2u);
}

// Reading before a load is allowed and yields empty lists or a null first section, whereas asking
// for a list to modify throws. Code that updates records must therefore wait for a successful
// load.
TEST_F(InitXmlTest, NothingIsVisibleBeforeTheLoad) {
  EXPECT_FALSE(description_.loaded());
  EXPECT_TRUE(description_.globals().empty());
  EXPECT_EQ(description_.firstGlobal(), nullptr);
  EXPECT_TRUE(description_.applications().empty());
  EXPECT_THROW(description_.applicationsForUpdate(), std::logic_error);
  EXPECT_THROW(description_.driversForUpdate(), std::logic_error);
}

// The value 1 is not accepted for CLOSE, so the second application fails after the first has been
// read in full. The finished record "a" must not leak out, neither now nor in the retry, where one
// record "b" is expected and not two.
TEST_F(InitXmlTest, AFailedLoadShowsNothingAndARetryStartsAfresh) {
  // The first application is complete when the second one fails.
  ASSERT_EQ(Load("<LOAD_APPLICATION><APPLICATION><FILE>a</FILE></APPLICATION>"
                 "<APPLICATION><CLOSE>1</CLOSE></APPLICATION></LOAD_APPLICATION>"),
            kXmlWrongData);
  EXPECT_FALSE(description_.loaded());
  EXPECT_TRUE(description_.applications().empty());

  ASSERT_EQ(Load("<LOAD_APPLICATION><APPLICATION><FILE>b</FILE></APPLICATION></LOAD_APPLICATION>"), 1);
  ASSERT_EQ(description_.applications().size(), 1u);
  EXPECT_EQ(description_.applications()[0].file, "b");
  // Comparing addresses shows that both accessors give the same list. A change made through the
  // update accessor is therefore visible to readers, with no copy in between.
  EXPECT_EQ(&description_.applicationsForUpdate(), &description_.applications());
  // Readers hold no lock, so a loaded description is never loaded again.
  EXPECT_THROW(Load("<GLOBAL></GLOBAL>"), std::logic_error);
  // The rejected third load must leave the published list as it was.
  EXPECT_EQ(description_.applications().size(), 1u);
}

// Polls the list from a second thread while a large load runs. The only sizes allowed are 0 and
// 2000; something like 700 would mean that records became visible while parsing was still going
// on.
TEST_F(InitXmlTest, AConcurrentReaderSeesAnEmptyOrACompleteList) {
  // A long list stretches the load, which gives the reader more passes during parsing and so a
  // better chance to catch a partly filled list.
  constexpr int kApplications = 2000;
  std::string body = "<LOAD_APPLICATION>";
  for (int i = 0; i < kApplications; ++i) body += "<APPLICATION><FILE>p" + std::to_string(i) + "</FILE></APPLICATION>";
  body += "</LOAD_APPLICATION>";
  std::atomic<bool> running{false};
  std::atomic<bool> done{false};
  // Only the reader thread touches this set until the join, so it needs no lock. As a set it stays
  // tiny however many passes the loop makes.
  std::set<std::size_t> sizes;
  std::thread reader([&] {
    // Tells the main thread that polling has begun. Without this handshake the load could finish
    // before the reader had looked even once.
    running = true;
    while (!done.load()) {
      // A compiler barrier: the list is read afresh on every pass, as a reader elsewhere would.
      __asm__ volatile("" ::: "memory");
      // The size is read once and kept, so the recorded value and the comparison below refer to
      // the same observation.
      std::size_t n = description_.applications().size();
      sizes.insert(n);
      if (n == static_cast<std::size_t>(kApplications)) {
        // Complete means every record, filled.
        EXPECT_EQ(description_.applications().back().file, "p" + std::to_string(kApplications - 1));
      }
    }
  });
  while (!running.load()) std::this_thread::yield();
  // The result is kept and not asserted yet: a failing ASSERT returns from the test at once, and
  // destroying a thread that is still joinable terminates the process.
  int r = Load(body);
  // Must come before the join, because the reader leaves its loop only on this flag. The flag may
  // be seen before another pass takes place, so the set can hold just 0, which the check below
  // accepts.
  done = true;
  reader.join();
  ASSERT_EQ(r, 1);
  // The size is streamed into the failure text, so a partial list is reported with the number of
  // records that were visible.
  for (std::size_t n : sizes) EXPECT_TRUE(n == 0 || n == static_cast<std::size_t>(kApplications)) << n;
}

// The file is written below the temporary root with forward slashes, then opened through the
// default console path. This covers the translation of that path to the host file system as well
// as the parse.
TEST_F(InitXmlTest, LoadsFromAConsolePath) {
  root_.WriteFile("Disk/ZEM/Init/init.xml", "<INIT_FILE><GLOBAL><NAME>site</NAME></GLOBAL></INIT_FILE>");
  ASSERT_EQ(LoadInitXml(description_, kDefaultInitXmlPath, show_), 1);
  ASSERT_NE(description_.firstGlobal(), nullptr);
  EXPECT_EQ(description_.firstGlobal()->name, "site");
}

// A missing file, a directory and a path that climbs with ".." give one and the same outcome: the
// open error code, one log line and one message. A caller cannot tell these cases apart from the
// result.
TEST_F(InitXmlTest, AFileThatCannotBeOpened) {
  root_.MakeDir("Disk/ZEM/Init/folder.xml");
  for (const char* path : {"\\Disk\\ZEM\\Init\\missing.xml", "\\Disk\\ZEM\\Init\\folder.xml",
                           "\\Disk\\..\\..\\etc\\passwd"}) {
    // The recorder keeps messages from earlier passes, so without this the size check below would
    // find two on the second path.
    show_.shown.clear();
    EXPECT_EQ(LoadInitXml(description_, path, show_), kInitXmlOpenError) << path;
    // The load by path does not go through the fixture's helpers, so the log has to be drained
    // here. Draining it on each pass also keeps the expected count at 1.
    std::vector<LogRecord> records = log_.Take();
    ASSERT_EQ(records.size(), 1u) << path;
    EXPECT_EQ(records[0].priority, LOG_PRI_ERR);
    EXPECT_EQ(records[0].text, "Open INIT.XML file error.");
    ASSERT_EQ(show_.shown.size(), 1u);
    EXPECT_EQ(show_.shown[0].code, kInitXmlOpenError);
    // Both are optionals, so this checks that neither a text nor a number was supplied. The
    // message carries its code alone.
    EXPECT_FALSE(show_.shown[0].text1 || show_.shown[0].number1);
  }
  EXPECT_FALSE(description_.loaded());
}

// Ties the demo description in the source tree to the parser. Adding, removing or reordering its
// applications means changing the expected list here too, and an entry that provokes even a
// warning fails the test.
TEST_F(InitXmlTest, DemoDescriptionLoadsClean) {
  ASSERT_EQ(LoadInitXmlFile(description_, zem::test::SourceDir() / "demo" / "init.xml", show_), 1);
  logs_ = log_.Take();
  // Checks the priority of each record, where an empty error list alone would let warnings
  // through. The text is printed so that the offending line can be found.
  for (const LogRecord& r : logs_) EXPECT_EQ(r.priority, LOG_PRI_INFO) << r.text;
  EXPECT_TRUE(show_.shown.empty());

  Strings files;
  for (const ApplicationEntry& a : description_.applications()) files.push_back(a.file);
  EXPECT_EQ(files, (Strings{"\\Disk\\ZEM\\Bin\\logkeeper", "\\Disk\\ZEM\\Bin\\zem", "\\Disk\\ZEM\\Bin\\ReportSvc",
                            "\\Disk\\ZEM\\Bin\\dbguard"}));
  ASSERT_NE(description_.firstGlobal(), nullptr);
  EXPECT_TRUE(description_.firstGlobal()->StartsWithoutUps());
  // The host stops every module it runs, in reverse order.
  Strings run, close;
  for (const ComModuleEntry& m : description_.runCom()) run.push_back(m.text);
  // Inserting at the front reverses the close list while it is read. For modules run as A, B and
  // closed as B, A this yields A, B, which then equals the run list.
  for (const ComModuleEntry& m : description_.closeCom()) close.insert(close.begin(), m.text);
  // Without this, two empty lists would compare equal and the test would prove nothing.
  EXPECT_FALSE(run.empty());
  EXPECT_EQ(run, close);
}

// ---------------------------------------------------------------- GLOBAL

TEST_F(InitXmlTest, GlobalDefaults) {
  // An empty section still creates a record, filled with defaults. These are also the values a
  // field keeps when its element is present but unusable.
  ASSERT_EQ(Load("<GLOBAL></GLOBAL>"), 1);
  const GlobalSection& g = description_.globals().at(0);
  EXPECT_EQ(g.version, "");
  EXPECT_EQ(g.name, "");
  EXPECT_EQ(g.lcdBrightness, 100);
  EXPECT_FALSE(g.StartsWithoutUps());
  EXPECT_EQ(g.noPowerGlitchTime, 1);
  EXPECT_EQ(g.workOnBatteryTime, 5);
  EXPECT_EQ(g.onBatterySystemDownDelay, 1);
  EXPECT_EQ(g.noBatteryGlitchTime, 5);
  EXPECT_EQ(g.workWithNoBatteryTime, 5);
  EXPECT_EQ(g.noBatterySystemDownDelay, 1);
  EXPECT_EQ(g.generalSystemDownDelay, 3);
  EXPECT_EQ(g.timeCorrectionPeriod, 60);
}

// One row of the conversion table: an element, its raw text, the field it fills, the value
// expected there and the warning expected, if any.
struct GlobalCase {
  // GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
  // it the row would be shown as raw bytes.
  friend void PrintTo(const GlobalCase& c, std::ostream* os) { *os << c.element; }
  const char* element;
  const char* value;
  // A pointer to member lets a single test body read whichever field the row names.
  std::int32_t GlobalSection::*field;
  std::int32_t expected;
  const char* warning;  // priority 4, or null
};

class GlobalTable : public InitXmlTest, public ::testing::WithParamInterface<GlobalCase> {};

// A bad number in GLOBAL does not fail the load: the result stays 1, the field falls back, and the
// only trace is a warning in the log. No message is shown, so an operator would not be interrupted
// by it.
TEST_P(GlobalTable, ConvertsOrWarns) {
  const GlobalCase& c = GetParam();
  std::string e = c.element;
  ASSERT_EQ(Load("<GLOBAL><" + e + ">" + c.value + "</" + e + "></GLOBAL>"), 1);
  EXPECT_EQ(description_.globals().at(0).*c.field, c.expected);
  if (c.warning != nullptr) {
    // The comparison is with a one-element list, so a repeated warning fails as well as a
    // different one.
    EXPECT_EQ(Logged(LOG_PRI_WARNING), Strings{c.warning});
  } else {
    EXPECT_TRUE(Logged(LOG_PRI_WARNING).empty());
  }
  EXPECT_TRUE(show_.shown.empty());
}

// The times need a number above zero: "0", "-2", "abc" and an empty text keep the default and
// warn. LCD_BRIGHTNESS is looser, taking 0 and also 250, well above its default of 100. Conversion
// skips leading blanks and stops at the first character that is not a digit, so " 7" gives 7 and
// "15min" gives 15 without a warning. The TIME_CORRECTION_PERIOD warning alone has "min." in its
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalTable,
    ::testing::Values(
        GlobalCase{"LCD_BRIGHTNESS", "0", &GlobalSection::lcdBrightness, 0, nullptr},
        GlobalCase{"LCD_BRIGHTNESS", "250", &GlobalSection::lcdBrightness, 250, nullptr},
        GlobalCase{"NOPOWER_GLITCH_TIME", "4", &GlobalSection::noPowerGlitchTime, 4, nullptr},
        GlobalCase{"NOPOWER_GLITCH_TIME", "0", &GlobalSection::noPowerGlitchTime, 1,
                   "WARNING: Wrong data in <NOPOWER_GLITCH_TIME>. Default value 1 restored."},
        GlobalCase{"NOPOWER_GLITCH_TIME", "abc", &GlobalSection::noPowerGlitchTime, 1,
                   "WARNING: Wrong data in <NOPOWER_GLITCH_TIME>. Default value 1 restored."},
        GlobalCase{"WORK_ON_BATTERY_TIME", "-2", &GlobalSection::workOnBatteryTime, 5,
                   "WARNING: Wrong data in <WORK_ON_BATTERY_TIME>. Default value 5 restored."},
        GlobalCase{"ON_BATTERY_SYSTEM_DOWN_DELAY", "0", &GlobalSection::onBatterySystemDownDelay, 1,
                   "WARNING: Wrong data in <ON_BATTERY_SYSTEM_DOWN_DELAY>. Default value 1 restored."},
        GlobalCase{"NO_BATTERY_GLITCH_TIME", "", &GlobalSection::noBatteryGlitchTime, 5,
                   "WARNING: Wrong data in <NO_BATTERY_GLITCH_TIME>. Default value 5 restored."},
        GlobalCase{"WORK_WITH_NO_BATTERY_TIME", "0", &GlobalSection::workWithNoBatteryTime, 5,
                   "WARNING: Wrong data in <WORK_WITH_NO_BATTERY_TIME>. Default value 5 restored."},
        GlobalCase{"NO_BATTERY_SYSTEM_DOWN_DELAY", "0", &GlobalSection::noBatterySystemDownDelay, 1,
                   "WARNING: Wrong data in <NO_BATTERY_SYSTEM_DOWN_DELAY>. Default value 1 restored."},
        GlobalCase{"GENERAL_SYSTEM_DOWN_DELAY", " 7", &GlobalSection::generalSystemDownDelay, 7, nullptr},
        GlobalCase{"GENERAL_SYSTEM_DOWN_DELAY", "0", &GlobalSection::generalSystemDownDelay, 3,
                   "WARNING: Wrong data in <GENERAL_SYSTEM_DOWN_DELAY>. Default value 3 restored."},
        GlobalCase{"TIME_CORRECTION_PERIOD", "15min", &GlobalSection::timeCorrectionPeriod, 15, nullptr},
        GlobalCase{"TIME_CORRECTION_PERIOD", "0", &GlobalSection::timeCorrectionPeriod, 60,
                   "WARNING: Wrong data in <TIME_CORRECTION_PERIOD>. Default value 60 min. restored."}));

// A rejected value leaves the field alone and does not reset it. The first element sets 3, the
// second holds 0 and is refused, so the field stays 3 and the warning says 3, although the
// built-in default is 1.
TEST_F(InitXmlTest, GlobalWarningNamesTheCurrentValue) {
  ASSERT_EQ(Load("<GLOBAL><NOPOWER_GLITCH_TIME>3</NOPOWER_GLITCH_TIME><NOPOWER_GLITCH_TIME>0</NOPOWER_GLITCH_TIME>"
                 "</GLOBAL>"),
            1);
  EXPECT_EQ(description_.globals()[0].noPowerGlitchTime, 3);
  EXPECT_EQ(Logged(LOG_PRI_WARNING), Strings{"WARNING: Wrong data in <NOPOWER_GLITCH_TIME>. Default value 3 restored."});
}

// Twelve characters just fit VERSION; the error table shows thirteen failing. Blanks around NAME
// are kept. START_WITHOUT_UPS counts as set for a capital Y only, and a small y is accepted
// without complaint but reads as no.
TEST_F(InitXmlTest, GlobalTextsAndStartWithoutUps) {
  ASSERT_EQ(Load("<GLOBAL><VERSION>123456789012</VERSION><NAME> my site </NAME>"
                 "<START_WITHOUT_UPS>Y</START_WITHOUT_UPS></GLOBAL>"
                 "<GLOBAL><START_WITHOUT_UPS>y</START_WITHOUT_UPS><TIME_CORRECTION_PERIOD>0</TIME_CORRECTION_PERIOD>"
                 "</GLOBAL>"
                 "<GLOBAL><START_WITHOUT_UPS>N</START_WITHOUT_UPS></GLOBAL>"),
            1);
  ASSERT_EQ(description_.globals().size(), 3u);
  EXPECT_EQ(description_.firstGlobal(), &description_.globals()[0]);
  EXPECT_EQ(description_.globals()[0].version, "123456789012");
  EXPECT_EQ(description_.globals()[0].name, " my site ");
  EXPECT_TRUE(description_.globals()[0].StartsWithoutUps());
  EXPECT_FALSE(description_.globals()[1].StartsWithoutUps());
  EXPECT_FALSE(description_.globals()[2].StartsWithoutUps());
  // The second section is read and converted although only the first one is used.
  EXPECT_EQ(Logged(LOG_PRI_WARNING),
            Strings{"WARNING: Wrong data in <TIME_CORRECTION_PERIOD>. Default value 60 min. restored."});
}

// ---------------------------------------------------------------- set-up sections

TEST_F(InitXmlTest, DriversCopiesAndRegistryWithTheirPostPhases) {
  ASSERT_EQ(Load("<LOAD_DRIVER>"
                 "<DRIVER><FILE>drv.dll</FILE><REG_KEY>Drivers\\D</REG_KEY><PREFIX>COM12</PREFIX><INDEX>1234</INDEX>"
                 "<ORDER>7</ORDER><KEY><REG_KEY>a</REG_KEY></KEY><POST><KEY><REG_KEY>b</REG_KEY></KEY></DRIVER>"
                 "<DRIVER><KEY><REG_KEY>c</REG_KEY></KEY></DRIVER>"
                 "</LOAD_DRIVER>"
                 "<COPY_FILE><COPY><SOURCE>\\Disk\\a</SOURCE><DESTINATION>\\Disk\\b</DESTINATION>"
                 "<KEY></KEY><POST><KEY></KEY></POST><KEY></KEY></COPY></COPY_FILE>"
                 "<REGISTRY_ADD><KEY><REG_KEY>HKEY_CURRENT_USER\\Software\\A</REG_KEY><DATA_TYPE>Do</DATA_TYPE>"
                 "<DATA_NAME>N</DATA_NAME><DATA_VALUE> 12abc </DATA_VALUE></KEY>"
                 "<POST><KEY></KEY><KEY></KEY></REGISTRY_ADD>"
                 "<REGISTRY_ADD><KEY></KEY></REGISTRY_ADD>"
                 "<REGISTRY_REMOVE><POST><KEY><DATA_NAME></DATA_NAME></KEY></POST></REGISTRY_REMOVE>"),
            1);
  const auto& d = description_.drivers();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].file, "drv.dll");
  EXPECT_EQ(d[0].regKey, "Drivers\\D");
  EXPECT_EQ(d[0].prefix, "COM12");
  EXPECT_EQ(d[0].index, "1234");
  EXPECT_EQ(d[0].order, "7");
  // None of the elements above supplies this, so the record leaves the load with a handle of zero.
  EXPECT_EQ(d[0].driverHandle, 0u);
  ASSERT_EQ(d[0].keys.size(), 2u);
  EXPECT_EQ(d[0].keys[0].phase, 0);
  EXPECT_EQ(d[0].keys[1].phase, 1);
  ASSERT_EQ(d[1].keys.size(), 1u);
  EXPECT_EQ(d[1].keys[0].phase, 0) << "each DRIVER starts outside POST";

  const auto& c = description_.copies();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].source, "\\Disk\\a");
  EXPECT_EQ(c[0].destination, "\\Disk\\b");
  ASSERT_EQ(c[0].keys.size(), 3u);
  EXPECT_EQ(c[0].keys[0].phase, 0);
  EXPECT_EQ(c[0].keys[1].phase, 1);
  // The closing </POST> takes effect at once: the third key is back in phase 0, after 0 and 1.
  EXPECT_EQ(c[0].keys[2].phase, 0);

  const auto& add = description_.registryAdd();
  // Repeated sections append to one list. The first REGISTRY_ADD gives three keys and the second
  // gives one, so index 3 is the first key of the second section.
  ASSERT_EQ(add.size(), 4u);
  EXPECT_EQ(add[0].regKey, "HKEY_CURRENT_USER\\Software\\A");
  EXPECT_EQ(add[0].dataType, "Do");
  EXPECT_EQ(add[0].dataName, "N");
  // The value is stored as written, with its blanks and without conversion, even where it begins
  // with digits.
  EXPECT_EQ(add[0].dataValue, " 12abc ");
  EXPECT_EQ(add[0].phase, 0);
  EXPECT_EQ(add[1].phase, 1);
  EXPECT_EQ(add[2].phase, 1) << "an unclosed POST marks every later KEY of the section";
  EXPECT_EQ(add[3].phase, 0) << "each section starts outside POST";
  ASSERT_EQ(description_.registryRemove().size(), 1u);
  EXPECT_EQ(description_.registryRemove()[0].phase, 1);
  EXPECT_EQ(description_.registryRemove()[0].dataName, "");
}

// Database checks are split into operator and number: " &gt;= 357" is decoded to ">=", stored as
// the greater-or-equal operator with "357", and the blanks on both sides of the operator are
// dropped. Each section forms its own group, unlike the registry sections, which run together into
// one list.
TEST_F(InitXmlTest, VersionChecksFormOneGroupPerSection) {
  ASSERT_EQ(Load("<CHECK_VERSION><FILE_VERSION><FILE>\\Disk\\ZEM\\Bin\\zem</FILE><STUB_DLL>yes</STUB_DLL>"
                 "</FILE_VERSION><SYSTEM_DATABASE_VERSION> &gt;= 357</SYSTEM_DATABASE_VERSION>"
                 "<FILE_VERSION></FILE_VERSION></CHECK_VERSION>"
                 "<CHECK_VERSION><DATA_DATABASE_VERSION>&lt;" +
                 std::string(70, '9') + "</DATA_DATABASE_VERSION></CHECK_VERSION>"),
            1);
  const auto& groups = description_.versionChecks();
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].files.size(), 2u);
  EXPECT_EQ(groups[0].files[0].file, "\\Disk\\ZEM\\Bin\\zem");
  // The word "yes" becomes 1, and a FILE_VERSION without the element gets 0, as the second entry
  // shows.
  EXPECT_EQ(groups[0].files[0].stubDll, 1);
  EXPECT_EQ(groups[0].files[0].description, "");
  EXPECT_EQ(groups[0].files[0].version, "");
  EXPECT_EQ(groups[0].files[1].stubDll, 0);
  ASSERT_EQ(groups[0].databases.size(), 1u);
  // The kind records which element the check came from: 1 for SYSTEM_DATABASE_VERSION and 2 for
  // DATA_DATABASE_VERSION.
  EXPECT_EQ(groups[0].databases[0].kind, 1);
  EXPECT_EQ(groups[0].databases[0].op, kCompareGreaterOrEqual);
  EXPECT_EQ(groups[0].databases[0].version, "357");
  ASSERT_EQ(groups[1].databases.size(), 1u);
  EXPECT_EQ(groups[1].databases[0].kind, 2);
  EXPECT_EQ(groups[1].databases[0].op, kCompareLess);
  // Here an overlong version is cut to 63 characters and the load still succeeds: 70 nines go in,
  // 63 come out. Inside a condition block a long version is an error instead, so the two paths
  // must not be assumed to behave alike.
  EXPECT_EQ(groups[1].databases[0].version, std::string(63, '9'));
  EXPECT_EQ(Logged(LOG_PRI_INFO)[0], "Parsing <CHECK_VERSION> XML TAG finished. 2 files detected.");
  // The second section holds a database check but no file, so it reports 0.
  EXPECT_EQ(Logged(LOG_PRI_INFO)[1], "Parsing <CHECK_VERSION> XML TAG finished. 0 files detected.");
}

// Positions are text and start again at "1" in each section, so the two RUN_COM sections give 1,
// 2, 3, 1 and a position alone does not identify a module. The check on the module text is loose:
// "a:b.c" passes with its dot after the colon, "Pnethub.PNetHost:" with nothing after it, and
// "A.B:C:D" with two colons.
TEST_F(InitXmlTest, ComModulesNumberedPerSection) {
  ASSERT_EQ(Load("<RUN_COM><COM_MODULE>EventUnit.EventManager:IEventManager</COM_MODULE>"
                 "<COM_MODULE>a:b.c</COM_MODULE><COM_MODULE>Pnethub.PNetHost:</COM_MODULE></RUN_COM>"
                 "<RUN_COM><COM_MODULE>X.Y:IY</COM_MODULE></RUN_COM>"
                 "<CLOSE_COM><COM_MODULE>X.Y:IY</COM_MODULE><COM_MODULE>A.B:C:D</COM_MODULE></CLOSE_COM>"),
            1);
  std::vector<std::pair<std::string, std::string>> run, close;
  for (const auto& m : description_.runCom()) run.emplace_back(m.position, m.text);
  for (const auto& m : description_.closeCom()) close.emplace_back(m.position, m.text);
  EXPECT_EQ(run, (std::vector<std::pair<std::string, std::string>>{{"1", "EventUnit.EventManager:IEventManager"},
                                                                     {"2", "a:b.c"},
                                                                     {"3", "Pnethub.PNetHost:"},
                                                                     {"1", "X.Y:IY"}}));
  EXPECT_EQ(close, (std::vector<std::pair<std::string, std::string>>{{"1", "X.Y:IY"}, {"2", "A.B:C:D"}}));
}

// ---------------------------------------------------------------- applications

TEST_F(InitXmlTest, ApplicationDefaults) {
  // An empty APPLICATION is accepted, even without a FILE. Both delays start at 10 ms and not at
  // zero, and close and wmZemDown start switched on, so leaving those elements out does not turn
  // the behaviour off.
  ASSERT_EQ(Load("<LOAD_APPLICATION><APPLICATION></APPLICATION></LOAD_APPLICATION>"), 1);
  const ApplicationEntry& a = description_.applications().at(0);
  EXPECT_EQ(a.file, "");
  EXPECT_EQ(a.parameters, "");
  EXPECT_EQ(a.startDelayMs, 10);
  EXPECT_EQ(a.waitAfterStartMs, 10);
  EXPECT_EQ(a.wdtTimeoutMs, 0);
  EXPECT_EQ(a.cookie, 0u);
  EXPECT_EQ(a.close, 1);
  EXPECT_EQ(a.closeTimeoutS, 0);
  EXPECT_EQ(a.wmZemDown, 1);
  EXPECT_EQ(a.respawn, 0);
  EXPECT_EQ(a.inspection, 0);
  // The process fields describe a running program and get no value from the load.
  EXPECT_EQ(a.processId, 0u);
  EXPECT_EQ(a.process, nullptr);
  EXPECT_TRUE(a.keys.empty() && a.fileConditions.empty() && a.keyConditions.empty() &&
              a.keyboardConditions.empty() && a.databaseConditions.empty());
}

// One row for an application element. Unlike the GLOBAL table it expects no warning text, because
// the test checks the stored value and that no message was shown.
struct ApplicationCase {
  friend void PrintTo(const ApplicationCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* element;
  const char* value;
  // A function instead of a pointer to member, since the fields differ in type and one row checks
  // a text. Widening to long long holds signed and unsigned 32-bit values alike.
  std::function<long long(const ApplicationEntry&)> field;
  long long expected;
};

class ApplicationTable : public InitXmlTest, public ::testing::WithParamInterface<ApplicationCase> {};

// Places the element alone in an otherwise empty application, so the value read back comes from
// that element or from the default.
TEST_P(ApplicationTable, Converts) {
  const ApplicationCase& c = GetParam();
  std::string e = c.element;
  ASSERT_EQ(Load("<LOAD_APPLICATION><APPLICATION><" + e + ">" + c.value + "</" + e +
                 "></APPLICATION></LOAD_APPLICATION>"),
            1);
  EXPECT_EQ(c.field(description_.applications().at(0)), c.expected);
  EXPECT_TRUE(show_.shown.empty());
}

// Named readers for the fields that several rows share; fields tested once use a lambda in the row
// itself.
long long StartDelay(const ApplicationEntry& a) { return a.startDelayMs; }
long long WaitAfterStart(const ApplicationEntry& a) { return a.waitAfterStartMs; }
long long Cookie(const ApplicationEntry& a) { return a.cookie; }
long long Close(const ApplicationEntry& a) { return a.close; }

// START_DELAY and WAIT_AFTER_START are given in seconds and stored in milliseconds: "3" becomes
// 3000, and 99999999 would become 99999999000, so it is held at INT32_MAX. Zero, negative and
// non-numeric delays fall back to 10. WDT_TIMEOUT and CLOSE_TIMEOUT are stored unscaled. COOKIE is
// read as hexadecimal with or without 0x, so "1a2b" is 6699, and "g1" gives 0. The name of a row
// becomes part of the test name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationTable,
    ::testing::Values(
        ApplicationCase{"StartDelayZero", "START_DELAY", "0", StartDelay, 10},
        ApplicationCase{"StartDelayNegative", "START_DELAY", "-4", StartDelay, 10},
        ApplicationCase{"StartDelayNoDigits", "START_DELAY", "soon", StartDelay, 10},
        ApplicationCase{"StartDelayOne", "START_DELAY", "1", StartDelay, 1000},
        ApplicationCase{"StartDelayHeldToRange", "START_DELAY", "99999999", StartDelay, INT32_MAX},
        ApplicationCase{"WaitAfterStartThree", "WAIT_AFTER_START", "3", WaitAfterStart, 3000},
        ApplicationCase{"WdtTimeout", "WDT_TIMEOUT", "60000",
                        [](const ApplicationEntry& a) -> long long { return a.wdtTimeoutMs; }, 60000},
        ApplicationCase{"CloseTimeout", "CLOSE_TIMEOUT", "30",
                        [](const ApplicationEntry& a) -> long long { return a.closeTimeoutS; }, 30},
        ApplicationCase{"CookieLowerCase", "COOKIE", "1a2b", Cookie, 0x1a2b},
        ApplicationCase{"CookieWithPrefix", "COOKIE", "0x00617070", Cookie, 0x00617070},
        ApplicationCase{"CookieBeyondF", "COOKIE", "g1", Cookie, 0},
        ApplicationCase{"CloseYes", "CLOSE", "yes", Close, 1},
        ApplicationCase{"CloseNo", "CLOSE", "no", Close, 0},
        ApplicationCase{"WmZemDownN", "WM_ZEM_DOWN", "N",
                        [](const ApplicationEntry& a) -> long long { return a.wmZemDown; }, 0},
        ApplicationCase{"ParametersKeepBlanks", "PARAMETERS", " -a ",
                        [](const ApplicationEntry& a) -> long long { return a.parameters == " -a " ? 1 : 0; }, 1}),
    [](const ::testing::TestParamInfo<ApplicationCase>& p) { return p.param.name; });

// RESPAWN and INSPECTION are switches that apply to the applications read while they are on.
// INSPECTION is opened inside RESPAWN and not closed, so </RESPAWN> clears the respawn flag alone
// and "d" is still marked for inspection. The next LOAD_APPLICATION begins with both switches off,
// which is why "e" has neither.
TEST_F(InitXmlTest, RespawnInspectionAndPostMarkers) {
  ASSERT_EQ(Load("<LOAD_APPLICATION>"
                 "<APPLICATION><FILE>a</FILE><KEY></KEY><POST><KEY></KEY></POST><KEY></KEY><POST><KEY></KEY>"
                 "</APPLICATION>"
                 "<RESPAWN><APPLICATION><FILE>b</FILE><KEY></KEY></APPLICATION>"
                 "<INSPECTION><APPLICATION><FILE>c</FILE></APPLICATION></RESPAWN>"
                 "<APPLICATION><FILE>d</FILE></APPLICATION>"
                 "</LOAD_APPLICATION>"
                 "<LOAD_APPLICATION><APPLICATION><FILE>e</FILE></APPLICATION></LOAD_APPLICATION>"),
            1);
  const auto& apps = description_.applications();
  ASSERT_EQ(apps.size(), 5u);
  std::vector<std::pair<int, int>> flags;
  for (const auto& a : apps) flags.emplace_back(a.respawn, a.inspection);
  // The pairs are respawn and inspection for a, b, c, d and e in file order.
  EXPECT_EQ(flags, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
  std::vector<int> phases;
  for (const auto& k : apps[0].keys) phases.push_back(k.phase);
  // The third key follows a closing </POST> and the fourth a new <POST>, so the phase goes back to
  // 0 and then to 1 again.
  EXPECT_EQ(phases, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(apps[1].keys.at(0).phase, 0) << "each APPLICATION starts outside POST";
  EXPECT_EQ(Logged(LOG_PRI_INFO)[0], "Parsing <LOAD_APPLICATION> XML TAG finished. 4 files detected.");
  EXPECT_EQ(Logged(LOG_PRI_INFO)[1], "Parsing <LOAD_APPLICATION> XML TAG finished. 1 files detected.");
}

// Blocks of either kind add to the same four lists, and the kind of block survives only in each
// record's flag: 1 from LOAD_IF_EXIST, 0 from LOAD_IF_NOT_EXIST. A second LOAD_IF_EXIST appends,
// so there are three file conditions in file order.
TEST_F(InitXmlTest, ConditionBlocksCollectIntoFourLists) {
  ASSERT_EQ(Load("<LOAD_APPLICATION><APPLICATION><FILE>p</FILE>"
                 "<LOAD_IF_EXIST><FILE>\\Disk\\flag</FILE><KEY><REG_KEY>Software\\K</REG_KEY><DATA_TYPE>S</DATA_TYPE>"
                 "<DATA_NAME>V</DATA_NAME><DATA_VALUE>on</DATA_VALUE></KEY><KEYBOARD_KEY>abc</KEYBOARD_KEY>"
                 "<SYSTEM_DATABASE_VERSION>&gt;= 357</SYSTEM_DATABASE_VERSION></LOAD_IF_EXIST>"
                 "<LOAD_IF_NOT_EXIST><FILE>\\Disk\\off</FILE><KEY></KEY><KEYBOARD_KEY>x</KEYBOARD_KEY>"
                 "<DATA_DATABASE_VERSION>!= 2</DATA_DATABASE_VERSION></LOAD_IF_NOT_EXIST>"
                 "<LOAD_IF_EXIST><FILE>\\Disk\\again</FILE></LOAD_IF_EXIST>"
                 "</APPLICATION></LOAD_APPLICATION>"),
            1);
  const ApplicationEntry& a = description_.applications().at(0);
  ASSERT_EQ(a.fileConditions.size(), 3u);
  EXPECT_EQ(a.fileConditions[0].path, "\\Disk\\flag");
  EXPECT_EQ(a.fileConditions[0].presence, 1);
  EXPECT_EQ(a.fileConditions[1].path, "\\Disk\\off");
  EXPECT_EQ(a.fileConditions[1].presence, 0);
  EXPECT_EQ(a.fileConditions[2].presence, 1);
  ASSERT_EQ(a.keyConditions.size(), 2u);
  EXPECT_EQ(a.keyConditions[0].regKey, "Software\\K");
  EXPECT_EQ(a.keyConditions[0].dataValue, "on");
  // Key conditions reuse the registry key record, and there the phase field holds the presence
  // flag. It says nothing about POST in this list, so code that handles both kinds of key must
  // know which list a record came from.
  EXPECT_EQ(a.keyConditions[0].phase, 1);
  EXPECT_EQ(a.keyConditions[1].phase, 0);
  ASSERT_EQ(a.keyboardConditions.size(), 2u);
  // Only the first character of "abc" is kept, and the surplus is dropped without an error.
  EXPECT_EQ(a.keyboardConditions[0].key, 'a');
  EXPECT_EQ(a.keyboardConditions[0].presence, 1);
  EXPECT_EQ(a.keyboardConditions[1].key, 'x');
  EXPECT_EQ(a.keyboardConditions[1].presence, 0);
  ASSERT_EQ(a.databaseConditions.size(), 2u);
  EXPECT_EQ(a.databaseConditions[0].kind, 1);
  EXPECT_EQ(a.databaseConditions[0].op, kCompareGreaterOrEqual);
  EXPECT_EQ(a.databaseConditions[0].version, "357");
  EXPECT_EQ(a.databaseConditions[0].presence, 1);
  EXPECT_EQ(a.databaseConditions[1].kind, 2);
  EXPECT_EQ(a.databaseConditions[1].op, kCompareNotEqual);
  EXPECT_EQ(a.databaseConditions[1].version, "2");
  EXPECT_EQ(a.databaseConditions[1].presence, 0);
  // A KEY inside a condition block must not end up among the keys that the application sets.
  EXPECT_TRUE(a.keys.empty());
}

// ---------------------------------------------------------------- command groups

TEST_F(InitXmlTest, CommandGroups) {
  ASSERT_EQ(Load("<EXECUTE_GROUP><GROUP><GROUP_NAME>restart</GROUP_NAME><SNAPSHOT>Y</SNAPSHOT>"
                 "<START_COMMAND><FILE>\\Disk\\ZEM\\Bin\\a</FILE><PARAMETERS>-x</PARAMETERS></START_COMMAND>"
                 "<START_COMMAND><FILE>b</FILE><START_DELAY>2</START_DELAY><WAIT_AFTER_START>0</WAIT_AFTER_START>"
                 "</START_COMMAND>"
                 "<CLOSE_COMMAND><FILE>\\Disk\\ZEM\\Bin\\a</FILE></CLOSE_COMMAND>"
                 "<COPY_COMMAND><SOURCE>s</SOURCE><DESTINATION>d</DESTINATION></COPY_COMMAND>"
                 "<SHELL_COMMAND><LINE>del x</LINE></SHELL_COMMAND></GROUP>"
                 "<GROUP></GROUP><GROUP><GROUP_NAME>restart</GROUP_NAME></GROUP></EXECUTE_GROUP>"),
            1);
  const auto& groups = description_.groups();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "restart");
  EXPECT_EQ(groups[0].snapshot, 1);
  const auto& c = groups[0].commands;
  ASSERT_EQ(c.size(), 5u);
  // The kind letters in order: s for both starts, f for close, c for copy and l for shell. Joined
  // into a string they are compared in one step.
  EXPECT_EQ(std::string({c[0].kind, c[1].kind, c[2].kind, c[3].kind, c[4].kind}), "ssfcl");
  EXPECT_EQ(c[0].file, "\\Disk\\ZEM\\Bin\\a");
  EXPECT_EQ(c[0].parameters, "-x");
  EXPECT_EQ(c[0].startDelayMs, 0) << "no START_DELAY starts at once";
  EXPECT_EQ(c[0].waitAfterStartMs, 0);
  // Delays here use the same rule as applications once the element is present: 2 becomes 2000 ms,
  // and a wait of 0 falls back to 10 ms. The starting value differs: a command without the element
  // has 0 where an application has 10. Writing 0 therefore waits longer than leaving the element
  // out.
  EXPECT_EQ(c[1].startDelayMs, 2000);
  EXPECT_EQ(c[1].waitAfterStartMs, 10);
  EXPECT_EQ(c[2].file, "\\Disk\\ZEM\\Bin\\a");
  EXPECT_EQ(c[3].source, "s");
  EXPECT_EQ(c[3].destination, "d");
  EXPECT_EQ(c[4].line, "del x");
  EXPECT_EQ(groups[1].name, "");
  EXPECT_EQ(groups[1].snapshot, 0);
  EXPECT_EQ(groups[2].name, "restart");
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::string text;  // the whole file
  int result;
  const char* log;  // the one priority-3 line, or null
  // Left empty when no message is expected; the test then does not look at the two fields below.
  std::optional<MessageCode> shownCode;
  std::optional<std::string> shownText;
  // Stays empty where the input runs out before a closing tag, since that message names the
  // missing tag and gives no line.
  std::optional<std::int32_t> shownLine;
};

class ErrorTable : public InitXmlTest, public ::testing::WithParamInterface<ErrorCase> {};

// An error ends the load at once, so a row may stop right after the faulty part without closing
// its remaining tags. The log and the message are checked separately, because some errors show a
// message and log nothing at this priority.
TEST_P(ErrorTable, EndsTheLoad) {
  const ErrorCase& c = GetParam();
  EXPECT_EQ(LoadFile(c.text), c.result);
  EXPECT_FALSE(description_.loaded());
  // Several rows contain a complete GLOBAL before the error, so this checks that finished sections
  // are withheld too.
  EXPECT_TRUE(description_.globals().empty() && description_.applications().empty() && description_.runCom().empty());
  if (c.log != nullptr) {
    EXPECT_EQ(Logged(LOG_PRI_ERR), Strings{c.log});
  } else {
    // The streamed operand is evaluated only if the assertion fails, and then the list has at
    // least one entry, so front() is not called on an empty list.
    EXPECT_TRUE(Logged(LOG_PRI_ERR).empty()) << Logged(LOG_PRI_ERR).front();
  }
  if (!c.shownCode) {
    EXPECT_TRUE(show_.shown.empty());
    return;
  }
  // Has to be an ASSERT: the lines below index the first message and must not run when there is
  // none. It also catches an error reported twice, once by the inner element and again by the
  // enclosing one.
  ASSERT_EQ(show_.shown.size(), 1u);
  EXPECT_EQ(show_.shown[0].code, *c.shownCode);
  // Comparing the optionals themselves also checks absence: a row that expects no text fails if
  // the message carries even an empty one.
  EXPECT_EQ(show_.shown[0].text1, c.shownText);
  EXPECT_EQ(show_.shown[0].number1, c.shownLine);
}

std::string InApplication(const std::string& inner) {
  return "<INIT_FILE>\n<LOAD_APPLICATION>\n<APPLICATION>\n" + inner + "\n</APPLICATION></LOAD_APPLICATION></INIT_FILE>";
}

// The hexadecimal number in a log line goes with the result code: fffffefb for an unexpected tag,
// fffffefd for a missing one, fffffeec for wrong data. The count in a "too long" line is not
// simply the length of the text: DWORD has 5 characters and is reported as 4, while a 13-digit
// version is reported as 14. CLOSE, WM_ZEM_DOWN and COOKIE errors expect no log line, just the
// message, and a missing root tag expects neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTable,
    ::testing::Values(
        // The root.
        ErrorCase{"NoRootTag", "<INIT>\n<GLOBAL></GLOBAL>\n</INIT>", kXmlTagNotFound, nullptr, {}, {}, {}},
        ErrorCase{"RootTagTooLong", "<" + std::string(130, 'R') + ">", kXmlTagTooLong,
                  "XML TAG too long (129 characters). fffffeff in line 1", kXmlTagTooLong, {}, 1},
        ErrorCase{"UnexpectedSectionInLowerCase", "<INIT_FILE>\n\n<global></global></INIT_FILE>", kXmlUnexpectedTag,
                  "Unexpected XML TAG <global>. fffffefb.", kXmlUnexpectedTag, "<global>", 3},
        ErrorCase{"SectionWithAttribute", "<INIT_FILE>\n<GLOBAL id=\"1\"></GLOBAL></INIT_FILE>", kXmlUnexpectedTag,
                  "Unexpected XML TAG <GLOBAL id=\"1\">. fffffefb.", kXmlUnexpectedTag, "<GLOBAL id=\"1\">", 2},
        ErrorCase{"EndInsideRoot", "<INIT_FILE>\n<GLOBAL></GLOBAL>\n", kXmlTagNotFound,
                  "XML TAG </INIT_FILE> not found. fffffefd", kXmlTagNotFound, "</INIT_FILE>", {}},
        ErrorCase{"EndInsideSection", "<INIT_FILE>\n<GLOBAL><NAME>x</NAME>\n", kXmlTagNotFound,
                  "XML TAG </GLOBAL> not found. fffffefd", kXmlTagNotFound, "</GLOBAL>", {}},
        ErrorCase{"EndInsideNestedKeyReportedOnce", "<INIT_FILE><REGISTRY_ADD><KEY><REG_KEY>a</REG_KEY>",
                  kXmlTagNotFound, "XML TAG </KEY> not found. fffffefd", kXmlTagNotFound, "</KEY>", {}},
        ErrorCase{"EndInsideComment", "<INIT_FILE>\n<!-- never closed\n", kXmlCommentEof, nullptr, kXmlCommentEof, {},
                  2},
        // The section pattern.
        ErrorCase{"TagWithBlank", "<INIT_FILE>\n<GLOBAL><NAME >x</NAME></GLOBAL></INIT_FILE>", kXmlUnexpectedTag,
                  "Unexpected XML TAG <NAME >. fffffefb in line 2", kXmlUnexpectedTag, "<NAME >", 2},
        ErrorCase{"TagSplitOverLinesIsStillTheTag", "<INIT_FILE>\n<GLOBAL><NA\nME>x</NAME><BAD></GLOBAL></INIT_FILE>",
                  kXmlUnexpectedTag, "Unexpected XML TAG <BAD>. fffffefb in line 3", kXmlUnexpectedTag, "<BAD>", 3},
        ErrorCase{"WrongClosingTag", "<INIT_FILE>\n<GLOBAL><NAME>x</VERSION></GLOBAL></INIT_FILE>",
                  kXmlUnexpectedTag, "Required XML TAG </NAME>. fffffefb in line 2", kXmlUnexpectedTag, "</NAME>", 2},
        ErrorCase{"SectionTagTooLong", "<INIT_FILE>\n<GLOBAL><" + std::string(65, 'N') + "></GLOBAL></INIT_FILE>",
                  kXmlTagTooLong, "XML TAG too long (67 characters). fffffeff in line 2", kXmlTagTooLong, {}, 2},
        ErrorCase{"VersionPastCapacity", "<INIT_FILE><GLOBAL><VERSION>1234567890123</VERSION></GLOBAL></INIT_FILE>",
                  kXmlValueTooLong, "XML value too long (14 characters). fffffeed in line 1", kXmlValueTooLong, {}, 1},
        ErrorCase{"StartWithoutUpsWord", "<INIT_FILE><GLOBAL><START_WITHOUT_UPS>YES</START_WITHOUT_UPS></GLOBAL>",
                  kXmlValueTooLong, "XML value too long (3 characters). fffffeed in line 1", kXmlValueTooLong, {}, 1},
        ErrorCase{"DataTypeDword",
                  "<INIT_FILE>\n<REGISTRY_ADD><KEY><DATA_TYPE>DWORD</DATA_TYPE></KEY></REGISTRY_ADD></INIT_FILE>",
                  kXmlValueTooLong, "XML value too long (4 characters). fffffeed in line 2", kXmlValueTooLong, {}, 2},
        ErrorCase{"PostInsideKey", "<INIT_FILE><REGISTRY_ADD><KEY><POST></KEY></REGISTRY_ADD></INIT_FILE>",
                  kXmlUnexpectedTag, "Unexpected XML TAG <POST>. fffffefb in line 1", kXmlUnexpectedTag, "<POST>", 1},
        // Flags.
        ErrorCase{"StubDllDigit",
                  "<INIT_FILE><CHECK_VERSION><FILE_VERSION>\n<STUB_DLL>1</STUB_DLL></FILE_VERSION></CHECK_VERSION>",
                  kXmlWrongData, "Wrong data in XML file. fffffeec in line 2", kXmlWrongData, {}, 2},
        ErrorCase{"SnapshotWord", "<INIT_FILE><EXECUTE_GROUP><GROUP><SNAPSHOT>true</SNAPSHOT></GROUP>", kXmlWrongData,
                  "Wrong data in XML file. fffffeec in line 1", kXmlWrongData, {}, 1},
        ErrorCase{"CloseDigit", InApplication("<CLOSE>1</CLOSE>"), kXmlWrongData, nullptr, kXmlWrongData, {}, 4},
        ErrorCase{"WmZemDownEmpty", InApplication("<WM_ZEM_DOWN></WM_ZEM_DOWN>"), kXmlWrongData, nullptr,
                  kXmlWrongData, {}, 4},
        ErrorCase{"CookieEmpty", InApplication("<COOKIE></COOKIE>"), kXmlWrongData, nullptr, kXmlWrongData, {}, 4},
        ErrorCase{"CookieBlank", InApplication("<COOKIE>  </COOKIE>"), kXmlWrongData, nullptr, kXmlWrongData, {}, 4},
        // COM modules.
        ErrorCase{"ComModuleWithoutColon", "<INIT_FILE>\n<RUN_COM>\n<COM_MODULE>Zem.Module</COM_MODULE></RUN_COM>",
                  kXmlSyntaxError, "Syntax error in XML TAG <COM_MODULE>. Error fffffeef in line 3", kXmlSyntaxError,
                  "<COM_MODULE>", 3},
        ErrorCase{"ComModuleWithoutDot", "<INIT_FILE><CLOSE_COM><COM_MODULE>ZemModule:IX</COM_MODULE></CLOSE_COM>",
                  kXmlSyntaxError, "Syntax error in XML TAG <COM_MODULE>. Error fffffeef in line 1", kXmlSyntaxError,
                  "<COM_MODULE>", 1},
        // Database versions.
        ErrorCase{"VersionOperatorReversed",
                  "<INIT_FILE><CHECK_VERSION><SYSTEM_DATABASE_VERSION>=&gt; 3</SYSTEM_DATABASE_VERSION>",
                  kXmlWrongData, "Wrong data in XML file. fffffeec in line 1", kXmlWrongData, {}, 1},
        ErrorCase{"VersionOperatorMissing",
                  "<INIT_FILE><CHECK_VERSION><DATA_DATABASE_VERSION>357</DATA_DATABASE_VERSION>", kXmlWrongData,
                  "Wrong data in XML file. fffffeec in line 1", kXmlWrongData, {}, 1},
        ErrorCase{"ConditionOperatorLoneEquals",
                  InApplication("<LOAD_IF_EXIST><DATA_DATABASE_VERSION>= 3</DATA_DATABASE_VERSION></LOAD_IF_EXIST>"),
                  kXmlWrongData, "Wrong data in XML file. fffffeec in line 4", kXmlWrongData, {}, 4},
        ErrorCase{"ConditionVersionPastCapacity",
                  InApplication("<LOAD_IF_EXIST><SYSTEM_DATABASE_VERSION>==" + std::string(30, '1') +
                                "</SYSTEM_DATABASE_VERSION></LOAD_IF_EXIST>"),
                  kXmlValueTooLong, "XML value too long (32 characters). fffffeed in line 4", kXmlValueTooLong, {}, 4},
        // Condition blocks.
        ErrorCase{"ExistClosedByNotExist", InApplication("<LOAD_IF_EXIST><FILE>a</FILE></LOAD_IF_NOT_EXIST>"),
                  kXmlUnexpectedTag, "Unexpected XML TAG </LOAD_IF_NOT_EXIST>. fffffefb in line 4", kXmlUnexpectedTag,
                  "</LOAD_IF_NOT_EXIST>", 4},
        ErrorCase{"NotExistClosedByExist", InApplication("<LOAD_IF_NOT_EXIST>\n</LOAD_IF_EXIST>"), kXmlUnexpectedTag,
                  "Unexpected XML TAG </LOAD_IF_EXIST>. fffffefb in line 5", kXmlUnexpectedTag, "</LOAD_IF_EXIST>", 5},
        ErrorCase{"PostInsideConditionBlock", InApplication("<LOAD_IF_EXIST><POST></POST></LOAD_IF_EXIST>"),
                  kXmlUnexpectedTag, "Unexpected XML TAG <POST>. fffffefb in line 4", kXmlUnexpectedTag, "<POST>", 4},
        ErrorCase{"KeyboardKeyWithoutClosingTag", InApplication("<LOAD_IF_EXIST><KEYBOARD_KEY>abc</FILE>"),
                  kXmlUnexpectedTag, "Required XML TAG </KEYBOARD_KEY>. fffffefb in line 4", kXmlUnexpectedTag,
                  "</KEYBOARD_KEY>", 4},
        ErrorCase{"RespawnInsideApplication", InApplication("<RESPAWN>"), kXmlUnexpectedTag,
                  "Unexpected XML TAG <RESPAWN>. fffffefb in line 4", kXmlUnexpectedTag, "<RESPAWN>", 4},
        // Group commands accept only their own kind's tags.
        ErrorCase{"CopyCommandWithFile",
                  "<INIT_FILE><EXECUTE_GROUP><GROUP><COPY_COMMAND><FILE>a</FILE></COPY_COMMAND></GROUP>",
                  kXmlUnexpectedTag, "Unexpected XML TAG <FILE>. fffffefb in line 1", kXmlUnexpectedTag, "<FILE>", 1},
        ErrorCase{"StartCommandClosedAsClose",
                  "<INIT_FILE><EXECUTE_GROUP><GROUP><START_COMMAND></CLOSE_COMMAND></GROUP>", kXmlUnexpectedTag,
                  "Unexpected XML TAG </CLOSE_COMMAND>. fffffefb in line 1", kXmlUnexpectedTag, "</CLOSE_COMMAND>", 1},
        ErrorCase{"ShellCommandWithSource",
                  "<INIT_FILE><EXECUTE_GROUP><GROUP><SHELL_COMMAND><SOURCE>a</SOURCE></SHELL_COMMAND></GROUP>",
                  kXmlUnexpectedTag, "Unexpected XML TAG <SOURCE>. fffffefb in line 1", kXmlUnexpectedTag, "<SOURCE>",
                  1},
        ErrorCase{"CloseCommandWithLine",
                  "<INIT_FILE><EXECUTE_GROUP><GROUP><CLOSE_COMMAND><LINE>a</LINE></CLOSE_COMMAND></GROUP>",
                  kXmlUnexpectedTag, "Unexpected XML TAG <LINE>. fffffefb in line 1", kXmlUnexpectedTag, "<LINE>", 1}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });

}  // namespace
}  // namespace zem::supervisor
