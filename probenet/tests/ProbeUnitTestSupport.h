// Doubles of the probe interface unit tests: a line that records the unit's commands, a
// host that records the unit's registrations and discovery calls (and registers what
// it is asked to), a unit made as the factory makes it, and the cases of the shared
// answer grammar files (tools/pnetsim/vw-answers.txt, b-answers.txt).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "probenet/PNetInterface.h"
#include "probenet/PNetLineHost.h"
#include "probenet/ProbeAnswerDecoder.h"
#include "probenet/ProbeUnit.h"
#include "tests/support/TempRoot.h"

namespace zem::pnet::test {

// Sends are recorded and succeed unless sendResult says otherwise; polls succeed.
class CommandLine final : public CPNetInterface {
 public:
  explicit CommandLine(IPNetLineHost* host) : CPNetInterface(host, 10000) {}
  ~CommandLine() override { EndThread(); }
  int Kind() const override { return 1; }
  HRESULT Open(const LineConfig&) override { return S_OK; }
  void Close() override {}
  bool Recover() override { return true; }
  HRESULT Poll(const char*) override {
    ++polls;
    return S_OK;
  }
  HRESULT Send(const void* payload, std::size_t length, const char*) override {
    sent.emplace_back(static_cast<const char*>(payload), length);
    if (!nextResults.empty()) {
      const HRESULT hr = nextResults.front();
      nextResults.pop_front();
      return hr;
    }
    return sendResult;
  }
  HRESULT Receive(char*, std::size_t, std::size_t*, char*) override { return E_FAIL; }
  std::vector<std::string> sent;
  HRESULT sendResult = S_OK;
  std::deque<HRESULT> nextResults;  // the results of the next sends, before sendResult
  int polls = 0;

 protected:
  std::uint32_t CycleDelay() override { return 20; }
};

// One registration as the unit asked for it.
struct Registration {
  DeviceKind kind;
  std::uint32_t id;
  int subKind;
  std::string serial;
  bool operator==(const Registration&) const = default;
};

// Records "begin F", "end M S" and the registrations; a registration succeeds unless its
// kind is in `refuse`.
class UnitHost final : public IPNetLineHost, public DeviceRegistrar {
 public:
  CPNetUnitCore* RegisterUnit(const char*, CPNetInterface*) override { return nullptr; }
  void DiscoveryBegin(int flag) override { calls.push_back("begin " + std::to_string(flag)); }
  void DiscoveryEnd(int mode, int sweep) override {
    calls.push_back("end " + std::to_string(mode) + " " + std::to_string(sweep));
  }
  bool RegisterUnitDevice(CPNetUnitCore*, DeviceKind kind, std::uint32_t id, int subKind,
                          const std::string& serial) override {
    return RegisterDevice(kind, id, subKind, serial);
  }
  bool RegisterDevice(DeviceKind kind, std::uint32_t id, int subKind, const std::string& serial) override {
    registered.push_back({kind, id, subKind, serial});
    for (DeviceKind k : refuse)
      if (k == kind) return false;
    return true;
  }
  std::vector<std::string> calls;
  std::vector<Registration> registered;
  std::vector<DeviceKind> refuse;
};

// A unit of the address on the line, as the factory makes it, confirmed by the host.
inline CPNetProbeUnit* MakeProbeUnit(const char* address, IPNetLineHost* host, CPNetInterface* line) {
  auto* unit = new CPNetProbeUnit(address, line);
  unit->SetHost(host);
  unit->AddRef();
  unit->SetAddress(address[1]);
  unit->ClearStale();
  return unit;
}

struct AnswerCase {
  std::string name, device, after, answer;
  std::map<std::string, std::string> expect;
};

// The cases of a grammar file of tools/pnetsim (vw-answers.txt, b-answers.txt).
inline std::vector<AnswerCase> LoadAnswerCases(const char* file = "vw-answers.txt") {
  std::ifstream in(zem::test::SourceDir() / "tools" / "pnetsim" / file);
  std::vector<AnswerCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    const std::string word = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "case") {
      cases.push_back({rest, "", "", "", {}});
    } else if (cases.empty()) {
      continue;
    } else if (word == "device") {
      cases.back().device = rest;
    } else if (word == "after") {
      cases.back().after = rest;
    } else if (word == "answer") {
      cases.back().answer = rest;
    } else if (word == "expect") {
      std::istringstream pairs(rest);
      std::string pair;
      while (pairs >> pair) {
        const auto eq = pair.find('=');
        cases.back().expect[pair.substr(0, eq)] = pair.substr(eq + 1);
      }
    }
  }
  return cases;
}

inline const AnswerCase* FindCase(const std::vector<AnswerCase>& cases, const std::string& name) {
  for (const AnswerCase& c : cases)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace zem::pnet::test
