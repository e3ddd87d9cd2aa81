// The channel devices and the peripheral objects through a host with the real unit
// classes on a recording line: inputs and outputs typed and through Invoke, the common
// members and each kind's own, the placeholders, and the writer rule of the members that
// switch relays and pumps.
#include <gtest/gtest.h>

#include "common/PNetDataStatus.h"
#include "common/interfaces/ErrorInfo.h"
#include "platform/com/CallerIdentity.h"
#include "probenet/IoDevices.h"
#include "probenet/IoUnit.h"
#include "probenet/LimUnit.h"
#include "probenet/ProbeUnit.h"
#include "pnethub/tests/HostTestSupport.h"

namespace zem::pnethub::test {
namespace {

using com::Variant;

// Polls exchange nothing (the tests hand the units their answers); sends are recorded.
class SendRecordingLine final : public CPNetInterface {
 public:
  SendRecordingLine(pnet::IPNetLineHost* host, std::vector<std::string>* sent) : CPNetInterface(host, 10000), sent_(sent) {}
  // Ends the worker in this destructor because, once the base destructor runs, virtual calls no
  // longer reach these overrides and lock_ is already destroyed.
  ~SendRecordingLine() override { EndThread(); }
  int Kind() const override { return 1; }
  HRESULT Open(const pnet::LineConfig& config) override {
    SetIdentity(config);
    return S_OK;
  }
  void Close() override { StopThread(); }
  bool Recover() override { return true; }
  // Returns 1, which is S_FALSE: not a failure code, yet distinct from S_OK.
  HRESULT Poll(const char*) override { return 1; }
  // The payload is copied by its length, so it needs no terminator, and it is in the list before
  // the call returns. Tests can therefore compare the list right after a switching call, without
  // waiting.
  HRESULT Send(const void* payload, std::size_t length, const char*) override {
    std::lock_guard<std::mutex> guard(lock_);
    sent_->emplace_back(static_cast<const char*>(payload), length);
    return S_OK;
  }
  HRESULT Receive(char*, std::size_t, std::size_t*, char*) override { return E_FAIL; }

 protected:
  std::uint32_t CycleDelay() override { return 20; }

 private:
  std::mutex lock_;
  std::vector<std::string>* sent_;
};

// An id holds the unit's letter as its ASCII code, then the address, then the channel: 0x49 is
// 'I', so I1 is 0x491000 and its channel 1 is 0x491100.
constexpr std::uint32_t kI1 = 0x491000, kP1 = 0x501000, kV1 = 0x561000;

class IoPeripheralsTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    Line("COM1:", "pnet");
    Unit("COM1:", "I1");
    Unit("COM1:", "P1");
    Unit("COM1:", "V1");
    // The line and its units are configured before the host is created. The factory ignores the
    // kind it is asked for, so the host gets a recording line in any case.
    CPNetHost& host = Host({[this](LineKind, pnet::IPNetLineHost* h) -> CPNetInterface* {
                              return new SendRecordingLine(h, &sent_);
                            },
                            {}});
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may use host_ without
    // checking that it started.
    ASSERT_EQ(host.Start(CMD_INIT), S_OK);
    ASSERT_EQ(host.Start(CMD_START), S_OK);
  }
  // Gives null when the id is unknown or the unit is of another class. The pointer holds no
  // reference of its own, so use it at once and don't store it.
  template <class T>
  T* UnitOf(std::uint32_t id) {
    return dynamic_cast<T*>(host_->Network().FindUnitById(id, false).get());
  }
  // Hands the text to the unit on the test's own thread, so its effects can be checked on return.
  // The ASSERT leaves this helper but not the calling test.
  void Answer(std::uint32_t id, const std::string& text) {
    NodeRef<CPNetUnitCore> unit = host_->Network().FindUnitById(id, false);
    ASSERT_TRUE(unit);
    unit->ProcessAnswer(text.data(), text.size());
  }
  // Empties the record as it returns it, so a check sees just the sends since the previous call.
  std::vector<std::string> TakeSent() { return std::exchange(sent_, {}); }
  // Unlike TakeSent this leaves the record as it is: later calls see the earlier events again,
  // which is why tests compare with a count taken before or look at back(). The rfind from
  // position 0 is a starts-with test.
  std::vector<std::string> TakeEvents(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : Events())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }

  std::vector<std::string> sent_;
};

TEST_F(IoPeripheralsTest, InputsReportTheirEdgesAndOutputsFollowTheUnit) {
  // The digits after the slash give the channels in order, 1 for an input and 2 for an output:
  // "12" makes channel 0 an input and channel 1 an output.
  Answer(kI1, "I078,1/12");
  ComPtr<IInputDevice> input;
  ASSERT_EQ(host_->get_InputDevice(static_cast<std::int32_t>(kI1), input.put()), S_OK);
  ComPtr<IOutputDevice> output;
  ASSERT_EQ(host_->get_OutputDevice(static_cast<std::int32_t>(kI1 | 0x100), output.put()), S_OK);

  for (const char* answer : {"S01/0/", "S00/0/", "S01/0/"}) Answer(kI1, answer);
  EXPECT_EQ(TakeEvents("onDataInput"),
            (std::vector<std::string>{"onDataInput 491000 11", "onDataInput 491000 1", "onDataInput 491000 11"}));
  std::int32_t v = -1;
  // Reading Toogled clears it. The 1 -> 0 in the answers set it, this get returns 1, and the
  // Invoke of the same member below already finds 0.
  EXPECT_EQ(input->get_Toogled(&v), S_OK);
  EXPECT_EQ(v, 1);
  Variant got;
  ASSERT_EQ(com::InvokeGet(input.get(), 2, &got), S_OK);
  EXPECT_EQ(got.i4(), 0);
  ASSERT_EQ(com::InvokeGet(input.get(), 1, &got), S_OK);
  EXPECT_EQ(got.i4(), 1);
  // An input of value 2 is active; going active alone sets no toggle.
  auto device = host_->Network().FindDevice(DeviceKind::kInput, kI1);
  // Readings go straight to the device, past the unit's parsing of answers. State then returns the
  // raw 2, while the event has the same value 11 as for a reading of 1.
  device->ProcessReading(0);
  device->ProcessReading(2);
  EXPECT_EQ(TakeEvents("onDataInput").back(), "onDataInput 491000 11");
  EXPECT_EQ(input->get_State(&v), S_OK);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(input->get_Toogled(&v), S_OK);
  EXPECT_EQ(v, 1);  // from the 1 -> 0 before
  EXPECT_EQ(input->get_Toogled(&v), S_OK);
  EXPECT_EQ(v, 0);

  // Switching sends the outputs word; State follows only the unit's report.
  TakeSent();
  const std::size_t reported = TakeEvents("onDataOutput").size();  // the answers above
  ASSERT_EQ(com::InvokePut(output.get(), 1, Variant::I4(1)), S_OK);
  // The word has one place per channel: channel 0 is an input and stays 0, channel 1 carries the
  // new 1.
  EXPECT_EQ(TakeSent(), std::vector<std::string>{"C0/1"});
  EXPECT_EQ(output->get_State(&v), S_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(TakeEvents("onDataOutput").size(), reported);
  Answer(kI1, "S00/1/");
  EXPECT_EQ(TakeEvents("onDataOutput").size(), reported + 1);
  EXPECT_EQ(TakeEvents("onDataOutput").back(), "onDataOutput 491100 1");
  EXPECT_EQ(output->get_State(&v), S_OK);
  EXPECT_EQ(v, 1);

  // Lost: E_PENDING, nothing sent, nothing fired; the bit waits for the unit.
  UnitOf<pnet::CPNetIoUnit>(kI1)->PostEvent();
  EXPECT_EQ(output->put_State(0), E_PENDING);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(TakeEvents("onDataOutput").size(), reported + 1);
  // The output was last switched to 1, so 0 here shows that the request was stored even though the
  // call returned E_PENDING.
  EXPECT_EQ(UnitOf<pnet::CPNetIoUnit>(kI1)->Outputs(), 0u);
}

TEST_F(IoPeripheralsTest, EveryPeripheralAnswersTheCommonMembersAndItsOwnInterface) {
  struct Case {
    std::uint32_t id;
    std::int32_t klass;
    char letter;
    IID own;
  } cases[] = {{kI1, 0, 'I', IIOPeripherial::kIid}, {kP1, 0, 'P', ILMPeripherial::kIid}, {kV1, 1, 'V', ISMPeripherial::kIid}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    ComPtr<IPNetPeripherial> p;
    ASSERT_EQ(host_->get_Peripherial(static_cast<std::int32_t>(c.id), p.put()), S_OK);
    // Starts at a value no getter should return, so a getter that succeeds without writing is
    // noticed.
    std::int32_t v = -1;
    EXPECT_EQ(p->get_Class(&v), S_OK);
    EXPECT_EQ(v, c.klass);
    EXPECT_EQ(p->get_SubClass(&v), S_OK);
    EXPECT_EQ(v, c.letter);
    EXPECT_EQ(p->get_Address(&v), S_OK);
    EXPECT_EQ(v, 1);
    com::Bstr text;
    EXPECT_EQ(p->get_Link(&text), S_OK);
    EXPECT_EQ(text.str(), "COM1:");
    EXPECT_EQ(p->get_Link(nullptr), E_POINTER);
    EXPECT_EQ(p->put_Priority(3), S_OK);
    EXPECT_EQ(host_->Network().FindUnitById(c.id, false)->Nice(), 3);
    // Lost until it answers: no firmware version, no firmware update.
    EXPECT_EQ(p->get_FirmwareVersion(&text), E_ACCESSDENIED);
    EXPECT_EQ(p->FirmwareUpdate(1), E_ACCESSDENIED);
    // Brings the unit back without any answer text, so access is granted while the version is
    // still zero. The text is padded to five characters, hence the leading blank.
    host_->Network().FindUnitById(c.id, false)->OnResume();
    EXPECT_EQ(p->get_FirmwareVersion(&text), S_OK);
    EXPECT_EQ(text.str(), " 0.00");
    EXPECT_EQ(p->get_HardwareVersion(&text), S_OK);
    EXPECT_EQ(text.str(), "");
    DATE date = 1.0;
    EXPECT_EQ(p->get_FirmwareDate(&date), S_OK);
    EXPECT_EQ(date, 0.0);
    EXPECT_EQ(p->VTableAllign8(), E_NOTIMPL);
    EXPECT_EQ(p->VTableAllign14(), E_NOTIMPL);
    // Its own interface, the same Class through it, and the error information.
    ComPtr<IPNetPeripherial> own;
    // The kind's own interface is held in a pointer to the common one, which works only as long as
    // it begins with the common members.
    ASSERT_EQ(p->QueryInterface(c.own, own.put_void()), S_OK);
    Variant got;
    ASSERT_EQ(com::InvokeGet(own.get(), 1, &got), S_OK);
    EXPECT_EQ(got.i4(), c.klass);
    ComPtr<ISupportErrorInfo> info;
    ASSERT_EQ(p->QueryInterface(ISupportErrorInfo::kIid, info.put_void()), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(c.own), S_OK);
    for (const IID& other : {IIOPeripherial::kIid, ILMPeripherial::kIid, ISMPeripherial::kIid}) {
      if (other == c.own) continue;
      ComPtr<IPNetPeripherial> none;
      EXPECT_EQ(p->QueryInterface(other, none.put_void()), E_NOINTERFACE);
    }
  }
  // The version is a nibble number, the low four bits of each character being one hex digit: "0;>"
  // is 0x0BE, or 190, shown as 1.90. The layout 1220 has one input, two outputs and one channel
  // that is neither.
  Answer(kI1, "I0;>,1/1220");
  ComPtr<IIOPeripherial> io;
  // The host hands out the common interface here, so io serves just to query for the real one; the
  // counts are read through typed.
  ASSERT_EQ(host_->get_Peripherial(static_cast<std::int32_t>(kI1), reinterpret_cast<IPNetPeripherial**>(io.put())), S_OK);
  ComPtr<IIOPeripherial> typed;
  ASSERT_EQ(io->QueryInterface(IIOPeripherial::kIid, typed.put_void()), S_OK);
  std::int32_t n = 0;
  EXPECT_EQ(typed->get_NumberOfInputs(&n), S_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(typed->get_NumberOfOutputs(&n), S_OK);
  EXPECT_EQ(n, 2);
  com::Bstr text;
  EXPECT_EQ(typed->get_FirmwareVersion(&text), S_OK);
  EXPECT_EQ(text.str(), " 1.90");
  // Now that the unit has answered, the refusal changes from E_ACCESSDENIED to E_NOTIMPL: the
  // access check comes first.
  EXPECT_EQ(typed->FirmwareUpdate(1), E_NOTIMPL);

  ComPtr<IPNetPeripherial> sm;
  ASSERT_EQ(host_->get_Peripherial(static_cast<std::int32_t>(kV1), sm.put()), S_OK);
  Variant connectors;
  // Member 8 belongs to this kind, yet Invoke reaches it through the common pointer without a
  // query.
  ASSERT_EQ(com::InvokeGet(sm.get(), 8, &connectors), S_OK);
  EXPECT_EQ(connectors.i4(), pnet::kUnitConnectors);
  ComPtr<IEnumIOPeripherial> enumerator;
  EXPECT_EQ(host_->EnumIOPeripherial(enumerator.put()), S_OK);
}

TEST_F(IoPeripheralsTest, TheLineInterfaceUnitsRegistersThroughLMPeripherial) {
  Answer(kP1, "P06<,0");
  // Four enables come first, then four relays, channel 0 leading in both groups: the enables go
  // out on and the relays off.
  EXPECT_EQ(TakeSent(), std::vector<std::string>{"P1/1/1/1/0/0/0/0"});
  Answer(kP1, "P06<,1");
  Answer(kP1, "S01/0/0/0/1/1/1/1/0/0/0/0/0,0,0,0,");
  EXPECT_EQ(TakeEvents("onDataLIM"), (std::vector<std::string>{"onDataLIM 501000 0", "onDataLIM 501000 1"}));
  ComPtr<ILMPeripherial> lim;
  ASSERT_EQ(host_->get_LMPeripherial(static_cast<std::int32_t>(kP1), lim.put()), S_OK);
  std::int32_t v = 0;
  EXPECT_EQ(lim->get_StateRegister(&v), S_OK);
  EXPECT_EQ(v, 0x8F0);
  EXPECT_EQ(lim->get_LineState(0, &v), S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(lim->get_LineState(4, &v), E_INVALIDARG);
  Variant got;
  ASSERT_EQ(com::InvokeGet(lim.get(), 11, &got, {Variant::I4(1)}), S_OK);
  EXPECT_EQ(got.i4(), 1);
  EXPECT_EQ(com::InvokeGet(lim.get(), 10, &got, {Variant::I4(4)}), E_INVALIDARG);
  // An unchanged enable bit sends nothing; a relay switched on sends the register.
  EXPECT_EQ(lim->put_EnableBit(0, 1), S_OK);
  // Also shows that the two answers since the last take caused no send.
  EXPECT_TRUE(TakeSent().empty());
  ASSERT_EQ(com::InvokePut(lim.get(), 12, Variant::I4(1), {Variant::I4(2)}), S_OK);
  EXPECT_EQ(TakeSent(), std::vector<std::string>{"P1/1/1/1/0/0/1/0"});
  // The low byte 0xF8 means enables 0xF0 and relay bits 0x8, which is relay 0. The write replaces
  // the whole set, so relay 2, switched on above, goes off; the 0x100 bit does not appear in what
  // is sent.
  EXPECT_EQ(lim->put_StateRegister(0x1F8), S_OK);
  EXPECT_EQ(TakeSent(), std::vector<std::string>{"P1/1/1/1/1/0/0/0"});
  EXPECT_EQ(lim->get_ErrorRegister(&v), S_OK);
  EXPECT_EQ(v, 0);
}

TEST_F(IoPeripheralsTest, CallsFromAnotherProcessAreLoggedAndObeyTheWritersList) {
  Answer(kP1, "P06<,1");
  Answer(kI1, "I078,1/12");
  ComPtr<ILMPeripherial> lim;
  ASSERT_EQ(host_->get_LMPeripherial(static_cast<std::int32_t>(kP1), lim.put()), S_OK);
  ComPtr<IOutputDevice> output;
  ASSERT_EQ(host_->get_OutputDevice(static_cast<std::int32_t>(kI1 | 0x100), output.put()), S_OK);
  ComPtr<IPNetPeripherial> sm;
  ASSERT_EQ(host_->get_Peripherial(static_cast<std::int32_t>(kV1), sm.put()), S_OK);
  ComPtr<ISMPeripherial> smTyped;
  ASSERT_EQ(sm->QueryInterface(ISMPeripherial::kIid, smTyped.put_void()), S_OK);
  TakeSent();

  com::CallerIdentity intruder{4242, 0, "intruder", true};
  // Until the scope ends, calls on this thread count as coming from process 4242. The interfaces
  // were fetched before it, under the test's own identity.
  com::detail::CallerScope scope(&intruder);
  // With no Writers list set, a call from another process is logged but still carried out.
  ASSERT_EQ(lim->put_RelayState(0, 1), S_OK);
  EXPECT_TRUE(log_->WaitFor("ILMPeripherial::RelayState called by process 4242 (intruder)"));
  pnet::test::SetSetting("", "Writers", "vorn,zem");
  struct Case {
    const char* member;
    // The calls are stored and run in the loop below, after the list has been set, so each one
    // meets the new rule.
    std::function<HRESULT()> call;
  } cases[] = {
      {"ILMPeripherial::RelayState", [&] { return lim->put_RelayState(1, 1); }},
      {"ILMPeripherial::EnableBit", [&] { return lim->put_EnableBit(1, 0); }},
      {"ILMPeripherial::StateRegister", [&] { return lim->put_StateRegister(0); }},
      {"IOutputDevice::State", [&] { return output->put_State(1); }},
      {"ISMPeripherial::Discover", [&] { return smTyped->Discover(0); }},
      {"IPNetPeripherial::FirmwareUpdate", [&] { return sm->FirmwareUpdate(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(c.call(), E_ACCESSDENIED);
    EXPECT_TRUE(log_->WaitFor(std::string(c.member) + " refused for process 4242 (intruder)"));
  }
  // The one entry is the relay call made before the list was set; the six refused calls sent
  // nothing.
  EXPECT_EQ(TakeSent(), std::vector<std::string>{"P1/1/1/1/1/0/0/0"});
  // The list is read again while the host runs: adding the name lets the next call through without
  // a restart.
  pnet::test::SetSetting("", "Writers", "vorn,intruder");
  EXPECT_EQ(output->put_State(1), S_OK);
  EXPECT_EQ(TakeSent(), std::vector<std::string>{"C0/1"});
}

}  // namespace
}  // namespace zem::pnethub::test
