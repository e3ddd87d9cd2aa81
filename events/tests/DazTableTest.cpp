// The table access class on a real system.db through DataAccess, with a small row type
// over tb_actionarg (id arg_actionid, or arg_arg1 for the duplicate-id cases).
#include "common/DazTable.h"
#include "common/interfaces/DataAccess.h"
#include "events/tests/EventsTestSupport.h"

namespace zem::events::test {
namespace {

// Kept in one struct so that a copy between record and element is a single assignment that cannot
// miss a field.
struct ArgValues {
  std::int32_t id = 0;
  std::int32_t arg1 = 0;
  std::int32_t arg2 = 0;
  std::string arg3;
  bool changed = false;
};

// Serves both as the record in transit and as the listed element; the table moves values between
// the two through CopyFrom and CopyTo, which touch v alone and leave the id source and the counter
// of each object as they are.
class ArgRow final : public CDazRecord, public CDazItem {
 public:
  // Only elements made by ArgInfo get a counter; the records the tests keep on the stack pass none
  // and so do not disturb the count.
  explicit ArgRow(bool idFromArg1 = false, int* live = nullptr) : idFromArg1_(idFromArg1), live_(live) {
    if (live_) ++*live_;
  }
  ~ArgRow() override {
    if (live_) --*live_;
  }
  std::int32_t ReadRow(IROWKX* row) override {
    row->get_ValueInteger(com::Bstr("arg_actionid"), &v.id);
    row->get_ValueInteger(com::Bstr("arg_arg1"), &v.arg1);
    row->get_ValueInteger(com::Bstr("arg_arg2"), &v.arg2);
    com::Bstr text;
    row->get_ValueString(com::Bstr("arg_arg3"), &text);
    v.arg3 = text.str();
    // A freshly read row counts as unchanged, so saving right after loading writes nothing.
    v.changed = false;
    // A negative return tells the table to skip the row, although the fields have been filled by
    // then.
    if (v.arg2 < 0) return -1;  // an unusable row
    // With idFromArg1 two rows can share one id, which the key arg_actionid does not offer.
    return idFromArg1_ ? v.arg1 : v.id;
  }
  HRESULT WriteRow(IROWKX* row) override {
    // S_FALSE means there is nothing to write and is not an error; a test must set changed for its
    // values to reach the database.
    if (!v.changed) return S_FALSE;
    // Lets a test make the write of one chosen row fail. The id column is not written below, so an
    // inserted row gets its id from the database.
    if (v.arg3 == "fail") return E_FAIL;
    row->put_ValueInteger(com::Bstr("arg_arg1"), v.arg1);
    row->put_ValueInteger(com::Bstr("arg_arg2"), v.arg2);
    row->put_ValueString(com::Bstr("arg_arg3"), com::Bstr(v.arg3));
    return S_OK;
  }
  std::int32_t GetId() override { return v.id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  // Elements come from new in CreateItem; a record on the stack must never be destroyed this way.
  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord& r) override {
    auto lock = LockOwner();
    // The cast holds because the tests always pair an ArgInfo, which creates ArgRow elements, with
    // an ArgRow record.
    v = static_cast<ArgRow&>(r).v;
  }
  void CopyTo(CDazRecord& r) override {
    auto lock = LockOwner();
    static_cast<ArgRow&>(r).v = v;
  }
  ArgValues v;

 private:
  bool idFromArg1_;
  int* live_;
};

// The statement texts are public so that a test can change the selection or break a statement
// between two calls on the same table.
class ArgInfo final : public CDazTableInfo {
 public:
  explicit ArgInfo(bool idFromArg1 = false) : idFromArg1_(idFromArg1) {}
  // Each element keeps a pointer to live, so the info must outlive the table. The tests declare
  // the info first, which makes the table go first at the end of the scope.
  CDazItem* CreateItem() override { return new ArgRow(idFromArg1_, &live); }
  // Counts instead of locking: a zero after an operation shows that each lock taken was given
  // back, also on the error paths.
  void Lock() override { ++locks; }
  void Unlock() override { --locks; }
  std::string DatabaseName() override { return {}; }
  std::string TableName() override { return "tb_actionarg"; }
  std::string SelectText() override { return select; }
  std::string DeleteText() override { return deleteText; }
  std::string WhereAllText() override { return whereAll; }
  std::string WhereIdText() override { return " WHERE arg_actionid = "; }

  std::string select = "SELECT * FROM tb_actionarg";
  std::string deleteText;
  std::string whereAll;
  int locks = 0;  // taken and not released
  int live = 0;   // elements alive

 private:
  bool idFromArg1_;
};

class DazTableTest : public EventsFixture {
 protected:
  // Writes past the table class, so a table sees the row only through its next load.
  void Row(int id, int arg1, int arg2, const std::string& arg3 = "") {
    db_->Exec("INSERT INTO tb_actionarg (arg_actionid, arg_arg1, arg_arg2, arg_arg3) VALUES (" + std::to_string(id) +
              "," + std::to_string(arg1) + "," + std::to_string(arg2) + ",'" + arg3 + "')");
  }
  // Gives nullopt when the row does not exist, which the tests use to tell a deleted row from an
  // empty value.
  std::optional<std::string> Value(int id, const std::string& column) {
    return db_->Scalar("SELECT " + column + " FROM tb_actionarg WHERE arg_actionid = " + std::to_string(id));
  }
  static ArgRow* Item(CDazTable& t, int index) { return static_cast<ArgRow*>(t.At(index)); }
};

TEST_F(DazTableTest, LoadAllAddsRefreshesAndPrunesKeepingIdentityAndOrder) {
  Row(1, 10, 0, "one");
  Row(2, 20, 0);
  Row(3, 30, -1);  // skipped by ReadRow
  Row(4, 40, 0);
  ArgInfo info;
  CDazTable table;
  ArgRow record;
  ASSERT_EQ(table.LoadAll(record, info), S_OK);
  ASSERT_EQ(table.GetCount(), 3);
  EXPECT_EQ(Item(table, 0)->v.arg3, "one");
  // Row 3 was refused by ReadRow, so it takes no place and id 4 stands at index 2.
  EXPECT_EQ(table.IndexOfId(3), -1);
  EXPECT_EQ(table.IndexOfId(4), 2);
  // Kept to show that a reload refreshes the existing object; a pointer held by a caller stays
  // good as long as the row is still selected.
  ArgRow* second = Item(table, 1);

  db_->Exec("UPDATE tb_actionarg SET arg_arg1 = 21 WHERE arg_actionid = 2");
  db_->Exec("DELETE FROM tb_actionarg WHERE arg_actionid = 1");
  Row(5, 50, 0);
  // From 1, 2, 4 the list becomes 2, 4, 5: the vanished row is pruned, the others keep their order
  // and the new one goes to the end.
  ASSERT_EQ(table.LoadAll(record, info), S_OK);
  ASSERT_EQ(table.GetCount(), 3);
  EXPECT_EQ(Item(table, 0), second);  // same object, refreshed, moved into the gap
  EXPECT_EQ(second->v.arg1, 21);
  EXPECT_EQ(Item(table, 1)->m_id, 4);
  EXPECT_EQ(Item(table, 2)->m_id, 5);
  EXPECT_EQ(info.live, 3);
  EXPECT_EQ(info.locks, 0);

  // An empty selection that was read without error prunes everything, unlike a failed one, which
  // DeleteTextAndFailurePolicies covers.
  db_->Exec("DELETE FROM tb_actionarg");
  ASSERT_EQ(table.LoadAll(record, info), S_OK);
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(info.live, 0);

  // Two rows with one id (keyed by arg_arg1): one element, holding the later row.
  Row(6, 9, 0, "first");
  Row(7, 9, 0, "second");
  ArgInfo byArg1(true);
  CDazTable keyed;
  ArgRow k(true);
  // The text is appended to the selection as it stands, so it may hold an order clause alone. The
  // order fixes which of the two rows is the later one.
  byArg1.whereAll = " ORDER BY arg_actionid";
  ASSERT_EQ(keyed.LoadAll(k, byArg1), S_OK);
  ASSERT_EQ(keyed.GetCount(), 1);
  EXPECT_EQ(Item(keyed, 0)->v.arg3, "second");
}

TEST_F(DazTableTest, SaveAllWritesChangedElementsOnlyAndNeverInserts) {
  Row(1, 10, 0);
  Row(2, 20, 0);
  ArgInfo info;
  CDazTable table;
  ArgRow record;
  ASSERT_EQ(table.LoadAll(record, info), S_OK);
  Item(table, 0)->v.arg1 = 11;
  Item(table, 0)->v.changed = true;
  Item(table, 1)->v.arg1 = 22;  // not marked changed
  // Row 2 now exists only as an element and row 3 only in the database; the save must neither
  // bring back the first nor touch or list the second.
  db_->Exec("DELETE FROM tb_actionarg WHERE arg_actionid = 2");
  Row(3, 30, 0);
  ASSERT_EQ(table.SaveAll(record, info), S_OK);
  EXPECT_EQ(Value(1, "arg_arg1"), "11");
  EXPECT_EQ(Value(2, "arg_arg1"), std::nullopt);
  EXPECT_EQ(Value(3, "arg_arg1"), "30");
  EXPECT_EQ(table.GetCount(), 2);
  EXPECT_EQ(info.locks, 0);

  // A row whose WriteRow fails: the lenient table skips it, writes the next one and
  // reports the failure; the strict one stops there.
  for (const auto policy : {DazErrorPolicy::kLenient, DazErrorPolicy::kStrict}) {
    db_->Exec("DELETE FROM tb_actionarg");
    Row(1, 10, 0);
    Row(2, 20, 0);
    CDazTable t(policy);
    ASSERT_EQ(t.LoadAll(record, info), S_OK);
    // Row 1 refuses its write, so row 2 shows whether the walk went on: 21 with the lenient
    // policy, still 20 with the strict one. The return value is E_FAIL in both.
    Item(t, 0)->v.arg3 = "fail";
    Item(t, 0)->v.changed = true;
    Item(t, 1)->v.arg1 = 21;
    Item(t, 1)->v.changed = true;
    const bool strict = policy == DazErrorPolicy::kStrict;
    EXPECT_EQ(t.SaveAll(record, info), E_FAIL);
    EXPECT_EQ(Value(2, "arg_arg1"), strict ? "20" : "21");
    EXPECT_EQ(info.locks, 0);
  }
}

// Update runs the selection again: a written value that takes its row out of the
// selection must not make the walk skip the row after it.
TEST_F(DazTableTest, SaveAllWritesEveryRowAlsoWhenWritesTakeRowsOutOfTheSelection) {
  struct Case {
    const char* name;
    std::vector<int> newArg2;  // per row 1..3; 7 keeps the row in the selection
  };
  // The places of the leaving rows matter: a walk that counts positions in a shrinking selection
  // skips the row after each one that leaves.
  const std::vector<Case> cases = {
      {"all leave", {0, 0, 0}},
      {"the middle one leaves", {7, 0, 7}},
      {"the first two leave", {0, 0, 7}},
      {"the last one leaves", {7, 7, 0}},
  };
  for (const auto policy : {DazErrorPolicy::kLenient, DazErrorPolicy::kStrict}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (policy == DazErrorPolicy::kStrict ? " (strict)" : " (lenient)"));
      db_->Exec("DELETE FROM tb_actionarg");
      for (int id = 1; id <= 3; ++id) Row(id, id * 10, 7);
      ArgInfo info;
      // The saved column arg_arg2 is also the one the selection tests, so writing 0 removes the
      // row from the result during the walk.
      info.whereAll = " WHERE arg_arg2 = 7";
      CDazTable table(policy);
      ArgRow record;
      ASSERT_EQ(table.LoadAll(record, info), S_OK);
      ASSERT_EQ(table.GetCount(), 3);
      for (int i = 0; i < 3; ++i) {
        // Each row gets a value of its own, for example 20 becomes 21 for row 2, so a skipped or
        // mixed-up row is seen by its number.
        Item(table, i)->v.arg1 = (i + 1) * 10 + 1;
        Item(table, i)->v.arg2 = c.newArg2[static_cast<std::size_t>(i)];
        Item(table, i)->v.changed = true;
      }
      EXPECT_EQ(table.SaveAll(record, info), S_OK);
      for (int id = 1; id <= 3; ++id) {
        EXPECT_EQ(Value(id, "arg_arg1"), std::to_string(id * 10 + 1)) << "row " << id;
        EXPECT_EQ(Value(id, "arg_arg2"), std::to_string(c.newArg2[static_cast<std::size_t>(id - 1)])) << "row " << id;
      }
      EXPECT_EQ(info.locks, 0);
    }
  }
}

TEST_F(DazTableTest, InsertTakesTheDatabaseIdAndRefusesADuplicateElement) {
  ArgInfo info;
  CDazTable table;
  ArgRow record;
  // The id 0 is a placeholder that the insert replaces. The last field marks the record as
  // changed; without it WriteRow would have nothing to write.
  record.v = {0, 5, 6, "new", true};
  ASSERT_EQ(table.Insert(record, info), S_OK);
  // The stored row is read back into the record, so the caller learns its new id from there.
  EXPECT_GT(record.v.id, 0);
  ASSERT_EQ(table.GetCount(), 1);
  EXPECT_EQ(Item(table, 0)->m_id, record.v.id);
  EXPECT_EQ(Value(record.v.id, "arg_arg3"), "new");

  // Keyed by arg_arg1: a second row with the same key is stored but not listed twice.
  ArgInfo byArg1(true);
  CDazTable keyed;
  ArgRow k(true);
  k.v = {0, 7, 0, "", true};
  ASSERT_EQ(keyed.Insert(k, byArg1), S_OK);
  k.v = {0, 7, 0, "", true};
  // The duplicate is noticed only after the row has been stored, so E_FAIL here does not mean that
  // the database is unchanged: the count below is 2.
  EXPECT_EQ(keyed.Insert(k, byArg1), E_FAIL);
  EXPECT_EQ(keyed.GetCount(), 1);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM tb_actionarg WHERE arg_arg1 = 7"), "2");
  // An unusable stored row: E_FAIL.
  k.v = {0, 8, -1, "", true};
  EXPECT_EQ(keyed.Insert(k, byArg1), E_FAIL);
  EXPECT_EQ(byArg1.locks, 0);
}

TEST_F(DazTableTest, OneRowOperations) {
  Row(17, 1, 0);
  Row(18, 2, 0);
  // The quoted id completes the condition of WhereIdText, giving WHERE arg_actionid = '17'.
  EXPECT_EQ(CDazTable::QuotedId(17), "'17'");
  ArgInfo info;
  CDazTable table;
  ArgRow record;

  ASSERT_EQ(table.LoadOne(17, record, info), S_OK);
  ASSERT_EQ(table.GetCount(), 1);
  // Already listed: the database is not read again.
  db_->Exec("UPDATE tb_actionarg SET arg_arg1 = 100 WHERE arg_actionid = 17");
  ASSERT_EQ(table.LoadOne(17, record, info), S_OK);
  EXPECT_EQ(Item(table, 0)->v.arg1, 1);
  // A missing row is an error when loading and adds no element.
  EXPECT_EQ(table.LoadOne(99, record, info), E_FAIL);
  EXPECT_EQ(table.GetCount(), 1);

  // The record's own id selects the row; 18 is in the database but not in the table, and the
  // update must not list it.
  record.v = {18, 3, 4, "upd", true};
  EXPECT_EQ(table.UpdateOne(record, info), S_OK);
  EXPECT_EQ(Value(18, "arg_arg3"), "upd");
  EXPECT_EQ(table.GetCount(), 1);  // the collection is not touched
  record.v = {99, 3, 4, "x", true};
  // DB_S_NORESULT is a success code, so a caller that tests only for failure does not notice that
  // no row was updated.
  EXPECT_EQ(table.UpdateOne(record, info), DB_S_NORESULT);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM tb_actionarg"), "2");

  EXPECT_EQ(table.DeleteOne(17, info), S_OK);
  EXPECT_EQ(Value(17, "arg_actionid"), std::nullopt);
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.DeleteOne(18, info), S_OK);  // a row without element
  EXPECT_EQ(Value(18, "arg_actionid"), std::nullopt);
  EXPECT_EQ(info.locks, 0);
  EXPECT_EQ(info.live, 0);
}

TEST_F(DazTableTest, DeleteTextAndFailurePolicies) {
  Row(1, 1, 0);
  Row(2, 2, 0);
  ArgInfo info;
  // The condition on the id is still added to this text: deleting 2 below leaves row 1 in place.
  info.deleteText = "DELETE FROM tb_actionarg";
  CDazTable table;
  ArgRow record;
  ASSERT_EQ(table.LoadAll(record, info), S_OK);
  db_->Exec("DELETE FROM tb_actionarg WHERE arg_actionid = 2");
  EXPECT_EQ(table.DeleteOne(2, info), S_OK);  // the element goes even without a row
  EXPECT_EQ(table.GetCount(), 1);

  // A statement that fails: both policies report it and keep the element.
  info.deleteText = "DELETE FROM no_such_table";
  EXPECT_EQ(table.DeleteOne(1, info), E_FAIL);
  EXPECT_EQ(table.GetCount(), 1);
  // Loaded with the good select text; only the delete text is broken here, so the load succeeds
  // and the delete fails.
  CDazTable lenient(DazErrorPolicy::kLenient);
  ASSERT_EQ(lenient.LoadAll(record, info), S_OK);
  EXPECT_EQ(lenient.DeleteOne(1, info), E_FAIL);
  EXPECT_EQ(lenient.GetCount(), 1);
  EXPECT_EQ(Value(1, "arg_actionid"), "1");

  info.select = "SELECT * FROM no_such_table";
  // A selection that failed must not be taken for an empty one, or every element would be pruned.
  EXPECT_EQ(table.LoadAll(record, info), E_FAIL);
  EXPECT_EQ(table.GetCount(), 1);  // nothing pruned
  EXPECT_EQ(info.locks, 0);
}

TEST_F(DazTableTest, WithoutDataAccessNothingChanges) {
  Row(1, 1, 0);
  ArgInfo info;
  CDazTable table;
  ArgRow record;
  ASSERT_EQ(table.LoadAll(record, info), S_OK);
  // A root without registrations.
  zem::test::TempRoot empty;
  // Closes the store that is open for the fixture's root, so that the next lookup opens the one of
  // the empty root and finds no data access class.
  zem::os::CloseRegistryStore();
  EXPECT_EQ(table.LoadAll(record, info), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(table.GetCount(), 1);
  // Closes the empty root's store before its directory goes, so later lookups do not keep using
  // it.
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem::events::test
