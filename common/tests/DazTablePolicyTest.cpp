// The two failure policies of the table access class, with the DataAccess stand-in that
// fails one chosen call in front of the real DataAccess, on a temporary system.db.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/DazTable.h"
#include "common/interfaces/DataAccess.h"
#include "platform/os/Registry.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem {
namespace {

// A tb_actionarg row (id arg_actionid) whose column calls are noted.
class ArgRow final : public CDazRecord, public CDazItem {
 public:
  std::int32_t ReadRow(IROWKX* row) override {
    Column(row->get_ValueInteger(com::Bstr("arg_actionid"), &id));
    Column(row->get_ValueInteger(com::Bstr("arg_arg1"), &arg1));
    return id;
  }
  HRESULT WriteRow(IROWKX* row) override {
    Column(row->put_ValueInteger(com::Bstr("arg_arg1"), arg1));
    return S_OK;
  }
  std::int32_t GetId() override { return id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord& r) override {
    id = static_cast<ArgRow&>(r).id;
    arg1 = static_cast<ArgRow&>(r).arg1;
  }
  void CopyTo(CDazRecord& r) override {
    static_cast<ArgRow&>(r).id = id;
    static_cast<ArgRow&>(r).arg1 = arg1;
  }
  std::int32_t id = 0;
  std::int32_t arg1 = 0;
};

class ArgInfo final : public CDazTableInfo {
 public:
  CDazItem* CreateItem() override { return new ArgRow(); }
  void Lock() override { ++locks; }
  void Unlock() override { --locks; }
  std::string DatabaseName() override { return "\\Disk\\ZEM\\Db\\system.db"; }
  std::string TableName() override { return "tb_actionarg"; }
  std::string SelectText() override { return "SELECT * FROM tb_actionarg"; }
  std::string WhereAllText() override { return " ORDER BY arg_actionid"; }
  std::string WhereIdText() override { return " WHERE arg_actionid = "; }
  int locks = 0;
};

class DazTablePolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    // The stand-in last: it takes over the ProgIDs and reaches the real one by CLSID.
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "test_fake_failing_dataaccess"}));
  }
  void TearDown() override {
    zem::os::CloseRegistryStore();
    db_.reset();
    root_.reset();
  }
  void Fail(const std::string& rule) { root_->WriteFile("fail-dataaccess.txt", rule + "\n"); }
  void NoFailure() { root_->WriteFile("fail-dataaccess.txt", ""); }
  void Rows(std::initializer_list<int> ids) {
    db_->Exec("DELETE FROM tb_actionarg");
    for (int id : ids)
      db_->Exec("INSERT INTO tb_actionarg (arg_actionid, arg_arg1) VALUES (" + std::to_string(id) + "," +
                std::to_string(id * 10) + ")");
  }
  std::optional<std::string> Arg1(int id) const {
    return db_->Scalar("SELECT arg_arg1 FROM tb_actionarg WHERE arg_actionid = " + std::to_string(id));
  }
  static std::vector<int> Ids(const CDazTable& t) {
    std::vector<int> out;
    for (int i = 0; i < t.GetCount(); ++i) out.push_back(t.At(i)->m_id);
    return out;
  }
  static ArgRow* Item(const CDazTable& t, int id) { return static_cast<ArgRow*>(t.At(t.IndexOfId(id))); }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
};

// A failure the real object would not give here.
constexpr HRESULT kCode = static_cast<HRESULT>(0x80040E14);
constexpr const char* kCodeText = "0x80040E14";

// LoadAll over rows 1, 2, 3 (with new values) into a table holding 1, 2, 3 and 9 (whose
// row is gone): the rule, and for each policy the result and the element ids afterwards.
// A load that fails changes no element, also when it read rows before the failure.
struct LoadCase {
  const char* rule;
  HRESULT strict;
  std::vector<int> strictIds;
  HRESULT lenient;
  std::vector<int> lenientIds;
};

TEST_F(DazTablePolicyTest, LoadAllUnderEachPolicy) {
  const std::vector<LoadCase> cases = {
      {"", S_OK, {1, 2, 3}, S_OK, {1, 2, 3}},
      // A cursor error: both stop and prune nothing (the rows after it were not seen).
      {"MoveNext 2 0x80040E14", kCode, {1, 2, 3, 9}, kCode, {1, 2, 3, 9}},
      {"MoveFirst 1 0x80040E14", kCode, {1, 2, 3, 9}, kCode, {1, 2, 3, 9}},
      // A column getter inside ReadRow: strict stops there, lenient passes over it.
      {"get_ValueInteger 1 0x80040E14 arg_arg1", kCode, {1, 2, 3, 9}, S_OK, {1, 2, 3}},
      {"Close 1 0x80040E14", kCode, {1, 2, 3, 9}, S_OK, {1, 2, 3}},
      {"Execute 1 0x80040E14", kCode, {1, 2, 3, 9}, kCode, {1, 2, 3, 9}},
      {"Open 1 0x80040E14", kCode, {1, 2, 3, 9}, kCode, {1, 2, 3, 9}},
      // No cursor interface: strict ends at once, lenient at the first move through it.
      {"GetInterface 1 0x80004002 IRSKX", E_NOINTERFACE, {1, 2, 3, 9}, E_POINTER, {1, 2, 3, 9}},
  };
  for (const LoadCase& c : cases) {
    for (const DazErrorPolicy policy : {DazErrorPolicy::kStrict, DazErrorPolicy::kLenient}) {
      const bool strict = policy == DazErrorPolicy::kStrict;
      SCOPED_TRACE(std::string(c.rule) + (strict ? " (strict)" : " (lenient)"));
      NoFailure();
      Rows({1, 2, 3, 9});
      CDazTable table(policy);
      ArgInfo info;
      ArgRow record;
      ASSERT_EQ(table.LoadAll(record, info), S_OK);
      std::vector<const CDazItem*> before;
      for (int i = 0; i < table.GetCount(); ++i) before.push_back(table.At(i));
      Rows({1, 2, 3});
      db_->Exec("UPDATE tb_actionarg SET arg_arg1 = arg_arg1 + 1");
      Fail(c.rule);
      const HRESULT hr = table.LoadAll(record, info);
      EXPECT_EQ(hr, strict ? c.strict : c.lenient);
      EXPECT_EQ(Ids(table), strict ? c.strictIds : c.lenientIds);
      for (int i = 0; i < table.GetCount(); ++i) {
        EXPECT_EQ(table.At(i), before[static_cast<std::size_t>(i)]);  // the same elements
        const ArgRow* item = static_cast<const ArgRow*>(table.At(i));
        if (FAILED(hr)) {
          EXPECT_EQ(item->arg1, item->id * 10) << "element " << item->id;
        }
      }
      EXPECT_EQ(info.locks, 0);
    }
  }
}

TEST_F(DazTablePolicyTest, SaveAllReportsARowItCouldNotWrite) {
  for (const char* rule : {"Update 1", "put_ValueInteger 1"}) {
    for (const DazErrorPolicy policy : {DazErrorPolicy::kStrict, DazErrorPolicy::kLenient}) {
      const bool strict = policy == DazErrorPolicy::kStrict;
      SCOPED_TRACE(std::string(rule) + (strict ? " (strict)" : " (lenient)"));
      NoFailure();
      Rows({1, 2});
      CDazTable table(policy);
      ArgInfo info;
      ArgRow record;
      ASSERT_EQ(table.LoadAll(record, info), S_OK);
      Item(table, 1)->arg1 = 11;
      Item(table, 2)->arg1 = 22;
      Fail(std::string(rule) + " " + kCodeText);
      const bool setter = std::string(rule).starts_with("put_");
      // A failing setter is a failure only to the strict table; the lenient one passes
      // over it and updates the row with what it could set.
      EXPECT_EQ(table.SaveAll(record, info), strict || !setter ? kCode : S_OK);
      EXPECT_EQ(Arg1(1), "10");
      EXPECT_EQ(Arg1(2), strict ? "20" : "22");  // lenient goes on with the next row
      EXPECT_EQ(info.locks, 0);
    }
  }
}

TEST_F(DazTablePolicyTest, DeleteOneKeepsTheElementWhenTheRowStays) {
  struct DeleteCase {
    const char* rule;
    HRESULT result;
    bool kept;  // element and row still there
  };
  const std::vector<DeleteCase> cases = {
      {"Delete 1", kCode, true}, {"Open 1", kCode, true},    {"Execute 1", kCode, true},
      {"MoveFirst 1", kCode, true}, {"", S_OK, false},
  };
  for (const DeleteCase& c : cases) {
    for (const DazErrorPolicy policy : {DazErrorPolicy::kStrict, DazErrorPolicy::kLenient}) {
      SCOPED_TRACE(std::string(c.rule) + (policy == DazErrorPolicy::kStrict ? " (strict)" : " (lenient)"));
      NoFailure();
      Rows({1, 2});
      CDazTable table(policy);
      ArgInfo info;
      ArgRow record;
      ASSERT_EQ(table.LoadAll(record, info), S_OK);
      if (*c.rule) Fail(std::string(c.rule) + " " + kCodeText);
      EXPECT_EQ(table.DeleteOne(1, info), c.result);
      EXPECT_EQ(table.IndexOfId(1) >= 0, c.kept);
      EXPECT_EQ(Arg1(1).has_value(), c.kept);
      EXPECT_EQ(info.locks, 0);
    }
  }
  // Close after the delete: the strict table reports it, the lenient one passes over it;
  // the row is gone either way.
  for (const DazErrorPolicy policy : {DazErrorPolicy::kStrict, DazErrorPolicy::kLenient}) {
    NoFailure();
    Rows({1, 2});
    CDazTable table(policy);
    ArgInfo info;
    ArgRow record;
    ASSERT_EQ(table.LoadAll(record, info), S_OK);
    Fail(std::string("Close 1 ") + kCodeText);
    EXPECT_EQ(table.DeleteOne(2, info), policy == DazErrorPolicy::kStrict ? kCode : S_OK);
    EXPECT_EQ(Arg1(2), std::nullopt);
    // An id without a row: nothing to delete, the element goes.
    NoFailure();
    db_->Exec("DELETE FROM tb_actionarg WHERE arg_actionid = 1");
    EXPECT_EQ(table.DeleteOne(1, info), S_OK);
    EXPECT_EQ(table.IndexOfId(1), -1);
  }
}

TEST_F(DazTablePolicyTest, OneRowOperationsEndOnTheirDecidingCalls) {
  for (const DazErrorPolicy policy : {DazErrorPolicy::kStrict, DazErrorPolicy::kLenient}) {
    const bool strict = policy == DazErrorPolicy::kStrict;
    SCOPED_TRACE(strict ? "strict" : "lenient");
    NoFailure();
    Rows({1});
    CDazTable table(policy);
    ArgInfo info;
    ArgRow record;
    // A failing getter inside LoadOne's ReadRow: strict ends with it.
    Fail(std::string("get_ValueInteger 1 ") + kCodeText + " arg_arg1");
    EXPECT_EQ(table.LoadOne(1, record, info), strict ? kCode : S_OK);
    EXPECT_EQ(table.GetCount(), strict ? 0 : 1);
    // UpdateOne: a failing Update ends both; a failing setter only the strict one.
    record.id = 1;
    record.arg1 = 15;
    Fail(std::string("Update 1 ") + kCodeText);
    EXPECT_EQ(table.UpdateOne(record, info), kCode);
    EXPECT_EQ(Arg1(1), "10");
    Fail(std::string("put_ValueInteger 1 ") + kCodeText);
    EXPECT_EQ(table.UpdateOne(record, info), strict ? kCode : S_OK);
    // Insert: AddNew ends both.
    Fail(std::string("AddNew 1 ") + kCodeText);
    record.id = 0;
    EXPECT_EQ(table.Insert(record, info), kCode);
    EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM tb_actionarg"), "1");
    EXPECT_EQ(info.locks, 0);
  }
}

}  // namespace
}  // namespace zem
