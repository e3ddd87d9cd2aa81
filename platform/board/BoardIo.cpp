// The board's inputs and relays, kept in files below the root (Board.h).
#include <fcntl.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/board/Board.h"
#include "platform/board/BoardSimulation.h"
#include "platform/os/Event.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace {

using zem::board::BoardHandle;

// The file's entries, each '0' or '1'; nothing when it is missing or holds anything else
// than exactly N of them.
template <std::size_t N>
std::optional<std::array<int, N>> ReadSwitchFile(const char* relative) {
  std::ifstream in(zem::os::Root() / relative);
  if (!in) return std::nullopt;
  std::array<int, N> values{};
  std::string token;
  std::size_t n = 0;
  while (in >> token) {
    if (n == N || (token != "0" && token != "1")) return std::nullopt;
    values[n++] = token == "1" ? 1 : 0;
  }
  if (n != N) return std::nullopt;
  return values;
}

template <std::size_t N>
int WriteSwitchFile(const char* relative, const std::array<int, N>& values) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) text += (i ? " " : "") + std::to_string(values[i]);
  text += "\n";
  return zem::os::ReplaceFileAtomically(zem::os::Root() / relative, text.data(), text.size());
}

using InputStates = std::array<int, zem::board::kBoardInputs>;

// The inputs as the board last saw them, the changes not yet reported per input, and the
// input event with its watcher while any handle holds it.
class InputBoard {
 public:
  static InputBoard& Instance() {
    static InputBoard board;
    return board;
  }

  int GetState(int input, int* state, int* toggled) {
    std::lock_guard lock(lock_);
    if (!RefreshLocked()) return 1;
    const std::size_t i = static_cast<std::size_t>(input - 1);
    *state = known_[i];
    *toggled = changes_[i] != 0 ? 1 : 0;
    changes_[i] = 0;
    return 0;
  }

  int Set(int input, int state) {
    std::shared_ptr<zem::os::Event> event;
    {
      std::lock_guard lock(lock_);
      if (!RefreshLocked()) {
        known_ = {};
        changes_ = {};
        loadedFor_ = zem::os::Root();
      }
      const std::size_t i = static_cast<std::size_t>(input - 1);
      const int value = state ? 1 : 0;
      InputStates wanted = known_;
      wanted[i] = value;
      if (const int error = WriteSwitchFile(zem::board::kInputsFile, wanted)) return error;
      if (known_[i] != value) ++changes_[i];
      known_ = wanted;
      event = event_;
    }
    if (event) event->Set();
    return 0;
  }

  // Keeps the event for the handle; false for a board without inputs.
  bool Hold(BoardHandle handle) {
    std::lock_guard lock(lock_);
    if (!RefreshLocked()) return false;
    holders_.insert(handle);
    if (!event_) event_ = zem::os::CreateNamedEvent(zem::board::kInputEventName, false, false);
    // Changes made before anyone held the event are reported at once.
    for (const unsigned pending : changes_)
      if (pending) event_->Set();
    if (!watcher_.joinable()) {
      stopping_ = false;
      watcher_ = std::thread(&InputBoard::Watch, this);
    }
    return true;
  }

  void Release(BoardHandle handle) {
    std::thread ending;
    {
      std::lock_guard lock(lock_);
      if (holders_.erase(handle) == 0 || !holders_.empty()) return;
      stopping_ = true;
      event_.reset();
      ending = std::move(watcher_);
    }
    wake_.notify_all();
    if (ending.joinable()) ending.join();
  }

 private:
  // Takes the file's states, counting each difference as a change; false when the board
  // has no readable inputs file. A new root starts from its file without changes.
  bool RefreshLocked() {
    const std::optional<InputStates> read = ReadSwitchFile<zem::board::kBoardInputs>(zem::board::kInputsFile);
    if (!read) return false;
    if (loadedFor_ != zem::os::Root()) {
      loadedFor_ = zem::os::Root();
      known_ = *read;
      changes_ = {};
      return true;
    }
    for (std::size_t i = 0; i < known_.size(); ++i)
      if ((*read)[i] != known_[i]) {
        ++changes_[i];
        known_[i] = (*read)[i];
        changed_ = true;
      }
    return true;
  }

  void Watch() {
    std::unique_lock lock(lock_);
    while (!stopping_) {
      wake_.wait_for(lock, std::chrono::milliseconds(zem::board::kInputPollMs), [&] { return stopping_; });
      if (stopping_) break;
      changed_ = false;
      RefreshLocked();
      if (changed_ && event_) event_->Set();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::filesystem::path loadedFor_;
  InputStates known_{};
  std::array<unsigned, zem::board::kBoardInputs> changes_{};
  bool changed_ = false;
  std::set<BoardHandle> holders_;
  std::shared_ptr<zem::os::Event> event_;
  std::thread watcher_;
  bool stopping_ = false;
};

std::mutex g_relaysLock;  // one read-modify-write of the relays file at a time

bool ValidInput(int input) { return input >= 1 && input <= zem::board::kBoardInputs; }
bool ValidOutput(int output) { return output >= 1 && output <= zem::board::kBoardOutputs; }

}  // namespace

namespace zem::board::detail {
// BoardClose's part: the input event of the handle is let go.
void ReleaseInputEvent(BoardHandle handle) { InputBoard::Instance().Release(handle); }
}  // namespace zem::board::detail

int InputGetState(BoardHandle handle, int input, int* state, int* toggled) {
  if (!state || !toggled) return 2;
  if (!zem::board::detail::IsOpenBoard(handle) || !ValidInput(input)) return 1;
  return InputBoard::Instance().GetState(input, state, toggled);
}

int InputGetEventName(BoardHandle handle, char* buffer, std::size_t chars) {
  if (!zem::board::detail::IsOpenBoard(handle)) return 1;
  const std::size_t length = std::strlen(zem::board::kInputEventName);
  if (!buffer || chars <= length) return 2;
  if (!InputBoard::Instance().Hold(handle)) return 1;
  std::memcpy(buffer, zem::board::kInputEventName, length + 1);
  return 0;
}

int OutputGetState(BoardHandle handle, int output, int* state) {
  if (!state) return 2;
  if (!zem::board::detail::IsOpenBoard(handle) || !ValidOutput(output)) return 1;
  std::lock_guard lock(g_relaysLock);
  std::optional<std::array<int, zem::board::kBoardOutputs>> relays;
  if (std::filesystem::exists(zem::os::Root() / zem::board::kRelaysFile)) {
    relays = ReadSwitchFile<zem::board::kBoardOutputs>(zem::board::kRelaysFile);
    if (!relays) return 1;
  }
  *state = relays ? (*relays)[static_cast<std::size_t>(output - 1)] : 0;
  return 0;
}

int OutputSetState(BoardHandle handle, int output, int state) {
  if (!zem::board::detail::IsOpenBoard(handle) || !ValidOutput(output)) return 1;
  std::lock_guard lock(g_relaysLock);
  // A missing or unreadable file starts from all off: the write makes it whole again.
  std::array<int, zem::board::kBoardOutputs> relays =
      ReadSwitchFile<zem::board::kBoardOutputs>(zem::board::kRelaysFile).value_or(std::array<int, 4>{});
  relays[static_cast<std::size_t>(output - 1)] = state ? 1 : 0;
  return WriteSwitchFile(zem::board::kRelaysFile, relays);
}

int BoardSetInput(int input, int state) {
  if (!ValidInput(input)) return 1;
  return InputBoard::Instance().Set(input, state);
}
