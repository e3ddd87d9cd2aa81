// The descriptions of the interfaces declared in SalesUnit.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/SalesUnit.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& ISalesManager::Describe() {
  using S = ISalesManager;
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<S>("ISalesManager"), "nState")
          .Method<&S::Transaction>(4, "Transaction",
                                   {"SeqNo", "PumpNo", "HoseNo", "VendVolume1", "VendVolume2", "Totalizer1",
                                    "Totalizer2", "MaxTotal"})
          .Method<&S::PumpStatus>(5, "PumpStatus", {"PumpNo", "PumpStatus", "HoseNo", "HoseStatus"})
          .Method<&S::Sale>(6, "Sale", {"TankId", "pTotalizer", "pTotalizerComp", "pSale", "pSaleComp", "pDataType"})
          .Method<&S::Status>(7, "Status", {"TankId", "pStatus"})
          .Method<&S::TankTransaction>(8, "TankTransaction", {"TankId", "VendVolume", "Totalizer", "MaxTotal"})
          .Method<&S::TankStatus>(9, "TankStatus", {"TankId", "State"})
          .Method<&S::GroupOpen>(10, "GroupOpen")
          .Method<&S::GroupClose>(11, "GroupClose")
          .Method<&S::SetProtocol>(12, "SetProtocol", {"Type"})
          .Method<&S::UnsetProtocol>(13, "UnsetProtocol", {"Type"})
          .Get<&S::get_HoseOffset1>(14, "HoseOffset1", {"PumpNo", "HoseNo", "pVal"})
          .Get<&S::get_HoseOffset2>(15, "HoseOffset2", {"PumpNo", "HoseNo", "pVal"})
          .Method<&S::ChangeHoseOffsets>(16, "ChangeHoseOffsets", {"PumpNo", "HoseNo", "Offset1", "Offset2"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& _ISalesManagerEvents::Describe() {
  using E = _ISalesManagerEvents;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<E>(kSalesManagerEventsName, zem::com::InterfaceKind::Dispatch)
          .Method<&E::NewData>(DISPID_SALESEVENTS_NEWDATA, "NewData",
                               {"TankId", "Totalizer", "TotalizerComp", "Sale", "SaleComp", "DataType"})
          .Method<&E::NewStatus>(DISPID_SALESEVENTS_NEWSTATUS, "NewStatus", {"TankId", "Status"})
          .Method<&E::PumpTransaction>(DISPID_SALESEVENTS_PUMPTRANSACTION, "PumpTransaction",
                                       {"PumpId", "HoseId", "Vend1", "Vend2", "Total1", "Total2", "MaxTotal"})
          .Method<&E::PumpStatus>(DISPID_SALESEVENTS_PUMPSTATUS, "PumpStatus",
                                  {"PumpId", "PumpStatus", "HoseId", "HoseStatus"})
          .Done();
  return info;
}
