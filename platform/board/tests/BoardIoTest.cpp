/*
 * Exercises the board's inputs, its change event and its relays through the public calls, with
 * files below a temporary root standing for the hardware. Each test opens a board in the fixture,
 * then changes the input or relay file directly or through a setter and checks what the calls
 * answer. The order of steps matters, since a change is judged against what the board saw before.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/board/Board.h"
#include "platform/os/Event.h"
#include "tests/support/TempRoot.h"

namespace {

std::string Read(const zem::test::TempRoot& root, const char* relative) {
  return zem::test::ReadFile(root.path() / relative);
}

class BoardIo : public ::testing::Test {
 protected:
  // The serial number file has to exist before BoardOpen, which finds no board without it.
  void SetUp() override {
    root_.WriteFile(zem::board::kSerialNumberFile, "2D00000123456789\n");
    board_ = BoardOpen();
    ASSERT_NE(board_, zem::board::kNoBoard);
  }
  // Also runs after a test that closed the board itself, which is why that test sets board_ back
  // to kNoBoard.
  void TearDown() override { BoardClose(board_); }
  std::pair<int, int> Input(int n) {
    // Starting at -1 makes an output that the call did not write differ from every valid answer.
    int state = -1, toggled = -1;
    EXPECT_EQ(InputGetState(board_, n, &state, &toggled), 0);
    return {state, toggled};
  }

  zem::test::TempRoot root_;
  zem::board::BoardHandle board_ = zem::board::kNoBoard;
};

TEST_F(BoardIo, InputsFollowTheFileAndReportEveryChangeOnce) {
  int state = 0, toggled = 0;
  EXPECT_EQ(InputGetState(board_, 1, &state, &toggled), 1) << "no inputs file: no inputs";
  root_.WriteFile(zem::board::kInputsFile, "0 1 0\n");
  // The first reading of an input that is already 1 is not a change, so toggled is 0.
  EXPECT_EQ(Input(2), std::make_pair(1, 0));
  EXPECT_EQ(Input(1), std::make_pair(0, 0));
  root_.WriteFile(zem::board::kInputsFile, "1 1 0\n");
  EXPECT_EQ(Input(1), std::make_pair(1, 1));
  EXPECT_EQ(Input(1), std::make_pair(1, 0)) << "the toggle is reported once";
  // A pulse through the in-process setter: the state is back, the change is kept.
  ASSERT_EQ(BoardSetInput(3, 1), 0);
  ASSERT_EQ(BoardSetInput(3, 0), 0);
  EXPECT_EQ(Input(3), std::make_pair(0, 1));
  EXPECT_EQ(Read(root_, zem::board::kInputsFile), "1 1 0\n");

  // In turn: too few values, a value other than 0 and 1, too many values, and no digits at all.
  for (const char* bad : {"0 1", "0 1 2", "0 1 0 1", "x y z"}) {
    SCOPED_TRACE(bad);
    root_.WriteFile(zem::board::kInputsFile, bad);
    EXPECT_EQ(InputGetState(board_, 1, &state, &toggled), 1);
  }
  root_.WriteFile(zem::board::kInputsFile, "0 0 0");
  // Inputs are numbered from 1 to 3, so these are the nearest numbers outside the range.
  for (int n : {0, 4}) EXPECT_EQ(InputGetState(board_, n, &state, &toggled), 1);
  // A null output answers 2, while a bad input number or handle answers 1.
  EXPECT_EQ(InputGetState(board_, 1, nullptr, &toggled), 2);
  EXPECT_EQ(InputGetState(zem::board::kNoBoard, 1, &state, &toggled), 1);
  EXPECT_EQ(BoardSetInput(4, 1), 1);
}

TEST_F(BoardIo, TheNamedEventIsSetOnEveryChangeWhileTheHandleHoldsIt) {
  char name[zem::board::kEventNameChars];
  EXPECT_EQ(InputGetEventName(board_, name, sizeof name), 1) << "a board without inputs has no event";
  root_.WriteFile(zem::board::kInputsFile, "0 0 0\n");
  char tiny[4];
  // A buffer too small for the name answers 2, unlike the 1 for a board without inputs.
  EXPECT_EQ(InputGetEventName(board_, tiny, sizeof tiny), 2);
  ASSERT_EQ(InputGetEventName(board_, name, sizeof name), 0);
  bool existed = false;
  std::shared_ptr<zem::os::Event> event = zem::os::CreateNamedEvent(name, false, false, &existed);
  ASSERT_TRUE(existed) << "the board made the event";

  ASSERT_EQ(BoardSetInput(2, 1), 0);
  EXPECT_EQ(event->Wait(2000), WAIT_OBJECT_0) << "set at once by the setter";
  // An edit of the file by anyone else is found by the watcher.
  root_.WriteFile(zem::board::kInputsFile, "0 1 1\n");
  // The setter had left "0 1 0", so only input 3 changes here.
  EXPECT_EQ(event->Wait(2000), WAIT_OBJECT_0);
  EXPECT_EQ(Input(3), std::make_pair(1, 1));
  // Three poll periods give the watcher time to look at the unchanged file again.
  EXPECT_EQ(event->Wait(3 * zem::board::kInputPollMs), static_cast<DWORD>(WAIT_TIMEOUT)) << "no change, no signal";

  BoardClose(board_);
  board_ = zem::board::kNoBoard;
  // The test's own reference must go as well, or the event would still exist when it is created
  // again.
  event.reset();
  std::shared_ptr<zem::os::Event> again = zem::os::CreateNamedEvent(name, false, false, &existed);
  EXPECT_FALSE(existed) << "closing the handle let the event go";
}

TEST_F(BoardIo, RelaysAreWrittenWholeAndPrivate) {
  int state = -1;
  EXPECT_EQ(OutputGetState(board_, 4, &state), 0);
  EXPECT_EQ(state, 0) << "no relays file: all off";
  ASSERT_EQ(OutputSetState(board_, 2, 1), 0);
  // Any non-zero state turns the relay on; 7 is stored as 1.
  ASSERT_EQ(OutputSetState(board_, 4, 7), 0);
  EXPECT_EQ(Read(root_, zem::board::kRelaysFile), "0 1 0 1\n");
  for (auto [n, want] : {std::pair{1, 0}, {2, 1}, {3, 0}, {4, 1}}) {
    EXPECT_EQ(OutputGetState(board_, n, &state), 0);
    EXPECT_EQ(state, want) << n;
  }
  ASSERT_EQ(OutputSetState(board_, 2, 0), 0);
  EXPECT_EQ(Read(root_, zem::board::kRelaysFile), "0 0 0 1\n");
  struct stat st {};
  ASSERT_EQ(::stat((root_.path() / zem::board::kRelaysFile).c_str(), &st), 0);
  // Only the owner may read or write the relay file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  for (int n : {0, 5}) {
    EXPECT_EQ(OutputSetState(board_, n, 1), 1);
    EXPECT_EQ(OutputGetState(board_, n, &state), 1);
  }
  EXPECT_EQ(OutputSetState(zem::board::kNoBoard, 1, 1), 1);
  EXPECT_EQ(OutputGetState(board_, 1, nullptr), 2);
  root_.WriteFile(zem::board::kRelaysFile, "garbage");
  EXPECT_EQ(OutputGetState(board_, 1, &state), 1) << "a broken file is no state";
  // The unreadable content counts as all off, so relay 1 is the only one set afterwards.
  ASSERT_EQ(OutputSetState(board_, 1, 1), 0) << "a write makes it whole";
  EXPECT_EQ(Read(root_, zem::board::kRelaysFile), "1 0 0 0\n");
}

}  // namespace
