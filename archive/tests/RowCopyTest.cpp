// The rows half of a pass: archived tables copied by key and trimmed, configuration
// tables copied whole when they changed, values kept exactly, a damaged archive table
// recovered once, and a failed copy that trims nothing.
#include "archive/TableSync.h"
#include "archive/tests/ArchiveTestSupport.h"

namespace zem::archive::test {
namespace {

class RowCopyTest : public ArchiveFixture {
 protected:
  // Alarms 1..count dated yesterday with ts 1000 + id; ids 1..active are active (state 1).
  void SeedAlarms(int count, int active) {
    Live("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO tb_alarm (alm_id, alm_state, alm_occurs, ts) SELECT i, CASE WHEN i <= " +
         std::to_string(active) + " THEN 1 ELSE 2 END, datetime('now', 'localtime', '-1 day'), 1000 + i FROM n");
  }
};

TEST_F(RowCopyTest, AlarmsAreAllArchivedAndTheLiveTableKeepsItsNewestAndTheActiveOnes) {
  SeedAlarms(4500, 300);
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ArchiveValue("SELECT count(*) || ' ' || min(alm_id) || ' ' || max(alm_id) FROM tb_alarm"), "4500 1 4500");
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_alarm"), "4300");
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_alarm WHERE alm_id > 500"), "4000");
  EXPECT_EQ(LiveValue("SELECT count(*) || ' ' || max(alm_id) FROM tb_alarm WHERE alm_id <= 500"), "300 300");
  // The archive keeps the live change stamps.
  EXPECT_EQ(ArchiveValue("SELECT min(ts) || ' ' || max(ts) FROM tb_alarm"), "1001 5500");
}

TEST_F(RowCopyTest, ChangedRowsAreUpdatedWithTheirLiveStampAndChildRowsMatchOnBothKeys) {
  SeedAlarms(3, 0);
  Live("INSERT INTO tb_remediation (rem_aid, rem_lid, rem_info, ts) VALUES (1, 1, 'first', 10), (1, 2, 'second', 11)");
  ASSERT_TRUE(RunPass());
  ASSERT_EQ(ArchiveValue("SELECT group_concat(rem_aid || rem_lid || rem_info, ',') FROM tb_remediation"),
            "11first,12second");
  Live("UPDATE tb_alarm SET alm_state = 3, ts = 99999 WHERE alm_id = 2;"
       "UPDATE tb_remediation SET rem_info = 'changed', ts = 12 WHERE rem_lid = 2;"
       "INSERT INTO tb_remediation (rem_aid, rem_lid, rem_info, ts) VALUES (2, 1, 'third', 13)");
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ArchiveValue("SELECT alm_state || ' ' || ts FROM tb_alarm WHERE alm_id = 2"), "3 99999");
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM tb_alarm"), "3");
  EXPECT_EQ(ArchiveValue("SELECT group_concat(rem_aid || rem_lid || rem_info || ts, ',') FROM "
                         "(SELECT * FROM tb_remediation ORDER BY rem_aid, rem_lid)"),
            "11first10,12changed12,21third13");
}

TEST_F(RowCopyTest, ValuesReachTheArchiveExactly) {
  Live("INSERT INTO tb_alarm (alm_id, alm_state, alm_overstep, alm_occurs_ct, alm_occurs, ts) VALUES "
       "(1, 2, 0.1 + 0.2, 9007199254740993, '2030-01-02 03:04:05', 7);"
       "INSERT INTO tb_remediation (rem_aid, rem_lid, rem_info, rem_uid, ts) VALUES "
       "(1, 1, 'O''Brien''s \"note\"  ', x'00ff27', 8), (1, 2, NULL, NULL, 9)");
  ASSERT_TRUE(RunPass());
  for (const char* column : {"alm_overstep", "alm_occurs_ct", "alm_occurs", "alm_ends", "ts"}) {
    const std::string q = std::string("SELECT quote(") + column + ") FROM tb_alarm WHERE alm_id = 1";
    EXPECT_EQ(ArchiveValue(q), LiveValue(q)) << column;
  }
  for (const char* column : {"rem_info", "rem_uid", "rem_time"}) {
    const std::string q = std::string("SELECT group_concat(quote(") + column + "), '|') FROM tb_remediation";
    EXPECT_EQ(ArchiveValue(q), LiveValue(q)) << column;
  }
  EXPECT_EQ(ArchiveValue("SELECT typeof(alm_overstep) || typeof(alm_occurs_ct) FROM tb_alarm"), "realinteger");
}

TEST_F(RowCopyTest, AConfigurationTableIsCopiedWholeOnlyWhenALiveRowIsNewer) {
  Live("INSERT INTO tb_contact (cct_id, cct_title, ts) VALUES (1, 'one', 5), (2, 'two', 5)");
  ASSERT_TRUE(RunPass());
  ASSERT_EQ(ArchiveValue("SELECT group_concat(cct_title) FROM tb_contact"), "one,two");
  // No stamp newer than the archive's newest: nothing is copied.
  Live("UPDATE tb_contact SET cct_title = 'ONE' WHERE cct_id = 1");
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ArchiveValue("SELECT group_concat(cct_title) FROM tb_contact"), "one,two");
  // One newer row: the whole table is copied again, a row gone from the live table goes.
  Live("DELETE FROM tb_contact WHERE cct_id = 2; UPDATE tb_contact SET ts = 6 WHERE cct_id = 1");
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ArchiveValue("SELECT group_concat(cct_title || ts) FROM tb_contact"), "ONE6");
}

TEST_F(RowCopyTest, AKeyFoundTwiceEmptiesTheArchiveTableOnceAndASecondTimeRollsBack) {
  SeedAlarms(3, 0);
  ASSERT_TRUE(RunPass());
  Archive("DROP INDEX PKA__tb_alarm__alm_id; INSERT INTO tb_alarm (alm_id, alm_state, ts) VALUES (3, 9, 1)");
  Live("UPDATE tb_alarm SET ts = 2000 WHERE alm_id = 3");
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(log_->WaitFor("[tb_alarm] arch corrupted - do delete and resyc."));
  EXPECT_EQ(ArchiveValue("SELECT group_concat(alm_id || ':' || alm_state || ':' || ts) FROM tb_alarm"),
            "1:2:1001,2:2:1002,3:2:2000");

  // An archive table that stays damaged after it was emptied: the call rolls back.
  Archive("DROP INDEX IF EXISTS PKA__tb_alarm__alm_id; INSERT INTO tb_alarm (alm_id, alm_state, ts) VALUES (3, 9, 1);"
          "CREATE TRIGGER keep_damage AFTER DELETE ON tb_alarm WHEN OLD.alm_id = 3 BEGIN "
          "INSERT INTO tb_alarm (alm_id, alm_state, ts) VALUES (3, 8, 1); END;");
  Live("UPDATE tb_alarm SET ts = 3000 WHERE alm_id = 3");
  const std::string before = ArchiveValue("SELECT group_concat(alm_id || ':' || alm_state) FROM tb_alarm").value_or("");
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(log_->WaitFor("[tb_alarm] arch break due to errors."));
  EXPECT_EQ(log_->Count("[tb_alarm] arch corrupted - do delete and resyc."), 2);
  EXPECT_EQ(ArchiveValue("SELECT group_concat(alm_id || ':' || alm_state) FROM tb_alarm"), before);
}

// The archive refuses the rows (as a read-only archive would): the live table keeps them
// all, and the next pass that can write trims it.
TEST_F(RowCopyTest, ACopyThatFailedTrimsNothing) {
  ASSERT_TRUE(RunPass());
  Archive("CREATE TRIGGER refuse BEFORE INSERT ON tb_utmp BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  Live("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
       "INSERT INTO tb_utmp (utm_time, ts) SELECT datetime('now', 'localtime', '-' || i || ' minutes'), i FROM n");
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(log_->WaitFor("[tb_utmp] arch copy failed - rolled back, live rows kept."));
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_utmp"), "600");
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM tb_utmp"), "0");

  Archive("DROP TRIGGER refuse");
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM tb_utmp"), "600");
  // The newest 500 by time stay live.
  EXPECT_EQ(LiveValue("SELECT count(*) || ' ' || max(ts) FROM tb_utmp"), "500 500");
}

// The notes of an alarm go with it when the live alarms are trimmed (ON DELETE CASCADE):
// while the notes could not be archived, the alarms are not trimmed either.
TEST_F(RowCopyTest, AlarmsStayLiveWhileTheirNotesCouldNotBeArchived) {
  ASSERT_TRUE(RunPass());
  Archive("CREATE TRIGGER refuse BEFORE INSERT ON tb_remediation BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  SeedAlarms(4100, 0);
  Live("INSERT INTO tb_remediation (rem_aid, rem_info) VALUES (1, 'note one'), (2, 'note two')");
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(log_->WaitFor("[tb_remediation] arch copy failed - rolled back."));
  EXPECT_TRUE(log_->WaitFor("[tb_alarm] live rows kept - a referencing table was not archived."));
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM tb_alarm"), "4100");
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_remediation"), "2");
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_alarm"), "4100");

  Archive("DROP TRIGGER refuse");
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ArchiveValue("SELECT group_concat(rem_info) FROM tb_remediation"), "note one,note two");
  EXPECT_EQ(LiveValue("SELECT count(*) || ' ' || min(alm_id) FROM tb_alarm"), "4000 101");
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_remediation"), "0");
}

// Rows are copied in rowid order, but the next pass starts from the newest archived ts:
// alarm 1, ended after alarm 4 was raised, has the newer ts and the lower rowid. Wherever
// the first copy is stopped, the copy that follows must bring both in.
TEST_F(RowCopyTest, ACopyStoppedAnywhereLeavesNoRowBehindTheNextOne) {
  SeedAlarms(3, 0);
  ASSERT_TRUE(RunPass());
  Live("INSERT INTO tb_alarm (alm_id, alm_state, ts) VALUES (4, 2, 2000);"
       "UPDATE tb_alarm SET alm_state = 3, ts = 3000 WHERE alm_id = 1");
  DataAccessSession live, archive;
  ASSERT_EQ(live.CreateAndOpen(), S_OK);
  ASSERT_EQ(archive.CreateAndOpen(kArchiveDatabasePath), S_OK);
  ASSERT_EQ(live.TakeInterfaces(), S_OK);
  ASSERT_EQ(archive.TakeInterfaces(), S_OK);
  for (int stopAt = 1; stopAt <= 20; ++stopAt) {
    Archive("DELETE FROM tb_alarm; INSERT INTO tb_alarm (alm_id, alm_state, ts) VALUES (1, 2, 1001), (2, 2, 1002), "
            "(3, 2, 1003)");
    int asked = 0;
    const SyncControl stopping{[&] { return ++asked >= stopAt; }, 0, 0};
    const bool stopped = SyncTableSchema(stopping, "tb_alarm", archive, live, SyncModes{false, false, false});
    ASSERT_FALSE(SyncTableSchema(SyncControl{{}, 0, 0}, "tb_alarm", archive, live, SyncModes{false, false, false}));
    EXPECT_EQ(ArchiveValue("SELECT group_concat(alm_id || ':' || alm_state || ':' || ts) FROM "
                           "(SELECT * FROM tb_alarm ORDER BY alm_id)"),
              "1:3:3000,2:2:1002,3:2:1003,4:2:2000")
        << "stopped at check " << stopAt << (stopped ? "" : " (not reached)");
  }
}

}  // namespace
}  // namespace zem::archive::test
