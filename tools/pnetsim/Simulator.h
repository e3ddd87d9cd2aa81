// pnetsim: plays the units of a scene behind a pty master or on UDP, with a recorder of
// every byte. The scene file is read again when it changes, so units can be unplugged
// or changed while the simulator runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/pnetsim/Engine.h"
#include "tools/pnetsim/Recorder.h"

namespace pnetsim {

struct PtyOptions {
  std::string scenePath;
  // Bytes paced at the line's baud rate and character size, both directions.
  bool pacing = true;
};

struct UdpOptions {
  std::string scenePath;
  std::string broadcast;  // the host's subnet broadcast address: the units hear it
  std::uint16_t port = 3200;  // the units' port
};

class Simulator {
 public:
  static std::unique_ptr<Simulator> StartPty(const PtyOptions& options, std::string* error);
  static std::unique_ptr<Simulator> StartUdp(const UdpOptions& options, std::string* error);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The pty slave path, or "broadcast:port" on UDP.
  const std::string& Where() const { return where_; }
  Recorder& recorder() { return recorder_; }
  UnitCounters Counters(const std::string& unit) const { return engine_->Counters(unit); }
  // How many times the scene was (re)loaded.
  int SceneLoads() const { return loads_.load(); }
  // Waits until the scene was loaded at least count times (false after 5 s).
  bool WaitForSceneLoads(int count);

  // Sleeps up to ms; ends early when the simulator stops.
  void PauseFor(int ms);
  bool Stopping() const { return stop_.load(); }

  class Transport;  // the pty or UDP side

 private:
  Simulator() = default;
  bool Start(std::unique_ptr<Transport> transport, const std::string& scenePath, std::string* error);
  void Run();
  bool ReloadIfChanged();

  std::unique_ptr<Transport> transport_;
  std::unique_ptr<Engine> engine_;
  Recorder recorder_;
  std::string scenePath_;
  std::string where_;
  std::int64_t sceneStamp_ = -1;
  std::atomic<int> loads_{0};
  std::atomic<bool> stop_{false};
  std::mutex stopLock_;
  std::condition_variable stopped_;
  std::thread thread_;
};

// The pty or UDP side of a simulator: the Line the engine answers through, plus the
// wait for the host's bytes.
class Simulator::Transport : public Line {
 public:
  // Waits up to ms for the host's bytes and hands them to the engine.
  virtual void Poll(Engine& engine, int ms) = 0;
  virtual std::string Where() const = 0;
  // Called after each scene load (UDP: sockets for the units' addresses).
  virtual bool SceneLoaded(const Scene&, std::string*) { return true; }
};

}  // namespace pnetsim
