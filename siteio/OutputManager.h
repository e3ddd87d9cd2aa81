// COutputManager: the output module's root object, one per process. It drives the board's
// relays 1 to 4 and the output units of tb_output from the request counts of its outputs
// (COutput), ticking every 500 ms on its worker ("zem/out"), and keeps the counts in its
// state file (OutputStateFile.h): written after every tick that follows a change of the
// counts and when the worker ends, read back when it starts.
//
// Threads: OutputState runs on its callers' threads and changes only an output's counts
// (under the output's lock); the list lock guards the output list against a reload while
// callers and the worker use it; the list changes only while the worker is stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/EventSink.h"
#include "common/EventThread.h"
#include "common/interfaces/OutputManager.h"
#include "common/interfaces/Pnethub.h"
#include "platform/board/Board.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/SinkConnection.h"
#include "siteio/OutputObjects.h"

namespace zem::siteio {

// The writer rule's key of OutputState: HKEY_LOCAL_MACHINE "Software\Brevik\OutputUnit",
// value Writers.
inline constexpr const char* kOutputSettingsKey = "Software\\Brevik\\OutputUnit";
inline constexpr DWORD kOutputTickMs = 500;
inline constexpr DWORD kOutputWorkerStopMs = 5000;
// Board outputs 3 and 4 keep positive logic whatever the site's logic.
inline constexpr std::int32_t kFirstFixedLogicOutput = 3;
inline constexpr std::int32_t kLastFixedLogicOutput = 4;
// Rows of tb_output with addresses up to this configure the board's outputs.
inline constexpr std::int32_t kLastBoardOutputAddress = 8;

class COutputManager final : public com::Object<COutputManager, IOutputManager, com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;

  COutputManager();
  ~COutputManager() override;

  // IModuleControl
  HRESULT Reload() override;
  HRESULT Start(std::int32_t nCmd) override;
  HRESULT Stop(std::int32_t nCmd) override;
  // IOutputManager
  HRESULT get_OutputList(com::Variant* pVal) override;
  HRESULT get_OutputState(std::uint32_t Id, std::int32_t* pVal) override;
  HRESULT put_OutputState(std::uint32_t Id, std::int32_t State) override;

  // The probe network's onDataOutput, on its thread.
  void OnDataOutput(std::int32_t pnetId, std::int32_t status);
  // The worker's steps.
  void Tick();
  void RestoreState();
  void SaveState();

 private:
  class Worker final : public CEventThread {
   public:
    explicit Worker(COutputManager* owner);
    ~Worker() override { StopWorker(INFINITE); }

   protected:
    int OnStart() override;
    void OnTimeout() override { owner_->Tick(); }
    void OnExit() override { owner_->SaveState(); }

   private:
    COutputManager* owner_;
  };

  HRESULT Init();
  HRESULT StartRunning();
  HRESULT StopRunning();
  void Fini();
  void LoadBoardOutputs();
  HRESULT LoadDatabaseOutputs();
  bool ReadSiteLogic();
  void ApplySiteLogic(COutput& output) const;
  COutput* FindByAddress(std::int32_t address);
  COutput* FindById(std::int32_t id);
  void Advise();

  std::mutex commands_;  // one module command at a time
  std::int32_t state_ = 0;
  zem::board::BoardHandle board_ = zem::board::kNoBoard;
  com::ComPtr<IPNetHost> pnetHost_;
  com::ComPtr<EventSink<_IPNetHostEvents>> sink_;
  com::SinkConnection pnetLink_;
  std::mutex listLock_;
  std::vector<std::unique_ptr<COutput>> outputs_;
  bool positiveLogic_ = true;
  std::atomic<bool> countsChanged_{false};  // since the state file was last written
  bool stateSaved_ = false;
  Worker worker_;
};

}  // namespace zem::siteio
