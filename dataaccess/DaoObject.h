// The state and behaviour of one DAOKX object behind its three interfaces, as plain C++.
// The COM face (DAOKX.cpp) forwards every member here; in-process C++ code and the tests
// may use it directly. One object serves one thread at a time.
//
// DatabaseEngine 0 is SQLite. The compact back end (DatabaseEngine 1) does not exist on
// this platform: its marker file is ignored with a warning, and an object switched to it
// by hand has no engine, so every call fails (Open with the code of a class that is not
// registered). The engine is chosen when DatabaseEngine is set; the members call it
// through OnEngine.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/DaoTypes.h"
#include "dataaccess/MemoryWatch.h"
#include "dataaccess/SqliteEngine.h"

namespace zem::dao {

// Text of the version banner after the module's file version.
inline constexpr const char* kBuildBanner = "2017.02.23 - SQLite, SQLCE35";

// LogLevel bits.
inline constexpr int kLogOpen = 1;
inline constexpr int kLogExecute = 2;
inline constexpr int kLogCursor = 4;
inline constexpr int kLogValues = 8;

class DaoObject {
 public:
  DaoObject();
  ~DaoObject();
  DaoObject(const DaoObject&) = delete;
  DaoObject& operator=(const DaoObject&) = delete;

  // IDAOKX
  HRESULT Open(std::string_view file, std::string_view user, std::string_view pass);
  HRESULT OpenTable(std::string_view table, std::string_view file, std::string_view user, std::string_view pass);
  HRESULT OpenReadOnly(std::string_view file);
  HRESULT Close();
  HRESULT Execute(std::optional<std::string_view> command);  // nullopt: a NULL text
  HRESULT BeginTransaction(std::int32_t isolationLevel, std::uint32_t* transactionLevel);
  HRESULT CommitTransaction(std::int32_t retaining, std::uint32_t grfTC);
  HRESULT RollbackTransaction(std::int32_t retaining);
  HRESULT UpgradeDbFile(std::string_view inputFile, std::string_view outputFile);
  HRESULT get_LogLevel(int* out) const;
  HRESULT put_LogLevel(int value);
  HRESULT get_UpdateMode(int* out) const;
  HRESULT put_UpdateMode(int value);
  HRESULT get_DatabaseEngine(int* out) const;
  HRESULT put_DatabaseEngine(int value);

  // IRSKX
  HRESULT MoveFirst() { return OnEngine(&SqliteEngine::MoveFirst); }
  HRESULT MoveLast() { return OnEngine(&SqliteEngine::MoveLast); }
  HRESULT MoveNext() { return engine_ ? engine_->MoveNext() : E_FAIL; }
  HRESULT MovePrevious() { return OnEngine(&SqliteEngine::MovePrevious); }
  HRESULT AddNew() { return OnEngine(&SqliteEngine::AddNew); }
  HRESULT Update();
  HRESULT CancelUpdate();
  HRESULT Delete();
  HRESULT get_RecordCount(std::int32_t* out);
  HRESULT get_FieldList(std::string* out);

  // IROWKX (column names: nullptr is a NULL name)
  HRESULT M_GetFieldType(const char* name, std::uint16_t* type);
  // The readers and writers of the cursor's loops are defined here, so that the COM face
  // reaches the engine in one call.
  HRESULT M_GetValueInteger(const char* name, std::int32_t* out) {
    return !out ? E_POINTER : engine_ ? engine_->GetInteger(name, out) : E_FAIL;
  }
  HRESULT M_GetValueDouble(const char* name, double* out) {
    return !out ? E_POINTER : engine_ ? engine_->GetDouble(name, out) : E_FAIL;
  }
  HRESULT M_GetValueString(const char* name, std::string* out) {
    return !out ? E_POINTER : engine_ ? engine_->GetString(name, out, true) : E_FAIL;
  }
  // M_GetValueString without the copy (SqliteEngine::GetText).
  HRESULT M_GetValueText(const char* name, std::string_view* out, RowCache::NumberBuffer& buf) {
    return engine_ ? engine_->GetText(name, out, buf, true) : E_FAIL;
  }
  HRESULT M_GetValueDateTime(const char* name, TDazDateTime* out);
  HRESULT M_SetValueInteger(const char* name, std::int32_t value) {
    return OnEngine(&SqliteEngine::SetInteger, name, value);
  }
  HRESULT M_SetValueDouble(const char* name, double value) { return OnEngine(&SqliteEngine::SetDouble, name, value); }
  HRESULT M_SetValueString(const char* name, const std::string* value) {  // nullptr: NULL
    return OnEngine(&SqliteEngine::SetString, name, value);
  }
  HRESULT M_SetValueDateTime(const char* name, const TDazDateTime* value);
  HRESULT get_ValueInteger(const char* name, std::int32_t* out) { return M_GetValueInteger(name, out); }
  HRESULT put_ValueInteger(const char* name, std::int32_t v) { return M_SetValueInteger(name, v); }
  HRESULT get_ValueDouble(const char* name, double* out) { return M_GetValueDouble(name, out); }
  HRESULT put_ValueDouble(const char* name, double v) { return M_SetValueDouble(name, v); }
  HRESULT get_ValueString(const char* name, std::string* out) { return M_GetValueString(name, out); }
  HRESULT put_ValueString(const char* name, const std::string* v) { return M_SetValueString(name, v); }
  HRESULT get_ValueDateTime(const char* name, DaoVariant* out);
  // Empty stores NULL, a Date its text; any other kind: E_FAIL.
  HRESULT put_ValueDateTime(const char* name, const DaoVariant& value);
  HRESULT get_ValueBigInteger(const char* name, std::int64_t* out);
  HRESULT put_ValueBigInteger(const char* name, std::int64_t value);
  HRESULT get_ValueTinyInteger(const char* name, std::uint8_t* out);
  HRESULT put_ValueTinyInteger(const char* name, std::uint8_t value);
  HRESULT get_ValueIntegerVB(const char* name, DaoVariant* out);
  HRESULT put_ValueIntegerVB(const char* name, const DaoVariant& value);
  HRESULT get_ValueDoubleVB(const char* name, DaoVariant* out);
  HRESULT put_ValueDoubleVB(const char* name, const DaoVariant& value);
  HRESULT get_Value(const char* name, DaoVariant* out);
  // put_Value: the caller's value converted to what the column's type asks for. `convert`
  // gets the wanted kind (Date, I4, R8 or Text) and fills the value, or fails.
  using Converter = std::function<HRESULT(DaoVariant::Kind wanted, DaoVariant* converted)>;
  HRESULT put_Value(const char* name, bool isEmpty, const Converter& convert);
  HRESULT get_ValuePasswd(const char* name, std::string* out);
  HRESULT put_ValuePasswd(const char* name, const std::string* value);  // nullptr: NULL

  SqliteEngine& Sqlite() { return sqlite_; }
  void SetMemoryWatch(MemoryWatch watch) { memoryWatch_ = std::move(watch); }

 private:
  HRESULT ExecuteText(std::string_view command);
  // A member of the chosen engine; E_FAIL without one.
  template <typename Member, typename... Args>
  HRESULT OnEngine(Member member, Args&&... args) {
    return engine_ ? (engine_->*member)(std::forward<Args>(args)...) : E_FAIL;
  }

  int databaseEngine_ = 0;
  int updateMode_ = 1;
  int logLevel_ = -1;
  SqliteEngine sqlite_;
  SqliteEngine* engine_ = &sqlite_;  // nullptr: the absent compact back end
  MemoryWatch memoryWatch_;
};

// Writes the version banner when this is the first DataAccess object of the system (the
// instance mutex did not exist yet); the process then keeps the mutex open.
void AnnounceVersion();

}  // namespace zem::dao
