// A DataAccess stand-in that fails chosen calls. Registered after the real DataAccess, it
// takes over the ProgIDs "DataAccess.DAOKX" and "DataAccess.DAOKX.1" (under a test-only
// CLSID) and forwards every member of IDAOKX, IRSKX and IROWKX to a real DAOKX created by
// the real CLSID, except the calls that "<root>/fail-dataaccess.txt" names. Each line:
//
//   <member> <n> <code> [<column>]
//
// fails the n-th call (counted per object; 0: every call) of that member, e.g.
// "MoveNext 2 0x80004005" or "get_ValueInteger 1 0x80004005 thd_signal" (only calls for
// that column count; for GetInterface the interface name, for OpenTable the table). The
// file is read when the object is created, so a test changes
// the rule between operations.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/interfaces/DataAccess.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Module.h"
#include "platform/com/Object.h"
#include "platform/os/Paths.h"

namespace zem::test {
namespace {

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;

// Test-only identities of the stand-in.
constexpr GUID kLibId = zem::com::MakeGuid("{6B1F3C52-8E0A-4D7B-9C21-5A0E7F3D9B11}");
// Differs from CLSID_DAOKX, so the constructor can still reach the real class by CLSID while the
// ProgIDs lead here.
constexpr CLSID kClsid = zem::com::MakeGuid("{6B1F3C52-8E0A-4D7B-9C21-5A0E7F3D9B12}");

struct Rule {
  std::string member;
  long nth = 0;
  HRESULT code = E_FAIL;
  // Empty matches every call of the member; otherwise the text must equal the call's column, table
  // or interface name exactly.
  std::string column;
  long seen = 0;
};

std::vector<Rule> ReadRules() {
  std::vector<Rule> rules;
  std::ifstream in(zem::os::Root() / "fail-dataaccess.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Rule r;
    std::string code;
    // Blank lines and lines without a member, a number and a code are skipped without an error.
    if (!(words >> r.member >> r.nth >> code)) continue;
    // Base 0 lets the prefix choose the notation: 0x80004005 is read as hexadecimal, a plain
    // number as decimal. Text that is no number gives 0, which is S_OK, so such a rule makes no
    // call fail.
    r.code = static_cast<HRESULT>(std::strtoul(code.c_str(), nullptr, 0));
    // When the fourth word is absent the column stays empty and the rule covers every column.
    words >> r.column;
    rules.push_back(r);
  }
  return rules;
}

// Implements the three interfaces on one object and holds the matching three pointers of a real
// DAOKX. Nearly every member passes through Call, which consults the rules first and forwards only
// when none of them fails the call; GetInterface is answered here.
class CFailingDAOKX final : public zem::com::Object<CFailingDAOKX, IDAOKX, IRSKX, IROWKX> {
 public:
  using Bstr = zem::com::Bstr;
  using Variant = zem::com::Variant;
  CFailingDAOKX() : rules_(ReadRules()) {
    CoCreateInstance(CLSID_DAOKX, nullptr, CLSCTX_ALL, IDAOKX::kIid, dao_.put_void());
    // Without a real object the constructor still completes; forwarded members then answer
    // E_POINTER from Call, unless a rule fails them first.
    if (!dao_) return;
    ComPtr<IDispatch> d;
    // Asks the real object directly, so this lookup neither counts towards a GetInterface rule nor
    // can be failed by one.
    if (SUCCEEDED(dao_->GetInterface(Bstr("IRSKX"), d.put())) && d) d.As(&rs_);
    d = nullptr;
    if (SUCCEEDED(dao_->GetInterface(Bstr("IROWKX"), d.put())) && d) d.As(&row_);
  }

  // IDAOKX
  HRESULT Open(const Bstr& f, const Bstr& u, const Bstr& p) override { return Call("Open", {}, dao_, &IDAOKX::Open, f, u, p); }
  // The table name takes the place of the column: "OpenTable 1 0x80004005 tb_tank" fails the first
  // opening of tb_tank and does not count openings of other tables.
  HRESULT OpenTable(const Bstr& t, const Bstr& f, const Bstr& u, const Bstr& p) override {
    return Call("OpenTable", t.str(), dao_, &IDAOKX::OpenTable, t, f, u, p);
  }
  HRESULT OpenReadOnly(const Bstr& f) override { return Call("OpenReadOnly", {}, dao_, &IDAOKX::OpenReadOnly, f); }
  HRESULT Close() override { return Call("Close", {}, dao_, &IDAOKX::Close); }
  HRESULT Execute(const Bstr& c) override { return Call("Execute", {}, dao_, &IDAOKX::Execute, c); }
  // Hands out this object's own interfaces, not those of the real DAOKX. Otherwise the caller's
  // record and row calls would go straight to the real object and miss the rules.
  HRESULT GetInterface(const Bstr& name, IDispatch** pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // The output is already null here, so a failed call leaves no stale pointer with the caller.
    if (HRESULT hr = Check("GetInterface", name.str()); FAILED(hr)) return hr;
    // The cast names the interface because the class inherits IDispatch along several paths, and
    // the pointer must be the one belonging to the requested interface.
    if (name.str() == "IRSKX") *pVal = static_cast<IRSKX*>(this);
    if (name.str() == "IROWKX") *pVal = static_cast<IROWKX*>(this);
    // The caller owns this reference and has to release it.
    if (*pVal) (*pVal)->AddRef();
    // An unknown name also gives S_OK, with a null pointer, so callers must test the pointer as
    // well as the result.
    return S_OK;
  }
  HRESULT BeginTransaction(std::int32_t l, std::uint32_t* t) override {
    return Call("BeginTransaction", {}, dao_, &IDAOKX::BeginTransaction, l, t);
  }
  HRESULT CommitTransaction(std::int32_t r, std::uint32_t g) override {
    return Call("CommitTransaction", {}, dao_, &IDAOKX::CommitTransaction, r, g);
  }
  HRESULT RollbackTransaction(std::int32_t r) override {
    return Call("RollbackTransaction", {}, dao_, &IDAOKX::RollbackTransaction, r);
  }
  HRESULT UpgradeDbFile(const Bstr& i, const Bstr& o) override {
    return Call("UpgradeDbFile", {}, dao_, &IDAOKX::UpgradeDbFile, i, o);
  }
  HRESULT get_LogLevel(std::int32_t* v) override { return Call("get_LogLevel", {}, dao_, &IDAOKX::get_LogLevel, v); }
  HRESULT put_LogLevel(std::int32_t v) override { return Call("put_LogLevel", {}, dao_, &IDAOKX::put_LogLevel, v); }
  HRESULT get_UpdateMode(std::int32_t* v) override {
    return Call("get_UpdateMode", {}, dao_, &IDAOKX::get_UpdateMode, v);
  }
  HRESULT put_UpdateMode(std::int32_t v) override {
    return Call("put_UpdateMode", {}, dao_, &IDAOKX::put_UpdateMode, v);
  }
  HRESULT get_DatabaseEngine(std::int32_t* v) override {
    return Call("get_DatabaseEngine", {}, dao_, &IDAOKX::get_DatabaseEngine, v);
  }
  HRESULT put_DatabaseEngine(std::int32_t v) override {
    return Call("put_DatabaseEngine", {}, dao_, &IDAOKX::put_DatabaseEngine, v);
  }

  // IRSKX
  HRESULT MoveFirst() override { return Call("MoveFirst", {}, rs_, &IRSKX::MoveFirst); }
  HRESULT MoveLast() override { return Call("MoveLast", {}, rs_, &IRSKX::MoveLast); }
  HRESULT MoveNext() override { return Call("MoveNext", {}, rs_, &IRSKX::MoveNext); }
  HRESULT MovePrevious() override { return Call("MovePrevious", {}, rs_, &IRSKX::MovePrevious); }
  HRESULT AddNew() override { return Call("AddNew", {}, rs_, &IRSKX::AddNew); }
  HRESULT Update() override { return Call("Update", {}, rs_, &IRSKX::Update); }
  HRESULT CancelUpdate() override { return Call("CancelUpdate", {}, rs_, &IRSKX::CancelUpdate); }
  HRESULT Delete() override { return Call("Delete", {}, rs_, &IRSKX::Delete); }
  HRESULT get_RecordCount(std::int32_t* v) override {
    return Call("get_RecordCount", {}, rs_, &IRSKX::get_RecordCount, v);
  }
  HRESULT get_FieldList(Bstr* v) override { return Call("get_FieldList", {}, rs_, &IRSKX::get_FieldList, v); }

  // IROWKX: the column name is the first argument of every member.
#define ZEM_ROW(name, type)                                                           \
  HRESULT name(const Bstr& col, type v) override {                                    \
    return Call(#name, col.str(), row_, &IROWKX::name, col, v);                        \
  }
  // The member name in a rule is the method name as written in this list. M_GetValueInteger and
  // get_ValueInteger are therefore separate members, and a rule for one does not count calls of
  // the other.
  ZEM_ROW(M_GetFieldType, std::uint16_t*)
  ZEM_ROW(M_GetValueInteger, std::int32_t*)
  ZEM_ROW(M_GetValueDouble, double*)
  ZEM_ROW(M_GetValueString, Bstr*)
  ZEM_ROW(M_GetValueDateTime, TDazDateTime*)
  ZEM_ROW(M_SetValueInteger, std::int32_t)
  ZEM_ROW(M_SetValueDouble, double)
  ZEM_ROW(M_SetValueString, const Bstr&)
  ZEM_ROW(M_SetValueDateTime, const TDazDateTime*)
  ZEM_ROW(get_ValueInteger, std::int32_t*)
  ZEM_ROW(put_ValueInteger, std::int32_t)
  ZEM_ROW(get_ValueDouble, double*)
  ZEM_ROW(put_ValueDouble, double)
  ZEM_ROW(get_ValueString, Bstr*)
  ZEM_ROW(put_ValueString, const Bstr&)
  ZEM_ROW(get_ValueDateTime, Variant*)
  ZEM_ROW(put_ValueDateTime, const Variant&)
  ZEM_ROW(get_ValueBigInteger, std::int64_t*)
  ZEM_ROW(put_ValueBigInteger, std::int64_t)
  ZEM_ROW(get_ValueTinyInteger, std::uint8_t*)
  ZEM_ROW(put_ValueTinyInteger, std::uint8_t)
  ZEM_ROW(get_ValueIntegerVB, Variant*)
  ZEM_ROW(put_ValueIntegerVB, const Variant&)
  ZEM_ROW(get_ValueDoubleVB, Variant*)
  ZEM_ROW(put_ValueDoubleVB, const Variant&)
  ZEM_ROW(get_Value, Variant*)
  ZEM_ROW(put_Value, const Variant&)
  ZEM_ROW(get_ValuePasswd, Bstr*)
  ZEM_ROW(put_ValuePasswd, const Bstr&)
#undef ZEM_ROW

 protected:
  ~CFailingDAOKX() override = default;

 private:
  // The code of a rule that this call meets, else S_OK.
  HRESULT Check(const std::string& member, const std::string& column) {
    for (Rule& r : rules_) {
      // Calls that differ in member or column leave the count alone. With "get_ValueInteger 2
      // 0x80004005 thd_signal", reads of other columns in between do not matter; the second read
      // of thd_signal fails.
      if (r.member != member || (!r.column.empty() && r.column != column)) continue;
      ++r.seen;
      // The count goes on rising after a hit, so a rule with a number above 0 fails one call and
      // lets later ones through. The first rule to hit ends the scan, and rules below it do not
      // count that call.
      if (r.nth == 0 || r.seen == r.nth) return r.code;
    }
    return S_OK;
  }
  // Shared path of the forwarded members: the rules first, then the presence of the target, then
  // the real method through its member pointer, with the arguments passed on unchanged.
  template <class I, class M, class... A>
  HRESULT Call(const char* member, const std::string& column, const ComPtr<I>& target, M method, A&&... args) {
    // Returning before the real method runs means a failed call has no effect: a failed Delete
    // leaves the real row untouched. A rule with a success code is not returned, and the call is
    // forwarded.
    if (HRESULT hr = Check(member, column); FAILED(hr)) return hr;
    if (!target) return E_POINTER;
    return (target.get()->*method)(std::forward<A>(args)...);
  }

  std::vector<Rule> rules_;
  // The three pointers refer to one real object, so a record movement through rs_ shows in the
  // values read through row_.
  ComPtr<IDAOKX> dao_;
  ComPtr<IRSKX> rs_;
  ComPtr<IROWKX> row_;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  // Built on the first call and kept for the life of the module, so the returned reference stays
  // valid.
  static const zem::com::TypeLibInfo lib{
      .libid = kLibId,
      .name = "FAILINGDATAACCESSLib",
      .helpString = "DataAccess stand-in that fails chosen calls",
      .interfaces = {&IDAOKX::Describe(), &IRSKX::Describe(), &IROWKX::Describe()},
      .coclasses = {{.clsid = kClsid,
                     .name = "DAOKX",
                     .description = "DAOKX stand-in",
                     .progId = kProgIdDAOKX,
                     .versionIndependentProgId = kProgIdDAOKXIndependent,
                     .threadingModel = "Free",
                     .interfaces = {&IDAOKX::Describe(), &IRSKX::Describe(), &IROWKX::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFailingDAOKX>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
