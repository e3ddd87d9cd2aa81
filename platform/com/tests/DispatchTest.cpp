// Description-driven dispatch: typed calls and Invoke reach the same code; Invoke's
// argument rules and errors; reference counting; connection points.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/SafeArray.h"
#include "platform/com/SinkConnection.h"
#include "platform/com/Describer.h"

// Drives one described object, CCalc, along two routes, direct virtual calls and
// IDispatch::Invoke, and checks that both give the same values and HRESULTs. The Describe
// functions tie DISPIDs, names and parameters to member pointers, so an Invoke ends in the same
// override as a typed call. The helper Call builds the raw argument block, last argument first,
// while CCalcForwarder goes the opposite way and turns typed calls back into Invoke. Events start
// in put_Cell, pass through a connection point and arrive at the sinks, which record what they got
// for the tests to compare. The objects are reference counted, and g_alive with RefCount lets
// tests see that references are balanced.
struct StampRecord {
  int32_t year = 0, month = 0, day = 0;
};
ZEM_COM_RECORD(StampRecord)

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;

namespace {

// ---- a described dual interface with an indexed property and its event interface ----

struct ICalc : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3D41}");
  virtual HRESULT Reset() = 0;
  virtual HRESULT Add(int32_t a, double b, double* sum) = 0;
  virtual HRESULT Split(const Bstr& text, Bstr* head, int32_t* rest) = 0;
  virtual HRESULT get_Cell(const Bstr& name, int32_t* value) = 0;
  virtual HRESULT put_Cell(const Bstr& name, int32_t value) = 0;
  virtual HRESULT get_Count(int32_t* value) = 0;
  virtual HRESULT Echo(const Variant& in, Variant* out) = 0;
  virtual HRESULT Self(ICalc** out) = 0;
  virtual HRESULT Fail() = 0;
  virtual HRESULT Stamp(const StampRecord* in, StampRecord* out) = 0;
  virtual HRESULT get_Peer(IDispatch** peer) = 0;
  virtual HRESULT putref_Peer(IDispatch* peer) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The numbers are the DISPIDs that the tests pass as literals, so renumbering a member means
// changing those calls too. A getter and its setter share one id (4 for Cell, 10 for Peer) and are
// told apart by the invoke flags. With MethodRetval the last parameter becomes the result: Add
// takes two arguments through Invoke and gives its sum as the result. Split is a plain Method, so
// its caller must pass by-reference arguments for head and rest.
inline const zem::com::InterfaceInfo& ICalc::Describe() {
  // A function-local static is initialised once, at the first call. Later calls return the same
  // object, which the type information test relies on when it compares addresses.
  static const zem::com::InterfaceInfo& info = zem::com::Describer<ICalc>("ICalc")
                                                   .Method<&ICalc::Reset>(1, "Reset")
                                                   .MethodRetval<&ICalc::Add>(2, "Add", {"a", "b", "sum"})
                                                   .Method<&ICalc::Split>(3, "Split", {"text", "head", "rest"})
                                                   .Get<&ICalc::get_Cell>(4, "Cell", {"name", "value"})
                                                   .Put<&ICalc::put_Cell>(4, "Cell", {"name", "value"})
                                                   .Get<&ICalc::get_Count>(5, "Count")
                                                   .MethodRetval<&ICalc::Echo>(6, "Echo", {"in", "out"})
                                                   .MethodRetval<&ICalc::Self>(7, "Self")
                                                   .Method<&ICalc::Fail>(8, "Fail")
                                                   .Method<&ICalc::Stamp>(9, "Stamp", {"in", "out"})
                                                   .Get<&ICalc::get_Peer>(10, "Peer")
                                                   .PutRef<&ICalc::putref_Peer>(10, "Peer")
                                                   .Done();
  return info;
}

struct ICalcEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3D42}");
  virtual HRESULT Changed(const Bstr& name, int32_t value) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The id 1 given to Changed is the one CCalc passes to Fire. The two must stay equal, because an
// event is addressed by its number and not by its name.
inline const zem::com::InterfaceInfo& ICalcEvents::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<ICalcEvents>("ICalcEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&ICalcEvents::Changed>(1, "Changed", {"name", "value"})
          .Done();
  return info;
}

// Counts living CCalc objects. It is a plain int, which is enough because the tests create and
// destroy CCalc on the main thread; the worker threads create CCountSink objects instead.
int g_alive = 0;

class CCalc : public zem::com::Object<CCalc, ICalc, zem::com::ConnectionPointContainerImpl> {
 public:
  CCalc() {
    ++g_alive;
    // The connection point has to exist before a client can find it by interface id, so it is
    // added during construction. The class keeps a plain pointer to it for firing and never
    // deletes it.
    events = &AddConnectionPoint(ICalcEvents::kIid);
  }
  ~CCalc() override { --g_alive; }

  HRESULT Reset() override {
    cells.clear();
    ++resets;
    return S_OK;
  }
  HRESULT Add(int32_t a, double b, double* sum) override {
    // The null check comes before the write, so a typed caller that passes no result pointer gets
    // E_POINTER and nothing is stored.
    if (!sum) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  // Cuts the text at its first space and gives the length of what follows: for "alpha beta" the
  // space is at 5, head is "alpha" and rest is 10 - 5 - 1 = 4. Without a space, substr takes the
  // whole text and rest is 0. A null text still fills both outputs but returns S_FALSE, which lets
  // a test tell null from empty after the trip through Invoke. Both output pointers must be valid.
  HRESULT Split(const Bstr& text, Bstr* head, int32_t* rest) override {
    const auto pos = text.str().find(' ');
    *head = Bstr(text.str().substr(0, pos));
    *rest = pos == std::string::npos ? 0 : static_cast<int32_t>(text.str().size() - pos - 1);
    return text.IsNull() ? S_FALSE : S_OK;
  }
  // Searches from the front and stops at the first match. An unknown name returns E_INVALIDARG and
  // leaves *value untouched.
  HRESULT get_Cell(const Bstr& name, int32_t* value) override {
    for (auto& [n, v] : cells)
      if (n == name.str()) {
        *value = v;
        return S_OK;
      }
    return E_INVALIDARG;
  }
  // Stores the cell before firing, so a sink that reads the object back during the event finds the
  // new value. Each call appends an entry: after two puts of one name, get_Cell still answers the
  // first value and get_Count counts both. The result is S_OK whatever the sinks return. The event
  // arguments are given in declared order here, although a sink's Invoke sees them reversed.
  HRESULT put_Cell(const Bstr& name, int32_t value) override {
    cells.emplace_back(name.str(), value);
    events->Fire(1, {Variant(name), Variant(value)});
    return S_OK;
  }
  HRESULT get_Count(int32_t* value) override {
    *value = static_cast<int32_t>(cells.size());
    return S_OK;
  }
  HRESULT Echo(const Variant& in, Variant* out) override {
    *out = in;
    return S_OK;
  }
  // The caller receives its own reference and must release it, hence the AddRef before returning.
  HRESULT Self(ICalc** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT Fail() override { return E_ACCESSDENIED; }
  // Adds one to the year so that a test can tell the output from an echo of the input: 2023 comes
  // back as 2024. A null input gives 1, 1, 1, a value that shows the null really arrived as null.
  HRESULT Stamp(const StampRecord* in, StampRecord* out) override {
    *out = in ? StampRecord{in->year + 1, in->month, in->day} : StampRecord{1, 1, 1};
    return S_OK;
  }
  HRESULT get_Peer(IDispatch** peer) override { return peer_.CopyTo(peer); }
  HRESULT putref_Peer(IDispatch* peer) override {
    peer_ = peer;
    return S_OK;
  }
  ComPtr<IDispatch> peer_;

  std::vector<std::pair<std::string, int32_t>> cells;
  int resets = 0;
  // Points at the connection point made in the constructor; tests also use it to fire directly and
  // to count connections.
  zem::com::ConnectionPoint* events = nullptr;
};

// A typed sink: gets Invoke from the event description.
class CSink : public zem::com::Object<CSink, ICalcEvents> {
 public:
  // Records the event before choosing the return value, so a sink set to fail still shows that it
  // was called.
  HRESULT Changed(const Bstr& name, int32_t value) override {
    seen.push_back(name.str() + "=" + std::to_string(value));
    return fail ? E_FAIL : S_OK;
  }
  std::vector<std::string> seen;
  bool fail = false;
};

// A plain IDispatch sink written by hand.
class CRawSink : public zem::com::Object<CRawSink, IDispatch> {
 public:
  // This sink offers neither type information nor names. Events reach it all the same, because the
  // source calls Invoke with a DISPID directly.
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const char* const*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) override {
    // Packs the call into one string: id, flags, argument count, name, value. Arguments come
    // last-first, so the name is rgvarg[1] and the value rgvarg[0]; the code therefore needs at
    // least two arguments. DISPATCH_METHOD is 1, so putting 5 into "t1" reads "1:1:2:t1:5".
    calls.push_back(std::to_string(id) + ":" + std::to_string(flags) + ":" + std::to_string(dp->cArgs) + ":" +
                    dp->rgvarg[1].bstr().str() + ":" + std::to_string(dp->rgvarg[0].i4()));
    if (unadviseFrom) unadviseFrom->Unadvise(cookie);  // calls back into the source
    return S_OK;
  }
  std::vector<std::string> calls;
  // Not owned: the test must keep the connection point alive while events can arrive. It must also
  // set cookie to the value Advise gave for this sink.
  IConnectionPoint* unadviseFrom = nullptr;
  DWORD cookie = 0;
};

// Has connection points but no IDispatch, which makes it an object that a connection point must
// turn down as a sink.
class CPlain : public zem::com::Object<CPlain, zem::com::ConnectionPointContainerImpl> {};

ComPtr<CCalc> NewCalc() { return zem::com::MakeObject<CCalc>(); }

// Calls Invoke with hand-made arguments. rev is in rgvarg order, last argument first, and named
// holds the DISPIDs for the leading entries of rev. Both vectors are taken by value, so their
// storage is writable and lives until Invoke returns. Results still reach the caller through ByRef
// entries, because a copied by-reference Variant points at the same storage.
HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<Variant> rev, std::vector<DISPID> named,
             Variant* result, UINT* argErr = nullptr) {
  DISPPARAMS dp;
  // An empty vector is passed as an explicit null pointer with a count of 0, since data() of an
  // empty vector may or may not be null.
  dp.rgvarg = rev.empty() ? nullptr : rev.data();
  dp.cArgs = static_cast<UINT>(rev.size());
  dp.rgdispidNamedArgs = named.empty() ? nullptr : named.data();
  dp.cNamedArgs = static_cast<UINT>(named.size());
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, argErr);
}

}  // namespace

TEST(Dispatch, TypedCallAndInvokeReachTheSameMethod) {
  auto calc = NewCalc();
  double sum = 0;
  ASSERT_EQ(calc->Add(2, 0.5, &sum), S_OK);
  EXPECT_EQ(sum, 2.5);

  ComPtr<IDispatch> d;
  ASSERT_EQ(calc->QueryInterface(IID_IDispatch, d.put_void()), S_OK);
  Variant result;
  // Arguments last-first: b then a; the text "3" converts to VT_I4.
  ASSERT_EQ(Call(d.get(), 2, DISPATCH_METHOD, {Variant(0.25), Variant("3")}, {}, &result), S_OK);
  EXPECT_EQ(result.vt(), VT_R8);
  // The block holds b = 0.25 at index 0 and a = "3" at index 1, so the sum is 3 + 0.25. Reading
  // the block in the wrong order would try to round 0.25 to an integer and would give 3 instead.
  EXPECT_EQ(result.r8(), 3.25);

  ASSERT_EQ(zem::com::InvokeMethod(d.get(), 1), S_OK);
  EXPECT_EQ(calc->resets, 1);
  // The interface id argument of Invoke is reserved and must be IID_NULL; even the object's own
  // interface id is refused. The reset count checked next stays at 1, which shows that the member
  // did not run.
  EXPECT_EQ(d->Invoke(1, ICalc::kIid, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(calc->resets, 1);
  // A failing member's own HRESULT comes back through Invoke.
  EXPECT_EQ(zem::com::InvokeMethod(d.get(), 8), E_ACCESSDENIED);
}

TEST(Dispatch, OutParametersByReferenceAndRetval) {
  auto calc = NewCalc();
  ComPtr<IDispatch> d(calc->DefaultDispatch());
  Bstr head;
  int32_t rest = -1;
  // Starts with a value so that the later VT_EMPTY check proves Invoke cleared it; a fresh Variant
  // would be empty anyway.
  Variant result = Variant(7);
  ASSERT_EQ(Call(d.get(), 3, DISPATCH_METHOD,
                 {Variant::ByRef(VT_I4, &rest), Variant::ByRef(VT_BSTR, &head), Variant("alpha beta")}, {}, &result),
            S_OK);
  EXPECT_EQ(head, "alpha");
  EXPECT_EQ(rest, 4);
  EXPECT_EQ(result.vt(), VT_EMPTY);  // no retval: the result is emptied

  // VT_BYREF|VT_VARIANT receives any [out] value.
  Variant headV, restV;
  ASSERT_EQ(Call(d.get(), 3, DISPATCH_METHOD,
                 {Variant::ByRef(VT_VARIANT, &restV), Variant::ByRef(VT_VARIANT, &headV), Variant("x")}, {}, nullptr),
            S_OK);
  EXPECT_EQ(headV, Variant("x"));
  // "x" has no space, so rest is 0. It arrives as VT_I4, the parameter's own type, because a
  // VT_VARIANT target takes the value without conversion, and Variant equality compares the type
  // too.
  EXPECT_EQ(restV, Variant(0));

  // A null BSTR reaches the method as null.
  EXPECT_EQ(Call(d.get(), 3, DISPATCH_METHOD,
                 {Variant::ByRef(VT_I4, &rest), Variant::ByRef(VT_BSTR, &head), Variant(Bstr())}, {}, nullptr),
            S_FALSE);

  // An interface [out, retval] comes back as VT_DISPATCH with a reference.
  const ULONG before = calc->RefCount();
  ASSERT_EQ(zem::com::InvokeMethod(d.get(), 7, {}, &result), S_OK);
  ASSERT_EQ(result.vt(), VT_DISPATCH);
  EXPECT_EQ(result.pdispVal(), d.get());
  // The one extra reference belongs to the result Variant. Clear gives it back, which the next
  // check confirms.
  EXPECT_EQ(calc->RefCount(), before + 1);
  result.Clear();
  EXPECT_EQ(calc->RefCount(), before);
}

TEST(Dispatch, PropertyPutRefOfAnObject) {
  auto calc = NewCalc();
  auto other = NewCalc();
  ComPtr<IDispatch> d(calc->DefaultDispatch());
  Variant peer(other->DefaultDispatch());
  // Peer is described with a getter and a by-reference setter, so a plain property put finds no
  // matching entry although the id exists.
  EXPECT_EQ(Call(d.get(), 10, DISPATCH_PROPERTYPUT, {peer}, {DISPID_PROPERTYPUT}, nullptr), DISP_E_MEMBERNOTFOUND);
  // The new value is named DISPID_PROPERTYPUT for both kinds of put; the flags alone choose
  // between them.
  ASSERT_EQ(Call(d.get(), 10, DISPATCH_PROPERTYPUTREF, {peer}, {DISPID_PROPERTYPUT}, nullptr), S_OK);
  EXPECT_EQ(calc->peer_.get(), other->DefaultDispatch());
  Variant got;
  ASSERT_EQ(zem::com::InvokeGet(d.get(), 10, &got), S_OK);
  EXPECT_EQ(got, peer);
  // A text is no object.
  EXPECT_EQ(Call(d.get(), 10, DISPATCH_PROPERTYPUTREF, {Variant("x")}, {DISPID_PROPERTYPUT}, nullptr),
            DISP_E_TYPEMISMATCH);
  calc->peer_ = nullptr;
}

TEST(Dispatch, RecordsTravelAsBytes) {
  auto calc = NewCalc();
  ComPtr<IDispatch> d(calc->DefaultDispatch());
  const StampRecord in{2023, 4, 15};
  // Starts as a byte array of length 0. The call replaces it with the record's bytes, so the
  // target needs the right element type but not the right size in advance.
  zem::com::SafeArray out = zem::com::SafeArray::Vector(VT_UI1, 0);
  ASSERT_EQ(Call(d.get(), 9, DISPATCH_METHOD,
                 {Variant::ByRef(VT_ARRAY | VT_UI1, &out), zem::com::RecordToVariant(&in, sizeof in)}, {}, nullptr),
            S_OK);
  StampRecord got;
  ASSERT_TRUE(zem::com::RecordFromVariant(Variant(out), &got, sizeof got));
  EXPECT_EQ(got.year, 2024);
  EXPECT_EQ(got.day, 15);
  // A null [in] record is VT_EMPTY; a record of the wrong size does not convert.
  Variant outV;
  ASSERT_EQ(Call(d.get(), 9, DISPATCH_METHOD, {Variant::ByRef(VT_VARIANT, &outV), Variant()}, {}, nullptr), S_OK);
  ASSERT_TRUE(zem::com::RecordFromVariant(outV, &got, sizeof got));
  EXPECT_EQ(got.year, 1);
  // Here the input holds 4 bytes where StampRecord has three 32-bit fields, 12 bytes, so the
  // conversion fails.
  EXPECT_EQ(Call(d.get(), 9, DISPATCH_METHOD,
                 {Variant::ByRef(VT_VARIANT, &outV), zem::com::RecordToVariant(&in, 4)}, {}, nullptr),
            DISP_E_TYPEMISMATCH);
}

TEST(Dispatch, IndexedPropertyPutAndGet) {
  auto calc = NewCalc();
  ComPtr<IDispatch> d(calc->DefaultDispatch());
  // The value and the index are passed separately: 42 is what is stored, "depth" says where. In
  // the argument block the value is the named DISPID_PROPERTYPUT entry and the index is
  // positional.
  ASSERT_EQ(zem::com::InvokePut(d.get(), 4, Variant(42), {Variant("depth")}), S_OK);
  Variant v;
  ASSERT_EQ(zem::com::InvokeGet(d.get(), 4, &v, {Variant("depth")}), S_OK);
  EXPECT_EQ(v, Variant(42));
  int32_t typed = 0;
  EXPECT_EQ(calc->get_Cell(Bstr("depth"), &typed), S_OK);
  EXPECT_EQ(typed, 42);
  // Method|get, as script callers send, reaches the property get.
  ASSERT_EQ(Call(d.get(), 5, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, {}, &v), S_OK);
  EXPECT_EQ(v, Variant(1));
}

TEST(Dispatch, InvokeArgumentErrors) {
  auto calc = NewCalc();
  ComPtr<IDispatch> d(calc->DefaultDispatch());
  int32_t i4 = 0;
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Variant> rev;
    std::vector<DISPID> named;
    HRESULT hr;
    int argErr;  // -1: not checked
  };
  // Each rev list is in rgvarg order, and argErr is an index into that list, not a parameter
  // number. For {1.0, "abc"} the bad text is parameter a, the first one declared, yet the index is
  // 1. In the case where both [out] arguments are plain values, 1 is expected: head, declared
  // before rest, is the one reported. 1e12 is a valid number but exceeds the int32_t maximum of
  // 2147483647, so it gives an overflow rather than a type mismatch.
  const std::vector<Case> cases = {
      {"unknown DISPID", 99, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, -1},
      {"method called as a put", 1, DISPATCH_PROPERTYPUT, {Variant(1)}, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND, -1},
      {"read-only property put", 5, DISPATCH_PROPERTYPUT, {Variant(1)}, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND, -1},
      {"too few", 2, DISPATCH_METHOD, {Variant(1)}, {}, DISP_E_BADPARAMCOUNT, -1},
      {"too many", 1, DISPATCH_METHOD, {Variant(1)}, {}, DISP_E_BADPARAMCOUNT, -1},
      {"text that is no number", 2, DISPATCH_METHOD, {Variant(1.0), Variant("abc")}, {}, DISP_E_TYPEMISMATCH, 1},
      {"second argument wrong", 2, DISPATCH_METHOD, {Variant("x"), Variant(1)}, {}, DISP_E_TYPEMISMATCH, 0},
      {"out of range", 2, DISPATCH_METHOD, {Variant(1.0), Variant(1e12)}, {}, DISP_E_OVERFLOW, 1},
      {"VT_NULL for a number", 2, DISPATCH_METHOD, {Variant(1.0), Variant::Null()}, {}, DISP_E_TYPEMISMATCH, 1},
      {"[out] not by reference", 3, DISPATCH_METHOD, {Variant(1), Variant(2), Variant("t")}, {}, DISP_E_TYPEMISMATCH, 1},
      {"[out] of another type", 3, DISPATCH_METHOD,
       {Variant::ByRef(VT_R8, &i4), Variant::ByRef(VT_BSTR, &i4), Variant("t")}, {}, DISP_E_TYPEMISMATCH, 0},
      {"indexed put without the named value", 4, DISPATCH_PROPERTYPUT, {Variant(1), Variant("k")}, {},
       DISP_E_PARAMNOTFOUND, -1},
      {"indexed put without its index", 4, DISPATCH_PROPERTYPUT, {Variant(1)}, {DISPID_PROPERTYPUT},
       DISP_E_BADPARAMCOUNT, -1},
      {"indexed put with an index that does not convert", 4, DISPATCH_PROPERTYPUT,
       {Variant(1), Variant::Null()}, {DISPID_PROPERTYPUT}, DISP_E_TYPEMISMATCH, 1},
      {"unknown named argument", 2, DISPATCH_METHOD, {Variant(1), Variant(2.0)}, {7}, DISP_E_PARAMNOTFOUND, 0},
  };
  for (const auto& c : cases) {
    Variant result;
    // A value that no case expects, so a case expecting index 0 passes only if Invoke really wrote
    // it.
    UINT argErr = 12345;
    EXPECT_EQ(Call(d.get(), c.id, c.flags, c.rev, c.named, &result, &argErr), c.hr) << c.what;
    if (c.argErr >= 0) {
      EXPECT_EQ(argErr, static_cast<UINT>(c.argErr)) << c.what;
    }
  }
  // Proves that the rejected puts stopped before put_Cell, which would have added an entry.
  EXPECT_TRUE(calc->cells.empty());

  // Named arguments in any order map to their positions.
  Variant result;
  // The ids 0 and 1 are parameter positions, so 5 goes to a and 0.5 to b, giving 5.5. Read
  // positionally, a would be 0.5, rounded half to even to 0, and the sum would be 5, so the result
  // shows that the names were honoured.
  ASSERT_EQ(Call(d.get(), 2, DISPATCH_METHOD, {Variant(5), Variant(0.5)}, {0, 1}, &result), S_OK);
  EXPECT_EQ(result, Variant(5.5));
}

TEST(Dispatch, NamesAndTypeInformation) {
  auto calc = NewCalc();
  ComPtr<IDispatch> d(calc->DefaultDispatch());
  // The first name is the member and the following ones are its parameters. Case is ignored: "add"
  // gives DISPID 2 and "B" gives 1, the zero-based position of b. The first lookup passes a count
  // of 2 and so leaves "nope" out.
  const char* names[] = {"add", "B", "nope"};
  DISPID ids[3] = {};
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);

  ComPtr<ITypeInfo> ti;
  ASSERT_EQ(d->GetTypeInfo(0, 0, ti.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, ICalc::kIid);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
  // Attributes obtained from GetTypeAttr must be handed back to the same ITypeInfo, and attr must
  // not be used afterwards.
  ti->ReleaseTypeAttr(attr);
  Bstr name;
  EXPECT_EQ(ti->GetDocumentation(4, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(name, "Cell");
  EXPECT_EQ(zem::com::FindInterfaceInfo(ICalc::kIid), &ICalc::Describe());
}

TEST(Objects, QueryInterfaceIdentityAndReferenceCounts) {
  // Taken as a baseline, so the test depends on the change in the count and not on what other
  // tests left alive.
  const int alive = g_alive;
  {
    auto calc = NewCalc();
    EXPECT_EQ(calc->RefCount(), 1u);
    ComPtr<IUnknown> u1, u2;
    ComPtr<IConnectionPointContainer> cpc;
    ASSERT_EQ(calc->QueryInterface(IID_IUnknown, u1.put_void()), S_OK);
    ASSERT_EQ(calc->QueryInterface(IID_IConnectionPointContainer, cpc.put_void()), S_OK);
    ASSERT_EQ(cpc->QueryInterface(IID_IUnknown, u2.put_void()), S_OK);
    EXPECT_EQ(u1.get(), u2.get());  // one identity whatever interface is asked
    ComPtr<ICalc> typed;
    EXPECT_EQ(u1.As(&typed), S_OK);
    ComPtr<ICalcEvents> no;
    EXPECT_EQ(u1.As(&no), E_NOINTERFACE);
    EXPECT_EQ(no.get(), nullptr);
    // The five references are calc, u1, cpc, u2 and typed; the failed query for ICalcEvents added
    // none. The Reset called on typed below uses a dot, so it is the smart pointer's release and
    // not the ICalc member of that name.
    EXPECT_EQ(calc->RefCount(), 5u);
    // Release answers the count that remains.
    EXPECT_EQ(typed.Reset(), 4u);
    EXPECT_EQ(g_alive, alive + 1);
  }
  EXPECT_EQ(g_alive, alive);
}

TEST(ConnectionPoints, FireReachesEverySinkInOrderAndSurvivesFailures) {
  auto calc = NewCalc();
  ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(calc->QueryInterface(IID_IConnectionPointContainer, cpc.put_void()), S_OK);
  ComPtr<IConnectionPoint> cp;
  // CCalc implements ICalc but does not fire it. Connection points are found by event interface,
  // so this lookup must fail.
  EXPECT_EQ(cpc->FindConnectionPoint(ICalc::kIid, cp.put()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(cpc->FindConnectionPoint(ICalcEvents::kIid, cp.put()), S_OK);

  auto failing = zem::com::MakeObject<CSink>();
  failing->fail = true;
  auto typed = zem::com::MakeObject<CSink>();
  auto raw = zem::com::MakeObject<CRawSink>();
  DWORD c1 = 0, c2 = 0, c3 = 0;
  // The failing sink subscribes first. If firing stopped at an error, the two sinks after it would
  // record nothing.
  ASSERT_EQ(cp->Advise(failing->Identity(), &c1), S_OK);
  ASSERT_EQ(cp->Advise(typed->Identity(), &c2), S_OK);
  ASSERT_EQ(cp->Advise(raw->Identity(), &c3), S_OK);
  EXPECT_NE(c1, 0u);
  EXPECT_NE(c1, c2);

  ASSERT_EQ(calc->put_Cell(Bstr("t1"), 5), S_OK);
  EXPECT_EQ(failing->seen, std::vector<std::string>{"t1=5"});
  EXPECT_EQ(typed->seen, std::vector<std::string>{"t1=5"});
  // Arguments arrive last-first, positional, as a method call.
  EXPECT_EQ(raw->calls, std::vector<std::string>{"1:1:2:t1:5"});

  ComPtr<IEnumConnections> en;
  ASSERT_EQ(cp->EnumConnections(en.put()), S_OK);
  CONNECTDATA cd[4];
  ULONG got = 0;
  // Asking for four when three exist gives S_FALSE, which is a success code; got holds how many
  // entries are valid.
  EXPECT_EQ(en->Next(4, cd, &got), S_FALSE);
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(cd[1].dwCookie, c2);
  // Each returned entry carries a reference that now belongs to the caller. Without this release
  // the sinks would never be destroyed.
  for (ULONG i = 0; i < got; ++i) cd[i].pUnk->Release();

  EXPECT_EQ(cp->Unadvise(c1), S_OK);
  EXPECT_EQ(cp->Unadvise(c1), CONNECT_E_NOCONNECTION);
  // A sink that unadvises itself while being called does not deadlock the source.
  raw->unadviseFrom = cp.get();
  // Must be set before the next put_Cell, because the sink uses the cookie inside that very call.
  raw->cookie = c3;
  ASSERT_EQ(calc->put_Cell(Bstr("t2"), 6), S_OK);
  // The first sink was removed by hand and the raw one removed itself, so only typed is left. It
  // has seen both events, while failing stayed at one.
  EXPECT_EQ(calc->events->ConnectionCount(), 1u);
  EXPECT_EQ(typed->seen.size(), 2u);
  EXPECT_EQ(failing->seen.size(), 1u);
  EXPECT_EQ(cp->Unadvise(c2), S_OK);
}

TEST(ConnectionPoints, AdviseLimitAndSinkWithoutDispatch) {
  auto calc = NewCalc();
  // A separate connection point with room for one connection. It names calc as its container but
  // is not the point CCalc fires through.
  zem::com::ConnectionPoint limited(static_cast<IConnectionPointContainer*>(calc.get()), ICalcEvents::kIid, 1);
  auto sink = zem::com::MakeObject<CSink>();
  DWORD cookie = 0;
  ASSERT_EQ(limited.Advise(sink->Identity(), &cookie), S_OK);
  // Uses the sink that is already connected: a repeated subscription counts as a new connection
  // and so hits the limit.
  EXPECT_EQ(limited.Advise(sink->Identity(), &cookie), CONNECT_E_ADVISELIMIT);
  auto plain = zem::com::MakeObject<CPlain>();  // no IDispatch
  // The point is already full, yet the answer is CONNECT_E_CANNOTCONNECT, so a missing sink
  // interface takes precedence over the limit.
  EXPECT_EQ(limited.Advise(plain->Identity(), &cookie), CONNECT_E_CANNOTCONNECT);
  limited.UnadviseAll();
  EXPECT_EQ(limited.ConnectionCount(), 0u);
}

TEST(ConnectionPoints, SinkConnectionAdvisesOnceAndLetsGoOfTheSource) {
  auto calc = NewCalc();
  auto sink = zem::com::MakeObject<CSink>();
  // Read before the link exists, so the final comparison shows whether the link kept a reference
  // to the source.
  const ULONG calcRefs = calc->RefCount();
  {
    zem::com::SinkConnection link;
    EXPECT_EQ(link.Advise(nullptr, sink->Identity(), ICalcEvents::kIid), E_POINTER);
    EXPECT_EQ(link.Advise(calc->Identity(), sink->Identity(), ICalc::kIid), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(link.Advised());
    ASSERT_EQ(link.Advise(calc->Identity(), sink->Identity(), ICalcEvents::kIid), S_OK);
    // S_FALSE means already connected. The connection count checked next is still 1, so no second
    // subscription was made and events are not delivered twice.
    EXPECT_EQ(link.Advise(calc->Identity(), sink->Identity(), ICalcEvents::kIid), S_FALSE);
    EXPECT_EQ(calc->events->ConnectionCount(), 1u);
    ASSERT_EQ(calc->put_Cell(Bstr("a"), 1), S_OK);
    link.Unadvise();
    EXPECT_FALSE(link.Advised());
    EXPECT_EQ(calc->events->ConnectionCount(), 0u);
    ASSERT_EQ(calc->put_Cell(Bstr("b"), 2), S_OK);
    EXPECT_EQ(sink->seen, std::vector<std::string>{"a=1"});
    link.Unadvise();  // a second one is harmless
    // Connects again so that the destructor has a live connection to drop; otherwise the checks
    // after the block would prove nothing about it.
    ASSERT_EQ(link.Advise(calc->Identity(), sink->Identity(), ICalcEvents::kIid), S_OK);
  }
  // Going out of scope unadvised and released the source.
  EXPECT_EQ(calc->events->ConnectionCount(), 0u);
  EXPECT_EQ(calc->RefCount(), calcRefs);
}

namespace {

// What a proxy is: the typed interface implemented by forwarding every member to an
// IDispatch through the description.
class CCalcForwarder : public zem::com::Object<CCalcForwarder, ICalc> {
 public:
  explicit CCalcForwarder(IDispatch* target) : target_(target) {}
  // The member pointer is a template argument, so which description entry to call is fixed at
  // compile time, and the arguments are passed on in declared order. A new ICalc member needs both
  // an entry in Describe and an override here.
  template <auto Pm, class... A>
  HRESULT Fwd(A&&... a) {
    return zem::com::ForwardCall<ICalc, Pm>(target_.get(), std::forward<A>(a)...);
  }
  HRESULT Reset() override { return Fwd<&ICalc::Reset>(); }
  HRESULT Add(int32_t a, double b, double* sum) override { return Fwd<&ICalc::Add>(a, b, sum); }
  HRESULT Split(const Bstr& t, Bstr* head, int32_t* rest) override { return Fwd<&ICalc::Split>(t, head, rest); }
  HRESULT get_Cell(const Bstr& n, int32_t* v) override { return Fwd<&ICalc::get_Cell>(n, v); }
  HRESULT put_Cell(const Bstr& n, int32_t v) override { return Fwd<&ICalc::put_Cell>(n, v); }
  HRESULT get_Count(int32_t* v) override { return Fwd<&ICalc::get_Count>(v); }
  HRESULT Echo(const Variant& in, Variant* out) override { return Fwd<&ICalc::Echo>(in, out); }
  HRESULT Self(ICalc** out) override { return Fwd<&ICalc::Self>(out); }
  HRESULT Fail() override { return Fwd<&ICalc::Fail>(); }
  HRESULT Stamp(const StampRecord* in, StampRecord* out) override { return Fwd<&ICalc::Stamp>(in, out); }
  HRESULT get_Peer(IDispatch** peer) override { return Fwd<&ICalc::get_Peer>(peer); }
  HRESULT putref_Peer(IDispatch* peer) override { return Fwd<&ICalc::putref_Peer>(peer); }

 private:
  // Owning the target keeps the real object alive for as long as the forwarder exists.
  ComPtr<IDispatch> target_;
};

}  // namespace

TEST(Dispatch, ForwardedTypedCallsReachTheObjectThroughInvoke) {
  auto calc = NewCalc();
  auto fwd = zem::com::MakeObject<CCalcForwarder>(calc->DefaultDispatch());
  ICalc* p = fwd.get();
  double sum = 0;
  ASSERT_EQ(p->Add(2, 0.5, &sum), S_OK);
  EXPECT_EQ(sum, 2.5);
  Bstr head;
  int32_t rest = 0;
  ASSERT_EQ(p->Split(Bstr("ab cd"), &head, &rest), S_OK);
  EXPECT_EQ(head, "ab");
  EXPECT_EQ(rest, 2);
  EXPECT_EQ(p->Split(Bstr(), &head, &rest), S_FALSE);  // success codes and null texts pass through
  ASSERT_EQ(p->put_Cell(Bstr("k"), 9), S_OK);
  int32_t v = 0;
  ASSERT_EQ(p->get_Cell(Bstr("k"), &v), S_OK);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(calc->cells.size(), 1u);
  Variant out;
  ASSERT_EQ(p->Echo(Variant("x"), &out), S_OK);
  EXPECT_EQ(out, Variant("x"));
  ComPtr<ICalc> self;
  ASSERT_EQ(p->Self(self.put()), S_OK);
  // Self hands out the real object, not the forwarder, so the pointer equals the dispatch pointer
  // of calc. The cast is needed to compare pointers of the same interface type.
  EXPECT_EQ(static_cast<IDispatch*>(self.get()), calc->DefaultDispatch());
  StampRecord in{1999, 1, 2}, got;
  ASSERT_EQ(p->Stamp(&in, &got), S_OK);
  EXPECT_EQ(got.year, 2000);
  ASSERT_EQ(p->Stamp(nullptr, &got), S_OK);
  EXPECT_EQ(got.year, 1);
  EXPECT_EQ(p->Fail(), E_ACCESSDENIED);
  ASSERT_EQ(p->Reset(), S_OK);
  EXPECT_EQ(calc->resets, 1);
}

namespace {

struct IHolder : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3D43}");
  virtual HRESULT get_Value(int32_t* v) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
inline const zem::com::InterfaceInfo& IHolder::Describe() {
  // DISPID_VALUE marks Value as the default member, the one read when the object itself is
  // converted to a plain value.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IHolder>("IHolder").Get<&IHolder::get_Value>(DISPID_VALUE, "Value").Done();
  return info;
}
class CHolder : public zem::com::Object<CHolder, IHolder> {
 public:
  HRESULT get_Value(int32_t* v) override {
    *v = 77;
    return S_OK;
  }
};

class CCountSink : public zem::com::Object<CCountSink, ICalcEvents> {
 public:
  HRESULT Changed(const Bstr&, int32_t) override {
    ++count;
    return S_OK;
  }
  // Atomic because several threads fire at the same sink at once; with a plain int, increments
  // could be lost and the final comparison would fail.
  std::atomic<int> count{0};
};

}  // namespace

TEST(Values, ObjectConvertsThroughItsDefaultMember) {
  auto holder = zem::com::MakeObject<CHolder>();
  Variant v(holder->DefaultDispatch());
  Variant out;
  // Two steps happen here: the default member is read as the number 77, then that number is
  // converted to the requested text.
  ASSERT_EQ(v.ConvertTo(VT_BSTR, &out), S_OK);
  EXPECT_EQ(out, Variant("77"));
  // The flag forbids reading the default member, so the object has no value to convert and the
  // result is a type mismatch.
  EXPECT_EQ(v.ConvertTo(VT_I4, &out, VARIANT_NOVALUEPROP), DISP_E_TYPEMISMATCH);
  auto calc = NewCalc();  // no default member
  EXPECT_EQ(Variant(calc->DefaultDispatch()).ConvertTo(VT_I4, &out), DISP_E_TYPEMISMATCH);
}

TEST(ConnectionPoints, ConcurrentFiringWhileSubscribersComeAndGo) {
  auto calc = NewCalc();
  ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(calc->QueryInterface(IID_IConnectionPointContainer, cpc.put_void()), S_OK);
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(cpc->EnumConnectionPoints(points.put()), S_OK);
  // A plain pointer that receives an owned reference from Next, so it must be released by hand at
  // the end of the test.
  IConnectionPoint* cp = nullptr;
  ULONG got = 0;
  ASSERT_EQ(points->Next(1, &cp, &got), S_OK);
  IID iid;
  ASSERT_EQ(cp->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, ICalcEvents::kIid);
  EXPECT_EQ(points->Next(1, &cp, &got), S_FALSE);  // only one; cp is still the first
  EXPECT_EQ(got, 0u);

  auto steady = zem::com::MakeObject<CCountSink>();
  DWORD steadyCookie = 0;
  // Connected before the threads start and removed after they have finished, so this sink must see
  // every firing. That is what makes the exact count at the end valid.
  ASSERT_EQ(cp->Advise(steady->Identity(), &steadyCookie), S_OK);
  std::atomic<bool> stop{false};
  std::vector<std::thread> firers;
  std::atomic<int> fired{0};
  for (int t = 0; t < 3; ++t)
    firers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        calc->events->Fire(1, {Variant("x"), Variant(i)});
        ++fired;
      }
    });
  std::thread churn([&] {
    while (!stop) {
      auto s = zem::com::MakeObject<CCountSink>();
      DWORD c = 0;
      // Unadvise runs only for a cookie that was really given. Each round removes its own
      // connection, so stopping the loop leaves nothing behind.
      if (SUCCEEDED(cp->Advise(s->Identity(), &c))) cp->Unadvise(c);
    }
  });
  // The firing threads are joined first, so the subscribing thread can keep running until the last
  // event has been fired. stop must be set before joining churn, whose loop would otherwise never
  // end.
  for (auto& f : firers) f.join();
  stop = true;
  churn.join();
  // Three threads fire 300 times each, so both counters should reach 900. A lower count in the
  // sink would mean that changes to the subscriber list made it miss an event.
  EXPECT_EQ(steady->count.load(), fired.load());
  EXPECT_EQ(cp->Unadvise(steadyCookie), S_OK);
  EXPECT_EQ(calc->events->ConnectionCount(), 0u);
  cp->Release();
}
