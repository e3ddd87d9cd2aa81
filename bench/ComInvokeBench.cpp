// Cost of an in-process IDispatch::Invoke (the host's form: one VT_I4 argument) and of a
// call with conversions and a retval, against the same typed call.
#include <benchmark/benchmark.h>

#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/Describer.h"

namespace {

// Times one object called in three ways: directly through its interface, through Invoke with a
// matching argument, and through Invoke with text to convert and a result to return. Describe ties
// ids 2 and 4 to Start and Scale, and the Invoke calls below pass these ids as plain numbers, so
// both places must change together.
struct IBench : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{A3C1D2E4-5F60-4718-9A2B-3C4D5E6F7081}");
  virtual HRESULT Start(int32_t state) = 0;
  virtual HRESULT Scale(int32_t a, double f, const zem::com::Bstr& unit, double* out) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IBench::Describe() {
  // The static runs the builder chain once, on the first call; later calls return the same
  // description.
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IBench>("IBench")
                                                   .Method<&IBench::Start>(2, "Start", {"State"})
                                                   .MethodRetval<&IBench::Scale>(4, "Scale", {"a", "f", "unit", "out"})
                                                   .Done();
  return info;
}

class CBench : public zem::com::Object<CBench, IBench> {
 public:
  HRESULT Start(int32_t state) override {
    last_ = state;
    return S_OK;
  }
  // Uses each input, so the converted values all reach the result: 7 and 1.5 give 10.5, plus the
  // byte length of the unit.
  HRESULT Scale(int32_t a, double f, const zem::com::Bstr& unit, double* out) override {
    *out = a * f + static_cast<double>(unit.ByteLength());
    return S_OK;
  }

 private:
  int32_t last_ = 0;
};

void BM_TypedCall(benchmark::State& state) {
  auto obj = zem::com::MakeObject<CBench>();
  IBench* p = obj.get();
  int32_t n = 0;
  // The argument alternates between 0 and 1, and DoNotOptimize keeps the returned HRESULT in use.
  for (auto _ : state) benchmark::DoNotOptimize(p->Start(n++ & 1));
}
BENCHMARK(BM_TypedCall);

void BM_InvokeStart(benchmark::State& state) {
  auto obj = zem::com::MakeObject<CBench>();
  IDispatch* d = obj->DefaultDispatch();
  zem::com::Variant arg = zem::com::Variant::I4(1);
  DISPPARAMS dp;
  dp.rgvarg = &arg;
  dp.cArgs = 1;
  zem::com::Variant result;
  // Object, argument and DISPPARAMS are set up before the loop, so only Invoke is timed.
  for (auto _ : state) benchmark::DoNotOptimize(d->Invoke(2, IID_NULL, 0x400, DISPATCH_METHOD, &dp, &result, nullptr, nullptr));
}
BENCHMARK(BM_InvokeStart);

void BM_InvokeWithConversionsAndRetval(benchmark::State& state) {
  auto obj = zem::com::MakeObject<CBench>();
  IDispatch* d = obj->DefaultDispatch();
  // DISPPARAMS holds arguments last to first: "cm" is unit, "1.5" is f and must become a double, 7
  // is a. The out parameter is not passed, so cArgs is 3 and the value comes back through result.
  zem::com::Variant args[3] = {zem::com::Variant("cm"), zem::com::Variant("1.5"), zem::com::Variant(7)};
  DISPPARAMS dp;
  dp.rgvarg = args;
  dp.cArgs = 3;
  zem::com::Variant result;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d->Invoke(4, IID_NULL, 0x400, DISPATCH_METHOD, &dp, &result, nullptr, nullptr));
  }
}
BENCHMARK(BM_InvokeWithConversionsAndRetval);

}  // namespace
