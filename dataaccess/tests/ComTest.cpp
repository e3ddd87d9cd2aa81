// The DataAccess module as its clients meet it: registered in the registry store,
// created by ProgID, used through the typed interfaces and through Invoke.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cmath>

#include "common/interfaces/DataAccess.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/os/Registry.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/RegisterModules.h"

namespace {

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::InvokeGet;
using zem::com::InvokeMethod;
using zem::com::InvokePut;
using zem::com::Variant;

// Gives each test a fresh root, a database with three tanks and a DAOKX object. rs_ and row_ stay
// null until a test calls Interfaces(); the Invoke tests fetch their own through GetInterface
// instead.
class DataAccessCom : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration has to come first, because the creation below finds the class by its ProgID. A
    // failed ASSERT in SetUp keeps the test body from running.
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"DataAccess"}));
    ASSERT_EQ(zem::com::CreateInstance<IDAOKX>("DataAccess.DAOKX", &dao_), S_OK);
    // Tank 2 has no diameter on purpose: the tests read it to see how NULL comes out of each
    // getter.
    db_.Exec("INSERT INTO tb_tank (tnk_id, tnk_probe, tnk_shp_diameter) VALUES (1, 10, 2.5), (2, 20, NULL), "
             "(3, 30, 3.75)");
  }
  // Drops the row and the rowset before the object they came from, and all three before the
  // registry store is closed.
  void TearDown() override {
    rs_ = nullptr;
    row_ = nullptr;
    dao_ = nullptr;
    zem::os::CloseRegistryStore();
  }
  // The objects come as IDispatch and are queried for their typed interfaces. They are fetched
  // before Open and Execute, so they follow the current result and need not be fetched again for
  // each statement. An ASSERT failing here leaves only this helper, not the calling test.
  void Interfaces() {
    ComPtr<IDispatch> d;
    ASSERT_EQ(dao_->GetInterface("IRSKX", d.put()), S_OK);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->QueryInterface(rs_.put()), S_OK);
    d = nullptr;
    ASSERT_EQ(dao_->GetInterface("IROWKX", d.put()), S_OK);
    ASSERT_EQ(d->QueryInterface(row_.put()), S_OK);
  }
  zem::test::TempRoot root_;
  // Declared after root_ because it is constructed from it; members are initialised in the order
  // of declaration.
  zem::test::TestDatabase db_{root_};
  ComPtr<IDAOKX> dao_;
  ComPtr<IRSKX> rs_;
  ComPtr<IROWKX> row_;
};

// Both the plain and the versioned ProgID lead to the class, while the way back from the CLSID
// yields the versioned one.
TEST_F(DataAccessCom, RegistrationNamesTheClass) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID("DataAccess.DAOKX", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_DAOKX);
  ASSERT_EQ(CLSIDFromProgID("DataAccess.DAOKX.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_DAOKX);
  std::string progId;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_DAOKX, &progId), S_OK);
  EXPECT_EQ(progId, "DataAccess.DAOKX.1");
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey(zem::os::Hive::ClassesRoot)
                .Open("CLSID\\" + zem::com::GuidToString(CLSID_DAOKX) + "\\InprocServer32", key),
            ERROR_SUCCESS);
  std::string model;
  ASSERT_EQ(key.GetString("ThreadingModel", model), ERROR_SUCCESS);
  EXPECT_EQ(model, "Free");
  // The source interface exists and nothing is fired on it.
  ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(dao_->QueryInterface(cpc.put()), S_OK);
  ComPtr<IConnectionPoint> cp;
  EXPECT_EQ(cpc->FindConnectionPoint(_IDAOKXEvents::kIid, cp.put()), S_OK);
}

TEST_F(DataAccessCom, TypedCallingOrder) {
  Interfaces();
  ASSERT_EQ(dao_->Open("\\Disk\\ZEM\\Db\\system.db", "", ""), S_OK);
  ASSERT_EQ(dao_->Execute("SELECT tnk_id, tnk_shp_diameter FROM tb_tank ORDER BY tnk_id"), S_OK);
  ASSERT_EQ(rs_->MoveFirst(), S_OK);
  std::vector<std::int32_t> ids;
  std::vector<double> diameters;
  HRESULT hr = S_OK;
  // DB_S_ENDOFROWSET is itself a success code, so the loop compares with S_OK; a SUCCEEDED test
  // would not stop at the end. Each row is read before the move, hence three passes for three
  // tanks.
  while (hr == S_OK) {
    std::int32_t id = 0;
    double d = 0;
    EXPECT_EQ(row_->get_ValueInteger("tnk_id", &id), S_OK);
    EXPECT_EQ(row_->get_ValueDouble("tnk_shp_diameter", &d), S_OK);
    ids.push_back(id);
    diameters.push_back(d);
    hr = rs_->MoveNext();
  }
  EXPECT_EQ(hr, DB_S_ENDOFROWSET);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(diameters[0], 2.5);
  // A NULL double reads as NaN, which is unequal even to itself, so isnan is needed in place of a
  // comparison.
  EXPECT_TRUE(std::isnan(diameters[1]));
  // Starts with a value so that VT_EMPTY below proves the getter has overwritten it.
  Variant v = Variant::I4(5);
  // The move past the end left the cursor on row 3, so one step back reaches tank 2, the one with
  // the NULL diameter.
  ASSERT_EQ(rs_->MovePrevious(), S_OK);
  EXPECT_EQ(row_->get_Value("tnk_shp_diameter", &v), S_OK);
  EXPECT_EQ(v.vt(), VT_EMPTY);
  Bstr s("untouched");
  // An unknown column fails and leaves the caller's string as it was.
  EXPECT_EQ(row_->get_ValueString("missing", &s), E_FAIL);
  EXPECT_EQ(s, "untouched");
  // Write a row back through the cursor and read it through a new object.
  ASSERT_EQ(row_->put_ValueDouble("tnk_shp_diameter", 1.25), S_OK);
  ASSERT_EQ(rs_->Update(), S_OK);
  EXPECT_EQ(db_.Scalar("SELECT tnk_shp_diameter FROM tb_tank WHERE tnk_id = 2"), "1.25");
  ComPtr<IDispatch> none;
  // Interface names are matched with regard to case. An unknown or empty name still returns S_OK,
  // so a caller has to check the pointer as well.
  EXPECT_EQ(dao_->GetInterface("irskx", none.put()), S_OK);
  EXPECT_FALSE(none);
  EXPECT_EQ(dao_->GetInterface(Bstr(), none.put()), S_OK);
  EXPECT_FALSE(none);
  EXPECT_EQ(dao_->Close(), S_OK);
}

// Runs the same module through late binding, with numeric dispatch ids in place of names. The ids
// are part of what clients depend on, so renumbering a member breaks this test. The steps build on
// each other: later ones rely on the current row and on the data written before.
TEST_F(DataAccessCom, ThroughInvoke) {
  IDispatch* disp = dao_.get();
  DISPID id = 0;
  const char* name = "Execute";
  ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 4);
  ASSERT_EQ(InvokeMethod(disp, 1, {"", "", ""}), S_OK);  // Open with empty strings: the system database
  Variant rsV, rowV;
  ASSERT_EQ(InvokeMethod(disp, 5, {"IRSKX"}, &rsV), S_OK);
  ASSERT_EQ(InvokeMethod(disp, 5, {"IROWKX"}, &rowV), S_OK);
  ASSERT_EQ(rsV.vt(), VT_DISPATCH);
  IDispatch* rs = rsV.pdispVal();
  IDispatch* row = rowV.pdispVal();
  ASSERT_TRUE(rs && row);

  // DB_S_NORESULT on an empty result, for moves and reads alike.
  ASSERT_EQ(InvokeMethod(disp, 4, {"SELECT * FROM tb_tank WHERE tnk_id = 99"}), S_OK);
  EXPECT_EQ(InvokeMethod(rs, 1), DB_S_NORESULT);
  Variant v;
  EXPECT_EQ(InvokeGet(row, 10, &v, {"tnk_id"}), DB_S_NORESULT);
  // Id 9 of the rowset gives the number of rows: 0 for this result, 3 for the next. Unlike moves
  // and reads it answers S_OK on an empty result.
  EXPECT_EQ(InvokeGet(rs, 9, &v), S_OK);
  EXPECT_EQ(v.i4(), 0);

  ASSERT_EQ(InvokeMethod(disp, 4, {"SELECT * FROM tb_tank ORDER BY tnk_id"}), S_OK);
  ASSERT_EQ(InvokeGet(rs, 9, &v), S_OK);
  EXPECT_EQ(v.i4(), 3);
  ASSERT_EQ(InvokeGet(rs, 10, &v), S_OK);
  // rfind with position 0 tests for a prefix: the column names come joined by ";" and only the
  // first two are pinned.
  EXPECT_EQ(v.bstr().str().rfind("tnk_id;tnk_probe;", 0), 0u);
  // No move has been made since Execute, so reading 10 shows that the cursor already stands on the
  // first row.
  ASSERT_EQ(InvokeGet(row, 10, &v, {"tnk_probe"}), S_OK);
  EXPECT_EQ(v.vt(), VT_I4);
  EXPECT_EQ(v.i4(), 10);
  EXPECT_EQ(InvokeMethod(rs, 3), S_OK);
  EXPECT_EQ(InvokeMethod(rs, 3), S_OK);
  // From row 1 two steps succeed and the third finds no row. The cursor stays on row 3, which is
  // why one step back gives row 2.
  EXPECT_EQ(InvokeMethod(rs, 3), DB_S_ENDOFROWSET);
  EXPECT_EQ(InvokeMethod(rs, 4), S_OK);  // back to row 2, whose diameter is NULL
  ASSERT_EQ(InvokeGet(row, 11, &v, {"tnk_shp_diameter"}), S_OK);
  // Compares the bits, as NaN equals nothing, and so pins the exact pattern clients receive, sign
  // bit included.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(v.r8()), 0xFFF8000000000000ULL);
  ASSERT_EQ(InvokeGet(row, 12, &v, {"tnk_shp_diameter"}), S_OK);
  EXPECT_EQ(v.vt(), VT_BSTR);
  EXPECT_EQ(v.bstr(), "");
  // For these getters NULL is an empty Variant, in contrast to the NaN of id 11 and the empty
  // string of id 12.
  for (DISPID d : {13, 16, 17, 18}) {
    ASSERT_EQ(InvokeGet(row, d, &v, {"tnk_shp_diameter"}), S_OK) << d;
    EXPECT_EQ(v.vt(), VT_EMPTY) << d;
  }
  // An [out] record: six VT_I4 in field order; NULL reads all zero.
  Variant rec;
  ASSERT_EQ(InvokeMethod(row, 5, {"tnk_shp_diameter", Variant::ByRef(VT_VARIANT, &rec)}), S_OK);
  ASSERT_TRUE(rec.IsArray());
  EXPECT_EQ(rec.parray()->TotalElements(), 6u);
  EXPECT_EQ(rec.parray()->At(0).i4(), 0);

  // NaN writes NULL; an integer writes through the property put.
  ASSERT_EQ(InvokeMethod(rs, 1), S_OK);
  ASSERT_EQ(InvokePut(row, 11, Variant(std::nan("")), {"tnk_shp_diameter"}), S_OK);
  ASSERT_EQ(InvokePut(row, 10, Variant(11), {"tnk_probe"}), S_OK);
  ASSERT_EQ(InvokeMethod(rs, 6), S_OK);
  // In SQL, joining with NULL makes the whole text NULL; ifnull keeps the probe readable and shows
  // the NULL as a word.
  EXPECT_EQ(db_.Scalar("SELECT tnk_probe || '/' || ifnull(tnk_shp_diameter, 'null') FROM tb_tank WHERE tnk_id = 1"),
            "11/null");
  // The float-column update that used to be lost, through Invoke.
  db_.Exec("UPDATE tb_tank SET tnk_shp_capacity = CAST(12.300000190734863 AS REAL) WHERE tnk_id = 3");
  // The capacity set above is 12.3 in float precision widened to a double. Writing another column
  // of that row must still reach it.
  ASSERT_EQ(InvokeMethod(disp, 4, {"SELECT * FROM tb_tank WHERE tnk_id = 3"}), S_OK);
  ASSERT_EQ(InvokePut(row, 18, Variant("33"), {"tnk_probe"}), S_OK);  // converted by the column's type
  ASSERT_EQ(InvokeMethod(rs, 6), S_OK);
  EXPECT_EQ(db_.Scalar("SELECT tnk_probe FROM tb_tank WHERE tnk_id = 3"), "33");

  // A date record with 9999/9999 writes NULL; AddNew and Update insert.
  ASSERT_EQ(InvokeMethod(disp, 4, {"SELECT * FROM tb_delivery WHERE dry_id = 0"}), S_OK);
  // The query above matches no row and serves only to supply the columns; the new row is filled in
  // before Update inserts it.
  ASSERT_EQ(InvokeMethod(rs, 5), S_OK);
  ASSERT_EQ(InvokePut(row, 10, Variant(4), {"dry_tankid"}), S_OK);
  zem::com::SafeArray none = zem::com::SafeArray::Vector(VT_I4, 6);
  // Only the first two elements, year and month, are set to 9999; that is enough for the record to
  // count as no date.
  none.PutElement({0}, Variant(9999));
  none.PutElement({1}, Variant(9999));
  ASSERT_EQ(InvokeMethod(row, 9, {"dry_ends", Variant(std::move(none))}), S_OK);
  zem::com::SafeArray when = zem::com::SafeArray::Vector(VT_I4, 6);
  const int f[6] = {2026, 12, 16, 8, 30, 0};
  for (LONG i = 0; i < 6; ++i) when.PutElement({i}, Variant(f[i]));
  ASSERT_EQ(InvokeMethod(row, 9, {"dry_occurs", Variant(std::move(when))}), S_OK);
  ASSERT_EQ(InvokeMethod(rs, 6), S_OK);
  // After the insert the new row is the current one, and the id the database gave it can be read
  // without another query.
  ASSERT_EQ(InvokeGet(row, 10, &v, {"dry_id"}), S_OK);
  EXPECT_EQ(v.i4(), 1);
  ASSERT_EQ(InvokeGet(row, 13, &v, {"dry_occurs"}), S_OK);
  EXPECT_EQ(v.vt(), VT_DATE);
  EXPECT_EQ(db_.Scalar("SELECT dry_occurs || '/' || ifnull(dry_ends, 'null') FROM tb_delivery"),
            "2026-12-16 08:30:00/null");
  // Id 16 can be read, as the loop above does, but refuses to be written.
  EXPECT_EQ(InvokePut(row, 16, Variant(1), {"dry_tankid"}), E_NOTIMPL);
  // The record through a typed call made with Invoke (as a proxy makes it), both ways.
  TDazDateTime occurs{};
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  ASSERT_EQ((zem::com::ForwardCall<IROWKX, &IROWKX::M_GetValueDateTime>(row, Bstr("dry_occurs"), &occurs)), S_OK);
  EXPECT_EQ(occurs.m_year, 2026);
  EXPECT_EQ(occurs.m_min, 30);
  // Only the day changes, so the stored text must go from the 16th to the 17th with the time
  // intact.
  occurs.m_mday = 17;
  ASSERT_EQ((zem::com::ForwardCall<IROWKX, &IROWKX::M_SetValueDateTime>(row, Bstr("dry_occurs"),
                                                                        static_cast<const TDazDateTime*>(&occurs))),
            S_OK);
  ASSERT_EQ(InvokeMethod(rs, 6), S_OK);
  EXPECT_EQ(db_.Scalar("SELECT dry_occurs FROM tb_delivery"), "2026-12-17 08:30:00");

  // The SQL functions, the collation and the ts stamp of an Execute UPDATE.
  ASSERT_EQ(InvokeMethod(disp, 4,
                         {"SELECT SUBSTRING('ABCDEF', 2, 3) AS s, PATINDEX('%CD%', 'ABCDEF') AS p, LEN('AB  ') AS l, "
                          "'abc  ' = 'ABC' COLLATE NOCASE AS c"}),
            S_OK);
  ASSERT_EQ(InvokeGet(row, 12, &v, {"s"}), S_OK);
  EXPECT_EQ(v.bstr(), "BCD");
  // Positions count from 1, so "CD" is found at 3. LEN includes trailing blanks, giving 4, whereas
  // the collation ignores both them and case, giving 1.
  for (const auto& [col, want] : {std::pair{"p", 3}, std::pair{"l", 4}, std::pair{"c", 1}}) {
    ASSERT_EQ(InvokeGet(row, 10, &v, {col}), S_OK);
    EXPECT_EQ(v.i4(), want) << col;
  }
  ASSERT_EQ(InvokeMethod(disp, 4, {"UPDATE tb_delivery SET dry_state = 5"}), S_OK);
  // The statement did not name ts, so a value above 0 must come from the stamp added by Execute.
  EXPECT_EQ(db_.Scalar("SELECT dry_state || '/' || (ts > 0) FROM tb_delivery"), "5/1");
  // Setting property 11 to 0 turns the stamping off; the next UPDATE then keeps its own ts of 7.
  ASSERT_EQ(InvokePut(disp, 11, Variant(0)), S_OK);
  ASSERT_EQ(InvokeMethod(disp, 4, {"UPDATE tb_delivery SET dry_state = 6, ts = 7"}), S_OK);
  EXPECT_EQ(db_.Scalar("SELECT dry_state || '/' || ts FROM tb_delivery"), "6/7");
  EXPECT_EQ(InvokeMethod(row, 7, {"dry_id", 1.0}), E_FAIL);  // the UPDATE left no current row
  EXPECT_EQ(InvokeMethod(disp, 4, {Variant(static_cast<const char*>(nullptr))}), E_INVALIDARG);
  EXPECT_EQ(InvokeMethod(disp, 3), S_OK);
}

TEST_F(DataAccessCom, PasswdRoundTripThroughInvoke) {
  db_.Exec("INSERT INTO tb_ispservice (isp_type, isp_user) VALUES (1, 'dial')");
  IDispatch* disp = dao_.get();
  ASSERT_EQ(InvokeMethod(disp, 1, {"", "", ""}), S_OK);
  Variant rowV, rsV;
  ASSERT_EQ(InvokeMethod(disp, 5, {"IROWKX"}, &rowV), S_OK);
  ASSERT_EQ(InvokeMethod(disp, 5, {"IRSKX"}, &rsV), S_OK);
  // The quote would end an SQL literal if it were not escaped, and the trailing blanks would
  // reveal any trimming.
  const std::string secret = "pa'ss word  ";
  ASSERT_EQ(InvokeMethod(disp, 4, {"SELECT * FROM tb_ispservice"}), S_OK);
  ASSERT_EQ(InvokePut(rowV.pdispVal(), 19, Variant(secret), {"isp_passwd"}), S_OK);
  ASSERT_EQ(InvokeMethod(rsV.pdispVal(), 6), S_OK);
  // Selects again so that the value read next comes from the database and not from the row just
  // edited.
  ASSERT_EQ(InvokeMethod(disp, 4, {"SELECT * FROM tb_ispservice"}), S_OK);
  Variant v;
  ASSERT_EQ(InvokeGet(rowV.pdispVal(), 19, &v, {"isp_passwd"}), S_OK);
  EXPECT_EQ(v.bstr().str(), secret);
  // Id 19 restores the plain text, while the ordinary string getter on the same column must return
  // something different from the secret.
  ASSERT_EQ(InvokeGet(rowV.pdispVal(), 12, &v, {"isp_passwd"}), S_OK);
  EXPECT_NE(v.bstr().str(), secret);
}

}  // namespace

namespace {

// The built empty database, read the way every module reads it.
TEST_F(DataAccessCom, TheEmptyDatabaseCarriesTheSchemaVersion) {
  Interfaces();
  ASSERT_EQ(dao_->Open("\\Disk\\ZEM\\Db\\system.db", "", ""), S_OK);
  ASSERT_EQ(dao_->Execute("SELECT db_version FROM tb_version"), S_OK);
  ASSERT_EQ(rs_->MoveFirst(), S_OK);
  std::int32_t version = 0;
  EXPECT_EQ(row_->get_ValueInteger("db_version", &version), S_OK);
  // Must be changed together with the version stored in the empty database.
  EXPECT_EQ(version, 357);
  EXPECT_EQ(rs_->MoveNext(), DB_S_ENDOFROWSET);  // one row
  EXPECT_EQ(dao_->Close(), S_OK);
}

}  // namespace
