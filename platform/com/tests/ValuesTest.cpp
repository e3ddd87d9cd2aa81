// Values: GUID text, Bstr null vs empty, Variant conversions, SafeArray bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/Guid.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

using zem::com::Bstr;
using zem::com::SafeArray;
using zem::com::Variant;

// HRESULT is signed, so the failure codes are cast to unsigned before they are compared with
// literals that have the top bit set; success codes such as DB_S_ENDOFROWSET have that bit clear
// and need no cast.
TEST(Values, NumericCodesKeepThePlatformValues) {
  EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(static_cast<uint32_t>(DISP_E_BADPARAMCOUNT), 0x8002000Eu);
  EXPECT_EQ(static_cast<uint32_t>(REGDB_E_CLASSNOTREG), 0x80040154u);
  EXPECT_EQ(DB_S_ENDOFROWSET, 0x00040EC6);
  EXPECT_TRUE(SUCCEEDED(DB_S_NORESULT));
  EXPECT_EQ(VT_BOOL, 11);
  EXPECT_EQ(VT_UINT, 23);
  EXPECT_EQ(VARIANT_TRUE, -1);
  // A Win32 error becomes an HRESULT by placing its number in the low 16 bits under 0x8007: error
  // 2 gives 0x80070002.
  EXPECT_EQ(zem::com::HResultFromWin32(2), zem::com::Hr(0x80070002u));
}

TEST(Values, GuidTextRoundTrip) {
  // Being constexpr, this has the text parsed at compile time; the lower-case digits also show
  // that input case does not matter, while GuidToString writes upper case.
  constexpr GUID g = zem::com::MakeGuid("{3f1d6a80-6e0b-4c39-9d6e-0a8f1b2c3d99}");
  EXPECT_EQ(g.Data1, 0x3F1D6A80u);
  EXPECT_EQ(g.Data4[7], 0x99);
  EXPECT_EQ(zem::com::GuidToString(g), "{3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3D99}");
  EXPECT_EQ(zem::com::ParseGuid("3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3D99"), g);
  // Each text breaks one rule: empty, a digit short, a G among the hex digits, a plus in place of
  // a dash, and parentheses in place of braces.
  for (const char* bad : {"", "{3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3D9}", "{3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3DG9}",
                          "{3F1D6A80+6E0B-4C39-9D6E-0A8F1B2C3D99}", "(3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3D99)"})
    EXPECT_FALSE(zem::com::ParseGuid(bad)) << bad;
  CLSID c;
  EXPECT_EQ(CLSIDFromString("{3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3D99}", &c), S_OK);
  EXPECT_EQ(c, g);
  // Unlike ParseGuid, CLSIDFromString insists on the braces. Since c still holds g from the call
  // before, the next check proves that a failure overwrites the output with CLSID_NULL.
  EXPECT_EQ(CLSIDFromString("3F1D6A80-6E0B-4C39-9D6E-0A8F1B2C3D99", &c), CO_E_CLASSSTRING);
  EXPECT_EQ(c, CLSID_NULL);
}

TEST(Values, BstrKeepsNullApartFromEmpty) {
  Bstr null;
  Bstr empty("");
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_TRUE(null == empty);  // compares as text
  // The two bytes C3 A9 are one UTF-8 character, so the text has 5 characters in 6 bytes.
  EXPECT_EQ(Bstr("h\xC3\xA9llo").Length(), 5u);  // characters, not bytes
  EXPECT_EQ(Bstr("h\xC3\xA9llo").ByteLength(), 6u);
  // Equality cannot tell null from empty, so IsNull is asked directly, first of the stored value
  // and then of a copy, to show that neither step turns null into "".
  Variant v(Bstr(nullptr));
  EXPECT_TRUE(v.bstr().IsNull());
  Variant copy = v;
  EXPECT_TRUE(copy.bstr().IsNull());
  EXPECT_FALSE(Variant("").bstr().IsNull());
}

namespace {
// One row of the conversion table. For a row that expects a failure, out is not compared and is
// just an empty placeholder.
struct Conv {
  Variant in;
  VARTYPE to;
  HRESULT hr;
  Variant out;
  USHORT flags = 0;
};
}  // namespace

TEST(Values, VariantChangeTypeTable) {
  // Built from calendar parts so that the date text row is checked against DateFromParts, while
  // the other rows use the day number 45031 directly.
  DATE d20230415 = 0;
  ASSERT_TRUE(zem::com::DateFromParts({2023, 4, 15, 0, 0, 0}, &d20230415));
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Currency
  // counts ten-thousandths, so CY 15000 is 1.5. A negative date takes its whole part as the day
  // and its fraction as time forward from that midnight: -1.25 is 1899-12-29 at 06:00. Malformed
  // text is a type mismatch, whereas a well-formed number outside the target's range is an
  // overflow.
  const std::vector<Conv> table = {
      // numbers to text
      {Variant(42), VT_BSTR, S_OK, Variant("42")},
      {Variant(-7), VT_BSTR, S_OK, Variant("-7")},
      {Variant(2.5), VT_BSTR, S_OK, Variant("2.5")},
      {Variant(0.1), VT_BSTR, S_OK, Variant("0.1")},
      {Variant(1e20), VT_BSTR, S_OK, Variant("1E+20")},
      {Variant::R4(1.1f), VT_BSTR, S_OK, Variant("1.1")},
      {Variant::Cy(CY{15000}), VT_BSTR, S_OK, Variant("1.5")},
      {Variant::UI8(18446744073709551615ull), VT_BSTR, S_OK, Variant("18446744073709551615")},
      {Variant(true), VT_BSTR, S_OK, Variant("-1")},
      {Variant(true), VT_BSTR, S_OK, Variant("True"), VARIANT_ALPHABOOL},
      {Variant(), VT_BSTR, S_OK, Variant("")},
      // text to numbers
      {Variant(" 12 "), VT_I4, S_OK, Variant(12)},
      {Variant("-3.5e1"), VT_R8, S_OK, Variant(-35.0)},
      {Variant("2.5"), VT_I4, S_OK, Variant(2)},  // half to even
      {Variant("3.5"), VT_I4, S_OK, Variant(4)},
      {Variant("12abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(""), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant("0x10"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant("nan"), VT_R8, DISP_E_TYPEMISMATCH, Variant()},
      {Variant("99999999999"), VT_I4, DISP_E_OVERFLOW, Variant()},
      {Variant("true"), VT_BOOL, S_OK, Variant(true)},
      {Variant("0"), VT_BOOL, S_OK, Variant(false)},
      {Variant("300"), VT_UI1, DISP_E_OVERFLOW, Variant()},
      {Variant("-1"), VT_UI4, DISP_E_OVERFLOW, Variant()},
      {Variant("9223372036854775807"), VT_I8, S_OK, Variant::I8(9223372036854775807LL)},
      // between numbers
      {Variant(1.5), VT_I2, S_OK, Variant::I2(2)},
      {Variant(-2.5), VT_I4, S_OK, Variant(-2)},
      {Variant(40000), VT_I2, DISP_E_OVERFLOW, Variant()},
      {Variant(3), VT_BOOL, S_OK, Variant(true)},
      {Variant(true), VT_I4, S_OK, Variant(-1)},
      {Variant(1e40), VT_R4, DISP_E_OVERFLOW, Variant()},
      {Variant(std::numeric_limits<double>::quiet_NaN()), VT_I4, DISP_E_OVERFLOW, Variant()},
      {Variant(2.00005), VT_CY, S_OK, Variant::Cy(CY{20000})},
      {Variant::Cy(CY{25000}), VT_I4, S_OK, Variant(2)},
      {Variant(), VT_I4, S_OK, Variant(0)},
      {Variant(), VT_R8, S_OK, Variant(0.0)},
      // dates: days since 1899-12-30
      {Variant::Date(45031.0), VT_BSTR, S_OK, Variant("2023-04-15")},
      {Variant::Date(45031.75), VT_BSTR, S_OK, Variant("2023-04-15 18:00:00")},
      {Variant::Date(0.5), VT_BSTR, S_OK, Variant("12:00:00")},
      {Variant::Date(-1.25), VT_BSTR, S_OK, Variant("1899-12-29 06:00:00")},
      {Variant::Date(2.0), VT_R8, S_OK, Variant(2.0)},
      {Variant(45031.5), VT_DATE, S_OK, Variant::Date(45031.5)},
      {Variant("2023-04-15"), VT_DATE, S_OK, Variant::Date(d20230415)},
      {Variant("2023-04-15 18:00"), VT_DATE, S_OK, Variant::Date(45031.75)},
      {Variant("2023-04-15T18:00:00"), VT_DATE, S_OK, Variant::Date(45031.75)},
      {Variant("1899-12-29 06:00:00"), VT_DATE, S_OK, Variant::Date(-1.25)},
      {Variant("2023-02-30"), VT_DATE, DISP_E_TYPEMISMATCH, Variant()},
      {Variant("45031"), VT_DATE, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(1e9), VT_DATE, DISP_E_OVERFLOW, Variant()},
      // null, errors, interfaces, arrays
      {Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH, Variant()},
      {Variant::Null(), VT_NULL, S_OK, Variant::Null()},
      {Variant(5), VT_EMPTY, S_OK, Variant()},
      {Variant(), VT_DISPATCH, S_OK, Variant(static_cast<IDispatch*>(nullptr))},
      {Variant(3), VT_UNKNOWN, DISP_E_TYPEMISMATCH, Variant()},
      {Variant::Error(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(static_cast<IDispatch*>(nullptr)), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(SafeArray::Vector(VT_I4, 2)), VT_BSTR, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(5), static_cast<VARTYPE>(VT_I4 | VT_BYREF), DISP_E_BADVARTYPE, Variant()},
  };
  for (const auto& c : table) {
    // A recognisable value goes in first, so that a failing conversion that cleared or half wrote
    // its output would show up below.
    Variant out = Variant("untouched");
    const HRESULT hr = c.in.ConvertTo(c.to, &out, c.flags);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
    // names the row by its types and text.
    EXPECT_EQ(hr, c.hr) << "from vt " << c.in.vt() << " \"" << c.in.ToString() << "\" to vt " << c.to;
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(out, c.out) << "from vt " << c.in.vt() << " to vt " << c.to << " got \"" << out.ToString() << "\"";
    } else {
      EXPECT_EQ(out, Variant("untouched")) << "failure changes nothing";
    }
  }
}

TEST(Values, ByRefIsReadThroughAndChangeTypeInPlace) {
  int32_t n = 17;
  // The variant holds the address of n, not its value, so n has to outlive it.
  Variant ref = Variant::ByRef(VT_I4, &n);
  Variant text;
  // The destination comes first and the source second; the reference is followed to 17 before it
  // is turned into text.
  ASSERT_EQ(VariantChangeType(&text, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text, Variant("17"));
  Variant v("8");
  // Source and destination are the same object here, so the old text has to be read before it is
  // replaced.
  ASSERT_EQ(v.ChangeType(VT_I2), S_OK);
  EXPECT_EQ(v, Variant::I2(8));
  // The value is now the 16-bit number 8, which converts as a day count; the text "8" itself would
  // not be accepted as a date.
  EXPECT_EQ(v.ChangeType(VT_DATE), S_OK);
  EXPECT_EQ(v.vt(), VT_DATE);
}

TEST(Values, DatePartsRoundTripAndRange) {
  zem::com::DateParts p;
  // Day 0 is 1899-12-30, the origin from which the dates are counted.
  ASSERT_TRUE(zem::com::PartsFromDate(0.0, &p));
  EXPECT_EQ(p.year, 1899);
  EXPECT_EQ(p.day, 30);
  // Day 36526 is 2000-01-01, and the fraction stops about 86 microseconds short of midnight.
  // Rounding therefore has to carry into the day, giving January 2 at hour 0 rather than hour 24
  // of January 1.
  ASSERT_TRUE(zem::com::PartsFromDate(36526.999999999, &p));  // rounds to the next midnight
  EXPECT_EQ(p.year, 2000);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 2);
  EXPECT_EQ(p.hour, 0);
  DATE d;
  // February 29 is accepted in the leap year 2024 and refused in 2023; hour 24 is refused too, not
  // carried into the next day.
  EXPECT_TRUE(zem::com::DateFromParts({2024, 2, 29, 23, 59, 59}, &d));
  EXPECT_FALSE(zem::com::DateFromParts({2023, 2, 29, 0, 0, 0}, &d));
  EXPECT_FALSE(zem::com::DateFromParts({2023, 1, 1, 24, 0, 0}, &d));
}

TEST(Values, SafeArrayBoundsAndElements) {
  // Each bound is a count followed by a lower index: {3, 1} covers 1 to 3 and {2, -1} covers -1 to
  // 0.
  SafeArray a(VT_I4, {SAFEARRAYBOUND{3, 1}, SAFEARRAYBOUND{2, -1}});
  EXPECT_EQ(a.Dims(), 2u);
  LONG lb = 0, ub = 0;
  // Dimensions are numbered from 1, so 2 is the last one here and 3 is already out of range.
  EXPECT_EQ(a.GetLBound(2, &lb), S_OK);
  EXPECT_EQ(a.GetUBound(2, &ub), S_OK);
  EXPECT_EQ(lb, -1);
  EXPECT_EQ(ub, 0);
  EXPECT_EQ(a.GetLBound(3, &lb), DISP_E_BADINDEX);
  EXPECT_EQ(a.PutElement({3, 0}, Variant("12")), S_OK);  // converted to the element type
  Variant e;
  EXPECT_EQ(a.GetElement({3, 0}, &e), S_OK);
  EXPECT_EQ(e, Variant(12));
  // This element was not written, so it reads as the zero of the element type.
  EXPECT_EQ(a.GetElement({1, -1}, &e), S_OK);
  EXPECT_EQ(e, Variant(0));
  // The first index is tried one above its upper bound and then one below its lower bound; the
  // call after those passes one index for two dimensions.
  EXPECT_EQ(a.GetElement({4, 0}, &e), DISP_E_BADINDEX);
  EXPECT_EQ(a.GetElement({0, 0}, &e), DISP_E_BADINDEX);
  EXPECT_EQ(a.GetElement({1}, &e), DISP_E_BADINDEX);
  EXPECT_EQ(a.PutElement({1, 0}, Variant("x")), DISP_E_TYPEMISMATCH);

  // Elements of a VT_VARIANT array keep their own types, so a text and a number can sit side by
  // side without conversion.
  SafeArray names = SafeArray::Vector(VT_VARIANT, 2);
  ASSERT_EQ(names.PutElement({0}, Variant("DataAccess.DAOKX")), S_OK);
  ASSERT_EQ(names.PutElement({1}, Variant(3)), S_OK);
  Variant holder(names);
  EXPECT_EQ(holder.vt(), VT_ARRAY | VT_VARIANT);
  Variant copy = holder;  // deep copy
  // Writing through the copy and then reading the original shows that the two share no storage.
  ASSERT_EQ(copy.parray()->PutElement({0}, Variant("changed")), S_OK);
  ASSERT_EQ(holder.parray()->GetElement({0}, &e), S_OK);
  EXPECT_EQ(e, Variant("DataAccess.DAOKX"));
  // One element with lower bound 5, so 5 is its valid index. Unwritten, it still reads as VT_BSTR
  // rather than as an empty variant.
  SafeArray texts = SafeArray::Vector(VT_BSTR, 1, 5);
  ASSERT_EQ(texts.GetElement({5}, &e), S_OK);
  EXPECT_EQ(e.vt(), VT_BSTR);
  SafeArray reals = SafeArray::Vector(VT_R8, 1);
  // The integer 3 is stored as a double, and so it reads back as 3.0.
  EXPECT_EQ(reals.PutElement({0}, Variant(3)), S_OK);
  ASSERT_EQ(reals.GetElement({0}, &e), S_OK);
  EXPECT_EQ(e, Variant(3.0));
}
