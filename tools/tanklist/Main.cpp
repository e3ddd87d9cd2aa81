// tanklist: reads the tank inventory of the running service host from another process,
// through the host's InterfaceManager ("TankUnit.TankManager").
//
//   tanklist [--wait S]             lists every tank, asks for an inventory of all tanks
//                                   (SaveTanksInventoryWait) and ends
//   tanklist --session [--wait S]   carries out commands read from standard input, one a
//                                   line, until "quit" or the input's end:
//     list                  one "tank ..." line per tank (each copy refreshed), one
//                           "group ..." line per tank group (its client copy), then "end"
//     group <id>            the group's copy read through IDispatch::Invoke by DISPID:
//                           "group-invoke <id> <hr> members=... volume=..."
//     copy <id>             takes a client copy of the tank and keeps it: "copy <id> <hr>"
//     level                 the kept copy's product level, without refreshing: "level <v>"
//     update                DataUpdate on the kept copy: "update <hr>"
//     inventory             SaveTanksInventoryWait: "inventory <hr> <value>"
//     watch [hang [<event>]|update]
//                           subscribes to the manager's events: "watching <hr>"; each event
//                           is printed as "event <name> <args>"; hang: the handler of that
//                           event (of every event without one) never returns; update: the
//                           NewData handler refreshes a copy of the tank first
//                           ("handler-update <id> <hr>")
//     reload                Reload: "reload <hr>"
//     tlt <id> <type>       RunTimedLeakTest of the tank through IDispatch::Invoke by DISPID:
//                           "tlt <id> <hr>"
//     tltstop <id>          StopTimedLeakTest likewise: "tltstop <id> <hr>"
// --wait S: how long to wait for the host to run the tank inventory (default 30 s).
// HRESULTs are printed in hexadecimal, values with two decimals ("nan" without a value).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "common/interfaces/InterfaceManager.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"

namespace {

using zem::com::Bstr;
using zem::com::ComPtr;

std::mutex g_out;

void Print(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string Value(double v) {
  if (std::isnan(v)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

double Read(ITank* tank, HRESULT (ITank::*get)(double*)) {
  double v = std::nan("");
  if (FAILED((tank->*get)(&v))) v = std::nan("");
  return v;
}

std::string Describe(ITank* tank) {
  std::int32_t id = 0;
  std::uint32_t status = 0;
  Bstr name;
  tank->get_Id(&id);
  tank->get_DataStatus(&status);
  tank->get_ConfName(&name);
  std::ostringstream line;
  char statusText[16];
  std::snprintf(statusText, sizeof statusText, "0x%X", status);
  line << "tank " << id << " name=\"" << name.str() << "\" status=" << statusText
       << " level=" << Value(Read(tank, &ITank::get_DataProductLevel))
       << " water=" << Value(Read(tank, &ITank::get_DataWaterLevel))
       << " gross=" << Value(Read(tank, &ITank::get_DataGrossProductVolume))
       << " net=" << Value(Read(tank, &ITank::get_DataNetProductVolume))
       << " ullage=" << Value(Read(tank, &ITank::get_DataUllage))
       << " temperature=" << Value(Read(tank, &ITank::get_DataAverageTemperature));
  return line.str();
}

double ReadGroup(ITankGroup* group, HRESULT (ITankGroup::*get)(double*)) {
  double v = std::nan("");
  if (FAILED((group->*get)(&v))) v = std::nan("");
  return v;
}

// A group's copy through its typed view: id, members with their ids, the group sums.
std::string DescribeGroup(ITankGroup* group) {
  std::int32_t id = 0, count = 0;
  std::uint32_t status = 0, capability = 0;
  Bstr name;
  group->get_Id(&id);
  group->NumberOfTanks(&count);
  group->get_DataGroupStatus(&status);
  group->get_MinCapability(&capability);
  group->get_ConfName(&name);
  std::string members;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t member = 0;
    group->get_DataId(i, &member);
    members += (i ? "," : "") + std::to_string(member);
  }
  char flags[48];
  std::snprintf(flags, sizeof flags, " status=0x%X capability=0x%X", status, capability);
  std::ostringstream line;
  line << "group " << id << " name=\"" << name.str() << "\" members=" << (members.empty() ? "-" : members) << flags
       << " gross=" << Value(ReadGroup(group, &ITankGroup::get_DataGroupGrossProductVolume))
       << " net=" << Value(ReadGroup(group, &ITankGroup::get_DataGroupNetProductVolume))
       << " ullage=" << Value(ReadGroup(group, &ITankGroup::get_DataGroupUllage))
       << " temperature=" << Value(ReadGroup(group, &ITankGroup::get_DataGroupAverageTemperature));
  return line.str();
}

// The group with that id read only through Invoke: what a late-bound client sees.
void InvokeGroup(ITankManager* tanks, std::int32_t id) {
  ComPtr<IDispatch> group;
  HRESULT hr = tanks->get_GroupByIdVB(id, group.put());
  zem::com::Variant count, gross, member, temperature;
  if (SUCCEEDED(hr)) hr = zem::com::InvokeMethod(group.get(), DISPID_TANKGROUP_NUMBEROFTANKS, {}, &count);
  if (SUCCEEDED(hr)) hr = zem::com::InvokeGet(group.get(), DISPID_TANKGROUP_DATAGROUPGROSSPRODUCTVOLUME, &gross);
  if (SUCCEEDED(hr))
    hr = zem::com::InvokeGet(group.get(), DISPID_TANKGROUP_DATAAVERAGETEMPERATURE, &temperature,
                             {zem::com::Variant::I4(0)});
  if (SUCCEEDED(hr)) hr = zem::com::InvokeGet(group.get(), DISPID_TANKGROUP_DATAID, &member, {zem::com::Variant::I4(0)});
  if (FAILED(hr)) {
    Print("group-invoke " + std::to_string(id) + " " + Hex(hr));
    return;
  }
  Print("group-invoke " + std::to_string(id) + " " + Hex(hr) + " members=" + std::to_string(count.ToI4()) +
        " first=" + std::to_string(member.ToI4()) + " gross=" + Value(gross.ToR8(std::nan(""))) +
        " first-temperature=" + Value(temperature.ToR8(std::nan(""))));
}

// A timed leak test member of the tank called only through Invoke (a late-bound client).
void InvokeLeakTest(ITankManager* tanks, const char* name, DISPID dispid, std::int32_t id, std::int32_t type) {
  ComPtr<ITank> tank;
  HRESULT hr = tanks->get_TankByIdVB(id, tank.put());
  if (SUCCEEDED(hr)) hr = zem::com::InvokeMethod(tank.get(), dispid, {zem::com::Variant::I4(type)});
  Print(std::string(name) + " " + std::to_string(id) + " " + Hex(hr));
}

// The manager's events as lines; optionally a hanging or a refreshing handler.
class EventPrinter final : public zem::com::Object<EventPrinter, _ITankManagerEvents> {
 public:
  enum class Mode { Print, Hang, Update };
  // hangOn: with Mode::Hang, the one event whose handler hangs ("" for every event).
  EventPrinter(ITankManager* tanks, Mode mode, std::string hangOn = {})
      : tanks_(tanks), mode_(mode), hangOn_(std::move(hangOn)) {}

  HRESULT NewData(std::int32_t id, std::int32_t status) override {
    if (mode_ == Mode::Update) {
      ComPtr<ITank> tank;
      HRESULT hr = tanks_->get_TankByIdVB(id, tank.put());
      if (SUCCEEDED(hr)) hr = tank->DataUpdate();
      Print("handler-update " + std::to_string(id) + " " + Hex(hr));
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(status));
    return Event("NewData " + std::to_string(id) + " " + text);
  }
  HRESULT NewConfiguration(std::int32_t id, std::int32_t status) override {
    return Event("NewConfiguration " + std::to_string(id) + " " + std::to_string(status));
  }
  HRESULT NewTankTLTRequest(std::int32_t id, std::int32_t type) override {
    return Event("NewTankTLTRequest " + std::to_string(id) + " " + std::to_string(type));
  }
  HRESULT NewReport(std::int32_t id, std::int32_t type, std::int32_t report) override {
    return Event("NewReport " + std::to_string(id) + " " + std::to_string(type) + " " + std::to_string(report));
  }
  HRESULT NewEndOfPeriodRequest(std::int32_t id, std::int32_t type) override {
    return Event("NewEndOfPeriodRequest " + std::to_string(id) + " " + std::to_string(type));
  }

 protected:
  ~EventPrinter() override = default;

 private:
  HRESULT Event(const std::string& text) {
    if (mode_ == Mode::Hang && (hangOn_.empty() || text.rfind(hangOn_ + " ", 0) == 0)) {
      Print("hanging " + text);
      for (;;) pause();
    }
    Print("event " + text);
    return S_OK;
  }
  ComPtr<ITankManager> tanks_;
  Mode mode_;
  std::string hangOn_;
};

HRESULT Connect(int waitSeconds, ComPtr<ITankManager>* tanks) {
  ITankManager::Describe();  // the typed view of the host's object needs the description
  ITank::Describe();
  ITankGroup::Describe();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  HRESULT hr = E_FAIL;
  for (;;) {
    ComPtr<IInterfaceManager> interfaces;
    ComPtr<IDispatch> dispatch;
    hr = zem::com::CreateInstance("Zem.InterfaceManager", &interfaces, CLSCTX_LOCAL_SERVER);
    if (SUCCEEDED(hr)) hr = interfaces->GetInterfaceVB(Bstr(kTankManagerProgId), dispatch.put());
    if (SUCCEEDED(hr) && dispatch) {
      hr = dispatch->QueryInterface(ITankManager::kIid, tanks->put_void());
      // Started once the tank getters no longer answer E_ACCESSDENIED.
      ComPtr<ITank> first;
      if (SUCCEEDED(hr)) hr = (*tanks)->get_TankVB(0, first.put()) == E_ACCESSDENIED ? E_ACCESSDENIED : S_OK;
      if (SUCCEEDED(hr)) return S_OK;
    }
    if (std::chrono::steady_clock::now() >= deadline) return FAILED(hr) ? hr : E_FAIL;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

void List(ITankManager* tanks) {
  std::int32_t n = 0;
  tanks->NumberOfTanks(&n);
  for (std::int32_t i = 0; i < n; ++i) {
    ComPtr<ITank> tank;
    const HRESULT hr = tanks->get_TankVB(i, tank.put());
    if (FAILED(hr)) {
      Print("tank index " + std::to_string(i) + " " + Hex(hr));
      continue;
    }
    tank->DataUpdate();
    Print(Describe(tank.get()));
  }
  std::int32_t groups = 0;
  tanks->NumberOfTankGroups(&groups);
  for (std::int32_t i = 0; i < groups; ++i) {
    ComPtr<IDispatch> dispatch;
    ComPtr<ITankGroup> group;
    HRESULT hr = tanks->get_GroupVB(i, dispatch.put());
    if (SUCCEEDED(hr)) hr = dispatch->QueryInterface(ITankGroup::kIid, group.put_void());
    Print(SUCCEEDED(hr) ? DescribeGroup(group.get()) : "group index " + std::to_string(i) + " " + Hex(hr));
  }
  Print("end");
}

void Inventory(ITankManager* tanks) {
  std::uint32_t value = 0;
  const HRESULT hr = tanks->SaveTanksInventoryWait(&value);
  Print("inventory " + Hex(hr) + " " + Hex(static_cast<HRESULT>(value)));
}

int Session(ITankManager* tanks) {
  ComPtr<ITank> kept;
  ComPtr<EventPrinter> printer;
  DWORD cookie = 0;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "list") {
      List(tanks);
    } else if (command == "copy") {
      std::int32_t id = 0;
      in >> id;
      kept = nullptr;
      Print("copy " + std::to_string(id) + " " + Hex(tanks->get_TankByIdVB(id, kept.put())));
    } else if (command == "group") {
      std::int32_t id = 0;
      in >> id;
      InvokeGroup(tanks, id);
    } else if (command == "level") {
      Print("level " + (kept ? Value(Read(kept.get(), &ITank::get_DataProductLevel)) : std::string("none")));
    } else if (command == "update") {
      Print("update " + (kept ? Hex(kept->DataUpdate()) : std::string("none")));
    } else if (command == "inventory") {
      Inventory(tanks);
    } else if (command == "watch") {
      std::string mode, hangOn;
      in >> mode >> hangOn;
      printer = zem::com::MakeObject<EventPrinter>(tanks,
                                                   mode == "hang"     ? EventPrinter::Mode::Hang
                                                   : mode == "update" ? EventPrinter::Mode::Update
                                                                      : EventPrinter::Mode::Print,
                                                   hangOn);
      Print("watching " + Hex(zem::com::AdviseSink(tanks, printer->Identity(), _ITankManagerEvents::kIid, &cookie)));
    } else if (command == "tlt") {
      std::int32_t id = 0, type = 0;
      in >> id >> type;
      InvokeLeakTest(tanks, "tlt", DISPID_TANK_RUNTIMEDLEAKTEST, id, type);
    } else if (command == "tltstop") {
      std::int32_t id = 0;
      in >> id;
      InvokeLeakTest(tanks, "tltstop", DISPID_TANK_STOPTIMEDLEAKTEST, id, 0);
    } else if (command == "reload") {
      Print("reload " + Hex(tanks->Reload()));
    } else if (command == "quit") {
      break;
    } else if (!command.empty()) {
      Print("unknown " + command);
    }
  }
  if (printer) zem::com::UnadviseSink(tanks, _ITankManagerEvents::kIid, cookie);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool session = false;
  int waitSeconds = 30;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--session") == 0) {
      session = true;
    } else if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
      waitSeconds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--session] [--wait seconds]\n", argv[0]);
      return 2;
    }
  }
  ComPtr<ITankManager> tanks;
  const HRESULT hr = Connect(waitSeconds, &tanks);
  if (FAILED(hr)) {
    std::fprintf(stderr, "tanklist: the tank inventory is not running (%s)\n", Hex(hr).c_str());
    return 1;
  }
  Print("connected");
  if (session) return Session(tanks.get());
  List(tanks.get());
  Inventory(tanks.get());
  return 0;
}
