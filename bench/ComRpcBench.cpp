// Cost of a call into another process through the local-server transport: a null
// Invoke (one VT_I4 argument, the host's form), a call with a text and a retval, and a
// round trip that hands an object over, against the same Invoke in process. The
// program forks its own server before the benchmarks start, in a temporary root.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/com/Activation.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/Rpc.h"

namespace {

struct IRpcBench : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{B4D2E3F5-6071-4829-8A3B-4C5D6E7F8091}");
  virtual HRESULT Start(std::int32_t state) = 0;
  virtual HRESULT Label(const zem::com::Bstr& text, std::int32_t n, zem::com::Bstr* out) = 0;
  virtual HRESULT Keep(IDispatch* peer) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IRpcBench::Describe() {
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IRpcBench>("IRpcBench")
                                                   .Method<&IRpcBench::Start>(2, "Start", {"State"})
                                                   .MethodRetval<&IRpcBench::Label>(3, "Label", {"text", "n", "out"})
                                                   .Method<&IRpcBench::Keep>(4, "Keep", {"peer"})
                                                   .Done();
  return info;
}

constexpr CLSID CLSID_RpcBench = zem::com::MakeGuid("{B4D2E3F5-6071-4829-8A3B-4C5D6E7F8092}");

class CRpcBench : public zem::com::Object<CRpcBench, IRpcBench> {
 public:
  HRESULT Start(std::int32_t state) override {
    last_ = state;
    return S_OK;
  }
  HRESULT Label(const zem::com::Bstr& text, std::int32_t n, zem::com::Bstr* out) override {
    *out = zem::com::Bstr(text.str() + std::to_string(n));
    return S_OK;
  }
  HRESULT Keep(IDispatch* peer) override {
    peer_ = peer;
    return S_OK;
  }

 protected:
  ~CRpcBench() override = default;

 private:
  std::int32_t last_ = 0;
  zem::com::ComPtr<IDispatch> peer_;
};

zem::com::ComPtr<IDispatch> g_remote;

void NullInvoke(benchmark::State& state, IDispatch* d) {
  zem::com::Variant arg = zem::com::Variant::I4(1);
  DISPPARAMS dp;
  dp.rgvarg = &arg;
  dp.cArgs = 1;
  zem::com::Variant result;
  for (auto _ : state) {
    if (FAILED(d->Invoke(2, IID_NULL, 0x400, DISPATCH_METHOD, &dp, &result, nullptr, nullptr))) {
      state.SkipWithError("Invoke failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InProcessInvoke(benchmark::State& state) {
  auto obj = zem::com::MakeObject<CRpcBench>();
  NullInvoke(state, obj->DefaultDispatch());
}
BENCHMARK(BM_InProcessInvoke);

void BM_CrossProcessNullInvoke(benchmark::State& state) { NullInvoke(state, g_remote.get()); }
BENCHMARK(BM_CrossProcessNullInvoke)->UseRealTime();
BENCHMARK(BM_CrossProcessNullInvoke)->UseRealTime()->Threads(4);

void BM_CrossProcessTextAndRetval(benchmark::State& state) {
  zem::com::Variant result;
  for (auto _ : state) {
    if (FAILED(zem::com::InvokeMethod(g_remote.get(), 3, {zem::com::Variant("tank "), zem::com::Variant(7)}, &result))) {
      state.SkipWithError("Invoke failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrossProcessTextAndRetval)->UseRealTime();

// An object of this process handed to the server (a handle out, a proxy there, and its
// release coming back when the server drops the previous one).
void BM_CrossProcessObjectArgument(benchmark::State& state) {
  auto mine = zem::com::MakeObject<CRpcBench>();
  for (auto _ : state) {
    if (FAILED(zem::com::InvokeMethod(g_remote.get(), 4, {zem::com::Variant(mine->DefaultDispatch())}))) {
      state.SkipWithError("Invoke failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrossProcessObjectArgument)->UseRealTime();

[[noreturn]] void Serve() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  (void)IRpcBench::Describe();
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(CLSID_RpcBench, zem::com::ClassFactory<CRpcBench>::Instance(), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie)))
    _exit(1);
  int sig = 0;
  sigwait(&stop, &sig);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  char root[] = "/tmp/zemb-XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("ZEM_ROOT", root, 1);
  (void)IRpcBench::Describe();
  const pid_t server = fork();  // before any thread of this process exists
  if (server == 0) Serve();
  int rc = 1;
  for (int i = 0; i < 500 && !g_remote; ++i) {
    if (FAILED(CoCreateInstance(CLSID_RpcBench, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, g_remote.put_void())))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (g_remote) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rc = 0;
  }
  g_remote = nullptr;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
