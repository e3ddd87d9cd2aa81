// A protocol engine for the gateway's tests: each call appends one line to
// "<root>/engine-calls.txt": "<file> <n> <call> <argument>", where <file> is the name this
// library was loaded under and <n> numbers the engines of the root (loads and unloads
// of the library do not restart it). A step whose name the
// extras text holds as "fail-<step>" (init, activate, deactivate) fails with 0x80004005.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>

#include "common/interfaces/PosEngine.h"
#include "platform/os/Paths.h"

namespace {

std::string LibraryName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LibraryName), &info) == 0 || !info.dli_fname) return "?";
  return std::filesystem::path(info.dli_fname).filename().string();
}

std::filesystem::path CallsFile() { return zem::os::Root() / "engine-calls.txt"; }

// One more than the engines the file records.
int NextEngineNumber() {
  int engines = 0;
  if (std::FILE* f = std::fopen(CallsFile().c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f))
      if (std::strstr(line, " create ")) ++engines;
    std::fclose(f);
  }
  return engines + 1;
}

void Record(int engine, const std::string& call, const std::string& argument) {
  const std::filesystem::path file = CallsFile();
  if (std::FILE* f = std::fopen(file.c_str(), "a")) {
    std::fprintf(f, "%s %d %s %s\n", LibraryName().c_str(), engine, call.c_str(), argument.c_str());
    std::fclose(f);
  }
}

std::string Text(const char* s) { return s ? s : "(null)"; }

class TestEngine final : public IPOSEngine {
 public:
  TestEngine() : number_(NextEngineNumber()) { Record(number_, "create", ""); }
  HRESULT Init(const PosEngineConfig* config) override {
    extras_ = Text(config->extras);
    Record(number_, "init",
           "index=" + std::to_string(config->index) + " iface=" + Text(config->iface) + " listen=" +
               Text(config->listen) + " units=" + Text(config->units) + " extras=" + extras_);
    return Fails("init") ? E_FAIL : S_OK;
  }
  long Release(int stale) override {
    Record(number_, "release", std::to_string(stale));
    delete this;
    return 0;
  }
  HRESULT Activate() override {
    Record(number_, "activate", "");
    return Fails("activate") ? E_FAIL : S_OK;
  }
  HRESULT Deactivate() override {
    Record(number_, "deactivate", "");
    return Fails("deactivate") ? E_FAIL : S_OK;
  }

 private:
  bool Fails(const std::string& step) const { return extras_.find("fail-" + step) != std::string::npos; }
  int number_;
  std::string extras_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT CreatePOSEngine(IPOSEngine** out) {
  if (!out) return E_POINTER;
  *out = new TestEngine;
  return S_OK;
}
