// The input manager on the board stand-in and the probe network host stand-in, its events
// in tb_alarm through the real EventUnit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/interfaces/InputManager.h"
#include "platform/com/SafeArray.h"
#include "siteio/tests/IoTestSupport.h"

namespace zem::siteio::test {
namespace {

class InputModule : public IoFixture {
 protected:
  void TearDown() override {
    if (inputs_) {
      inputs_->Stop(CMD_STOP);
      inputs_->Stop(CMD_FINI);
    }
    inputs_ = nullptr;
    IoFixture::TearDown();
  }
  void StartInputs() {
    ASSERT_EQ(com::CreateInstance<IInputManager>(kInputManagerProgId, &inputs_), S_OK);
    ASSERT_EQ(inputs_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(inputs_->Start(CMD_START), S_OK);
  }
  // "<active rows>/<ended rows>" of the input events of one input id.
  std::string Events(int id) const {
    const std::string key = " FROM tb_alarm WHERE alm_class = 8 AND alm_signal = 8 AND alm_object = 6 AND "
                            "alm_objectsubid = 0 AND alm_objectid = " + std::to_string(id);
    return Query("SELECT count(*)" + key + " AND alm_state = 1") + "/" + Query("SELECT count(*)" + key + " AND alm_state = 2");
  }
  bool EventsBecome(int id, const std::string& want, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return Eventually([&] { return Events(id) == want; }, timeout);
  }
  void Row(int id, int address, const char* visible) const {
    db_->Exec("INSERT OR REPLACE INTO tb_input (inp_id, inp_addr, inp_visible) VALUES (" + std::to_string(id) + "," +
              std::to_string(address) + ",'" + visible + "')");
  }
  void Unit(int pnetId, bool active) {
    ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATAINPUT, pnetId, active ? 0x11 : 0x01), S_OK);
    ASSERT_TRUE(fake_->WaitIdle());
  }
  std::vector<std::int32_t> List() {
    com::Variant v;
    EXPECT_EQ(inputs_->get_InputList(&v), S_OK);
    std::vector<std::int32_t> ids;
    const com::SafeArray* array = v.vt() == (VT_ARRAY | VT_VARIANT) ? v.parray() : nullptr;
    for (LONG i = 0; array && i < static_cast<LONG>(array->TotalElements()); ++i) {
      com::Variant item;
      array->GetElement({i}, &item);
      ids.push_back(item.i4());
    }
    return ids;
  }

  ComPtr<IInputManager> inputs_;
};

TEST_F(InputModule, BoardInputsOpenAndCloseTheirEventsAndAMissedPulseIsOne) {
  StartInputs();
  ASSERT_EQ(BoardSetInput(2, 1), 0);
  EXPECT_TRUE(EventsBecome(2, "1/0"));
  ASSERT_EQ(BoardSetInput(2, 0), 0);
  EXPECT_TRUE(EventsBecome(2, "0/1"));
  // An edit of the board file, as the demo makes it, is seen as well.
  root_->WriteFile(zem::board::kInputsFile, "0 0 1\n");
  EXPECT_TRUE(EventsBecome(3, "1/0"));
  root_->WriteFile(zem::board::kInputsFile, "0 0 0\n");
  EXPECT_TRUE(EventsBecome(3, "0/1"));

  // A pulse while the worker does not look: one event, begun and ended at the next read.
  ASSERT_EQ(inputs_->Stop(CMD_STOP), S_OK);
  ASSERT_EQ(BoardSetInput(1, 1), 0);
  ASSERT_EQ(BoardSetInput(1, 0), 0);
  EXPECT_EQ(Events(1), "0/0");
  ASSERT_EQ(inputs_->Start(CMD_START), S_OK);
  EXPECT_TRUE(EventsBecome(1, "0/1"));
}

TEST_F(InputModule, SoftwareInputsOnlyAtAddressesFiveToEight) {
  StartInputs();
  for (int address : {4, 9, 0}) EXPECT_EQ(inputs_->put_InputState(address, 0, 1), S_OK);
  EXPECT_EQ(inputs_->put_InputState(6, 0, 1), S_OK);
  EXPECT_TRUE(EventsBecome(6, "1/0"));
  EXPECT_EQ(inputs_->put_InputState(6, 0, 1), S_OK) << "already active: no second event";
  // Toggled with the same state: closed and opened again.
  EXPECT_EQ(inputs_->put_InputState(6, 1, 1), S_OK);
  EXPECT_TRUE(EventsBecome(6, "1/1"));
  EXPECT_EQ(inputs_->put_InputState(6, 0, 0), S_OK);
  EXPECT_TRUE(EventsBecome(6, "0/2"));
  EXPECT_EQ(Query("SELECT count(*) FROM tb_alarm WHERE alm_objectid IN (0, 4, 9)"), "0");
}

TEST_F(InputModule, InputTableRowsAndReloads) {
  Row(20, 4, "Y");     // no such fixed input: ignored
  Row(21, 2, "N");     // disables board input 2
  Row(30, 0x30, "Y");  // an input unit
  Row(31, 0x31, "Y");
  StartInputs();
  EXPECT_EQ(List(), (std::vector<std::int32_t>{1, 2, 3, 5, 6, 7, 8, 30, 31}));
  ASSERT_EQ(BoardSetInput(2, 1), 0);
  Unit(0x30, true);
  Unit(0x31, true);
  EXPECT_TRUE(EventsBecome(30, "1/0"));
  EXPECT_TRUE(EventsBecome(31, "1/0"));
  EXPECT_EQ(Events(2), "0/0") << "disabled";
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATAINPUT, 0x30, 0x10), S_OK) << "bit 0 clear: no data";
  ASSERT_TRUE(fake_->WaitIdle());

  // Disabling ends the event; changes meanwhile are remembered; enabling begins anew.
  Row(30, 0x30, "N");
  db_->Exec("DELETE FROM tb_input WHERE inp_id = 31");
  ASSERT_EQ(inputs_->Reload(), S_OK);
  EXPECT_EQ(Events(30), "0/1");
  EXPECT_EQ(Query("SELECT alm_status FROM tb_alarm WHERE alm_objectid = 31"), "1") << "removed: EndStatus 1";
  EXPECT_EQ(Events(31), "0/1");
  Unit(0x30, false);
  Unit(0x30, true);
  ASSERT_TRUE(fake_->WaitIdle());
  EXPECT_FALSE(EventsBecome(30, "1/1", std::chrono::milliseconds(300))) << "disabled: no event";
  Row(30, 0x30, "Y");
  Row(21, 2, "Y");
  ASSERT_EQ(inputs_->Reload(), S_OK);
  EXPECT_TRUE(EventsBecome(30, "1/1"));
  // A reload keeps the board's inputs; the software inputs only with rows of their own.
  EXPECT_EQ(List(), (std::vector<std::int32_t>{1, 2, 3, 30}));
}

TEST_F(InputModule, AnEventOpenBeforeARestartEndsWhenTheInputIsSeenInactive) {
  StartInputs();
  ASSERT_EQ(inputs_->put_InputState(7, 0, 1), S_OK);
  ASSERT_TRUE(EventsBecome(7, "1/0"));
  ASSERT_EQ(inputs_->Stop(CMD_STOP), S_OK);
  ASSERT_EQ(inputs_->Stop(CMD_FINI), S_OK);
  EXPECT_EQ(Events(7), "1/0") << "left open at CMD_FINI";
  ASSERT_EQ(inputs_->Start(CMD_INIT), S_OK);
  ASSERT_EQ(inputs_->Start(CMD_START), S_OK);
  ASSERT_EQ(inputs_->put_InputState(7, 0, 0), S_OK);
  EXPECT_TRUE(EventsBecome(7, "0/1")) << "the same event ended, no new one";
}

TEST_F(InputModule, ModuleStatesAndABoardWithoutItsEvent) {
  ASSERT_EQ(com::CreateInstance<IInputManager>(kInputManagerProgId, &inputs_), S_OK);
  com::Variant list;
  EXPECT_EQ(inputs_->get_InputList(&list), E_ACCESSDENIED);
  EXPECT_EQ(inputs_->get_InputList(nullptr), E_POINTER);
  EXPECT_EQ(inputs_->Start(CMD_START), kModuleWrongState) << "not initialised";
  EXPECT_EQ(inputs_->Stop(CMD_STOP), kModuleWrongState);
  EXPECT_EQ(inputs_->Start(2), kModuleWrongState);
  EXPECT_EQ(inputs_->Stop(2), kModuleWrongState);
  // A board without inputs: no board inputs, and the worker ends at its start.
  std::filesystem::remove(root_->path() / zem::board::kInputsFile);
  ASSERT_EQ(inputs_->Start(CMD_INIT), S_OK);
  ASSERT_EQ(inputs_->Start(CMD_START), S_OK);
  EXPECT_EQ(inputs_->Start(CMD_INIT), kModuleWrongState);
  EXPECT_EQ(inputs_->Stop(CMD_FINI), kModuleWrongState);
  EXPECT_EQ(List(), (std::vector<std::int32_t>{5, 6, 7, 8}));
  ASSERT_EQ(inputs_->put_InputState(5, 0, 1), S_OK);
  EXPECT_FALSE(EventsBecome(5, "1/0", std::chrono::milliseconds(300))) << "nothing is processed";
}

}  // namespace
}  // namespace zem::siteio::test
