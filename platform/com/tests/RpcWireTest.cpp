// The value encoding of the cross-process transport: what goes in comes out, and cut or
// damaged data is refused without reading past its end.
#include <gtest/gtest.h>

#include "platform/com/RpcRequest.h"
#include "platform/com/RpcWire.h"
#include "platform/com/SafeArray.h"

using zem::com::Bstr;
using zem::com::Variant;
using namespace zem::com::rpc;

namespace {

// Objects are not part of these tests: only null references travel.
class NullObjects : public ObjectCodec {
 public:
  HRESULT WriteObject(Writer& w, IUnknown* p) override {
    if (p) return E_INVALIDARG;
    w.U8(0);
    return S_OK;
  }
  HRESULT ReadObject(Reader& r, bool dispatch, Variant* out) override {
    if (r.U8() != 0 || !r.ok()) return RPC_E_INVALID_DATAPACKET;
    *out = dispatch ? Variant(static_cast<IDispatch*>(nullptr)) : Variant(static_cast<IUnknown*>(nullptr));
    return S_OK;
  }
};

std::vector<Variant> Samples() {
  zem::com::SafeArray nested(VT_VARIANT, {{2, -1}});
  nested.PutElement({-1}, Variant(zem::com::SafeArray::Vector(VT_R8, 3)));
  nested.PutElement({0}, Variant("in"));
  zem::com::SafeArray cube(VT_I4, {{2, 0}, {2, 0}, {2, 1}});
  for (LONG i = 0; i < 2; ++i)
    for (LONG j = 0; j < 2; ++j)
      for (LONG k = 1; k < 3; ++k) cube.PutElement({i, j, k}, Variant(i * 100 + j * 10 + k));
  zem::com::SafeArray objects = zem::com::SafeArray::Vector(VT_DISPATCH, 2, 1);
  return {Variant(objects),     Variant(zem::com::SafeArray::Vector(VT_UNKNOWN, 1)),
          Variant(),           Variant::Null(),       Variant::I1(-5),        Variant::UI1(250),
          Variant::I2(-30000), Variant::UI4(4000000000u), Variant::Int(-7),   Variant::UInt(7),
          Variant::I8(INT64_MIN), Variant::UI8(UINT64_MAX), Variant::R4(-0.5f), Variant(1e300),
          Variant::Date(-1.25), Variant::Cy(CY{-99999}), Variant(false),      Variant::Error(DISP_E_TYPEMISMATCH),
          Variant(Bstr()),      Variant(""),           Variant("text\0with"), Variant(static_cast<IDispatch*>(nullptr)),
          Variant(static_cast<IUnknown*>(nullptr)), Variant(nested), Variant(cube)};
}

TEST(RpcWire, ValuesRoundTripAndEveryCutIsRefused) {
  NullObjects codec;
  for (const Variant& v : Samples()) {
    Writer w;
    ASSERT_EQ(WriteValue(w, v, codec), S_OK) << v.vt();
    Reader r(w.bytes());
    Variant back;
    ASSERT_EQ(ReadValue(r, &back, codec), S_OK) << v.vt();
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(back, v) << v.vt();
    if (v.vt() == VT_BSTR) {
      EXPECT_EQ(back.bstr().IsNull(), v.bstr().IsNull());
    }
    for (std::size_t cut = 0; cut < w.size(); ++cut) {
      Reader part(std::span<const std::uint8_t>(w.bytes().data(), cut));
      Variant x;
      const HRESULT hr = ReadValue(part, &x, codec);
      EXPECT_TRUE(FAILED(hr) || !part.AtEnd() || cut == w.size()) << v.vt() << " cut at " << cut;
      EXPECT_NE(hr, S_OK) << v.vt() << " cut at " << cut;
    }
  }
}

TEST(RpcWire, ByrefGoesAsItsValueAndDamagedDataIsRefused) {
  NullObjects codec;
  std::int32_t n = 17;
  Writer w;
  ASSERT_EQ(WriteValue(w, Variant::ByRef(VT_I4, &n), codec), S_OK);
  Reader r(w.bytes());
  Variant back;
  ASSERT_EQ(ReadValue(r, &back, codec), S_OK);
  EXPECT_EQ(back, Variant(17));

  const std::vector<std::vector<std::uint8_t>> damaged = {
      {0x77, 0x77},                                // unknown type
      {VT_BSTR, 0, 1, 3, 0, 0, 0, 'a', 'b', 'c'},  // a null text with characters
      {0x03, 0x60},                                // VT_ARRAY|VT_BYREF|VT_I4
      {0x03, 0x20, 0, 0},                          // an array without dimensions
      {0x03, 0x20, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0},  // more elements than bytes
      {0x09, 0x20, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0},  // a number in an array of VT_DISPATCH
      {0x0C, 0x20, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 12, 0},             // a VT_VARIANT element holding no value
  };
  for (const auto& bytes : damaged) {
    Reader d(bytes);
    Variant x;
    EXPECT_EQ(ReadValue(d, &x, codec), RPC_E_INVALID_DATAPACKET);
  }
}

TEST(RpcWire, HeadersAreChecked) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
  };
  const Case cases[] = {
      {{4, 0, 0, 0, 1, 5, 0, 0, 7, 0, 0, 0}, true},
      {{0, 0, 0, 0, 2, 5, 0, 0, 7, 0, 0, 0}, true},
      {{0, 0, 0, 0, 3, 5, 0, 0, 7, 0, 0, 0}, false},  // unknown kind
      {{0, 0, 0, 0, 1, 5, 1, 0, 7, 0, 0, 0}, false},  // flags set
      {{1, 0, 0, 1, 1, 5, 0, 0, 7, 0, 0, 0}, false},  // 16 MiB + 1
  };
  for (const auto& c : cases) {
    Header h;
    EXPECT_EQ(ParseHeader(c.bytes.data(), &h), c.ok);
  }
  Header h;
  ASSERT_TRUE(ParseHeader(cases[0].bytes.data(), &h));
  EXPECT_EQ(h.size, 4u);
  EXPECT_EQ(h.op, Op::Invoke);
  EXPECT_EQ(h.callId, 7u);
}

// What a body may decode into is counted while it is decoded: nested empty arrays (the
// most memory per byte the encoding allows) stay within the budget, and a budget that
// is too small refuses them.
TEST(RpcWire, DecodedMemoryIsCountedAndBoundedByTheFrameSize) {
  NullObjects codec;
  Writer w;
  constexpr std::uint32_t kOuter = 20000;
  w.U16(VT_ARRAY | VT_VARIANT);
  w.U16(1);
  w.U32(kOuter);
  w.I32(0);
  for (std::uint32_t i = 0; i < kOuter; ++i) {
    w.U16(VT_ARRAY | VT_VARIANT);
    w.U16(1);
    w.U32(0);
    w.I32(0);
  }
  const auto& bytes = w.bytes();
  {
    Reader r(bytes);
    Variant v;
    ASSERT_EQ(ReadValue(r, &v, codec), S_OK);
    EXPECT_GT(r.charged(), kOuter * sizeof(Variant));
    EXPECT_LE(r.charged(), r.budget());
    EXPECT_LE(r.budget(), bytes.size() * kDecodeFactor + kDecodeSlack);
  }
  {
    Reader r(bytes, bytes.size());  // a budget of the frame's size alone
    Variant v;
    EXPECT_EQ(ReadValue(r, &v, codec), RPC_E_INVALID_DATAPACKET);
    EXPECT_LE(r.charged(), r.budget());
  }
}

// Bounds whose last index is past the largest LONG are refused; the largest that fits is taken.
TEST(RpcWire, ArrayBoundsPastTheLargestIndexAreRefused) {
  NullObjects codec;
  struct Case {
    LONG lower;
    std::uint32_t count;
    HRESULT expected;
  };
  for (const Case& c : {Case{INT32_MAX, 2, RPC_E_INVALID_DATAPACKET}, Case{INT32_MAX - 1, 2, S_OK},
                        Case{INT32_MAX, 1, S_OK}, Case{INT32_MIN, 3, S_OK}}) {
    SCOPED_TRACE(c.lower);
    Writer w;
    w.U16(VT_ARRAY | VT_VARIANT);
    w.U16(1);
    w.U32(c.count);
    w.I32(c.lower);
    for (std::uint32_t i = 0; i < c.count; ++i) w.U16(VT_EMPTY);
    Reader r(w.bytes());
    Variant v;
    EXPECT_EQ(ReadValue(r, &v, codec), c.expected);
  }
}

// An Invoke body after its handle: `count` arguments, each its byref flag and `value`.
std::vector<std::uint8_t> InvokeBody(std::uint32_t count, const Variant& value) {
  NullObjects codec;
  Writer w;
  w.I32(7);
  w.Guid(GUID{});
  w.U32(0);
  w.U16(DISPATCH_METHOD);
  w.U8(0);
  w.U32(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    w.U8(0);
    EXPECT_EQ(WriteValue(w, value, codec), S_OK);
  }
  w.U32(0);
  return w.bytes();
}

// An argument is a Variant in memory however few bytes it took on the wire: a list of
// empty arguments (3 bytes each) is refused before anything is set aside once it would
// take more than four times the frame; arguments that carry their value, and the few
// arguments of an ordinary call, decode.
TEST(RpcWire, AnArgumentListTakesAtMostFourTimesItsFrame) {
  NullObjects codec;
  struct Case {
    const char* name;
    std::uint32_t count;
    Variant value;
    HRESULT expected;
  };
  const Case cases[] = {
      {"a million empty arguments", 1u << 20, Variant(), RPC_E_INVALID_DATAPACKET},
      {"a hundred thousand null arguments", 100000, Variant::Null(), RPC_E_INVALID_DATAPACKET},
      {"a hundred thousand 8-byte numbers", 100000, Variant::I8(-1), S_OK},
      {"a hundred thousand texts of 12 bytes", 100000, Variant("twelve bytes"), S_OK},
      {"an ordinary call of empty arguments", 32, Variant(), S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = InvokeBody(c.count, c.value);
    Reader r(body);
    InvokeRequest in;
    EXPECT_EQ(ReadInvokeRequest(r, &in, codec), c.expected);
    if (c.expected == S_OK) {
      EXPECT_EQ(in.args.size(), c.count);
      EXPECT_LE(c.count * sizeof(Variant), body.size() * kArgumentListFactor + kDecodeSlack);
    } else {
      EXPECT_EQ(r.charged(), 0u);
      EXPECT_EQ(in.args.capacity(), 0u);
    }
  }
}

// A thread keeps its request for the next one: the lists of an ordinary call keep their
// space, those of a large frame give it back.
TEST(RpcWire, ARequestGivesBackTheSpaceOfALargeFrame) {
  Request req;
  req.invoke.args.resize(8);
  req.invoke.byref.resize(8);
  req.storage.resize(2);
  req.Reset();
  EXPECT_TRUE(req.invoke.args.empty());
  EXPECT_GE(req.invoke.args.capacity(), 8u);
  EXPECT_GE(req.storage.capacity(), 2u);

  req.invoke.args.resize(1u << 20);
  req.invoke.byref.resize(1u << 20);
  req.invoke.named.resize(1u << 16);
  req.storage.resize(1u << 16);
  req.names.resize(1u << 14);
  req.Reset();
  EXPECT_EQ(req.invoke.args.capacity(), 0u);
  EXPECT_EQ(req.invoke.byref.capacity(), 0u);
  EXPECT_EQ(req.invoke.named.capacity(), 0u);
  EXPECT_EQ(req.storage.capacity(), 0u);
  EXPECT_EQ(req.names.capacity(), 0u);
}

}  // namespace
