// A stand-in for the output server ("OutputUnit.OutputManager") with the DISPIDs of its
// interface: OutputState put is noted as "output id=<id> state=<state>" (see
// FakeCallLog.h). States outside 1 to 5 give E_INVALIDARG; the id 99 has no output
// (E_NOINTERFACE, as the real server answers for an unknown id).
#include <string>

#include "common/interfaces/OutputManager.h"
#include "platform/com/Module.h"
#include "tests/support/fakes/FakeCallLog.h"

namespace zem::test {
namespace {

constexpr std::uint32_t kMissingOutput = 99;

bool HasOutput(std::uint32_t id) { return id != kMissingOutput; }

class CFakeOutputManager final : public zem::com::Object<CFakeOutputManager, IOutputManager> {
 public:
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override { return S_OK; }
  HRESULT Stop(std::int32_t) override { return S_OK; }
  HRESULT get_OutputList(zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT get_OutputState(std::uint32_t id, std::int32_t* state) override {
    if (!state) return E_POINTER;
    if (!HasOutput(id)) {
      *state = OUTPUT_STATE_NOT_FOUND;
      return E_NOINTERFACE;
    }
    *state = 2;
    return S_OK;
  }
  HRESULT put_OutputState(std::uint32_t id, std::int32_t state) override {
    if (state < OUTPUT_REQUEST_ON || state > OUTPUT_REQUEST_RESET) return E_INVALIDARG;
    if (!HasOutput(id)) return E_NOINTERFACE;
    NoteFakeCall("output id=" + std::to_string(id) + " state=" + std::to_string(state));
    return S_OK;
  }

 protected:
  ~CFakeOutputManager() override = default;
};

// The output server's library identities are not fixed (OutputManager.h): these are the
// stand-in's own.
const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = zem::com::MakeGuid("{C3D1E5A0-2B4F-4E6A-9C7D-8E0F1A2B3C4D}"),
      .name = "OUTPUTUNITLib",
      .helpString = "Output server stand-in",
      .interfaces = {&IOutputManager::Describe()},
      .coclasses = {{.clsid = zem::com::MakeGuid("{C3D1E5A0-2B4F-4E6A-9C7D-8E0F1A2B3C4F}"),
                     .name = "OutputManager",
                     .description = "OutputManager Class",
                     .progId = "OutputUnit.OutputManager.1",
                     .versionIndependentProgId = kOutputManagerProgId,
                     .interfaces = {&IOutputManager::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeOutputManager>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
