/*
 * Runs the simulator's thread, which alternates between serving the host and checking the scene
 * file. Start loads the first scene before the thread exists; later loads happen on the thread
 * itself, between two polls.
 */
#include "tools/pnetsim/Simulator.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace pnetsim {

Simulator::~Simulator() {
  {
    // Setting the flag under the lock keeps PauseFor from missing the wake-up between its test and
    // its wait.
    std::lock_guard<std::mutex> guard(stopLock_);
    stop_ = true;
  }
  stopped_.notify_all();
  // Not joinable when Start failed. Otherwise the join must finish before the members that Run
  // uses are destroyed.
  if (thread_.joinable()) thread_.join();
}

bool Simulator::ReloadIfChanged() {
  struct stat st{};
  if (::stat(scenePath_.c_str(), &st) != 0) return false;
  const std::int64_t stamp = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + st.st_size;
  if (stamp == sceneStamp_) return true;
  std::ifstream in(scenePath_);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto scene = ParseScene(text.str(), &error);
  // Stored even when the load fails, so a broken file is reported once and the previous scene
  // plays on until the file changes again.
  sceneStamp_ = stamp;
  if (!scene || !transport_->SceneLoaded(*scene, &error)) {
    std::fprintf(stderr, "pnetsim: %s: %s\n", scenePath_.c_str(), error.c_str());
    return false;
  }
  engine_->SetScene(std::move(*scene));
  ++loads_;
  return true;
}

bool Simulator::Start(std::unique_ptr<Transport> transport, const std::string& scenePath, std::string* error) {
  transport_ = std::move(transport);
  engine_ = std::make_unique<Engine>(*transport_);
  scenePath_ = scenePath;
  where_ = transport_->Where();
  if (!ReloadIfChanged()) {
    if (error) *error = "cannot load the scene " + scenePath;
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Simulator::PauseFor(int ms) {
  std::unique_lock<std::mutex> guard(stopLock_);
  stopped_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

bool Simulator::WaitForSceneLoads(int count) {
  for (int i = 0; i < 500 && loads_.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return loads_.load() >= count;
}

void Simulator::Run() {
  // Each turn waits at most 50 ms for the host, then looks at the scene file's stamp.
  while (!stop_) {
    transport_->Poll(*engine_, 50);
    ReloadIfChanged();
  }
}

}  // namespace pnetsim
