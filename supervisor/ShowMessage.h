// Screen messages of the supervisor.
//
// Every part of the supervisor reports what it does, or what went wrong, through one call
// with a 32-bit message code: negative codes are errors, the low 16 bits select the text of
// the message library and the code shifted right by 4 bits selects the picture. The texts
// fill their "%s" placeholders from text1..text3 and their "%x"/"%d" placeholders from
// number1..number3 in turn; a null argument leaves its placeholder as it is.
#pragma once

#include <cstdint>

namespace zem::supervisor {

using MessageCode = std::int32_t;

class ShowMessage {
 public:
  virtual ~ShowMessage() = default;

  // Texts are UTF-8 or null. Numbers are read when the text is built, before the call
  // returns, so a caller may pass the address of a counter that changes afterwards.
  virtual void Show(MessageCode code, const char* text1 = nullptr, const char* text2 = nullptr,
                    const char* text3 = nullptr, const std::int32_t* number1 = nullptr,
                    const std::int32_t* number2 = nullptr, const std::int32_t* number3 = nullptr) = 0;
};

}  // namespace zem::supervisor
