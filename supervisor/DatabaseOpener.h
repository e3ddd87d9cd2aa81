// The supervisor's way to the database: the opener that every supervisor step uses (one
// DAOKX object and its three interfaces, with one COM initialisation of the thread), the
// version readers and the codes they share with the upgrade scripts.
#pragma once

#include <cstdint>
#include <string>

#include "common/DataAccessSession.h"
#include "supervisor/DatabaseCare.h"

namespace zem::supervisor {

// Results; the negative ones are also the codes of the screen messages.
inline constexpr int kDatabaseOpened = 0xC10;
inline constexpr int kStatementRead = 0xC11;
inline constexpr int kScriptEnd = 0xC12;
inline constexpr int kErrComInit = -993;
inline constexpr int kErrNoDaokx = -994;
inline constexpr int kErrOpen = -995;
inline constexpr int kErrNoRskx = -996;
inline constexpr int kErrNoRowkx = -997;
inline constexpr int kErrVersion = -998;
inline constexpr int kErrStatement = -999;
inline constexpr int kErrScriptSyntax = -1000;
inline constexpr int kErrScriptOpen = -1001;
inline constexpr int kErrNoProgram = -1002;
inline constexpr int kErrProgram = -1003;

// Selectors: 1 the system database (engine chosen from the file's header), 2 the data
// database (DataAccess's default file, the same one); -1 asks for their number.
inline constexpr int kSystemDatabase = 1;
inline constexpr int kDataDatabase = 2;
inline constexpr int kDatabaseCount = 2;

// Open fails with this when the compact format's password does not match.
inline constexpr HRESULT kAuthenticationFailed = static_cast<HRESULT>(0x80040E4D);

// One DAOKX session (the object and its cursor and row) and the COM initialisation it
// carries.
struct OpenSet {
  zem::DataAccessSession db;
  bool comInitialized = false;
};

// kDatabaseOpened or a negative code; selector -1 gives kDatabaseCount and touches
// nothing. prefix (may be null) gets the selector's script-name prefix.
int ExecuteOpenDatabase(const DatabaseCare& care, int selector, OpenSet& set, std::string* prefix);
// db_version of the single tb_version row; kErrVersion (the set is then closed) when
// there is not exactly one row.
int ReadDatabaseVersion(const DatabaseCare& care, OpenSet& set);
// Close, release the three interfaces, undo the COM initialisation, watchdog period 40 s.
void CloseDatabase(const DatabaseCare& care, OpenSet& set);
// The version of one database, opened and closed around the read; selector -1 gives
// kDatabaseCount.
int GetDatabaseVersion(const DatabaseCare& care, int selector);

}  // namespace zem::supervisor
