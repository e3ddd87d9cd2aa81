// The frames of the cross-process transport (Rpc.h) and the encoding of values.
//
// Every integer is little-endian. A frame is a 12-byte header and a body:
//   u32 size      bytes of the body (at most kMaxFrameBody)
//   u8  kind      1 request, 2 reply
//   u8  op        what a request asks (Op); a reply repeats it
//   u16 flags     0
//   u32 callId    chosen by the caller; its reply carries it back. 0 in a request: no
//                 reply is wanted (used by Release)
// A reply body starts with the i32 HRESULT of the call; the rest follows only when it
// succeeded at the transport level (what follows is listed per op below). A request the
// receiver cannot decode, that names an unknown object or an unknown op, gets a reply
// with RPC_E_INVALID_DATAPACKET, RPC_E_INVALID_OBJECT or RPC_E_INVALIDMETHOD; a header
// that is malformed or announces an oversized body gets an RPC_E_INVALID_HEADER reply
// (callId 0) and the connection is closed, since the stream cannot be resynchronised.
//
// Scalars in bodies: guid = 16 bytes (Data1 u32, Data2 u16, Data3 u16, Data4[8]);
// str = u32 byte count + UTF-8 bytes; obj = an object reference (below); value = a Variant.
//
// Requests (handle: u64 naming an object the receiver exported earlier):
//   GetClassObject   guid clsid, guid iid                  → obj
//   QueryInterface   handle, guid iid                      → (hr only)
//   Release          handle, u32 count                     (no reply: callId 0)
//   GetIDsOfNames    handle, guid riid, u32 lcid, u32 n, n × str   → n × i32
//   Invoke           handle, i32 dispid, guid riid, u32 lcid, u16 flags, u8 wantResult,
//                    u32 cArgs, cArgs × (u8 byref, value), u32 cNamed, cNamed × i32
//                    → value result, u32 n, n × (u32 arg index, value) for the byref
//                      arguments, u8 hasExcep [u16 wCode, str source, str description,
//                      i32 scode], u32 argErr
//   FindConnectionPoint  handle, guid iid                  → obj
//   Advise           handle, obj sink                      → u32 cookie
//   Unadvise         handle, u32 cookie                    → (hr only)
//   GetConnectionInterface  handle                         → guid
//   CreateInstance   handle (a class object), guid iid     → obj
//
// value: u16 vt, then by type: nothing for VT_EMPTY/VT_NULL; 1, 2, 4 or 8 bytes for
// the numbers (VT_BOOL 2 bytes, VT_CY/VT_DATE 8); VT_BSTR u8 isNull + str;
// VT_DISPATCH/VT_UNKNOWN obj; VT_ARRAY|t u16 dims, dims × (u32 count, i32 lbound), then
// every element as a value of type t (storage order: the last dimension varies fastest;
// t is a number type, VT_BSTR, VT_VARIANT, VT_DISPATCH or VT_UNKNOWN). VT_BYREF never travels: a byref argument
// goes as the value it points at, with its byref flag set in the Invoke request.
// Arrays nest at most kMaxDepth deep.
//
// Decoding is bounded: a Reader charges what its decoded values take in memory (each
// Variant, array storage, text) against a budget of kDecodeFactor times its bytes plus
// kDecodeSlack, and an announced count or length is checked against the bytes still
// left before anything is set aside for it; a frame that would need more is refused
// with RPC_E_INVALID_DATAPACKET. An Invoke's argument list is held as one Variant per
// argument, far more than the three bytes an empty argument takes on the wire: the list
// may take at most kArgumentListFactor times the frame's bytes plus kDecodeSlack, so a
// frame of empty arguments decodes into about four times its size, not sixteen.
//
// obj: u8 kind — 0 null; 1 an object of the sender, followed by u64 handle and guid of
// its default dispatch interface (GUID_NULL when unknown); 2 an object of the receiver
// (a proxy going home), followed by u64 handle. Each kind-1 reference gives the
// receiver one reference on the handle, which it returns with Release. A kind-2
// reference carries none: its sender keeps its own until the frame has gone, and the
// receiver applies a Release only after it has decoded the replies that came before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

inline constexpr HRESULT RPC_E_INVALID_DATAPACKET = zem::com::Hr(0x80010009u);
inline constexpr HRESULT RPC_E_INVALIDMETHOD = zem::com::Hr(0x80010107u);
inline constexpr HRESULT RPC_E_INVALID_HEADER = zem::com::Hr(0x80010111u);
inline constexpr HRESULT RPC_E_INVALID_OBJECT = zem::com::Hr(0x80010114u);
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = zem::com::Hr(0x800706BAu);

namespace zem::com::rpc {

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::uint32_t kMaxFrameBody = 16u << 20;
inline constexpr int kMaxDepth = 8;
inline constexpr std::size_t kDecodeFactor = 16;
inline constexpr std::size_t kDecodeSlack = 4096;
inline constexpr std::size_t kArgumentListFactor = 4;

enum class Kind : std::uint8_t { Request = 1, Reply = 2 };

enum class Op : std::uint8_t {
  GetClassObject = 1,
  QueryInterface = 2,
  Release = 3,
  GetIDsOfNames = 4,
  Invoke = 5,
  FindConnectionPoint = 6,
  Advise = 7,
  Unadvise = 8,
  GetConnectionInterface = 9,
  CreateInstance = 10,
};

struct Header {
  std::uint32_t size = 0;
  Kind kind = Kind::Request;
  Op op = Op::GetClassObject;
  std::uint32_t callId = 0;
};

// Checks a header's bytes; false for an unknown kind, non-zero flags or an oversized body.
bool ParseHeader(const std::uint8_t* bytes, Header* out);

// Byte buffers reused by the thread that let them go, so that a call's frames need no
// allocation once the thread has made one (large ones are not kept).
std::vector<std::uint8_t> TakeBuffer();
void GiveBuffer(std::vector<std::uint8_t>&& b);

class Writer {
 public:
  Writer() : b_(TakeBuffer()) {}
  ~Writer() { GiveBuffer(std::move(b_)); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  void U8(std::uint8_t v) { b_.push_back(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void U64(std::uint64_t v);
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Guid(const GUID& g);
  void Str(std::string_view s);
  void Bytes(const void* p, std::size_t n);
  std::vector<std::uint8_t>& bytes() { return b_; }
  std::size_t size() const { return b_.size(); }
  // Holds a reference on p for as long as the writer lives, i.e. until its frame has
  // been sent: a proxy going home in this frame must not send its Release before it.
  void Keep(IUnknown* p) { keep_.emplace_back(p); }

 private:
  std::vector<std::uint8_t> b_;
  std::vector<ComPtr<IUnknown>> keep_;
};

// Reads from a body; any read past the end sets the failure flag and gives zeros, so a
// decoder checks ok() once at the end (and before it acts on counts).
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data)
      : d_(data), budget_(data.size() * kDecodeFactor + kDecodeSlack) {}
  Reader(std::span<const std::uint8_t> data, std::size_t budget) : d_(data), budget_(budget) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  GUID Guid();
  std::string Str();
  bool Take(void* p, std::size_t n);
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }
  std::size_t remaining() const { return d_.size() - pos_; }
  bool AtEnd() const { return pos_ == d_.size(); }
  // Counts bytes of decoded memory; false (and the failure flag) once past the budget.
  bool Charge(std::size_t bytes);
  std::size_t charged() const { return charged_; }
  std::size_t budget() const { return budget_; }
  std::size_t size() const { return d_.size(); }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  std::size_t budget_;
  std::size_t charged_ = 0;
};

// How object references are written and read; the connection implements it.
class ObjectCodec {
 public:
  virtual ~ObjectCodec() = default;
  // Writes obj (a null p writes kind 0).
  virtual HRESULT WriteObject(Writer& w, IUnknown* p) = 0;
  // Reads obj into *out as VT_DISPATCH (dispatch true) or VT_UNKNOWN, holding a reference.
  virtual HRESULT ReadObject(Reader& r, bool dispatch, Variant* out) = 0;
};

// E_INVALIDARG for a type that cannot travel (a pointer of VT_BYREF inside an array,
// VT_RECORD and the like); RPC_E_INVALID_DATAPACKET on reading malformed data.
HRESULT WriteValue(Writer& w, const Variant& v, ObjectCodec& codec, int depth = 0);
HRESULT ReadValue(Reader& r, Variant* out, ObjectCodec& codec, int depth = 0);

// An Invoke request body after its handle.
struct InvokeRequest {
  DISPID dispid = 0;
  IID riid;
  LCID lcid = 0;
  WORD flags = 0;
  bool wantResult = false;
  std::vector<Variant> args;  // DISPPARAMS order (last argument first)
  std::vector<bool> byref;
  std::vector<DISPID> named;
};
HRESULT ReadInvokeRequest(Reader& r, InvokeRequest* out, ObjectCodec& codec);

}  // namespace zem::com::rpc
