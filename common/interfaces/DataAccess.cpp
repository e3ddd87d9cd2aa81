// The descriptions of the interfaces declared in DataAccess.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/DataAccess.h"
#include "platform/com/Describer.h"

// Builds the description on the first call and hands out the same object on later ones. The
// initialisation of a function-local static is thread-safe, so two threads asking at once still
// run the chain once. Should the chain throw, the static stays uninitialised and the next call
// runs it again.
const zem::com::InterfaceInfo& IDAOKX::Describe() {
  // The number in each entry is the DISPID a late-bound caller uses, so renumbering breaks clients
  // that stored it. A property's getter and setter share one number: LogLevel, UpdateMode and
  // DatabaseEngine take 10 to 12 twice, which makes 16 entries for 13 ids. The names in braces
  // follow the parameter order of the C++ declaration. GetInterface is entered with MethodRetval
  // because its last parameter, pVal, is the result.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IDAOKX>("IDAOKX")
          .Method<&IDAOKX::Open>(1, "Open", {"bsFileName", "bsUser", "bsPass"})
          .Method<&IDAOKX::OpenTable>(2, "OpenTable", {"bsTableName", "bsFileName", "bsUser", "bsPass"})
          .Method<&IDAOKX::Close>(3, "Close")
          .Method<&IDAOKX::Execute>(4, "Execute", {"bsCommand"})
          .MethodRetval<&IDAOKX::GetInterface>(5, "GetInterface", {"bsInterface", "pVal"})
          .Method<&IDAOKX::BeginTransaction>(6, "BeginTransaction", {"lIsolationLevel", "pulTransactionLevel"})
          .Method<&IDAOKX::CommitTransaction>(7, "CommitTransaction", {"bRetaining", "grfTC"})
          .Method<&IDAOKX::RollbackTransaction>(8, "RollbackTransaction", {"bRetaining"})
          .Method<&IDAOKX::UpgradeDbFile>(9, "UpgradeDbFile", {"bsInputFile", "bsOutputFile"})
          .Get<&IDAOKX::get_LogLevel>(10, "LogLevel", {"pVal"})
          .Put<&IDAOKX::put_LogLevel>(10, "LogLevel", {"newVal"})
          .Get<&IDAOKX::get_UpdateMode>(11, "UpdateMode", {"pVal"})
          .Put<&IDAOKX::put_UpdateMode>(11, "UpdateMode", {"newVal"})
          .Get<&IDAOKX::get_DatabaseEngine>(12, "DatabaseEngine", {"pVal"})
          .Put<&IDAOKX::put_DatabaseEngine>(12, "DatabaseEngine", {"newVal"})
          .Method<&IDAOKX::OpenReadOnly>(13, "OpenReadOnly", {"bsFileName"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& IRSKX::Describe() {
  // The eight cursor and edit methods take no arguments, so they carry no name list. RecordCount
  // and FieldList have a Get entry without a Put, matching the interface, which declares no setter
  // for them.
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IRSKX>("IRSKX")
                                                   .Method<&IRSKX::MoveFirst>(1, "MoveFirst")
                                                   .Method<&IRSKX::MoveLast>(2, "MoveLast")
                                                   .Method<&IRSKX::MoveNext>(3, "MoveNext")
                                                   .Method<&IRSKX::MovePrevious>(4, "MovePrevious")
                                                   .Method<&IRSKX::AddNew>(5, "AddNew")
                                                   .Method<&IRSKX::Update>(6, "Update")
                                                   .Method<&IRSKX::CancelUpdate>(7, "CancelUpdate")
                                                   .Method<&IRSKX::Delete>(8, "Delete")
                                                   .Get<&IRSKX::get_RecordCount>(9, "RecordCount", {"pVal"})
                                                   .Get<&IRSKX::get_FieldList>(10, "FieldList", {"pVal"})
                                                   .Done();
  return info;
}

const zem::com::InterfaceInfo& IROWKX::Describe() {
  using I = IROWKX;
  // Ids 1 to 9 are plain methods and 10 to 19 are properties with a getter and a setter each, so
  // 29 entries cover 19 ids. The properties are indexed by column: bsFieldName comes first and the
  // value last, in both directions. M_GetValueDateTime and M_SetValueDateTime take a TDazDateTime,
  // which the ArgTraits specialisations in the header carry as an array of six integers, while
  // ValueDateTime under id 13 passes a VARIANT directly. A new member needs an unused id, with its
  // pointer, name and argument names kept in step with the declaration.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IROWKX")
          .Method<&I::M_GetFieldType>(1, "M_GetFieldType", {"bsFieldName", "pFieldType"})
          .Method<&I::M_GetValueInteger>(2, "M_GetValueInteger", {"bsFieldName", "piResult"})
          .Method<&I::M_GetValueDouble>(3, "M_GetValueDouble", {"bsFieldName", "pdResult"})
          .Method<&I::M_GetValueString>(4, "M_GetValueString", {"bsFieldName", "pbsResult"})
          .Method<&I::M_GetValueDateTime>(5, "M_GetValueDateTime", {"bsFieldName", "pDateTime"})
          .Method<&I::M_SetValueInteger>(6, "M_SetValueInteger", {"bsFieldName", "iValue"})
          .Method<&I::M_SetValueDouble>(7, "M_SetValueDouble", {"bsFieldName", "dValue"})
          .Method<&I::M_SetValueString>(8, "M_SetValueString", {"bsFieldName", "pbsValue"})
          .Method<&I::M_SetValueDateTime>(9, "M_SetValueDateTime", {"bsFieldName", "pDateTime"})
          .Get<&I::get_ValueInteger>(10, "ValueInteger", {"bsFieldName", "pVal"})
          .Put<&I::put_ValueInteger>(10, "ValueInteger", {"bsFieldName", "newVal"})
          .Get<&I::get_ValueDouble>(11, "ValueDouble", {"bsFieldName", "pVal"})
          .Put<&I::put_ValueDouble>(11, "ValueDouble", {"bsFieldName", "newVal"})
          .Get<&I::get_ValueString>(12, "ValueString", {"bsFieldName", "pVal"})
          .Put<&I::put_ValueString>(12, "ValueString", {"bsFieldName", "newVal"})
          .Get<&I::get_ValueDateTime>(13, "ValueDateTime", {"bsFieldName", "pVal"})
          .Put<&I::put_ValueDateTime>(13, "ValueDateTime", {"bsFieldName", "newVal"})
          .Get<&I::get_ValueBigInteger>(14, "ValueBigInteger", {"bsFieldName", "pVal"})
          .Put<&I::put_ValueBigInteger>(14, "ValueBigInteger", {"bsFieldName", "newVal"})
          .Get<&I::get_ValueTinyInteger>(15, "ValueTinyInteger", {"bsFieldName", "pVal"})
          .Put<&I::put_ValueTinyInteger>(15, "ValueTinyInteger", {"bsFieldName", "newVal"})
          .Get<&I::get_ValueIntegerVB>(16, "ValueIntegerVB", {"bsFieldName", "pVal"})
          .Put<&I::put_ValueIntegerVB>(16, "ValueIntegerVB", {"bsFieldName", "newVal"})
          .Get<&I::get_ValueDoubleVB>(17, "ValueDoubleVB", {"bsFieldName", "pVal"})
          .Put<&I::put_ValueDoubleVB>(17, "ValueDoubleVB", {"bsFieldName", "newVal"})
          .Get<&I::get_Value>(18, "Value", {"bsFieldName", "pVal"})
          .Put<&I::put_Value>(18, "Value", {"bsFieldName", "newVal"})
          .Get<&I::get_ValuePasswd>(19, "ValuePasswd", {"bsFieldName", "pVal"})
          .Put<&I::put_ValuePasswd>(19, "ValuePasswd", {"bsFieldName", "newVal"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& _IDAOKXEvents::Describe() {
  // The kind is given as Dispatch here, whereas the three interfaces above leave it at the
  // describer's default. The chain goes straight to Done because there are no members to enter;
  // the interface still gets a description with its name, so code that asks for one finds it.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_IDAOKXEvents>("_IDAOKXEvents", zem::com::InterfaceKind::Dispatch).Done();
  return info;
}
