// The units' behaviour: turns the host's messages into the answers of the scene.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/pnetsim/IoAnswers.h"
#include "tools/pnetsim/ModuleAnswers.h"
#include "tools/pnetsim/Recorder.h"
#include "tools/pnetsim/Scene.h"
#include "tools/pnetsim/SimFrame.h"
#include "tools/pnetsim/VwAnswers.h"

namespace pnetsim {

// How the engine reaches the host: a pty line or the UDP network.
class Line {
 public:
  virtual ~Line() = default;
  // Sends bytes as the unit (UDP: one datagram, from the fault's IP when given).
  virtual void Send(const SimUnit& unit, const Bytes& bytes, const Fault* from) = 0;
  // Waits (ends early when the simulator stops).
  virtual void Pause(int ms) = 0;
  // The device goes away (pty: the master is closed).
  virtual void HangUp() = 0;
};

struct UnitCounters {
  int polls = 0;
  int broadcasts = 0;
  std::vector<Bytes> received;  // payloads of the data frames the unit took (ACKed)
};

class Engine {
 public:
  explicit Engine(Line& line) : line_(line) {}
  void SetScene(Scene scene);
  // The host's bytes. toIp (UDP): the address they were sent to, "" for the broadcast
  // address (every unit hears it).
  void Feed(const std::uint8_t* p, std::size_t n, const std::string& toIp);
  UnitCounters Counters(const std::string& address) const;

 private:
  void OnPoll(const HostMessage& m, const std::string& toIp);
  void OnData(const HostMessage& m, const std::string& toIp);
  void SendAnswer(SimUnit& unit);
  SimUnit* Addressed(const std::string& address, const std::string& toIp);

  Line& line_;
  Scene scene_;
  HostParser parser_;
  std::map<std::string, std::size_t> nextAnswer_;
  // The V/W units' answering state, kept across scene loads while the unit stays.
  std::map<std::string, VwUnit> vw_;
  std::map<std::string, ModuleUnit> modules_;
  std::map<std::string, IoUnit> io_;  // the I and P units
  // The data answer waiting for the host's ACK or NAK.
  struct Pending {
    bool active = false;
    std::string unit, frameAddress;
    Bytes payload;
    bool noEtx = false;
  } pending_;
  mutable std::mutex countersLock_;
  std::map<std::string, UnitCounters> counters_;
};

}  // namespace pnetsim
