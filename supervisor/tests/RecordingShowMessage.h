// A ShowMessage that records every call, for tests of the supervisor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "supervisor/ShowMessage.h"

namespace zem::supervisor::test {

// An empty optional stands for a null pointer in the call, so a test can tell a missing argument
// from an empty text or a zero.
struct ShownMessage {
  MessageCode code = 0;
  std::optional<std::string> text1, text2, text3;
  std::optional<std::int32_t> number1, number2, number3;
};

class RecordingShowMessage : public ShowMessage {
 public:
  void Show(MessageCode code, const char* text1, const char* text2, const char* text3,
            const std::int32_t* number1, const std::int32_t* number2, const std::int32_t* number3) override {
    // Texts and numbers are copied, so the record stays valid after the caller's variables are
    // gone. There is no lock: calls from another thread may be read only after joining it.
    ShownMessage m;
    m.code = code;
    if (text1 != nullptr) m.text1 = text1;
    if (text2 != nullptr) m.text2 = text2;
    if (text3 != nullptr) m.text3 = text3;
    if (number1 != nullptr) m.number1 = *number1;
    if (number2 != nullptr) m.number2 = *number2;
    if (number3 != nullptr) m.number3 = *number3;
    shown.push_back(m);
  }

  std::vector<ShownMessage> shown;
};

}  // namespace zem::supervisor::test
