/*
 * Carries out the database calls of one object by checking arguments, choosing the engine and
 * passing the work to SqliteEngine. Most members go through OnEngine, which gives E_FAIL while
 * engine_ is null; put_DatabaseEngine is what sets or clears that pointer. Execute may first
 * rewrite an UPDATE, and put_Value looks up the column's type before it asks the caller for a
 * converted value. Process-wide state, kept apart from the objects, makes sure that the version
 * banner and the marker warning are not repeated for each new object.
 */
#include "dataaccess/DaoObject.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <new>

#include "dataaccess/Passwd.h"
#include "dataaccess/StatementRewrite.h"
#include "platform/log/Log.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Paths.h"

#ifndef ZEM_DATAACCESS_FILE_VERSION
// Used only when the build does not define the version itself.
#define ZEM_DATAACCESS_FILE_VERSION "0.0.0.0"
#endif

namespace zem::dao {
namespace {

// Guards gInstanceMutex and gInstanceRoot, which objects created on different threads share.
std::mutex gInstanceLock;
std::unique_ptr<zem::os::NamedMutex> gInstanceMutex;  // held for the process once it announced
std::string gInstanceRoot;
std::once_flag gMarkerWarning;

// Checks only that the marker exists and never reads it; the engine choice stays as it was. The
// error_code overload makes a failed check count as absent instead of throwing out of the
// DaoObject constructor.
void IgnoreCompactMarker() {
  const auto marker = zem::os::MapPath("\\Disk\\ZEM\\Init\\SQLCE.DBE");
  std::error_code ec;
  if (!marker || !std::filesystem::exists(*marker, ec)) return;
  std::call_once(gMarkerWarning, [] {
    logMessage(LOG_PRI_WARNING,
               "dataaccess: \\Disk\\ZEM\\Init\\SQLCE.DBE ignored: no SQL Server Compact engine here, using SQLite");
  });
}

}  // namespace

void AnnounceVersion() {
  std::lock_guard lock(gInstanceLock);
  // Named objects belong to an installation root; a process that moved to another root
  // (tests do) no longer holds this root's mutex.
  const std::string root = zem::os::RootTag();
  if (gInstanceMutex && gInstanceRoot == root) return;  // this process holds it: it exists
  // Dropped before the new one is requested, so the old root's mutex is let go even if the new
  // root's already exists and this function returns early.
  gInstanceMutex.reset();
  bool existed = false;
  auto mutex = zem::os::NamedMutex::Create("DATAACCESS_MODULE_INSTANCE_MUTEX", false, &existed);
  // The globals stay empty on this path, so the next DaoObject in this process tries again.
  if (!mutex || existed) return;  // closed at once
  logMessage(LOG_PRI_INFO, "dataaccess: version %s - %s", ZEM_DATAACCESS_FILE_VERSION, kBuildBanner);
  gInstanceMutex = std::move(mutex);
  gInstanceRoot = root;
}

// sqlite_ receives the address of updateMode_, so later put_UpdateMode calls reach it without a
// further call. This needs updateMode_ to be declared before sqlite_ and the object never to be
// copied or moved.
DaoObject::DaoObject() : sqlite_(&updateMode_) {
  IgnoreCompactMarker();
  AnnounceVersion();
}

DaoObject::~DaoObject() { sqlite_.Close(); }

// ---- IDAOKX ----------------------------------------------------------------------------

HRESULT DaoObject::Open(std::string_view file, std::string_view, std::string_view) {
  // User and password are unnamed parameters because SQLite gets only the file name.
  if (engine_) return engine_->Open(file);
  // logLevel_ starts at -1, which has every bit set, so this is logged until a client lowers the
  // level.
  if (logLevel_ & kLogOpen) logMessage(LOG_PRI_ERR, "dataaccess: open database error: %x", REGDB_E_CLASSNOTREG);
  return REGDB_E_CLASSNOTREG;
}

HRESULT DaoObject::OpenTable(std::string_view table, std::string_view file, std::string_view, std::string_view) {
  if (engine_) return engine_->OpenTable(table, file);
  if (logLevel_ & kLogOpen) {
    // A string_view need not end in a zero byte, which %s requires, hence the copy.
    const std::string t(table);
    logMessage(LOG_PRI_ERR, "dataaccess: open table %s error: %x", t.c_str(), REGDB_E_CLASSNOTREG);
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT DaoObject::OpenReadOnly(std::string_view file) {
  if (engine_) return engine_->OpenReadOnly(file);
  if (logLevel_ & kLogOpen) logMessage(LOG_PRI_ERR, "dataaccess: open database error: %x", REGDB_E_CLASSNOTREG);
  return REGDB_E_CLASSNOTREG;
}

HRESULT DaoObject::Close() {
  // Goes to sqlite_ directly and not through engine_, so a database opened earlier can still be
  // closed after a switch to another DatabaseEngine value.
  sqlite_.Close();
  return S_OK;
}

HRESULT DaoObject::Execute(std::optional<std::string_view> command) {
  // Only a missing text is refused here; an empty one goes on to the engine.
  if (!command) return E_INVALIDARG;
  try {
    return ExecuteText(*command);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // no room for the rewritten text or the rows
  }
}

// Runs one command, rewritten first if it is an UPDATE and updateMode_ is not 0. Allocation
// failures are left to Execute, which turns them into E_OUTOFMEMORY.
HRESULT DaoObject::ExecuteText(std::string_view commandText) {
  const std::optional<std::string_view> command(commandText);
  std::optional<std::string> rewritten;
  if (updateMode_ != 0) {
    std::size_t lead = 0;
    while (lead < command->size() && (*command)[lead] == ' ') ++lead;
    // Case does not matter, but only blanks are skipped and one must follow the word. For "
    // update T set a=1" lead is 2 and the text matches; a leading tab or a line break after UPDATE
    // leaves the statement unchanged.
    if (StartsWithNoCase(command->substr(lead), "UPDATE ")) {
      // The whole command is passed, leading blanks included; lead serves only the test.
      rewritten = RewriteUpdate(*command, updateMode_, databaseEngine_, CurrentStamp());
    }
  }
  // A view into rewritten or into the caller's text, so rewritten has to live until RunStatement
  // returns.
  const std::string_view text = rewritten ? std::string_view(*rewritten) : *command;
  memoryWatch_.Before();
  HRESULT hr = E_FAIL;
  if (engine_) {
    hr = engine_->RunStatement(text, true);
  } else if (logLevel_ & kLogExecute) {
    const std::string t(text);
    // At most 512 bytes of the statement reach the log.
    logMessage(LOG_PRI_ERR, "dataaccess: Execute error: %x [%.512s]", E_FAIL, t.c_str());
  }
  memoryWatch_.After();
  return hr;
}

HRESULT DaoObject::BeginTransaction(std::int32_t, std::uint32_t*) {
  return OnEngine(&SqliteEngine::BeginTransaction);
}

HRESULT DaoObject::CommitTransaction(std::int32_t, std::uint32_t) {
  return OnEngine(&SqliteEngine::CommitTransaction);
}

HRESULT DaoObject::RollbackTransaction(std::int32_t) {
  return OnEngine(&SqliteEngine::RollbackTransaction);
}

HRESULT DaoObject::UpgradeDbFile(std::string_view, std::string_view) {
  // The compact engine object does not exist on this platform.
  const HRESULT hr = REGDB_E_CLASSNOTREG;
  // Logged whatever logLevel_ says.
  logMessage(LOG_PRI_ERR, "dataaccess: DB upgrade file (Result=x%x, code=%d)", hr, 0);
  return hr;
}

HRESULT DaoObject::get_LogLevel(int* out) const {
  if (!out) return E_POINTER;
  *out = logLevel_;
  return S_OK;
}
HRESULT DaoObject::put_LogLevel(int value) {
  logLevel_ = value;
  return S_OK;
}
HRESULT DaoObject::get_UpdateMode(int* out) const {
  if (!out) return E_POINTER;
  *out = updateMode_;
  return S_OK;
}
HRESULT DaoObject::put_UpdateMode(int value) {
  updateMode_ = value;
  return S_OK;
}
HRESULT DaoObject::get_DatabaseEngine(int* out) const {
  if (!out) return E_POINTER;
  *out = databaseEngine_;
  return S_OK;
}
// Accepts any value and reports S_OK; the effect shows in later calls. sqlite_ is not closed, so
// going from 0 to 1 and back to 0 finds it in the state it was left in.
HRESULT DaoObject::put_DatabaseEngine(int value) {
  databaseEngine_ = value;
  engine_ = value == 0 ? &sqlite_ : nullptr;
  return S_OK;
}

// ---- IRSKX -----------------------------------------------------------------------------

HRESULT DaoObject::Update() {
  // Keeps an allocation failure from leaving as an exception; callers get an HRESULT, as in
  // Execute and Delete.
  try {
    return OnEngine(&SqliteEngine::Update);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
HRESULT DaoObject::CancelUpdate() { return OnEngine(&SqliteEngine::CancelUpdate); }
HRESULT DaoObject::Delete() {
  try {
    return OnEngine(&SqliteEngine::Delete);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT DaoObject::get_RecordCount(std::int32_t* out) {
  // Tested before the engine, so a null pointer gives E_POINTER even when no engine is chosen. The
  // other getters with this check keep the same order.
  if (!out) return E_POINTER;
  return OnEngine(&SqliteEngine::RecordCount, out);
}

HRESULT DaoObject::get_FieldList(std::string* out) {
  if (!out) return E_POINTER;
  return OnEngine(&SqliteEngine::FieldList, out);
}

// ---- IROWKX ----------------------------------------------------------------------------

HRESULT DaoObject::M_GetFieldType(const char* name, std::uint16_t*) {
  // Without an engine the answer is E_FAIL and nothing is logged; with one it is E_NOTIMPL, and
  // the type is not written in either case.
  if (!engine_) return E_FAIL;
  logMessage(LOG_PRI_ERR, "dataaccess: GetFieldType [%s] error: x%x", name ? name : "(null)", E_NOTIMPL);
  return E_NOTIMPL;
}

HRESULT DaoObject::M_GetValueDateTime(const char* name, TDazDateTime* out) {
  if (!out) return E_POINTER;
  return OnEngine(&SqliteEngine::GetDateTime, name, out);
}
HRESULT DaoObject::M_SetValueDateTime(const char* name, const TDazDateTime* value) {
  return OnEngine(&SqliteEngine::SetDateTime, name, value);
}

HRESULT DaoObject::get_ValueDateTime(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  return OnEngine(&SqliteEngine::GetDateTimeVariant, name, out);
}

HRESULT DaoObject::put_ValueDateTime(const char* name, const DaoVariant& value) {
  // Needed because this member uses engine_ directly, without the null test in OnEngine.
  if (!engine_) return E_FAIL;
  if (value.kind == DaoVariant::Kind::Empty) return engine_->SetNull(name, "SetValueDatetime");
  if (value.kind == DaoVariant::Kind::Date) return engine_->SetDate(name, value.r8);
  return E_FAIL;
}

HRESULT DaoObject::get_ValueBigInteger(const char* name, std::int64_t* out) {
  if (!out) return E_POINTER;
  return OnEngine(&SqliteEngine::GetBigInteger, name, out);
}
HRESULT DaoObject::put_ValueBigInteger(const char* name, std::int64_t value) {
  return OnEngine(&SqliteEngine::SetBigInteger, name, value);
}

HRESULT DaoObject::get_ValueTinyInteger(const char* name, std::uint8_t* out) {
  if (!out) return E_POINTER;
  std::int32_t v = 0;
  const HRESULT hr = M_GetValueInteger(name, &v);
  // The low byte is kept without a range check: 300 becomes 44 and -1 becomes 255. On any result
  // other than S_OK *out keeps its old value.
  if (hr == S_OK) *out = static_cast<std::uint8_t>(v & 0xFF);
  return hr;
}
// The byte widens to 0..255, so a negative number is never stored through this member.
HRESULT DaoObject::put_ValueTinyInteger(const char* name, std::uint8_t value) { return M_SetValueInteger(name, value); }

HRESULT DaoObject::get_ValueIntegerVB(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  return OnEngine(&SqliteEngine::GetIntegerVB, name, out);
}
HRESULT DaoObject::put_ValueIntegerVB(const char*, const DaoVariant&) { return E_NOTIMPL; }
HRESULT DaoObject::get_ValueDoubleVB(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  return OnEngine(&SqliteEngine::GetDoubleVB, name, out);
}
HRESULT DaoObject::put_ValueDoubleVB(const char*, const DaoVariant&) { return E_NOTIMPL; }

HRESULT DaoObject::get_Value(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  return OnEngine(&SqliteEngine::GetValue, name, out);
}

// Stores a value in the form that the column's type calls for. The type must be known first,
// because convert is told which kind to produce; it is not called for a null name, an unknown
// column or an empty value.
HRESULT DaoObject::put_Value(const char* name, bool isEmpty, const Converter& convert) {
  if (!engine_) return E_FAIL;
  SqliteEngine& engine = *engine_;
  HRESULT hr = S_OK;
  std::uint16_t type = 0;
  if (!name) {
    hr = E_POINTER;
  } else if (engine.ColumnTypeOf(name, &type) != S_OK) {
    // Replaces whatever code the lookup gave, so callers see E_FAIL for each lookup failure.
    hr = E_FAIL;
  } else if (isEmpty) {
    hr = engine.SetNull(name, "SetValueString");
  } else {
    // Types without their own branch go as text. A kColBigInt column therefore asks for Text, not
    // I4, which could not hold a 64-bit number.
    const DaoVariant::Kind wanted = type == kColDateTime  ? DaoVariant::Kind::Date
                                    : type == kColInteger ? DaoVariant::Kind::I4
                                    : type == kColFloat   ? DaoVariant::Kind::R8
                                                          : DaoVariant::Kind::Text;
    DaoVariant v;
    hr = convert(wanted, &v);
    if (hr == S_OK) {
      switch (wanted) {
        // Date and R8 share the r8 field; the setter called decides how the number is stored.
        case DaoVariant::Kind::Date: hr = engine.SetDate(name, v.r8); break;
        case DaoVariant::Kind::I4: hr = engine.SetInteger(name, v.i4); break;
        case DaoVariant::Kind::R8: hr = engine.SetDouble(name, v.r8); break;
        default: hr = engine.SetString(name, &v.text); break;
      }
    }
  }
  // The one place where failures of the lookup, the conversion and the setter are logged, so the
  // branches above only set hr.
  if (hr != S_OK) {
    const char* n = name ? name : "(null)";
    logMessage(LOG_PRI_WARNING, "dataaccess: Value:%08lx,FN:%s", static_cast<unsigned long>(static_cast<std::uint32_t>(hr)), n);
    if (logLevel_ & kLogValues) {
      logMessage(LOG_PRI_WARNING, "dataaccess: Value:%08lx,FN:%s", static_cast<unsigned long>(static_cast<std::uint32_t>(hr)), n);
    }
  }
  return hr;
}

// The stored form is read exactly as it is: a scrambled text may end in a blank.
HRESULT DaoObject::get_ValuePasswd(const char* name, std::string* out) {
  if (!out) return E_POINTER;
  std::string stored;
  // The last argument is false here, while M_GetValueString passes true; it asks for the text
  // unaltered, since a changed character would spoil the result of Scramble.
  const HRESULT hr = OnEngine(&SqliteEngine::GetString, name, &stored, false);
  // The same call with the same pad as in put_ValuePasswd, so reading back relies on Scramble
  // undoing itself. *out is written only on S_OK.
  if (hr == S_OK) *out = Scramble(stored, PasswdPad());
  return hr;
}

HRESULT DaoObject::put_ValuePasswd(const char* name, const std::string* value) {
  // NULL is stored as NULL and does not pass through Scramble.
  if (!value) return OnEngine(&SqliteEngine::SetString, name, nullptr);
  const std::string scrambled = Scramble(*value, PasswdPad());
  return OnEngine(&SqliteEngine::SetString, name, &scrambled);
}

}  // namespace zem::dao
