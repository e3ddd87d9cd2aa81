// CInputManager: the input module's root object, one per process. It follows the board's
// inputs 1 to 3, the software inputs 5 to 8 (set by clients through InputState) and the
// input units of tb_input (reported by the probe network's onDataInput), and keeps an
// open event for every active one (CInput).
//
// Threads: the sink and InputState only queue a record and wake the worker; the worker
// ("zem/inp") also wakes on the board's input event and reads the board there. Every
// input record is changed on the worker, or by Reload, Start and Stop while it is
// stopped; the list lock lets InputList read the list from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/EventSink.h"
#include "common/EventThread.h"
#include "common/ProducerQueue.h"
#include "common/interfaces/InputManager.h"
#include "common/interfaces/Pnethub.h"
#include "platform/board/Board.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/SinkConnection.h"
#include "platform/os/Event.h"
#include "siteio/InputObjects.h"

namespace zem::siteio {

// The writer rule's key of InputState: HKEY_LOCAL_MACHINE "Software\Brevik\InputUnit",
// value Writers.
inline constexpr const char* kInputSettingsKey = "Software\\Brevik\\InputUnit";
inline constexpr std::int32_t kFirstSoftwareInput = 5;
inline constexpr std::int32_t kLastSoftwareInput = 8;
// Rows of tb_input with addresses up to this switch the fixed inputs; above it they are
// input units of the probe network.
inline constexpr std::int32_t kLastFixedInput = 8;
inline constexpr DWORD kInputWorkerStopMs = 2000;

struct InputReport {
  std::int32_t address = 0;
  std::int32_t state = 0;
  bool toggled = false;
};

class CInputManager final : public com::Object<CInputManager, IInputManager, com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;

  CInputManager();
  ~CInputManager() override;

  // IModuleControl
  HRESULT Reload() override;
  HRESULT Start(std::int32_t nCmd) override;
  HRESULT Stop(std::int32_t nCmd) override;
  // IInputManager
  HRESULT get_InputList(com::Variant* pVal) override;
  HRESULT put_InputState(std::int32_t nAddr, std::int32_t bToogled, std::int32_t value) override;

  // The probe network's onDataInput, on its thread.
  void OnDataInput(std::int32_t pnetId, std::int32_t status);

 private:
  class Worker final : public CEventThread {
   public:
    Worker(CInputManager* owner, zem::os::Event* wake);
    ~Worker() override { StopWorker(INFINITE); }

   protected:
    int OnStart() override;
    void OnData() override { owner_->ApplyQueued(); }
    void OnExtraEvent() override { owner_->ReadBoard(); }
    void OnExit() override;

   private:
    CInputManager* owner_;
    std::shared_ptr<zem::os::Event> boardEvent_;
  };

  HRESULT Init();
  HRESULT StartRunning();
  HRESULT StopRunning();
  void Fini();
  void Queue(const InputReport& report);
  void ApplyQueued();
  void ReadBoard();
  void LoadBoardInputs();
  HRESULT LoadDatabaseInputs();
  CInput* FindByAddress(std::int32_t address);
  void Advise();
  zem::board::BoardHandle Board();

  std::mutex commands_;  // one module command at a time
  std::int32_t state_ = 0;
  zem::board::BoardHandle board_ = zem::board::kNoBoard;
  com::ComPtr<IPNetHost> pnetHost_;
  com::ComPtr<EventSink<_IPNetHostEvents>> sink_;
  com::SinkConnection pnetLink_;
  std::mutex listLock_;
  std::vector<std::unique_ptr<CInput>> inputs_;
  ProducerQueue<InputReport> queue_;
  zem::os::Event wake_{false, false};
  Worker worker_;
};

}  // namespace zem::siteio
