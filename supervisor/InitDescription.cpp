/*
 * Reads the installation description from its XML file into the lists of an InitDescription.
 * LoadInitXml maps the path, LoadInitXmlFile opens the file, and LoadInitXmlFromStream finds the
 * root tag and runs the Parser, a recursive descent with a method for each kind of section.
 * Records are appended in file order and filled in place, and a negative code from any depth ends
 * the whole parse. The description counts as loaded only after the root's closing tag was reached,
 * so a partly filled set of lists is not published.
 */
#include "supervisor/InitDescription.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/log/Log.h"
#include "platform/os/Paths.h"

namespace zem::supervisor {

namespace {

// Seconds of START_DELAY and WAIT_AFTER_START as milliseconds: below 1 gives 10 ms (no
// wait); large values are held to the 32-bit range instead of wrapping round.
std::int32_t SecondsToDelayMs(std::int32_t seconds) {
  if (seconds < 1) return 10;
  // The product needs 64 bits: 3000000 s gives 3000000000 ms, above INT32_MAX (2147483647), and is
  // held to that limit.
  long long ms = static_cast<long long>(seconds) * 1000;
  return ms > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(ms);
}

// Every section parser follows one pattern: read a tag, compare it with the tags the
// section knows, act, and end at the section's closing tag. Negative results of nested
// calls return at once; they were reported where they arose.
class Parser {
 public:
  explicit Parser(InitXmlReader& reader) : r_(reader) {}

  int ParseInitXml(InitLists& lists);

 private:
  // Reads the section's next tag into tag_: 1, or the code that ends the section.
  int NextTag(const char* closingTag) {
    int r = r_.ReadTag(tag_, kSectionTagCapacity);
    // When no further tag is found, the report names the closing tag the section was still waiting
    // for.
    if (r == kXmlTagNotFound) return r_.ClosingTagNotFound(closingTag);
    return r;
  }
  // Compares the whole tag, brackets included and case-sensitive. A nested section parser
  // overwrites tag_, so a caller must not test its own tag again after such a call.
  bool Is(const char* tag) const { return std::strcmp(tag_, tag) == 0; }
  int Unexpected() { return r_.UnexpectedTag(tag_); }

  // A value element: its value into text, closed by the tag that matches the opening one.
  int Value(std::string& text, int capacity, const char* closingTag) {
    int n = r_.ReadElement(text, capacity, closingTag);
    // The reader's count becomes 1, so an empty element, with count 0, still passes the callers'
    // test for r > 0.
    return n < 0 ? n : 1;
  }
  int Decimal(std::int32_t& field, const char* closingTag) {
    std::string text;
    int r = Value(text, 32, closingTag);
    // Assigned only on success, so a failed read leaves the field with the value it had.
    if (r > 0) field = ParseDecimal(text);
    return r;
  }
  int DelaySeconds(std::int32_t& fieldMs, const char* closingTag) {
    std::int32_t seconds = 0;
    int r = Decimal(seconds, closingTag);
    // A value of 5 stores 5000 and a value of 0 stores 10. On a failed read the field keeps its
    // value.
    if (r > 0) fieldMs = SecondsToDelayMs(seconds);
    return r;
  }
  // A Y/N flag; wrong data shows -276 with the line, logged only where log says so.
  int Flag(std::int32_t& field, const char* closingTag, bool log) {
    std::string text;
    int r = Value(text, 32, closingTag);
    if (r < 0) return r;
    int flag = ParseFlag(text);
    // The field is set only from a valid flag; otherwise the code from WrongData goes back to the
    // section, which ends on a negative one.
    if (flag < 0) return r_.WrongData(log);
    field = flag;
    return 1;
  }
  // A GLOBAL time: values below 1 keep the field and log a warning.
  int GlobalTime(std::int32_t& field, const char* name, bool minutes = false) {
    std::int32_t value = 0;
    // Kept in a named string because Decimal gets a pointer into it, which must stay valid until
    // the element has been read.
    std::string closingTag = std::string("</") + name + ">";
    int r = Decimal(value, closingTag.c_str());
    if (r < 0) return r;
    // A value below 1 is not a parse error: the method still returns 1 and the section goes on.
    // What is kept is the field as it stands, which may come from an earlier element of the same
    // name.
    if (value < 1) {
      if (minutes) {
        logMessage(LOG_PRI_WARNING, "WARNING: Wrong data in <%s>. Default value %d min. restored.", name, field);
      } else {
        logMessage(LOG_PRI_WARNING, "WARNING: Wrong data in <%s>. Default value %d restored.", name, field);
      }
    } else {
      field = value;
    }
    return 1;
  }
  // The value of a database-version condition: operator and version text.
  int DatabaseCondition(DatabaseVersionCondition& condition, int capacity, const char* closingTag) {
    std::string text;
    int r = Value(text, capacity, closingTag);
    if (r < 0) return r;
    const char* cursor = text.c_str();
    int op = ParseCompareOperator(cursor);
    if (op < 0) return r_.WrongData(true);
    condition.op = static_cast<std::int16_t>(op);
    // Copies the version from where cursor stands after the operator was parsed, at most 63
    // characters. The copy is needed because cursor points into the local text. The condition is
    // left untouched when the operator is not recognised.
    condition.version.assign(cursor, std::min<std::size_t>(std::strlen(cursor), 63));
    return 1;
  }

  int ParseGlobal(GlobalSection& global);
  int ParseLoadDriver(std::vector<DriverEntry>& drivers);
  int ParseDriver(DriverEntry& driver);
  int ParseCopyFile(std::vector<CopyEntry>& copies);
  int ParseCopy(CopyEntry& copy);
  int ParseRegistryAdd(std::vector<RegistryKeyEntry>& keys) { return ParseRegistryList(keys, "</REGISTRY_ADD>"); }
  int ParseRegistryRemove(std::vector<RegistryKeyEntry>& keys) {
    return ParseRegistryList(keys, "</REGISTRY_REMOVE>");
  }
  int ParseRegistryList(std::vector<RegistryKeyEntry>& keys, const char* closingTag);
  int ParseRegistryKey(RegistryKeyEntry& key);
  int ParseRegisterCom(std::vector<std::string>& files);
  int ParseCheckVersion(VersionCheckGroup& group);
  int ParseFileVersion(FileVersionEntry& entry);
  int ParseComModuleList(std::vector<ComModuleEntry>& modules, const char* closingTag);
  int ParseLoadApplication(std::vector<ApplicationEntry>& applications);
  int ParseApplication(ApplicationEntry& application);
  int ParseLoadCondition(ApplicationEntry& application, std::int32_t presence);
  int ParseExecuteGroup(std::vector<CommandGroup>& groups);
  int ParseGroup(CommandGroup& group);
  int ParseGroupCommand(GroupCommand& command, const char* closingTag);

  InitXmlReader& r_;
  char tag_[kSectionTagCapacity] = {};
};

// Sections may come in any order and may repeat, a repeated one adding to the same list. Section
// parsers return a count of 0 or more, so an empty section is no error. Only the root's closing
// tag gives 1, the result LoadInitXmlFromStream takes as success.
int Parser::ParseInitXml(InitLists& lists) {
  for (;;) {
    int r = NextTag("</INIT_FILE>");
    if (r < 0) return r;
    if (Is("<GLOBAL>")) {
      lists.globals.emplace_back();
      if ((r = ParseGlobal(lists.globals.back())) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <GLOBAL> XML TAG finished.");
    } else if (Is("<LOAD_DRIVER>")) {
      if ((r = ParseLoadDriver(lists.drivers)) < 0) return r;
      // The count is this section's alone: two sections with 2 and 3 drivers log 2 and then 3,
      // while the list ends up with 5.
      logMessage(LOG_PRI_INFO, "Parsing <LOAD_DRIVER> XML TAG finished. %d files detected.", r);
    } else if (Is("<LOAD_APPLICATION>")) {
      if ((r = ParseLoadApplication(lists.applications)) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <LOAD_APPLICATION> XML TAG finished. %d files detected.", r);
    } else if (Is("<COPY_FILE>")) {
      if ((r = ParseCopyFile(lists.copies)) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <COPY_FILE> XML TAG finished. %d files detected.", r);
    } else if (Is("<REGISTRY_ADD>")) {
      if ((r = ParseRegistryAdd(lists.registryAdd)) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <REGISTRY_ADD> XML TAG finished. %d fields detected.", r);
    } else if (Is("<REGISTRY_REMOVE>")) {
      if ((r = ParseRegistryRemove(lists.registryRemove)) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <REGISTRY_REMOVE> XML TAG finished. %d fields detected.", r);
    } else if (Is("<REGISTER_COM>")) {
      if ((r = ParseRegisterCom(lists.comServers)) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <REGISTER_COM> XML TAG finished. %d files detected.", r);
    } else if (Is("<CHECK_VERSION>")) {
      // Every CHECK_VERSION section becomes a group of its own, unlike sections such as
      // LOAD_DRIVER, whose entries join one list.
      lists.versionChecks.emplace_back();
      if ((r = ParseCheckVersion(lists.versionChecks.back())) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <CHECK_VERSION> XML TAG finished. %d files detected.", r);
    } else if (Is("<RUN_COM>")) {
      if ((r = ParseComModuleList(lists.runCom, "</RUN_COM>")) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <RUN_COM> XML TAG finished. %d files detected.", r);
    } else if (Is("<CLOSE_COM>")) {
      if ((r = ParseComModuleList(lists.closeCom, "</CLOSE_COM>")) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <CLOSE_COM> XML TAG finished. %d files detected.", r);
    } else if (Is("<EXECUTE_GROUP>")) {
      if ((r = ParseExecuteGroup(lists.groups)) < 0) return r;
      logMessage(LOG_PRI_INFO, "Parsing <EXECUTE_GROUP> XML TAG finished. %d group(s) detected.", r);
    } else if (Is("</INIT_FILE>")) {
      logMessage(LOG_PRI_INFO, "Parsing XML <INIT_FILE> TAG - finished.");
      return 1;
    } else {
      // The root's own form of the report: no line in the log, the line on the screen.
      logMessage(LOG_PRI_ERR, "Unexpected XML TAG %s. %x.", tag_, static_cast<unsigned>(kXmlUnexpectedTag));
      r_.show().Show(kXmlUnexpectedTag, tag_, nullptr, nullptr, r_.linePointer());
      return kXmlUnexpectedTag;
    }
  }
}

// Elements may come in any order, and a repeated one overwrites the earlier value. The times go
// through GlobalTime and so refuse values below 1; LCD_BRIGHTNESS is stored as parsed.
int Parser::ParseGlobal(GlobalSection& g) {
  for (;;) {
    int r = NextTag("</GLOBAL>");
    if (r < 0) return r;
    if (Is("<VERSION>")) {
      r = Value(g.version, 14, "</VERSION>");
    } else if (Is("<NAME>")) {
      r = Value(g.name, 32, "</NAME>");
    } else if (Is("<LCD_BRIGHTNESS>")) {
      r = Decimal(g.lcdBrightness, "</LCD_BRIGHTNESS>");
    } else if (Is("<START_WITHOUT_UPS>")) {
      r = Value(g.startWithoutUps, 3, "</START_WITHOUT_UPS>");
    } else if (Is("<NOPOWER_GLITCH_TIME>")) {
      r = GlobalTime(g.noPowerGlitchTime, "NOPOWER_GLITCH_TIME");
    } else if (Is("<WORK_ON_BATTERY_TIME>")) {
      r = GlobalTime(g.workOnBatteryTime, "WORK_ON_BATTERY_TIME");
    } else if (Is("<ON_BATTERY_SYSTEM_DOWN_DELAY>")) {
      r = GlobalTime(g.onBatterySystemDownDelay, "ON_BATTERY_SYSTEM_DOWN_DELAY");
    } else if (Is("<NO_BATTERY_GLITCH_TIME>")) {
      r = GlobalTime(g.noBatteryGlitchTime, "NO_BATTERY_GLITCH_TIME");
    } else if (Is("<WORK_WITH_NO_BATTERY_TIME>")) {
      r = GlobalTime(g.workWithNoBatteryTime, "WORK_WITH_NO_BATTERY_TIME");
    } else if (Is("<NO_BATTERY_SYSTEM_DOWN_DELAY>")) {
      r = GlobalTime(g.noBatterySystemDownDelay, "NO_BATTERY_SYSTEM_DOWN_DELAY");
    } else if (Is("<GENERAL_SYSTEM_DOWN_DELAY>")) {
      r = GlobalTime(g.generalSystemDownDelay, "GENERAL_SYSTEM_DOWN_DELAY");
    } else if (Is("<TIME_CORRECTION_PERIOD>")) {
      // The last argument changes only the wording of the warning. The value is stored as written:
      // 5 stays 5.
      r = GlobalTime(g.timeCorrectionPeriod, "TIME_CORRECTION_PERIOD", true);
    } else if (Is("</GLOBAL>")) {
      return 1;
    } else {
      return Unexpected();
    }
    if (r < 0) return r;
  }
}

int Parser::ParseLoadDriver(std::vector<DriverEntry>& drivers) {
  int count = 0;
  for (;;) {
    int r = NextTag("</LOAD_DRIVER>");
    if (r < 0) return r;
    if (Is("<DRIVER>")) {
      // The entry is added first and filled in place. The reference stays valid because
      // ParseDriver does not get the list and so cannot make it grow.
      drivers.emplace_back();
      if ((r = ParseDriver(drivers.back())) < 0) return r;
      ++count;
    } else if (Is("</LOAD_DRIVER>")) {
      return count;
    } else {
      return Unexpected();
    }
  }
}

// POST is a marker, not a nested section: it switches the phase given to the KEY entries that
// follow. Keys before it or after its closing tag get 0, those between get 1. The phase is local,
// so the next driver starts at 0 even if this one left POST open.
int Parser::ParseDriver(DriverEntry& d) {
  std::int32_t phase = 0;
  for (;;) {
    int r = NextTag("</DRIVER>");
    if (r < 0) return r;
    if (Is("<FILE>")) {
      r = Value(d.file, 256, "</FILE>");
    } else if (Is("<REG_KEY>")) {
      r = Value(d.regKey, 256, "</REG_KEY>");
    } else if (Is("<PREFIX>")) {
      r = Value(d.prefix, 7, "</PREFIX>");
    } else if (Is("<INDEX>")) {
      r = Value(d.index, 6, "</INDEX>");
    } else if (Is("<ORDER>")) {
      r = Value(d.order, 6, "</ORDER>");
    } else if (Is("<KEY>")) {
      d.keys.emplace_back();
      d.keys.back().phase = phase;
      r = ParseRegistryKey(d.keys.back());
    } else if (Is("<POST>")) {
      // The phase branches leave r at NextTag's result, which is not negative here, so the shared
      // check after the chain lets them pass.
      phase = 1;
    } else if (Is("</POST>")) {
      phase = 0;
    } else if (Is("</DRIVER>")) {
      return 1;
    } else {
      return Unexpected();
    }
    if (r < 0) return r;
  }
}

int Parser::ParseCopyFile(std::vector<CopyEntry>& copies) {
  int count = 0;
  for (;;) {
    int r = NextTag("</COPY_FILE>");
    if (r < 0) return r;
    if (Is("<COPY>")) {
      copies.emplace_back();
      if ((r = ParseCopy(copies.back())) < 0) return r;
      ++count;
    } else if (Is("</COPY_FILE>")) {
      return count;
    } else {
      return Unexpected();
    }
  }
}

// Keys get their phase as in ParseDriver: a key ahead of POST is stored with 0 and one inside it
// with 1, whatever the order of SOURCE and DESTINATION.
int Parser::ParseCopy(CopyEntry& c) {
  std::int32_t phase = 0;
  for (;;) {
    int r = NextTag("</COPY>");
    if (r < 0) return r;
    if (Is("<SOURCE>")) {
      r = Value(c.source, 256, "</SOURCE>");
    } else if (Is("<DESTINATION>")) {
      r = Value(c.destination, 256, "</DESTINATION>");
    } else if (Is("<KEY>")) {
      c.keys.emplace_back();
      c.keys.back().phase = phase;
      r = ParseRegistryKey(c.keys.back());
    } else if (Is("<POST>")) {
      phase = 1;
    } else if (Is("</POST>")) {
      phase = 0;
    } else if (Is("</COPY>")) {
      return 1;
    } else {
      return Unexpected();
    }
    if (r < 0) return r;
  }
}

// Serves both REGISTRY_ADD and REGISTRY_REMOVE. The closing tag passed in is the sole difference,
// so the other section's closing tag counts as unexpected here. The phase covers the keys that
// follow a POST marker, across the whole list rather than within one entry.
int Parser::ParseRegistryList(std::vector<RegistryKeyEntry>& keys, const char* closingTag) {
  std::int32_t phase = 0;
  int count = 0;
  for (;;) {
    int r = NextTag(closingTag);
    if (r < 0) return r;
    if (Is("<KEY>")) {
      keys.emplace_back();
      keys.back().phase = phase;
      if ((r = ParseRegistryKey(keys.back())) < 0) return r;
      ++count;
    } else if (Is("<POST>")) {
      phase = 1;
    } else if (Is("</POST>")) {
      phase = 0;
    } else if (Is(closingTag)) {
      return count;
    } else {
      return Unexpected();
    }
  }
}

// Shared by drivers, copies, registry lists, applications and load conditions. The caller sets the
// entry's phase before the call, and this method leaves it alone. The values are kept as text:
// neither the data type nor the presence of an element is checked here.
int Parser::ParseRegistryKey(RegistryKeyEntry& k) {
  for (;;) {
    int r = NextTag("</KEY>");
    if (r < 0) return r;
    if (Is("<REG_KEY>")) {
      r = Value(k.regKey, 256, "</REG_KEY>");
    } else if (Is("<DATA_TYPE>")) {
      r = Value(k.dataType, 4, "</DATA_TYPE>");
    } else if (Is("<DATA_NAME>")) {
      r = Value(k.dataName, 129, "</DATA_NAME>");
    } else if (Is("<DATA_VALUE>")) {
      r = Value(k.dataValue, 256, "</DATA_VALUE>");
    } else if (Is("</KEY>")) {
      return 1;
    } else {
      return Unexpected();
    }
    if (r < 0) return r;
  }
}

int Parser::ParseRegisterCom(std::vector<std::string>& files) {
  int count = 0;
  for (;;) {
    int r = NextTag("</REGISTER_COM>");
    if (r < 0) return r;
    if (Is("<FILE>")) {
      // The value is read straight into the new slot. If that fails the slot remains in the list,
      // but the load fails too, and the next attempt starts with empty lists.
      files.emplace_back();
      if ((r = Value(files.back(), 256, "</FILE>")) < 0) return r;
      ++count;
    } else if (Is("</REGISTER_COM>")) {
      return count;
    } else {
      return Unexpected();
    }
  }
}

// The returned count covers FILE_VERSION entries only. A section with one file and two database
// conditions returns 1, and that is the number logged.
int Parser::ParseCheckVersion(VersionCheckGroup& group) {
  int count = 0;
  for (;;) {
    int r = NextTag("</CHECK_VERSION>");
    if (r < 0) return r;
    if (Is("<FILE_VERSION>")) {
      group.files.emplace_back();
      if ((r = ParseFileVersion(group.files.back())) < 0) return r;
      ++count;
    } else if (Is("<SYSTEM_DATABASE_VERSION>") || Is("<DATA_DATABASE_VERSION>")) {
      bool system = Is("<SYSTEM_DATABASE_VERSION>");
      group.databases.emplace_back();
      // Kind 1 stands for the system database and 2 for the data database; ParseLoadCondition uses
      // the same values.
      group.databases.back().kind = system ? 1 : 2;
      r = DatabaseCondition(group.databases.back(), 100,
                            system ? "</SYSTEM_DATABASE_VERSION>" : "</DATA_DATABASE_VERSION>");
      if (r < 0) return r;
    } else if (Is("</CHECK_VERSION>")) {
      return count;
    } else {
      return Unexpected();
    }
  }
}

int Parser::ParseFileVersion(FileVersionEntry& e) {
  for (;;) {
    int r = NextTag("</FILE_VERSION>");
    if (r < 0) return r;
    if (Is("<FILE>")) {
      r = Value(e.file, 256, "</FILE>");
    } else if (Is("<STUB_DLL>")) {
      // Wrong data is logged here, whereas the flags in ParseApplication pass false and are only
      // shown.
      r = Flag(e.stubDll, "</STUB_DLL>", true);
    } else if (Is("</FILE_VERSION>")) {
      return 1;
    } else {
      return Unexpected();
    }
    if (r < 0) return r;
  }
}

int Parser::ParseComModuleList(std::vector<ComModuleEntry>& modules, const char* closingTag) {
  int count = 0;
  for (;;) {
    int r = NextTag(closingTag);
    if (r < 0) return r;
    if (Is("<COM_MODULE>")) {
      // Built outside the list and added after the syntax check, so a malformed module never
      // enters it.
      ComModuleEntry entry;
      if ((r = Value(entry.text, 256, "</COM_MODULE>")) < 0) return r;
      // The text must hold both a dot and a colon, wherever they stand: "a.b:c" passes, "a.b" does
      // not.
      if (entry.text.find('.') == std::string::npos || entry.text.find(':') == std::string::npos) {
        logMessage(LOG_PRI_ERR, "Syntax error in XML TAG %s. Error %x in line %d", "<COM_MODULE>",
                   static_cast<unsigned>(kXmlSyntaxError), r_.line());
        r_.show().Show(kXmlSyntaxError, "<COM_MODULE>", nullptr, nullptr, r_.linePointer());
        return kXmlSyntaxError;
      }
      // The position is 1-based text counted within this section, so the third module gets "3" and
      // a second section begins at "1" again.
      entry.position = std::to_string(++count);
      modules.push_back(std::move(entry));
    } else if (Is(closingTag)) {
      return count;
    } else {
      return Unexpected();
    }
  }
}

// RESPAWN and INSPECTION are independent switches for the applications that follow, and they may
// overlap. With RESPAWN opened before A, INSPECTION opened before B and RESPAWN closed before C, A
// gets respawn alone, B gets both and C inspection alone. Both start at 0 in each LOAD_APPLICATION
// section.
int Parser::ParseLoadApplication(std::vector<ApplicationEntry>& applications) {
  std::int32_t respawn = 0;
  std::int32_t inspection = 0;
  int count = 0;
  for (;;) {
    int r = NextTag("</LOAD_APPLICATION>");
    if (r < 0) return r;
    if (Is("<APPLICATION>")) {
      applications.emplace_back();
      // Set before the nested parse, because the entry takes the switches as they stand at its
      // opening tag.
      applications.back().respawn = respawn;
      applications.back().inspection = inspection;
      if ((r = ParseApplication(applications.back())) < 0) return r;
      ++count;
    } else if (Is("<RESPAWN>")) {
      respawn = 1;
    } else if (Is("</RESPAWN>")) {
      respawn = 0;
    } else if (Is("<INSPECTION>")) {
      inspection = 1;
    } else if (Is("</INSPECTION>")) {
      inspection = 0;
    } else if (Is("</LOAD_APPLICATION>")) {
      return count;
    } else {
      return Unexpected();
    }
  }
}

// Reads one application, its elements in any order. The two load condition sections may both occur
// and may repeat, since ParseLoadCondition adds to the entry's lists. POST sets the phase of the
// keys that follow, as for drivers.
int Parser::ParseApplication(ApplicationEntry& a) {
  std::int32_t phase = 0;
  for (;;) {
    int r = NextTag("</APPLICATION>");
    if (r < 0) return r;
    if (Is("<FILE>")) {
      r = Value(a.file, 256, "</FILE>");
    } else if (Is("<PARAMETERS>")) {
      r = Value(a.parameters, 256, "</PARAMETERS>");
    } else if (Is("<START_DELAY>")) {
      r = DelaySeconds(a.startDelayMs, "</START_DELAY>");
    } else if (Is("<WAIT_AFTER_START>")) {
      r = DelaySeconds(a.waitAfterStartMs, "</WAIT_AFTER_START>");
    } else if (Is("<WDT_TIMEOUT>")) {
      // Stored as the number written, unlike START_DELAY and WAIT_AFTER_START, whose seconds are
      // converted: 30 stays 30 here but becomes 30000 there.
      r = Decimal(a.wdtTimeoutMs, "</WDT_TIMEOUT>");
    } else if (Is("<CLOSE>")) {
      r = Flag(a.close, "</CLOSE>", false);
    } else if (Is("<CLOSE_TIMEOUT>")) {
      r = Decimal(a.closeTimeoutS, "</CLOSE_TIMEOUT>");
    } else if (Is("<COOKIE>")) {
      std::string text;
      r = Value(text, 32, "</COOKIE>");
      // The hex text is converted only if the element was read; a failed conversion replaces r, so
      // the check after the chain ends the parse on a negative code.
      if (r > 0 && ParseHex(text, a.cookie) < 0) r = r_.WrongData(false);
    } else if (Is("<WM_ZEM_DOWN>")) {
      r = Flag(a.wmZemDown, "</WM_ZEM_DOWN>", false);
    } else if (Is("<LOAD_IF_EXIST>")) {
      r = ParseLoadCondition(a, 1);
    } else if (Is("<LOAD_IF_NOT_EXIST>")) {
      r = ParseLoadCondition(a, 0);
    } else if (Is("<POST>")) {
      phase = 1;
    } else if (Is("</POST>")) {
      phase = 0;
    } else if (Is("<KEY>")) {
      a.keys.emplace_back();
      a.keys.back().phase = phase;
      r = ParseRegistryKey(a.keys.back());
    } else if (Is("</APPLICATION>")) {
      return 1;
    } else {
      return Unexpected();
    }
    if (r < 0) return r;
  }
}

// Handles both forms of the condition. Their entries go into the same lists of the application, so
// presence, 1 for LOAD_IF_EXIST and 0 for LOAD_IF_NOT_EXIST, is what tells them apart later.
int Parser::ParseLoadCondition(ApplicationEntry& a, std::int32_t presence) {
  const char* closingTag = presence != 0 ? "</LOAD_IF_EXIST>" : "</LOAD_IF_NOT_EXIST>";
  for (;;) {
    int r = NextTag(closingTag);
    if (r < 0) return r;
    if (Is("<FILE>")) {
      a.fileConditions.emplace_back();
      a.fileConditions.back().presence = presence;
      r = Value(a.fileConditions.back().path, 256, "</FILE>");
    } else if (Is("<KEY>")) {
      a.keyConditions.emplace_back();
      // A registry condition reuses RegistryKeyEntry, and its phase field carries the presence
      // here. It does not mean the POST phase as it does in the application's own keys.
      a.keyConditions.back().phase = presence;
      r = ParseRegistryKey(a.keyConditions.back());
    } else if (Is("<KEYBOARD_KEY>")) {
      a.keyboardConditions.emplace_back();
      KeyboardCondition& k = a.keyboardConditions.back();
      k.presence = presence;
      std::string text;
      // Calls the reader directly instead of Value; r may then be a count such as 0, which passes
      // because only negative results end the section. A text of "F5" stores 'F', and an empty one
      // stores a zero byte.
      r = r_.ReadElement(text, 32, "</KEYBOARD_KEY>");
      // The text is read even when the closing tag then fails; its first byte counts.
      k.key = text.empty() ? '\0' : text[0];
    } else if (Is("<SYSTEM_DATABASE_VERSION>") || Is("<DATA_DATABASE_VERSION>")) {
      bool system = Is("<SYSTEM_DATABASE_VERSION>");
      a.databaseConditions.emplace_back();
      a.databaseConditions.back().kind = system ? 1 : 2;
      a.databaseConditions.back().presence = presence;
      // The entry's kind and presence are set by now; DatabaseCondition fills in only the operator
      // and the version.
      r = DatabaseCondition(a.databaseConditions.back(), 32,
                            system ? "</SYSTEM_DATABASE_VERSION>" : "</DATA_DATABASE_VERSION>");
    } else if (Is(closingTag)) {
      return 1;
    } else {
      return Unexpected();
    }
    if (r < 0) return r;
  }
}

// Group names are not checked for duplicates. Groups of the same name stay separate entries in
// file order, and the group executor runs the commands of them all.
int Parser::ParseExecuteGroup(std::vector<CommandGroup>& groups) {
  int count = 0;
  for (;;) {
    int r = NextTag("</EXECUTE_GROUP>");
    if (r < 0) return r;
    if (Is("<GROUP>")) {
      groups.emplace_back();
      if ((r = ParseGroup(groups.back())) < 0) return r;
      ++count;
    } else if (Is("</EXECUTE_GROUP>")) {
      return count;
    } else {
      return Unexpected();
    }
  }
}

int Parser::ParseGroup(CommandGroup& g) {
  struct Kind {
    const char* open;
    const char* close;
    char code;
  };
  // Maps each command's opening tag to its closing tag and to the code kept in the record. A new
  // command needs a row here and its elements in ParseGroupCommand, which decides by that code.
  static const Kind kKinds[] = {
      {"<START_COMMAND>", "</START_COMMAND>", 's'},
      {"<CLOSE_COMMAND>", "</CLOSE_COMMAND>", 'f'},
      {"<COPY_COMMAND>", "</COPY_COMMAND>", 'c'},
      {"<SHELL_COMMAND>", "</SHELL_COMMAND>", 'l'},
  };
  for (;;) {
    int r = NextTag("</GROUP>");
    if (r < 0) return r;
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
      if (Is(k.open)) kind = &k;
    }
    if (kind != nullptr) {
      g.commands.emplace_back();
      // Must be set before ParseGroupCommand runs, since that method reads the kind to know which
      // elements it may accept.
      g.commands.back().kind = kind->code;
      r = ParseGroupCommand(g.commands.back(), kind->close);
    } else if (Is("<GROUP_NAME>")) {
      // The name may stand before or after the commands, since they are stored in the group
      // without reference to it.
      r = Value(g.name, 128, "</GROUP_NAME>");
    } else if (Is("<SNAPSHOT>")) {
      r = Flag(g.snapshot, "</SNAPSHOT>", true);
    } else if (Is("</GROUP>")) {
      return 1;
    } else {
      return Unexpected();
    }
    if (r < 0) return r;
  }
}

int Parser::ParseGroupCommand(GroupCommand& c, const char* closingTag) {
  // Start and close commands share one set of elements. Each element is accepted only for its own
  // kinds, so a START_DELAY inside a COPY_COMMAND falls through to the unexpected-tag report and
  // ends the parse.
  bool program = c.kind == 's' || c.kind == 'f';
  for (;;) {
    int r = NextTag(closingTag);
    if (r < 0) return r;
    if (program && Is("<FILE>")) {
      r = Value(c.file, 256, "</FILE>");
    } else if (program && Is("<PARAMETERS>")) {
      r = Value(c.parameters, 256, "</PARAMETERS>");
    } else if (program && Is("<START_DELAY>")) {
      r = DelaySeconds(c.startDelayMs, "</START_DELAY>");
    } else if (program && Is("<WAIT_AFTER_START>")) {
      r = DelaySeconds(c.waitAfterStartMs, "</WAIT_AFTER_START>");
    } else if (c.kind == 'c' && Is("<SOURCE>")) {
      r = Value(c.source, 256, "</SOURCE>");
    } else if (c.kind == 'c' && Is("<DESTINATION>")) {
      r = Value(c.destination, 256, "</DESTINATION>");
    } else if (c.kind == 'l' && Is("<LINE>")) {
      r = Value(c.line, 256, "</LINE>");
    } else if (Is(closingTag)) {
      return 1;
    } else {
      return Unexpected();
    }
    if (r < 0) return r;
  }
}

}  // namespace

// Null when the description has no GLOBAL section, so callers must test the result. Further GLOBAL
// sections are stored but not returned here.
const GlobalSection* InitDescription::firstGlobal() const {
  const auto& list = globals();
  return list.empty() ? nullptr : &list.front();
}

// Gives write access to the list itself, not to a copy. It throws before a load has succeeded,
// since the list may then be empty or partly filled. No lock is taken, so threads sharing the list
// must coordinate among themselves.
std::vector<DriverEntry>& InitDescription::driversForUpdate() {
  if (!loaded()) throw std::logic_error("installation description not loaded");
  return lists_.drivers;
}

// Follows the same rule as driversForUpdate: a successful load must come first, and changes act on
// the stored entries.
std::vector<ApplicationEntry>& InitDescription::applicationsForUpdate() {
  if (!loaded()) throw std::logic_error("installation description not loaded");
  return lists_.applications;
}

// The reader must already be past the root's opening tag, as SkipToTag leaves it in
// LoadInitXmlFromStream; the parser would report that tag as unexpected.
int ParseInitXml(InitXmlReader& reader, InitLists& lists) { return Parser(reader).ParseInitXml(lists); }

// Loads a description once: a second call after success throws, while a failed load may be
// repeated. The stream stays the caller's to close.
int LoadInitXmlFromStream(InitDescription& description, std::FILE* file, ShowMessage& show) {
  if (description.loaded()) throw std::logic_error("installation description already loaded");
  // A failed earlier load left its records behind; nobody has seen them.
  description.lists_ = InitLists{};
  InitXmlReader reader(file, show);
  // Passes over whatever precedes the root tag; without a root the load ends here with empty
  // lists.
  int r = reader.SkipToTag("<INIT_FILE>");
  if (r < 0) return r;
  r = ParseInitXml(reader, description.lists_);
  if (r == 1) {
    logMessage(LOG_PRI_INFO, "Parsing XML file - finished.");
    // Stored last and with release order, so a thread that reads the flag as true with acquire
    // order also sees the finished lists.
    description.loaded_.store(true, std::memory_order_release);
  }
  return r;
}

// Owns the stream from opening to closing, and closes it on success, on a parse error and on an
// exception. A missing file and a folder both end in kInitXmlOpenError.
int LoadInitXmlFile(InitDescription& description, const std::filesystem::path& path, ShowMessage& show) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  struct stat st {};
  if (file != nullptr && (::fstat(::fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
    // A folder opens for reading here but reads as an empty file.
    std::fclose(file);
    // Sends a folder, or a file whose state cannot be read, through the same report as a failed
    // open.
    file = nullptr;
  }
  if (file == nullptr) {
    logMessage(LOG_PRI_ERR, "Open INIT.XML file error.");
    show.Show(kInitXmlOpenError);
    return kInitXmlOpenError;
  }
  int r = 0;
  try {
    r = LoadInitXmlFromStream(description, file, show);
  } catch (...) {
    // Loading can throw, for example when the description is already loaded; the stream is closed
    // before the exception goes on to the caller.
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return r;
}

int LoadInitXml(InitDescription& description, std::string_view consolePath, ShowMessage& show) {
  std::optional<std::filesystem::path> path = zem::os::MapPath(consolePath);
  if (!path) {
    // A path that leaves the installation root is opened nowhere.
    logMessage(LOG_PRI_ERR, "Open INIT.XML file error.");
    // Same message and code as for a file that fails to open, so the caller cannot tell the two
    // cases apart by the result.
    show.Show(kInitXmlOpenError);
    return kInitXmlOpenError;
  }
  return LoadInitXmlFile(description, *path, show);
}

}  // namespace zem::supervisor
