// Result codes and the small numeric types of the object model.
//
// The numbers are the ones callers, logs and peers compare against, so they keep the
// platform's values exactly. Names live in the global namespace so ported code reads
// unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/OsTypes.h"

using HRESULT = std::int32_t;
using SCODE = HRESULT;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using LCID = DWORD;
using DISPID = std::int32_t;
using MEMBERID = DISPID;

// Success is decided by the sign alone, so S_FALSE (1) and the positive DB_S_ codes pass as well
// as S_OK. Code that must tell them apart has to compare with the exact constant.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

namespace zem::com {
// Takes the code as unsigned because values from 0x80000000 up do not fit a signed 32-bit integer.
// The cast keeps the bit pattern and makes the top bit the sign: 0x80004005 becomes -2147467259,
// which FAILED sees as negative.
constexpr HRESULT Hr(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
// Facility 7 (win32) wrapping of an error code; 0 stays S_OK.
constexpr HRESULT HResultFromWin32(std::uint32_t code) {
  // Only the low 16 bits of the code survive: 126 (0x7E) gives 0x8007007E, while 0x10005 gives the
  // same result as 5. Any nonzero input yields a failure, even 0x10000, whose low half is zero.
  // Pass raw error codes, not an HRESULT: 0x80004005 would turn into 0x80074005 and lose its
  // facility.
  return code == 0 ? 0 : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}
// "0x80004005" style text for logs and test messages.
std::string HResultText(HRESULT hr);
}  // namespace zem::com

inline constexpr HRESULT S_OK = 0;
// A success code that still carries a "no": DllCanUnloadNow returns it while objects or locks
// remain. Testing that answer with SUCCEEDED would read it as permission to unload, so compare
// with S_OK.
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = zem::com::Hr(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = zem::com::Hr(0x80004002u);
inline constexpr HRESULT E_POINTER = zem::com::Hr(0x80004003u);
inline constexpr HRESULT E_ABORT = zem::com::Hr(0x80004004u);
inline constexpr HRESULT E_FAIL = zem::com::Hr(0x80004005u);
inline constexpr HRESULT E_PENDING = zem::com::Hr(0x8000000Au);
inline constexpr HRESULT E_UNEXPECTED = zem::com::Hr(0x8000FFFFu);
// This code and the three after it have the form HResultFromWin32 produces, for 5, 6, 14 and 87. A
// wrapped system error 5 therefore compares equal to E_ACCESSDENIED.
inline constexpr HRESULT E_ACCESSDENIED = zem::com::Hr(0x80070005u);
inline constexpr HRESULT E_HANDLE = zem::com::Hr(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = zem::com::Hr(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = zem::com::Hr(0x80070057u);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = zem::com::Hr(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = zem::com::Hr(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = zem::com::Hr(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = zem::com::Hr(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = zem::com::Hr(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = zem::com::Hr(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = zem::com::Hr(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = zem::com::Hr(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = zem::com::Hr(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = zem::com::Hr(0x8002000Bu);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = zem::com::Hr(0x8002000Cu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = zem::com::Hr(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = zem::com::Hr(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = zem::com::Hr(0x8002000Fu);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = zem::com::Hr(0x80020011u);
inline constexpr HRESULT DISP_E_DIVBYZERO = zem::com::Hr(0x80020012u);

inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = zem::com::Hr(0x8002801Du);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = zem::com::Hr(0x8002802Bu);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = zem::com::Hr(0x80029C4Au);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = zem::com::Hr(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = zem::com::Hr(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = zem::com::Hr(0x80040202u);
// The two SELFREG_E codes have the same numbers as CONNECT_E_NOCONNECTION and
// CONNECT_E_ADVISELIMIT. A value alone cannot tell which was meant, so the call that returned it
// has to decide, and one switch cannot have cases for both names of a pair.
inline constexpr HRESULT SELFREG_E_TYPELIB = zem::com::Hr(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = zem::com::Hr(0x80040201u);

// CreateObject returns this whenever an outer object is passed, before it constructs anything.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = zem::com::Hr(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = zem::com::Hr(0x80040111u);
inline constexpr HRESULT REGDB_E_READREGDB = zem::com::Hr(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = zem::com::Hr(0x80040151u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = zem::com::Hr(0x80040154u);
inline constexpr HRESULT REGDB_E_IIDNOTREG = zem::com::Hr(0x80040155u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = zem::com::Hr(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = zem::com::Hr(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = zem::com::Hr(0x800401F8u);
// ModuleExport uses this when the library loads but lacks the requested symbol; a library that
// fails to load gives the wrapped error 126 instead.
inline constexpr HRESULT CO_E_ERRORINDLL = zem::com::Hr(0x800401F9u);
inline constexpr HRESULT CO_E_OBJNOTREG = zem::com::Hr(0x800401FBu);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = zem::com::Hr(0x80080005u);

inline constexpr HRESULT RPC_E_CALL_REJECTED = zem::com::Hr(0x80010001u);
inline constexpr HRESULT RPC_E_SERVERFAULT = zem::com::Hr(0x80010105u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = zem::com::Hr(0x80010106u);
inline constexpr HRESULT RPC_E_DISCONNECTED = zem::com::Hr(0x80010108u);
inline constexpr HRESULT RPC_E_TIMEOUT = zem::com::Hr(0x8001011Fu);

// Success codes of the database access layer.
inline constexpr HRESULT DB_S_ENDOFROWSET = 0x00040EC6;
// Both codes here are positive, so SUCCEEDED is true for them. A loop that runs while SUCCEEDED
// holds would not stop on DB_S_ENDOFROWSET; test for it by name.
inline constexpr HRESULT DB_S_NORESULT = 0x00040EC9;

// Locales (only passed through; text is UTF-8 and numbers use the "C" forms).
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
