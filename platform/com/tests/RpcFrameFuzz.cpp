// The decoding of request bodies with whatever arrives on a socket: values, Invoke
// requests and headers must be refused or read, never read past their end.
#include <cstddef>
#include <cstdint>

#include "platform/com/RpcWire.h"

namespace {

class AnyObjects : public zem::com::rpc::ObjectCodec {
 public:
  HRESULT WriteObject(zem::com::rpc::Writer& w, IUnknown*) override {
    w.U8(0);
    return S_OK;
  }
  HRESULT ReadObject(zem::com::rpc::Reader& r, bool dispatch, zem::com::Variant* out) override {
    const std::uint8_t kind = r.U8();
    if (kind == 1) {
      r.U64();
      r.Guid();
    } else if (kind == 2) {
      r.U64();
    }
    if (!r.ok() || kind > 2) return RPC_E_INVALID_DATAPACKET;
    *out = dispatch ? zem::com::Variant(static_cast<IDispatch*>(nullptr))
                    : zem::com::Variant(static_cast<IUnknown*>(nullptr));
    return S_OK;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zem::com::rpc;
  AnyObjects codec;
  if (size >= kHeaderSize) {
    Header h;
    ParseHeader(data, &h);
  }
  {
    Reader r(std::span<const std::uint8_t>(data, size));
    zem::com::Variant v;
    if (SUCCEEDED(ReadValue(r, &v, codec))) {
      // What was read writes again.
      Writer w;
      WriteValue(w, v, codec);
    }
  }
  {
    Reader r(std::span<const std::uint8_t>(data, size));
    InvokeRequest req;
    ReadInvokeRequest(r, &req, codec);
  }
  return 0;
}
