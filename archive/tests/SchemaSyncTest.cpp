// The schema half of a pass: a new archive made from the live schema, columns and
// indexes following later changes of the live tables.
#include "archive/tests/ArchiveTestSupport.h"

namespace zem::archive::test {
namespace {

// Every table's columns with their declared types and defaults, in order.
constexpr const char* kColumnsQuery =
    "SELECT group_concat(c, '|') FROM (SELECT m.name || '.' || p.name || ' ' || p.type || ' ' || "
    "ifnull(p.dflt_value, '-') AS c FROM sqlite_master m, pragma_table_info(m.name) p "
    "WHERE m.type = 'table' AND m.name <> 'sqlite_sequence' ORDER BY m.name, p.cid)";
// Every index with its table, unique flag and columns.
constexpr const char* kIndexesQuery =
    "SELECT group_concat(i, '|') FROM (SELECT m.name || ' on ' || m.tbl_name || ' unique ' || l.\"unique\" || ' (' || "
    "(SELECT group_concat(x.name) FROM pragma_index_info(m.name) x) || ')' AS i FROM sqlite_master m "
    "JOIN pragma_index_list(m.tbl_name) l ON l.name = m.name WHERE m.type = 'index' ORDER BY m.name)";

class SchemaSyncTest : public ArchiveFixture {};

TEST_F(SchemaSyncTest, AFirstPassMakesTheArchiveWithEveryTableAndIndex) {
  ASSERT_FALSE(std::filesystem::exists(ArchiveFile()));
  ASSERT_TRUE(RunPass());
  const std::filesystem::path built = zem::test::BuiltArchiveDb();
  // The build's archive is made from the schema by the same rules.
  EXPECT_EQ(ArchiveValue(kColumnsQuery), zem::test::TestDatabase::Scalar(built, kColumnsQuery));
  EXPECT_EQ(ArchiveValue(kIndexesQuery), zem::test::TestDatabase::Scalar(built, kIndexesQuery));
  // The constraint index of tb_strapex's composite key and the AUTOINCREMENT key's.
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM sqlite_master WHERE name IN "
                         "('PK__sqlite_autoindex_tb_strapex_1', 'PKA__tb_alarm__alm_id')"),
            "2");
  // Texts compare without regard to case, as in the live database; no key clauses.
  const std::string contact = ArchiveValue("SELECT sql FROM sqlite_master WHERE name = 'tb_contact'").value_or("");
  EXPECT_NE(contact.find("\"cct_title\" nchar(64) COLLATE NOCASE"), std::string::npos) << contact;
  EXPECT_EQ(contact.find("PRIMARY KEY"), std::string::npos) << contact;
  EXPECT_TRUE(log_->WaitFor("create table [tb_alarm]: 0"));
  EXPECT_TRUE(log_->WaitFor("add index PKA__tb_alarm__alm_id on [tb_alarm]"));
  // The archive file is the system's user's alone.
  EXPECT_EQ(std::filesystem::status(ArchiveFile()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SchemaSyncTest, LaterLiveColumnsAndIndexesAreFollowedAndRemovedColumnsStay) {
  ASSERT_TRUE(RunPass());
  Live("ALTER TABLE tb_contact ADD COLUMN cct_mail nchar(40) DEFAULT 'none';"
       "ALTER TABLE tb_contact DROP COLUMN cct_title;"
       "DROP INDEX ix_remediation_aid;"
       "CREATE UNIQUE INDEX \"ix \"\"odd\"\"\" ON tb_delivery (dry_tankid, dry_dryid);");
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(log_->WaitFor("add cct_mail of the [tb_contact]"));
  EXPECT_TRUE(log_->WaitFor("drop index ix_remediation_aid on [tb_remediation]"));
  EXPECT_TRUE(log_->WaitFor("add index ix \"odd\" on [tb_delivery]"));
  EXPECT_EQ(ArchiveValue("SELECT group_concat(name || ' ' || type || ' ' || ifnull(dflt_value, '-'), '|') FROM "
                         "pragma_table_info('tb_contact')"),
            "cct_id INTEGER -|cct_title nchar(64) -|ts bigint 0|cct_mail nchar(40) 'none'");
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM sqlite_master WHERE name = 'ix_remediation_aid'"), "0");
  EXPECT_EQ(ArchiveValue("SELECT \"unique\" || ' ' || (SELECT group_concat(name) FROM pragma_index_info('ix \"odd\"')) "
                         "FROM pragma_index_list('tb_delivery') WHERE name = 'ix \"odd\"'"),
            "1 dry_tankid,dry_dryid");
  // The widened table takes rows with the new column.
  Live("INSERT INTO tb_contact (cct_id, cct_mail, ts) VALUES (1, 'a@b', 5)");
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ArchiveValue("SELECT cct_mail || ' ' || ifnull(cct_title, 'NULL') FROM tb_contact"), "a@b NULL");
}

}  // namespace
}  // namespace zem::archive::test
