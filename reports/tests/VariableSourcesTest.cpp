// Template variables over real sources: sql:// over a real system.db and system.dbw on the
// read-only connection, the system variables at a pinned clock, and the references and
// sys:// or com:// sources that cannot reach an object.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/LookupInterfaceIid.h"
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/os/Utf8.h"
#include "platform/time/OleDate.h"
#include "reports/DBData.h"
#include "reports/UserPreferences.h"
#include "reports/VariableManager.h"
#include "reports/tests/ReportTestSupport.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::reports::test {
namespace {

// The marker for a wrong type differs from the "<failed>" of Resolved, so a failing test tells a
// value that is not text from a reference that did not resolve.
std::string TextOf(const com::Variant& v) { return v.vt() == VT_BSTR ? v.bstr().str() : "<not text>"; }

class VariableSourcesTest : public ReportRootTest {
 protected:
  void SetUp() override {
    ReportRootTest::SetUp();
    db_ = std::make_unique<zem::test::TestDatabase>(root_);
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"DataAccess", "zem"}));
    // Row 1 has trailing blanks and a quotation mark, row 2 a lone blank and a NULL. The tests
    // below depend on these values and on there being three rows.
    db_->Exec("INSERT INTO tb_ispservice (isp_type, isp_user, isp_server, isp_passwd) VALUES "
              "(1, 'a   ', 'o''k', 'secret'), (2, ' ', NULL, 'secret'), (3, 'c', 'x', 'secret')");
    // The copy is made after the insert, so both databases hold the same three rows. The update
    // then touches the copy alone, and the text "archived" can only come from system.dbw.
    std::filesystem::copy_file(db_->path(), db_->path().parent_path() / "system.dbw");
    zem::test::TestDatabase::Exec(db_->path().parent_path() / "system.dbw",
                                    "UPDATE tb_ispservice SET isp_user = 'archived'");
  }
  void TearDown() override { zem::os::CloseRegistryStore(); }

  std::string Resolved(std::u16string_view reference) {
    com::Variant value;
    return variables_.Resolve(reference, &value) == 0 ? TextOf(value) : "<failed>";
  }

  std::unique_ptr<zem::test::TestDatabase> db_;
  VariableManager variables_;
};

TEST_F(VariableSourcesTest, SqlRowsAreWalkedAndReadAsText) {
  ASSERT_EQ(variables_.AddVariable(u"v", u"sql://SELECT isp_type, isp_user, isp_server FROM tb_ispservice ORDER BY isp_type",
                                   u""),
            0);
  // Outside foreach a reference reads the first row.
  EXPECT_EQ(Resolved(u"v.isp_type"), "1");
  Variable* v = variables_.FindVariable(u"v");
  ASSERT_NE(v, nullptr);
  std::vector<std::string> rows;
  // The reference above has already read the first row. Reset starts the source afresh, so that
  // First and Next deliver all three rows with Iterator counting from 0.
  v->source->Reset();
  for (int more = v->source->First(); more == 0; more = v->source->Next())
    rows.push_back(Resolved(u"v.Iterator") + ":" + Resolved(u"v.isp_type") + ":[" + Resolved(u"v.isp_user") + "]:[" +
                   Resolved(u"v.isp_server") + "]");
  // Trailing blanks go, NULL is empty text; a lone blank arrives empty, as DataAccess
  // itself trims the blanks of a text column.
  EXPECT_EQ(rows, (std::vector<std::string>{"0:1:[a]:[o'k]", "1:2:[]:[]", "2:3:[c]:[x]"}));
  EXPECT_EQ(Resolved(u"v.no_column"), "<failed>");

  // A reference in a query: its text with quotation marks doubled; one that fails leaves
  // nothing; "%%%" is one sign.
  v->source->Reset();
  // Puts v on row 1, whose isp_server is o'k. The expansions that follow take their value from the
  // row the source stands on.
  ASSERT_EQ(v->source->First(), 0);
  // The blank ends the reference and stays in the text, so the value o'k becomes 'o''k ' with its
  // blank. The failed %nope.x leaves the blanks on both sides of it, hence two before END.
  EXPECT_EQ(ExpandQuery(u"WHERE s = '%v.isp_server ' AND p LIKE 'a%%%' %nope.x END", variables_),
            u"WHERE s = 'o''k ' AND p LIKE 'a%'  END");
  // The blank needed to end the reference would spoil the comparison, so the query trims it off
  // again. What remains equals the isp_server of row 1.
  ASSERT_EQ(variables_.AddVariable(u"q", u"sql://SELECT isp_type FROM tb_ispservice WHERE isp_server = trim('%v.isp_server ')",
                                   u""),
            0);
  EXPECT_EQ(Resolved(u"q.isp_type"), "1");

  // The archive, and the first of two declarations.
  ASSERT_EQ(variables_.AddVariable(u"v", u"sql://SELECT isp_user FROM tb_ispservice", u"archive"), 0);
  ASSERT_EQ(variables_.AddVariable(u"a", u"sql://SELECT isp_user FROM tb_ispservice", u"archive"), 0);
  EXPECT_EQ(Resolved(u"a.isp_user"), "archived");
  EXPECT_EQ(Resolved(u"v.isp_type"), "1");
}

TEST_F(VariableSourcesTest, AQueryThatReferencesItsOwnRowsFailsTheReference) {
  // A query whose references lead back to a variable whose query is being expanded
  // cannot be run: the reference fails instead of expanding without end.
  ASSERT_EQ(variables_.AddVariable(u"self", u"sql://SELECT isp_type FROM tb_ispservice WHERE isp_type = %self.isp_type",
                                   u""),
            0);
  // b does not exist yet, and the declaration still succeeds: references in a query are expanded
  // when rows are asked for, not when the variable is added. A loop can therefore show up only at
  // Resolve.
  ASSERT_EQ(variables_.AddVariable(u"a", u"sql://SELECT isp_type FROM tb_ispservice WHERE isp_type = %b.isp_type", u""), 0);
  ASSERT_EQ(variables_.AddVariable(u"b", u"sql://SELECT isp_type FROM tb_ispservice WHERE isp_type = %a.isp_type", u""), 0);
  EXPECT_EQ(Resolved(u"self.isp_type"), "<failed>");
  EXPECT_EQ(Resolved(u"a.isp_type"), "<failed>");
  // A reference to another variable's rows still expands.
  ASSERT_EQ(variables_.AddVariable(u"one", u"sql://SELECT isp_type FROM tb_ispservice WHERE isp_type = 3", u""), 0);
  // The reference becomes 3, the isp_type that the query of "one" selects, and row 3 has the user
  // c.
  ASSERT_EQ(variables_.AddVariable(u"use", u"sql://SELECT isp_user FROM tb_ispservice WHERE isp_type = %one.isp_type",
                                   u""),
            0);
  EXPECT_EQ(Resolved(u"use.isp_user"), "c");
}

TEST_F(VariableSourcesTest, QueriesThatWriteAttachOrReadPasswordsFail) {
  // The last query is allowed and merely matches no row. It gives the same result as the refused
  // ones, so a caller cannot tell an empty result from a refusal.
  const char16_t* refused[] = {
      u"sql://DELETE FROM tb_ispservice",
      u"sql://SELECT 1 AS x; DELETE FROM tb_ispservice",
      u"sql://SELECT 1 AS x; SELECT 2 AS x",
      u"sql://ATTACH DATABASE 'x.db' AS x",
      u"sql://SELECT isp_passwd AS x FROM tb_ispservice",
      u"sql://SELECT 1 AS x FROM tb_ispservice WHERE isp_type = 99",
  };
  for (const char16_t* src : refused) {
    // A new manager for each query, because the first of two variables with one name wins. With a
    // shared one, every round would test the first query again.
    VariableManager variables;
    ASSERT_EQ(variables.AddVariable(u"r", src, u""), 0);
    com::Variant value;
    EXPECT_EQ(variables.Resolve(u"r.x", &value), 1) << zem::os::Utf16ToUtf8(src);
    EXPECT_EQ(variables.FindVariable(u"r")->source->First(), 1);
  }
  // The failures alone would not show that nothing ran, so the table is counted too: it must still
  // hold the three rows from SetUp.
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_ispservice"), "3");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "x.db"));
}

TEST_F(VariableSourcesTest, NamesSchemesAndLimits) {
  EXPECT_EQ(variables_.AddVariable(u"n", u"file://x", u""), 1);
  EXPECT_EQ(variables_.FindVariable(u"n"), nullptr);
  // The longest name is 254 characters. The pairs of calls here stand on both sides of a limit:
  // 254 and 255 for a name, 251 and 252 for the path after the object's name.
  EXPECT_EQ(variables_.AddVariable(std::u16string(255, u'n'), u"sql://SELECT 1 AS x", u""), 1);
  EXPECT_EQ(variables_.AddVariable(std::u16string(254, u'n'), u"sql://SELECT 1 AS x", u""), 0);
  EXPECT_EQ(variables_.AddVariable(u"long", u"sql://SELECT 1 AS x" + std::u16string(2048, u' '), u""), 1);
  EXPECT_EQ(variables_.AddVariable(u"path", u"sys://A.B/" + std::u16string(252, u'p'), u""), 1);
  EXPECT_EQ(variables_.AddVariable(u"path", u"sys://A.B/" + std::u16string(251, u'p'), u""), 0);
  // Four of the adds above fail, but just three lines with this opening are logged.
  EXPECT_EQ(LoggedStartingWith("report: a template variable's").size(), 3u);
  EXPECT_EQ(Resolved(u"nope.x"), "<failed>");
  EXPECT_EQ(Resolved(u"__NOPE__"), "<failed>");

  com::Variant value;
  // Leading blanks are skipped and the number arrives as a 32-bit integer. 99999999999 is above
  // 2147483647 and fails instead of wrapping. A failed reference fails the whole argument here,
  // while in ExpandQuery it only leaves a gap.
  EXPECT_EQ(variables_.EvaluateArgument(u"  12", &value), 0);
  EXPECT_EQ(value.vt(), VT_I4);
  EXPECT_EQ(value.i4(), 12);
  EXPECT_EQ(variables_.EvaluateArgument(u"x", &value), 1);
  EXPECT_EQ(variables_.EvaluateArgument(u"99999999999", &value), 1);
  EXPECT_EQ(variables_.EvaluateArgument(u"%nope.x", &value), 1);

  double date = 0;
  ASSERT_TRUE(zem::time::OleDateFromFields(2024, 3, 5, 7, 8, 9, &date));
  // ValueText is given no preferences: a date read as a value has this one form, whatever date and
  // time codes the user has.
  ASSERT_TRUE(ValueText(com::Variant::Date(date), &value));
  EXPECT_EQ(TextOf(value), "2024-03-05 07:08:09");
}

TEST_F(VariableSourcesTest, SystemVariablesFollowTheDateAndTimeCodes) {
  zem::time::CalendarTime utc{2026, 12, 14, 20, 30, 5, 0};
  std::uint64_t fileTime = 0;
  ASSERT_TRUE(zem::time::CalendarToFileTime(utc, &fileTime));
  // The clock stands at 20:30:05 UTC with an offset of 3600 seconds, so local time is 21:30:05. It
  // is declared before the scoped source that refers to it and so outlives it.
  zem::os::ManualClock clock(fileTime, 3600 * zem::os::kClockUnitsPerSecond);
  zem::os::ScopedClockSource installed(clock);
  // Time code 0 is the 12-hour clock with AM or PM, 1 the 24-hour clock, 2 the 12-hour clock
  // without a marker. Unknown codes do not fail: date 9 looks like date 0, but time 7 looks like
  // time 2 and not like 0. Date codes 2 and 4 give the same text.
  struct Case {
    int date, time;
    const char* local;
    const char* system;
  } cases[] = {
      {0, 0, "2026, Dec, 14 09:30:05 PM", "2026, Dec, 14 08:30:05 PM"},
      {1, 1, "12/14/2026 21:30:05", "12/14/2026 20:30:05"},
      {2, 2, "14/12/2026 09:30:05", "14/12/2026 08:30:05"},
      {3, 1, "2026/12/14 21:30:05", "2026/12/14 20:30:05"},
      {4, 0, "14/12/2026 09:30:05 PM", "14/12/2026 08:30:05 PM"},
      {9, 7, "2026, Dec, 14 09:30:05", "2026, Dec, 14 08:30:05"},
  };
  for (const Case& c : cases) {
    UserPreferences preferences;
    preferences.dateStyle = c.date;
    preferences.timeStyle = c.time;
    variables_.SetPreferences(&preferences);
    variables_.SetSystemVariables();
    EXPECT_EQ(Resolved(u"__LOCALDATETIME__"), c.local) << c.date << " " << c.time;
    EXPECT_EQ(Resolved(u"__SYSTEMDATETIME__"), c.system) << c.date << " " << c.time;
  }
  // Without preferences the result is that of codes 0 and 0.
  variables_.SetPreferences(nullptr);
  variables_.SetSystemVariables();
  EXPECT_EQ(Resolved(u"__LOCALDATETIME__"), "2026, Dec, 14 09:30:05 PM");
  // SetSystemVariables has run seven times by now, and there are still two entries: a new call
  // replaces the values and does not append to the list.
  ASSERT_EQ(variables_.SystemVariables().size(), 2u);
  EXPECT_EQ(variables_.SystemVariables()[0].name, u"__LOCALDATETIME__");
}

TEST_F(VariableSourcesTest, ObjectSourcesWithoutAnObjectFailEveryReference) {
  CLSID clsid;
  IID iid;
  // When the lookup fails, both ids are set to zero, so a caller does not go on with uninitialised
  // ones.
  EXPECT_EQ(LookupInterfaceIid("Nope.Thing", "IThing", &clsid, &iid), -1);
  EXPECT_EQ(clsid, GUID{});
  EXPECT_EQ(iid, GUID{});
  // No host running: the connection fails, the variable stays and every reference fails.
  ASSERT_EQ(variables_.AddVariable(u"t", u"sys://TankUnit.TankManager", u""), 0);
  // A ProgID without a dot is not rejected here either. AddVariable answers 0, and the mistake
  // shows only when a reference is resolved.
  ASSERT_EQ(variables_.AddVariable(u"d", u"sys://NoDot", u""), 0);
  ASSERT_EQ(variables_.AddVariable(u"c", u"com://DataAccess.DAOKX", u""), 0);
  for (const char16_t* reference : {u"t.TankByIdVB(1)/ConfName", u"d.x", u"c.LogLevel"})
    EXPECT_EQ(Resolved(reference), "<failed>") << zem::os::Utf16ToUtf8(reference);
  Variable* t = variables_.FindVariable(u"t");
  EXPECT_EQ(t->source->First(), 0);
  EXPECT_EQ(Resolved(u"t.Iterator"), "0");
  EXPECT_EQ(t->source->Next(), 1);  // one pass of foreach
}

}  // namespace
}  // namespace zem::reports::test
