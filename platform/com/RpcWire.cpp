/*
 * Turns values, GUIDs, strings and invoke arguments into little-endian bytes and back, and parses
 * frame headers. A Writer appends to its buffer; a Reader walks the received bytes and stays
 * failed after the first failure, so several fields can be read before ok() is checked. WriteValue
 * and ReadValue call themselves for array elements and leave objects to the codec. When decoding,
 * counts are compared with the bytes left and memory is charged to the Reader's budget before it
 * is allocated.
 */
#include "platform/com/RpcWire.h"

#include <cstring>

#include "platform/com/SafeArray.h"

namespace zem::com::rpc {

namespace {
constexpr std::size_t kKeptBufferBytes = 64 * 1024;
constexpr std::size_t kKeptBuffers = 8;
// One pool per thread, so no lock is needed; a buffer given back on another thread joins that
// thread's pool.
thread_local std::vector<std::vector<std::uint8_t>> t_buffers;
}  // namespace

// The buffer returned has no content but may have capacity from earlier use.
std::vector<std::uint8_t> TakeBuffer() {
  if (t_buffers.empty()) return {};
  std::vector<std::uint8_t> b = std::move(t_buffers.back());
  t_buffers.pop_back();
  return b;
}

// Keeps at most 8 buffers of up to 64 KiB, so 512 KiB per thread. A buffer that is turned down is
// not moved from: it stays with the caller, who frees it as usual.
void GiveBuffer(std::vector<std::uint8_t>&& b) {
  if (b.capacity() == 0 || b.capacity() > kKeptBufferBytes || t_buffers.size() >= kKeptBuffers) return;
  b.clear();
  t_buffers.push_back(std::move(b));
}

bool Reader::Charge(std::size_t bytes) {
  // Compared by subtraction so that a huge request cannot wrap the sum: with a budget of 1000 and
  // 900 charged, 200 is more than the 100 left and the Reader fails.
  if (!ok_ || bytes > budget_ - charged_) {
    ok_ = false;
    return false;
  }
  charged_ += bytes;
  return true;
}

// Needs 12 readable bytes at b. The fields are filled in even when the result is false; op is not
// checked here. Size bytes 00 01 00 00 mean 256.
bool ParseHeader(const std::uint8_t* b, Header* out) {
  out->size = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
              (std::uint32_t{b[3]} << 24);
  out->kind = static_cast<Kind>(b[4]);
  out->op = static_cast<Op>(b[5]);
  out->callId = std::uint32_t{b[8]} | (std::uint32_t{b[9]} << 8) | (std::uint32_t{b[10]} << 16) |
                (std::uint32_t{b[11]} << 24);
  if (b[6] != 0 || b[7] != 0) return false;
  if (out->kind != Kind::Request && out->kind != Kind::Reply) return false;
  return out->size <= kMaxFrameBody;
}

// Shifts make the byte order independent of the host: 0x1234 is written as 34 12.
void Writer::U16(std::uint16_t v) {
  b_.push_back(static_cast<std::uint8_t>(v));
  b_.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Writer::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Writer::U64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// 16 bytes: the three number fields low byte first, Data4 as it stands.
void Writer::Guid(const GUID& g) {
  U32(g.Data1);
  U16(g.Data2);
  U16(g.Data3);
  Bytes(g.Data4, 8);
}
// A 32-bit length and the bytes, without a terminator: "abc" takes 7 bytes.
void Writer::Str(std::string_view s) {
  U32(static_cast<std::uint32_t>(s.size()));
  Bytes(s.data(), s.size());
}
void Writer::Bytes(const void* p, std::size_t n) {
  const auto* c = static_cast<const std::uint8_t*>(p);
  b_.insert(b_.end(), c, c + n);
}

// On failure the target is zeroed and the position stays, so the number readers built on this
// return 0 and not uninitialised memory.
bool Reader::Take(void* p, std::size_t n) {
  if (!ok_ || remaining() < n) {
    ok_ = false;
    std::memset(p, 0, n);
    return false;
  }
  std::memcpy(p, d_.data() + pos_, n);
  pos_ += n;
  return true;
}
std::uint8_t Reader::U8() {
  std::uint8_t v;
  Take(&v, 1);
  return v;
}
std::uint16_t Reader::U16() {
  std::uint8_t b[2];
  Take(b, 2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
std::uint32_t Reader::U32() {
  std::uint8_t b[4];
  Take(b, 4);
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}
std::uint64_t Reader::U64() {
  // Two statements, because within one expression the order of the two reads would not be fixed.
  const std::uint64_t lo = U32();
  const std::uint64_t hi = U32();
  return lo | (hi << 32);
}
GUID Reader::Guid() {
  GUID g;
  g.Data1 = U32();
  g.Data2 = U16();
  g.Data3 = U16();
  Take(g.Data4, 8);
  return g;
}
std::string Reader::Str() {
  const std::uint32_t n = U32();
  // The length is checked before the string is made: a length of 5 with 3 bytes left fails. The
  // extra byte charged is for the terminator in memory.
  if (!ok_ || n > remaining() || !Charge(n + 1)) {
    ok_ = false;
    return {};
  }
  std::string s(reinterpret_cast<const char*>(d_.data() + pos_), n);
  pos_ += n;
  return s;
}

namespace {

// Bytes of a scalar's value on the wire; 0 for types without a value, -1 for the others.
int ScalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL: return 0;
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_R4: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY: return 8;
    default: return -1;
  }
}

// Goes by width alone and relies on the unsigned accessors giving the stored bits, also for signed
// and floating-point types; ReadScalar turns them back by type.
void WriteScalar(Writer& w, const Variant& v, int size) {
  switch (size) {
    case 1: w.U8(v.ui1()); break;
    case 2: w.U16(v.ui2()); break;
    case 4: w.U32(v.ui4()); break;
    case 8: w.U64(v.ui8()); break;
    default: break;
  }
}

// Reads the raw bits first, then interprets them: for VT_I2 the bytes FE FF become 0xFFFE and so
// -2. After a failed read the bits are 0, so the caller must check ok() before using the result.
Variant ReadScalar(Reader& r, VARTYPE vt, int size) {
  std::uint64_t bits = 0;
  switch (size) {
    case 1: bits = r.U8(); break;
    case 2: bits = r.U16(); break;
    case 4: bits = r.U32(); break;
    case 8: bits = r.U64(); break;
    default: break;
  }
  switch (vt) {
    case VT_NULL: return Variant::Null();
    case VT_I1: return Variant::I1(static_cast<std::int8_t>(bits));
    case VT_UI1: return Variant::UI1(static_cast<std::uint8_t>(bits));
    case VT_I2: return Variant::I2(static_cast<std::int16_t>(bits));
    case VT_UI2: return Variant::UI2(static_cast<std::uint16_t>(bits));
    // Any value other than VARIANT_FALSE is accepted as true.
    case VT_BOOL: return Variant::Bool(static_cast<std::int16_t>(bits) != VARIANT_FALSE);
    case VT_I4: return Variant::I4(static_cast<std::int32_t>(bits));
    case VT_UI4: return Variant::UI4(static_cast<std::uint32_t>(bits));
    case VT_INT: return Variant::Int(static_cast<std::int32_t>(bits));
    case VT_UINT: return Variant::UInt(static_cast<std::uint32_t>(bits));
    case VT_ERROR: return Variant::Error(static_cast<SCODE>(bits));
    case VT_R4: {
      float f;
      const auto b32 = static_cast<std::uint32_t>(bits);
      std::memcpy(&f, &b32, 4);
      return Variant::R4(f);
    }
    case VT_I8: return Variant::I8(static_cast<std::int64_t>(bits));
    case VT_UI8: return Variant::UI8(bits);
    case VT_CY: return Variant::Cy(CY{static_cast<std::int64_t>(bits)});
    case VT_R8:
    case VT_DATE: {
      double d;
      std::memcpy(&d, &bits, 8);
      return vt == VT_R8 ? Variant::R8(d) : Variant::Date(d);
    }
    default: return Variant();
  }
}

}  // namespace

// A reference is sent as the value it points at, without a byref mark. On failure part of the
// value may already be in w, so the buffer must not be sent as it is.
HRESULT WriteValue(Writer& w, const Variant& v, ObjectCodec& codec, int depth) {
  if (v.IsByRef()) return WriteValue(w, v.Deref(), codec, depth);
  const VARTYPE vt = v.vt();
  if (vt & VT_ARRAY) {
    const SafeArray* a = v.parray();
    // The same depth limit as in ReadValue, so an array nested too deeply is refused before it is
    // sent.
    if (!a || depth >= kMaxDepth) return E_INVALIDARG;
    w.U16(vt);
    w.U16(static_cast<std::uint16_t>(a->Dims()));
    // Dimensions count from 1; each is sent as element count, then lower bound, the order in which
    // ReadValue takes them.
    for (UINT d = 1; d <= a->Dims(); ++d) {
      LONG lb = 0;
      a->GetLBound(d, &lb);
      w.U32(a->Count(d));
      w.I32(lb);
    }
    // Each element is a complete value with its own type. A one-dimensional array of three VT_I4
    // takes 2 + 2 + 8 + 3 * 6 = 30 bytes.
    for (std::size_t i = 0; i < a->TotalElements(); ++i) {
      const HRESULT hr = WriteValue(w, a->At(i), codec, depth + 1);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  const int size = ScalarSize(vt);
  if (size >= 0) {
    w.U16(vt);
    WriteScalar(w, v, size);
    return S_OK;
  }
  switch (vt) {
    case VT_BSTR:
      w.U16(vt);
      // The flag keeps a null string apart from an empty one, as both have length 0.
      w.U8(v.bstr().IsNull() ? 1 : 0);
      w.Str(v.bstr().view());
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      w.U16(vt);
      return codec.WriteObject(w, vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal()) : v.punkVal());
    default: return E_INVALIDARG;
  }
}

HRESULT ReadValue(Reader& r, Variant* out, ObjectCodec& codec, int depth) {
  *out = Variant();
  const VARTYPE vt = r.U16();
  if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
  if (vt & VT_ARRAY) {
    const VARTYPE elem = vt & VT_TYPEMASK;
    // Bits other than the array flag and the type are refused, a byref flag among them, since
    // WriteValue does not send one.
    if ((vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0 || depth >= kMaxDepth) return RPC_E_INVALID_DATAPACKET;
    // The test for <= 0 also rules out VT_EMPTY and VT_NULL as element types. Arrays within arrays
    // are possible only as elements of a VT_VARIANT array.
    if (elem != VT_VARIANT && elem != VT_BSTR && elem != VT_DISPATCH && elem != VT_UNKNOWN && ScalarSize(elem) <= 0)
      return RPC_E_INVALID_DATAPACKET;
    const std::uint16_t dims = r.U16();
    if (!r.ok() || dims == 0 || dims > 8) return RPC_E_INVALID_DATAPACKET;
    std::vector<SAFEARRAYBOUND> bounds(dims);
    std::uint64_t total = 1;
    for (auto& b : bounds) {
      b.cElements = r.U32();
      b.lLbound = r.I32();
      // Before each step total is at most half the bytes that were left, so multiplying by a
      // 32-bit count does not wrap. For 2 by 3 elements it goes from 2 to 6, which needs at least
      // 12 more bytes.
      total *= b.cElements;
      // The last index of every dimension must be a LONG.
      if (static_cast<std::int64_t>(b.lLbound) + b.cElements - 1 > INT32_MAX) return RPC_E_INVALID_DATAPACKET;
      // Every element takes at least its two type bytes: a count beyond what is left is a lie.
      if (total > r.remaining() / 2) return RPC_E_INVALID_DATAPACKET;
    }
    // The array's storage is counted before it is set aside.
    if (!r.ok() || !r.Charge(sizeof(SafeArray) + dims * sizeof(SAFEARRAYBOUND) + total * sizeof(Variant)))
      return RPC_E_INVALID_DATAPACKET;
    SafeArray a(elem, std::span<const SAFEARRAYBOUND>(bounds));
    std::vector<LONG> index(dims);
    for (std::uint16_t d = 0; d < dims; ++d) index[d] = bounds[d].lLbound;
    for (std::uint64_t n = 0; n < total; ++n) {
      Variant e;
      HRESULT hr = ReadValue(r, &e, codec, depth + 1);
      if (FAILED(hr)) return hr;
      // Elements bring their own type, which must match the array's unless that is VT_VARIANT.
      if (elem != VT_VARIANT && e.vt() != elem) return RPC_E_INVALID_DATAPACKET;
      hr = a.PutElement(std::span<const LONG>(index), e);
      if (FAILED(hr)) return RPC_E_INVALID_DATAPACKET;
      // Next index in storage order: the last dimension varies fastest.
      for (int d = dims - 1; d >= 0; --d) {
        // With counts 2 and 3 and lower bounds 0 the index runs (0,0), (0,1), (0,2), (1,0) and so
        // on. The sums are 64-bit because an upper bound may be the largest LONG.
        if (static_cast<std::int64_t>(index[d]) + 1 < static_cast<std::int64_t>(bounds[d].lLbound) + bounds[d].cElements) {
          ++index[d];
          break;
        }
        index[d] = bounds[d].lLbound;
      }
    }
    *out = Variant(std::move(a));
    return S_OK;
  }
  const int size = ScalarSize(vt);
  if (size >= 0) {
    Variant v = ReadScalar(r, vt, size);
    // Checked before the result is handed over, so zeros from a failed read do not pass as a
    // value.
    if (!r.ok()) return RPC_E_INVALID_DATAPACKET;
    *out = std::move(v);
    return S_OK;
  }
  switch (vt) {
    case VT_BSTR: {
      const bool null = r.U8() != 0;
      std::string s = r.Str();
      // A string marked null that still has text contradicts itself and is refused.
      if (!r.ok() || (null && !s.empty())) return RPC_E_INVALID_DATAPACKET;
      *out = null ? Variant(Bstr()) : Variant(Bstr(std::move(s)));
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: return codec.ReadObject(r, vt == VT_DISPATCH, out);
    default: return RPC_E_INVALID_DATAPACKET;
  }
}

// The fields are read in their order on the wire. On failure out may be partly filled, so it must
// not be used then.
HRESULT ReadInvokeRequest(Reader& r, InvokeRequest* out, ObjectCodec& codec) {
  out->dispid = r.I32();
  out->riid = r.Guid();
  out->lcid = r.U32();
  out->flags = r.U16();
  out->wantResult = r.U8() != 0;
  const std::uint32_t n = r.U32();
  // Each argument takes at least its byref flag and type (3 bytes) on the wire, and a
  // Variant (and its flag) in memory.
  const std::size_t listBytes = std::size_t{n} * (sizeof(Variant) + 1);
  // The count is checked against the bytes left, against a memory limit that grows with the
  // frame's size, and against the budget, all before the lists grow.
  if (!r.ok() || n > r.remaining() / 3 || listBytes > r.size() * kArgumentListFactor + kDecodeSlack ||
      !r.Charge(listBytes))
    return RPC_E_INVALID_DATAPACKET;
  // A request object may be used again: clearing first makes resize create empty values and not
  // keep old ones.
  out->args.clear();
  out->byref.clear();
  out->named.clear();
  out->args.resize(n);
  out->byref.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    out->byref[i] = r.U8() != 0;
    const HRESULT hr = ReadValue(r, &out->args[i], codec);
    if (FAILED(hr)) return hr;
  }
  const std::uint32_t named = r.U32();
  // Named arguments are part of the n arguments, so with 2 arguments a count of 3 is refused; each
  // id takes 4 bytes.
  if (!r.ok() || named > n || named > r.remaining() / 4 || !r.Charge(named * sizeof(DISPID)))
    return RPC_E_INVALID_DATAPACKET;
  out->named.resize(named);
  for (auto& id : out->named) id = r.I32();
  // This one check covers a failed read of the ids and also refuses bytes left over after them.
  return r.ok() && r.AtEnd() ? S_OK : RPC_E_INVALID_DATAPACKET;
}

}  // namespace zem::com::rpc
