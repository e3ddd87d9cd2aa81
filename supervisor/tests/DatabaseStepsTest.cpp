// The site identifier and the database version conditions on a real database.
#include <string>
#include <vector>

#include "supervisor/DatabaseOpener.h"
#include "supervisor/InitXmlReader.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/tests/DatabaseFixture.h"

namespace zem::supervisor::test {
namespace {

// Runs SaveGlobalInfo and CheckDatabaseVersions against a real database whose rows are changed by
// SQL first, then reads the outcome where each leaves it. The site identifier ends up in the
// registry and is read back here, with nullopt when the key or the value is absent. The version
// check reports through its return value and through the messages sent to the recording screen, so
// tests that run it several times clear that record in between.
std::optional<std::string> SiteId() {
  zem::os::RegKey key;
  std::string value;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kGlobalInfoKey, key) != ERROR_SUCCESS ||
      key.GetString("SiteId", value) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// Puts the conditions into a single group with one file entry. The entry does not matter to the
// outcome, as groups with an empty file list are checked in the same way further down.
std::vector<VersionCheckGroup> Conditions(std::vector<DatabaseVersionCondition> conditions) {
  return {{{{"\\Disk\\ZEM\\Bin\\zem", "", "", 0}}, std::move(conditions)}};
}

class DatabaseStepsTest : public DatabaseFixture {
 protected:
  std::vector<MessageCode> ShownCodes() const {
    std::vector<MessageCode> codes;
    for (const ShownMessage& m : show_.shown) codes.push_back(m.code);
    return codes;
  }
};

// Exactly one row is required, so two rows and none give the same error. Only the three blanks at
// the end are cut; the one inside "SITE 7" stays.
TEST_F(DatabaseStepsTest, TheSingleSiteRowGivesTheSiteIdWithoutTrailingBlanks) {
  db_->Exec("UPDATE tb_site SET sit_id = 'SITE 7   '");
  EXPECT_EQ(SaveGlobalInfo(care_), 1);
  EXPECT_EQ(SiteId(), "SITE 7");

  db_->Exec("INSERT INTO tb_site (sit_id) VALUES ('OTHER')");
  EXPECT_EQ(SaveGlobalInfo(care_), kErrSiteRows);
  // The value from the first call survives, so a failed read does not overwrite or clear the
  // registry.
  EXPECT_EQ(SiteId(), "SITE 7");
  EXPECT_TRUE(Logged(log_.Take(), "Open database error c10. Unexpected number of records. (Global Info)", 3));

  db_->Exec("DELETE FROM tb_site");
  EXPECT_EQ(SaveGlobalInfo(care_), kErrSiteRows);
}

// The failure to open comes back as a negative code distinct from the one for a wrong number of
// rows, and no value is written.
TEST_F(DatabaseStepsTest, AnUnopenableDatabaseIsTheOpenersCode) {
  std::filesystem::remove(db_->path());
  root_->WriteFile("Disk/ZEM/Db/system.db", "this is not a database file at all, not even close to one");
  const int result = SaveGlobalInfo(care_);
  EXPECT_LT(result, 0);
  EXPECT_NE(result, kErrSiteRows);
  EXPECT_FALSE(SiteId());
}

// Each operator is tried where it holds and where it does not, with the actual version on the
// left: 357 < 400 holds, 357 < 357 does not.
TEST_F(DatabaseStepsTest, ConditionsCompareTheActualVersionWithTheStatedNumber) {
  db_->Exec("UPDATE tb_version SET db_version = 357");
  const struct {
    std::int16_t op;
    const char* stated;
    bool holds;
    const char* requirement;
  } cases[] = {
      {kCompareLess, "400", true, ""},          {kCompareLess, "357", false, "< 357"},
      {kCompareLessOrEqual, "357", true, ""},   {kCompareLessOrEqual, "356", false, "<= 356"},
      {kCompareEqual, "357", true, ""},         {kCompareEqual, "357x", true, ""},
      {kCompareNotEqual, "357", false, "!= 357"}, {kCompareNotEqual, "1", true, ""},
      {kCompareGreaterOrEqual, "357", true, ""}, {kCompareGreaterOrEqual, "358", false, ">= 358"},
      {kCompareGreater, "356", true, ""},       {kCompareGreater, "357", false, "> 357"},
      {7, "357", false, "???? 357"},
  };
  for (const auto& c : cases) {
    show_.shown.clear();
    const int result = CheckDatabaseVersions(care_, Conditions({{c.op, static_cast<std::int16_t>(kSystemDatabase), c.stated, 1}}));
    if (c.holds) {
      EXPECT_EQ(result, 1) << c.op << " " << c.stated;
      EXPECT_EQ(ShownCodes(), (std::vector<MessageCode>{kShowCheckDatabase}));
    } else {
      EXPECT_EQ(result, kErrDatabaseVersion) << c.op << " " << c.stated;
      // The first message announces the check and the second reports the failure. The assertion
      // also protects the access to shown[1].
      ASSERT_EQ(show_.shown.size(), 2u);
      EXPECT_EQ(show_.shown[1].code, kErrDatabaseVersion);
      EXPECT_EQ(show_.shown[1].text1, c.requirement);
      EXPECT_EQ(show_.shown[1].number1, 357);
    }
  }
}

// With version 356, the first group passes (356 < 400), then 356 > 300 passes, and 356 == 357
// stops the check. The message names that third condition.
TEST_F(DatabaseStepsTest, EveryConditionCountsAndTheFirstUnmetOneStops) {
  db_->Exec("UPDATE tb_version SET db_version = 356");
  const std::vector<VersionCheckGroup> groups = {
      {{}, {{kCompareLess, static_cast<std::int16_t>(kSystemDatabase), "400", 1}}},
      {{}, {{kCompareGreater, 2, "300", 1}, {kCompareEqual, static_cast<std::int16_t>(kSystemDatabase), "357", 1}}},
  };
  EXPECT_EQ(CheckDatabaseVersions(care_, {groups[0]}), 1);
  show_.shown.clear();
  EXPECT_EQ(CheckDatabaseVersions(care_, groups), kErrDatabaseVersion);
  // Two messages for two groups: the announcement is shown once per call, not once per group.
  ASSERT_EQ(show_.shown.size(), 2u);
  EXPECT_EQ(show_.shown[1].text1, "== 357");
  EXPECT_EQ(show_.shown[1].number1, 356);
  show_.shown.clear();
  // Without conditions the result is 0 instead of 1 and nothing is announced.
  EXPECT_EQ(CheckDatabaseVersions(care_, Conditions({})), 0);
  EXPECT_TRUE(show_.shown.empty());
}

// Failing to open and failing to read the version share one error code. The text of the message
// tells them apart, "3" for the opening and "7" for the version.
TEST_F(DatabaseStepsTest, AnUnreadableVersionOrDatabaseShowsItsStage) {
  const struct {
    std::int16_t kind;
    const char* sql;
    const char* stage;
  } cases[] = {
      {5, "", "3"},                          // no such database: the opener's open code
      {static_cast<std::int16_t>(kSystemDatabase), "DELETE FROM tb_version", "7"},  // no version row
  };
  for (const auto& c : cases) {
    show_.shown.clear();
    // An empty statement means that the case needs no change to the database.
    if (*c.sql) db_->Exec(c.sql);
    EXPECT_EQ(CheckDatabaseVersions(care_, Conditions({{kCompareLess, c.kind, "400", 1}})), kErrDatabaseCheck);
    ASSERT_EQ(show_.shown.size(), 2u);
    EXPECT_EQ(show_.shown[1].code, kErrDatabaseCheck);
    EXPECT_EQ(show_.shown[1].text1, c.stage);
  }
}

}  // namespace
}  // namespace zem::supervisor::test
