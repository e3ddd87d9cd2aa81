// An event sink for a peer's dispatch event interface whose C++ form this module does
// not need: it takes every Invoke and hands the DISPID and the arguments, in declaration
// order and converted to 32-bit integers, to its handler. A handler result is what the
// firing peer sees.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/Object.h"

namespace zem::tanks {

class CPeerSink final : public com::Object<CPeerSink, IDispatch> {
 public:
  using Handler = std::function<HRESULT(DISPID, const std::vector<std::int32_t>&)>;
  explicit CPeerSink(Handler handler) : handler_(std::move(handler)) {}

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, const char* const*, UINT, LCID, DISPID*) override;
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT*) override;

 protected:
  ~CPeerSink() override = default;

 private:
  Handler handler_;
};

}  // namespace zem::tanks
