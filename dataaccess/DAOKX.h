// Coclass DAOKX: the database access object as a COM object (dual interfaces IDAOKX,
// IRSKX, IROWKX; an empty source interface _IDAOKXEvents). All behaviour is DaoObject's.
#pragma once

#include "dataaccess/DaoObject.h"
#include "common/interfaces/DataAccess.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/TypeLib.h"

namespace zem::dao {

// Exposes one DaoObject to COM clients through three interfaces. A client opens a file or table,
// moves through rows with the IRSKX members and reads or writes columns of the current row by name
// with the IROWKX members. All three interfaces work on the same core_, so a row move or an engine
// change made through one is seen through the others. Failures come back as HRESULTs, and the
// layer's own work is turning Bstr and Variant arguments into the plain C++ types of DaoObject.
class CDAOKX final
    : public zem::com::Object<CDAOKX, IDAOKX, IRSKX, IROWKX, zem::com::ConnectionPointContainerImpl> {
 public:
  using Bstr = zem::com::Bstr;
  using Variant = zem::com::Variant;
  // Building core_ already has effects: DaoObject's constructor looks for the compact engine
  // marker and may log the version banner.
  CDAOKX();

  // IDAOKX
  HRESULT Open(const Bstr& bsFileName, const Bstr& bsUser, const Bstr& bsPass) override;
  // The table name comes first and the file second. DaoObject uses neither bsUser nor bsPass.
  HRESULT OpenTable(const Bstr& bsTableName, const Bstr& bsFileName, const Bstr& bsUser, const Bstr& bsPass) override;
  HRESULT Close() override;
  // With a nonzero UpdateMode, which is the default, an UPDATE statement is rewritten before it
  // runs, so the executed text can differ from bsCommand.
  HRESULT Execute(const Bstr& bsCommand) override;
  HRESULT GetInterface(const Bstr& bsInterface, IDispatch** pVal) override;
  // DaoObject ignores the isolation level and stores nothing through pulTransactionLevel.
  HRESULT BeginTransaction(std::int32_t lIsolationLevel, std::uint32_t* pulTransactionLevel) override;
  HRESULT CommitTransaction(std::int32_t bRetaining, std::uint32_t grfTC) override;
  HRESULT RollbackTransaction(std::int32_t bRetaining) override;
  HRESULT UpgradeDbFile(const Bstr& bsInputFile, const Bstr& bsOutputFile) override;
  HRESULT get_LogLevel(std::int32_t* pVal) override;
  HRESULT put_LogLevel(std::int32_t newVal) override;
  HRESULT get_UpdateMode(std::int32_t* pVal) override;
  HRESULT put_UpdateMode(std::int32_t newVal) override;
  HRESULT get_DatabaseEngine(std::int32_t* pVal) override;
  // Only 0 selects a working engine. After any other value, calls that need an engine fail until 0
  // is set again.
  HRESULT put_DatabaseEngine(std::int32_t newVal) override;
  HRESULT OpenReadOnly(const Bstr& bsFileName) override;

  // IRSKX
  HRESULT MoveFirst() override;
  HRESULT MoveLast() override;
  HRESULT MoveNext() override;
  HRESULT MovePrevious() override;
  HRESULT AddNew() override;
  HRESULT Update() override;
  HRESULT CancelUpdate() override;
  HRESULT Delete() override;
  HRESULT get_RecordCount(std::int32_t* pVal) override;
  HRESULT get_FieldList(Bstr* pVal) override;

  // IROWKX
  HRESULT M_GetFieldType(const Bstr& bsFieldName, std::uint16_t* pFieldType) override;
  HRESULT M_GetValueInteger(const Bstr& bsFieldName, std::int32_t* piResult) override;
  HRESULT M_GetValueDouble(const Bstr& bsFieldName, double* pdResult) override;
  HRESULT M_GetValueString(const Bstr& bsFieldName, Bstr* pbsResult) override;
  HRESULT M_GetValueDateTime(const Bstr& bsFieldName, TDazDateTime* pDateTime) override;
  HRESULT M_SetValueInteger(const Bstr& bsFieldName, std::int32_t iValue) override;
  HRESULT M_SetValueDouble(const Bstr& bsFieldName, double dValue) override;
  HRESULT M_SetValueString(const Bstr& bsFieldName, const Bstr& pbsValue) override;
  HRESULT M_SetValueDateTime(const Bstr& bsFieldName, const TDazDateTime* pDateTime) override;
  HRESULT get_ValueInteger(const Bstr& bsFieldName, std::int32_t* pVal) override;
  HRESULT put_ValueInteger(const Bstr& bsFieldName, std::int32_t newVal) override;
  HRESULT get_ValueDouble(const Bstr& bsFieldName, double* pVal) override;
  HRESULT put_ValueDouble(const Bstr& bsFieldName, double newVal) override;
  HRESULT get_ValueString(const Bstr& bsFieldName, Bstr* pVal) override;
  HRESULT put_ValueString(const Bstr& bsFieldName, const Bstr& newVal) override;
  HRESULT get_ValueDateTime(const Bstr& bsFieldName, Variant* pVal) override;
  HRESULT put_ValueDateTime(const Bstr& bsFieldName, const Variant& newVal) override;
  HRESULT get_ValueBigInteger(const Bstr& bsFieldName, std::int64_t* pVal) override;
  HRESULT put_ValueBigInteger(const Bstr& bsFieldName, std::int64_t newVal) override;
  // Read as a 32-bit integer and cut to its low byte, so a stored 300 arrives as 44.
  HRESULT get_ValueTinyInteger(const Bstr& bsFieldName, std::uint8_t* pVal) override;
  HRESULT put_ValueTinyInteger(const Bstr& bsFieldName, std::uint8_t newVal) override;
  HRESULT get_ValueIntegerVB(const Bstr& bsFieldName, Variant* pVal) override;
  // DaoObject answers E_NOTIMPL here and in put_ValueDoubleVB; put_ValueInteger and
  // put_ValueDouble do the writing.
  HRESULT put_ValueIntegerVB(const Bstr& bsFieldName, const Variant& newVal) override;
  HRESULT get_ValueDoubleVB(const Bstr& bsFieldName, Variant* pVal) override;
  HRESULT put_ValueDoubleVB(const Bstr& bsFieldName, const Variant& newVal) override;
  HRESULT get_Value(const Bstr& bsFieldName, Variant* pVal) override;
  HRESULT put_Value(const Bstr& bsFieldName, const Variant& newVal) override;
  HRESULT get_ValuePasswd(const Bstr& bsFieldName, Bstr* pVal) override;
  HRESULT put_ValuePasswd(const Bstr& bsFieldName, const Bstr& newVal) override;

  // The reference points into this object, so it is valid only as long as the caller keeps the COM
  // object alive.
  DaoObject& Core() { return core_; }

 protected:
  // Protected, so outside code cannot delete the object directly or place it on the stack.
  ~CDAOKX() override;

 private:
  // Held by value: the database state starts and ends with the COM object.
  DaoObject core_;
};

// The description of the type library (registration, LoadTypeLib, the class object).
const zem::com::TypeLibInfo& DataAccessTypeLibrary();

}  // namespace zem::dao
