// The plug-in contract between the POS gateway and every protocol engine library.
//
// An engine library exports CreatePOSEngine (C linkage, looked up by name after dlopen),
// which hands out a new engine with one reference. The gateway calls Init with its
// service row, Activate when the host starts it, Deactivate when it stops, and Release
// once at the end. These are plain C++ interfaces of virtual functions, not COM objects:
// the slot order below is the contract.
#pragma once

#include <cstdint>

#include "platform/com/HResult.h"

// One service row of the gateway, built on its stack and valid only during Init: the
// engine copies what it keeps. The texts are UTF-8 (null for an absent text).
struct PosEngineConfig {
  std::uint32_t size;     // sizeof(PosEngineConfig)
  std::int32_t index;     // the gateway's 1-based row number of this service
  const char* iface;      // interface text: a serial device ("COM1:"), or for TCP a text holding "NET" or "ETH"
  const char* listen;     // listen text: for TCP a colon and the port, optionally after an address
  const char* units;      // units text (UnitSet::Parse)
  const char* extras;     // extras text: its first 6 characters are the security code
  const void* reserved6;  // not written by the gateway, not read by the engines
  const void* reserved7;  // not read by the engines
};

struct IPOSEngine {
  virtual ~IPOSEngine() = default;
  virtual HRESULT Init(const PosEngineConfig* config) = 0;
  // Closes the channel whatever the count; the engine is destroyed at count 0. The
  // remaining count.
  virtual long Release(int stale) = 0;
  // S_OK (0) on success, else the first failing step's result.
  virtual HRESULT Activate() = 0;
  virtual HRESULT Deactivate() = 0;
};

struct IEngineCommand;
struct TlsCommandRow;

// A command handler: a member function of the engine, called with the request and its
// length; it builds and sends the reply itself. An engine's handlers are its own members
// converted to this type (static_cast), called only on that engine.
using TlsCommandHandler = HRESULT (IEngineCommand::*)(const char* request, unsigned length);

// One row of an engine's command table. Either handler may be absent; the table ends
// with a row whose pattern is absent.
struct TlsCommandRow {
  const char* pattern;
  TlsCommandHandler computer;
  TlsCommandHandler display;
};

// The command processor of an engine.
struct IEngineCommand {
  virtual ~IEngineCommand() = default;
  // Connects to the database and the modules.
  virtual HRESULT OpenClients() = 0;
  virtual HRESULT CloseClients() = 0;
  // The row is the matched one, or null for an unknown request.
  virtual HRESULT Dispatch(const char* request, unsigned length, const TlsCommandRow* row) = 0;
  // The first row of the engine's command table.
  virtual const TlsCommandRow* GetCommandTable() = 0;
};

// The export of every engine library: E_POINTER for a null out pointer, E_FAIL (and null)
// when no engine can be made, else S_OK and an engine with one reference.
extern "C" {
using CreatePOSEngineFunction = HRESULT (*)(IPOSEngine** out);
HRESULT CreatePOSEngine(IPOSEngine** out);
}
inline constexpr const char* kCreatePOSEngineName = "CreatePOSEngine";
