// The coclass PowerSupply: IPowerSupply over the process's status values, an ordinary
// object per client. Each read is one 32-bit load of the value (SupervisorStatus).
#pragma once

#include "common/interfaces/PowerSupply.h"
#include "platform/com/Object.h"
#include "supervisor/ResetSource.h"

namespace zem::supervisor {

// The status values the objects of this process read (null: every read answers E_FAIL).
void SetPowerSupplyStatus(const SupervisorStatus* status);

class CPowerSupply final : public zem::com::Object<CPowerSupply, IPowerSupply> {
 public:
  HRESULT get_UpsStatus(std::int32_t* pVal) override;
  HRESULT get_PowerStatus(std::int32_t* pVal) override;

 protected:
  ~CPowerSupply() override = default;
};

}  // namespace zem::supervisor
