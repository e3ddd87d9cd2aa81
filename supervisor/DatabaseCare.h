// What the supervisor's database work needs of the rest of the supervisor: the hardware
// watchdog (pinged and given periods during long work), the screen messages, the status
// values (the reset source of the last down), the ping thread (served during a cold
// start), the board (its serial number), the compact engine and the delay between polls
// of a script's program. Every member may be left unset: a missing watchdog logs its
// priority-3 line at each step, a missing screen shows nothing, a missing board or
// status value counts as none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/board/Board.h"
#include "platform/com/HResult.h"
#include "supervisor/ShowMessage.h"

namespace zem::supervisor {

class CWdtSelector;
class SupervisorStatus;
class WdtThread;

// The board handle, which the power services will own; until then the supervisor opens
// the board itself (OwnBoard).
class BoardSource {
 public:
  virtual ~BoardSource() = default;
  virtual zem::board::BoardHandle Handle() = 0;
};

// Opens the board on construction and closes it on destruction.
class OwnBoard final : public BoardSource {
 public:
  OwnBoard() : handle_(BoardOpen()) {}
  ~OwnBoard() override { BoardClose(handle_); }
  OwnBoard(const OwnBoard&) = delete;
  OwnBoard& operator=(const OwnBoard&) = delete;
  zem::board::BoardHandle Handle() override { return handle_; }

 private:
  zem::board::BoardHandle handle_;
};

// The compact format's engine object: compacts one file into another, given the two
// connection texts ("Data Source=...[;Password=...]").
class CompactEngine {
 public:
  virtual ~CompactEngine() = default;
  virtual HRESULT Compact(const std::string& sourceConnection, const std::string& destinationConnection) = 0;
};
// The platform's engine, created by its class; null when it cannot be created (always
// here, where the compact format has no engine).
std::unique_ptr<CompactEngine> CreatePlatformCompactEngine();

struct DatabaseCare {
  CWdtSelector* wdt = nullptr;
  ShowMessage* show = nullptr;
  SupervisorStatus* status = nullptr;
  WdtThread* pinger = nullptr;
  BoardSource* board = nullptr;
  std::function<std::unique_ptr<CompactEngine>()> compactEngine = CreatePlatformCompactEngine;
  // The wait between two polls of a script's program (ms); unset: zem::os::SleepMs.
  std::function<void(std::uint32_t)> sleep;

  void Ping() const;
  void SetPeriodSeconds(std::uint8_t seconds) const;
  void SetPeriodMinutes(std::uint8_t minutes) const;
  void Sleep(std::uint32_t ms) const;
  void Show(MessageCode code, const char* text1 = nullptr, const char* text2 = nullptr, const char* text3 = nullptr,
            const std::int32_t* number1 = nullptr) const;
};

}  // namespace zem::supervisor
