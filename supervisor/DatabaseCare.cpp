/*
 * Forwards the database code's watchdog, delay and screen calls to whichever parts are set in
 * DatabaseCare. A missing screen is skipped here, a missing sleep function falls back to the
 * system's sleep, and the watchdog pointer is passed on even when null. It also creates the
 * platform's compact engine as an owned object.
 */
#include "supervisor/DatabaseCare.h"

#include "common/interfaces/SqlCeEngine.h"
#include "platform/com/Activation.h"
#include "platform/com/Unknown.h"
#include "platform/os/Clock.h"
#include "supervisor/HardwareWatchdog.h"

namespace zem::supervisor {
namespace {

// The engine object's compaction call is not described by any interface known here, so
// an engine that could be created still cannot compact.
class PlatformCompactEngine final : public CompactEngine {
 public:
  explicit PlatformCompactEngine(IUnknown* engine) : engine_(engine) {}
  ~PlatformCompactEngine() override { engine_->Release(); }
  HRESULT Compact(const std::string&, const std::string&) override { return E_NOTIMPL; }

 private:
  IUnknown* engine_;
};

}  // namespace

std::unique_ptr<CompactEngine> CreatePlatformCompactEngine() {
  void* engine = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SqlCeEngine, nullptr, CLSCTX_INPROC_SERVER, IID_ISSCEEngine, &engine)) ||
      engine == nullptr)
    return nullptr;
  // The reference from CoCreateInstance passes to the wrapper without an AddRef, and the wrapper's
  // destructor gives it back with its single Release.
  return std::make_unique<PlatformCompactEngine>(static_cast<IUnknown*>(engine));
}

void DatabaseCare::Ping() const { WdtPing(wdt); }
void DatabaseCare::SetPeriodSeconds(std::uint8_t seconds) const { WdtSetSeconds(wdt, seconds); }
void DatabaseCare::SetPeriodMinutes(std::uint8_t minutes) const { WdtSetMinutes(wdt, minutes); }

void DatabaseCare::Sleep(std::uint32_t ms) const {
  if (sleep) {
    sleep(ms);
  } else {
    zem::os::SleepMs(ms);
  }
}

void DatabaseCare::Show(MessageCode code, const char* text1, const char* text2, const char* text3,
                        const std::int32_t* number1) const {
  if (show) show->Show(code, text1, text2, text3, number1);
}

}  // namespace zem::supervisor
